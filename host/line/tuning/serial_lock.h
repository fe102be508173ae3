// Who holds a serial device. Programs that open a serial port on Linux take
// a lock file first (LCK..<name> in /var/lock or /run/lock) holding their
// PID: as text ("  1234"), or as a 4-byte number in the oldest convention.
// Qt names the file after the device path below /dev with '/' made '_';
// other programs after the device's file name. Both are looked for.
#ifndef ORVEX_SERIAL_LOCK_H
#define ORVEX_SERIAL_LOCK_H

#include <QtCore/QString>
#include <QtCore/QStringList>

// The PID in the lock file of device if a running process other than this
// one holds it; 0 when there is none (no lock file, an unreadable one, or a
// holder that has died and left it behind).
qint64 SerialLockHolder(const QString &device, const QStringList &lockDirs = {});

// "device X is in use by another program", with " (PID n)" when known.
QString DeviceInUseText(const QString &device, qint64 pid);

#endif // ORVEX_SERIAL_LOCK_H
