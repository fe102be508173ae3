/*
 * Loads a whole file into memory or gives one reason why not. On Unix the file is opened first and
 * ReadOpened then judges and reads the open descriptor piece by piece; elsewhere the path is
 * checked and the file read in a single call. The caller's bytes are written only on success and
 * its error only on failure, so a partial read is not handed out.
 */
#include "model/bounded_file.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Read a piece at a time, looking at the stop flag between pieces.
constexpr qint64 PieceBytes = 1024 * 1024;

QString TooLarge(const QString &path, const QString &size, const QString &what, qint64 maxBytes)
{
    // Integer division shows the bound in whole mebibytes: 16777216 gives 16.
    return QStringLiteral("%1: %2; %3 may hold at most %4 MiB")
        .arg(path, size, what)
        .arg(maxBytes / (1024 * 1024));
}

#ifdef Q_OS_UNIX
// Reads errno, so it must be called straight after the failed system call, before another call can
// change it.
QString SystemError(const QString &path)
{
    return QStringLiteral("%1: cannot read: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
}

// Opened without blocking (a FIFO would wait for a writer), then judged on
// what was opened, so nothing can be swapped in between a look and the open.
bool ReadOpened(int fd, const QString &path, const QString &what, qint64 maxBytes,
                const std::atomic<bool> *stop, QByteArray *bytes, QString *error)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *error = SystemError(path);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    // An early refusal that saves reading a file known to be too large. The loop still counts,
    // because a file can grow and some, such as those under /proc, report a size of 0.
    if (info.st_size > maxBytes) {
        *error =
            TooLarge(path, QStringLiteral("%1 bytes").arg(qint64(info.st_size)), what, maxBytes);
        return false;
    }
    QByteArray out;
    QByteArray piece(int(PieceBytes), Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load()) {
            *error = QStringLiteral("%1: loading stopped").arg(path);
            return false;
        }
        const ssize_t n = ::read(fd, piece.data(), size_t(piece.size()));
        // A signal came before any byte was read; going round again also looks at the stop flag.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = SystemError(path);
            return false;
        }
        if (n == 0)
            break;
        // Tested before the append, so out stays within maxBytes. A file of exactly maxBytes
        // passes, since the next read returns 0.
        if (out.size() + n > maxBytes) {
            *error = TooLarge(path, QStringLiteral("more bytes than that"), what, maxBytes);
            return false;
        }
        out.append(piece.constData(), int(n));
    }
    *bytes = out;
    return true;
}
#endif

} // namespace

bool ReadBoundedRegularFile(const QString &path, const QString &what, qint64 maxBytes,
                            const std::atomic<bool> *stop, QByteArray *bytes, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError(path);
        return false;
    }
    // ReadOpened leaves the descriptor open on all its returns; the one close after it serves them
    // all.
    const bool ok = ReadOpened(fd, path, what, maxBytes, stop, bytes, error);
    ::close(fd);
    return ok;
#else
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    // Asks for one byte past the bound: with a bound of 10, getting 11 proves the file too large
    // without reading the rest.
    const QByteArray read = file.read(maxBytes + 1);
    if (read.size() > maxBytes) {
        *error = TooLarge(path, QStringLiteral("more bytes than that"), what, maxBytes);
        return false;
    }
    Q_UNUSED(stop);
    *bytes = read;
    return true;
#endif
}
