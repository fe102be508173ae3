// Reading a file named by a user, whatever it turns out to be: only a regular
// file is read (a device such as /dev/zero never ends, a FIFO blocks its
// opener until someone writes), and never more than a bound, counted as the
// bytes come rather than taken from a size the file claims.
#ifndef ORVEX_MODEL_BOUNDED_FILE_H
#define ORVEX_MODEL_BOUNDED_FILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>

// False with a reason (prefixed with the path) when the path is not a
// regular file, cannot be read, holds more than maxBytes, or stop was set
// while it was read. what names the file in the reason ("a variables file").
bool ReadBoundedRegularFile(const QString &path, const QString &what, qint64 maxBytes,
                            const std::atomic<bool> *stop, QByteArray *bytes, QString *error);

#endif
