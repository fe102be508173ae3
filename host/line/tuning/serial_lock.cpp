#include "line/tuning/serial_lock.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const char *const LockDirs[] = {"/var/lock", "/run/lock"};
const char LockPrefix[] = "LCK..";
constexpr qint64 LockFileMaxBytes = 4096; // a PID and a few words
constexpr int BinaryPidBytes = 4;

// The names a lock of the device may have: Qt's (the path below /dev, '/'
// made '_'), and the bare file name, of the path as given and as resolved.
QStringList LockNames(const QString &device)
{
    QStringList names;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    for (const QString &path : {device, canonical}) {
        if (path.isEmpty())
            continue;
        QString qtName = path;
        if (qtName.startsWith(QLatin1String("/dev/")))
            qtName.remove(0, 5);
        qtName.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString &name : {qtName, QFileInfo(path).fileName()}) {
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    }
    return names;
}

// The PID a lock file holds: the first line as a number, or four bytes of
// a binary one; 0 when it holds neither.
qint64 PidInLockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray content = file.read(LockFileMaxBytes);
    bool ok = false;
    const qint64 pid = content.split('\n').value(0).trimmed().toLongLong(&ok);
    if (ok)
        return pid > 0 ? pid : 0;
    if (content.size() == BinaryPidBytes) {
        qint32 binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

// Running, whether or not it is ours to signal.
bool Alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

qint64 SerialLockHolder(const QString &device, const QStringList &lockDirs)
{
    QStringList dirs = lockDirs;
    if (dirs.isEmpty()) {
        for (const char *dir : LockDirs)
            dirs.append(QLatin1String(dir));
    }
    for (const QString &dir : dirs) {
        for (const QString &name : LockNames(device)) {
            const qint64 pid =
                PidInLockFile(dir + QLatin1Char('/') + QLatin1String(LockPrefix) + name);
            if (pid > 0 && pid != qint64(::getpid()) && Alive(pid))
                return pid;
        }
    }
    return 0;
}

QString DeviceInUseText(const QString &device, qint64 pid)
{
    QString text = QStringLiteral("device %1 is in use by another program").arg(device);
    if (pid > 0)
        text += QStringLiteral(" (PID %1)").arg(pid);
    return text;
}
