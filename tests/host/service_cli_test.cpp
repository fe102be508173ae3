// orvex-host under a service manager, as the manager sees it: the datagrams
// on $NOTIFY_SOCKET (a socket of the test's own, at a path and in the
// abstract namespace), the watchdog fed while the loop turns, the stop
// announced and ended with status 0, and priorities on a journal stream.
#include "cli_support.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;

// The manager's end: a datagram socket bound where NOTIFY_SOCKET says.
class FakeManager {
public:
    // name: a path, or "@..." for the abstract namespace.
    bool bind(const QByteArray &name)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@'))
            un.sun_path[0] = '\0';
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        name_ = name;
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&un), length) == 0;
    }
    ~FakeManager()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // The datagrams until one holds the field, or the time is up.
    bool waitFor(const QByteArray &field, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!received_.contains(field) && !deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                messages_.append(QByteArray(buffer, int(n)));
                for (const QByteArray &line : messages_.last().split('\n'))
                    received_.append(line.split('=').first() + '=' +
                                     line.mid(line.indexOf('=') + 1));
            }
        }
        return received_.contains(field);
    }
    int count(const QByteArray &field) const { return int(received_.count(field)); }
    const QList<QByteArray> &messages() const { return messages_; }
    bool any(const QByteArray &prefix) const
    {
        for (const QByteArray &r : received_) {
            if (r.startsWith(prefix))
                return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    QByteArray name_;
    QList<QByteArray> received_; // every field of every datagram, in order
    QList<QByteArray> messages_;
};

QProcessEnvironment ServiceEnvironment(const QByteArray &socket, const char *watchdogUs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromUtf8(socket));
    if (watchdogUs)
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(watchdogUs));
    return env;
}

class ServiceCli : public ::testing::TestWithParam<bool> {};

// Ready only after the first scan, the watchdog fed again and again while
// the line runs, and a stop by SIGTERM announced and ended with 0.
TEST_P(ServiceCli, ReadyAfterTheFirstScanWatchdogWhileItTurnsStopWithZero)
{
    QTemporaryDir dir;
    const QByteArray name = GetParam() ? QByteArray("@orvex-test-") + QByteArray::number(getpid())
                                       : dir.filePath(QStringLiteral("notify")).toUtf8();
    FakeManager manager;
    ASSERT_TRUE(manager.bind(name)) << name.constData();
    QProcess host;
    host.setProcessEnvironment(ServiceEnvironment(name, "200000"));
    host.start(QStringLiteral(ORVEX_HOST_PATH),
               {QStringLiteral("--plain"), QStringLiteral("--poll-delay"), QStringLiteral("20")});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(manager.waitFor("READY=1", WaitMs)) << host.readAllStandardError().constData();
    QByteArray out = host.readAllStandardOutput();
    while (!out.contains("scan 1") && host.waitForReadyRead(WaitMs))
        out += host.readAllStandardOutput();
    EXPECT_TRUE(out.contains("scan 1")) << "ready after a scan ended";
    EXPECT_TRUE(manager.any("STATUS=")) << "a status comes with the readiness";
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", WaitMs));
    // Fed at half the period: a few more within a second of turning.
    QDeadlineTimer deadline(WaitMs);
    while (manager.count("WATCHDOG=1") < 4 && !deadline.hasExpired())
        manager.waitFor("never", 50);
    EXPECT_GE(manager.count("WATCHDOG=1"), 4);
    // The manager reads while the tool stops, as a real one does: a queue
    // left full would drop the datagrams.
    host.terminate();
    EXPECT_TRUE(manager.waitFor("STOPPING=1", WaitMs));
    ASSERT_TRUE(host.waitForFinished(WaitMs));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << "a stopped service is not a failed one\n"
                                  << host.readAllStandardError().constData();
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, ServiceCli, ::testing::Bool());

// A line that is being retried is a service doing its job: ready, with the
// reason in the status, and still fed by the loop that waits for the line.
TEST(ServiceCliLine, ReadyWhileTheLineIsRetried)
{
    SeparatePlc plc;
    ASSERT_TRUE(plc.start());
    QTemporaryDir dir;
    const QByteArray name = dir.filePath(QStringLiteral("notify")).toUtf8();
    FakeManager manager;
    ASSERT_TRUE(manager.bind(name));
    QProcess host;
    host.setProcessEnvironment(ServiceEnvironment(name, "400000"));
    host.start(QStringLiteral(ORVEX_HOST_PATH),
               {QStringLiteral("--port"), plc.hostEnd(), QStringLiteral("--vars"),
                QStringLiteral(ORVEX_DEMO_VARS), QStringLiteral("--plain")});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(manager.waitFor("READY=1", WaitMs)) << host.readAllStandardError().constData();
    plc.stop(); // the device goes away
    QDeadlineTimer deadline(WaitMs);
    while (!manager.any("STATUS=the line") && !deadline.hasExpired())
        manager.waitFor("never", 50);
    ASSERT_TRUE(manager.any("STATUS=the line")) << "the status says the line is lost";
    const int fed = manager.count("WATCHDOG=1");
    deadline.setRemainingTime(WaitMs);
    while (manager.count("WATCHDOG=1") < fed + 2 && !deadline.hasExpired())
        manager.waitFor("never", 50);
    EXPECT_GE(manager.count("WATCHDOG=1"), fed + 2) << "fed while the line is retried";
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(WaitMs));
    EXPECT_EQ(host.exitCode(), 0);
}

// Priorities as sd-daemon prefixes only when standard error is the stream
// JOURNAL_STREAM names; a stream elsewhere gets the plain text.
TEST(ServiceCliJournal, PrioritiesOnlyOnTheJournalStream)
{
    QTemporaryDir dir;
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "the journal" : "another stream");
        const QString errPath = dir.filePath(QStringLiteral("err%1").arg(journal));
        WriteFile(errPath, QByteArray());
        struct stat st {};
        ASSERT_EQ(stat(errPath.toLocal8Bit().constData(), &st), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JOURNAL_STREAM"),
                   QStringLiteral("%1:%2").arg(st.st_dev).arg(journal ? st.st_ino : st.st_ino + 1));
        QProcess host;
        host.setProcessEnvironment(env);
        host.setStandardErrorFile(errPath);
        host.start(QStringLiteral(ORVEX_HOST_PATH),
                   {QStringLiteral("--scans"), QStringLiteral("1"), QStringLiteral("--plain"),
                    QStringLiteral("--write"), QStringLiteral("nosuch=1")});
        ASSERT_TRUE(host.waitForFinished(WaitMs));
        EXPECT_EQ(host.exitCode(), 2);
        QFile f(errPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray err = f.readAll();
        EXPECT_EQ(err.startsWith("<3>--write nosuch=1"), journal) << err.constData();
        EXPECT_TRUE(err.contains("--write nosuch=1")) << err.constData();
    }
}

} // namespace
