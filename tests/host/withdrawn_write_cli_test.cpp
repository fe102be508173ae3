// A write handed to the driver while the device had stopped answering, when
// the line then fails: its requester hears "line down" at once, and the
// device never receives it, neither while the line is down nor once it is
// open again; a write asked after the reopen goes out as usual. The device
// is a libmodbus RTU server on one end of a socat pty pair, which records
// every request it takes; the tool runs as a user runs it, with its web API.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr int ServeMs = 5000;
constexpr quint8 WriteSingleRegister = 0x06;

// A libmodbus server on a device path. While muted it takes nothing off the
// line, as a device whose cable was pulled; it ends when the device goes.
class RecordingDevice {
public:
    ~RecordingDevice() { stop(); }
    bool start(const QString &path)
    {
        ctx_ = modbus_new_rtu(QFile::encodeName(path).constData(), 115200, 'N', 8, 1);
        if (!ctx_ || modbus_set_slave(ctx_, 1) != 0 || modbus_connect(ctx_) != 0)
            return false;
        modbus_set_indication_timeout(ctx_, 0, 50000); // a stop is seen within this
        mapping_ = modbus_mapping_new(0, 0, 0x10000, 0x10000);
        thread_ = std::thread([this] { serve(); });
        return mapping_ != nullptr;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (mapping_)
            modbus_mapping_free(mapping_);
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        mapping_ = nullptr;
        ctx_ = nullptr;
    }
    void mute(bool on) { muted_ = on; }
    int requests() const { return requests_.load(); }
    // The values of the single-register writes it took, in order.
    QList<quint16> writes()
    {
        QMutexLocker lock(&mutex_);
        return writes_;
    }

private:
    void serve()
    {
        uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_.load()) {
            if (muted_.load()) {
                QThread::msleep(5);
                continue;
            }
            const int rc = modbus_receive(ctx_, q);
            if (rc > 0) {
                if (q[1] == WriteSingleRegister) {
                    QMutexLocker lock(&mutex_);
                    writes_.append(quint16((q[4] << 8) | q[5]));
                }
                ++requests_;
                modbus_reply(ctx_, q, rc, mapping_);
            } else if (rc < 0 && errno != ETIMEDOUT && errno != EMBBADCRC) {
                return; // the device went away
            }
        }
    }

    modbus_t *ctx_ = nullptr;
    modbus_mapping_t *mapping_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> muted_{false};
    std::atomic<int> requests_{0};
    QMutex mutex_;
    QList<quint16> writes_;
};

// A socat pty pair in a private directory: the device's end and the tool's.
class PtyPair {
public:
    bool start()
    {
        QFile::remove(deviceEnd());
        QFile::remove(hostEnd());
        return socat_.start(S("socat"), {S("pty,raw,echo=0,link=") + deviceEnd(),
                                         S("pty,raw,echo=0,link=") + hostEnd()}) &&
               WaitForPath(hostEnd(), ServeMs) && WaitForPath(deviceEnd(), ServeMs);
    }
    void stop() { socat_.stop(); }
    QString deviceEnd() const { return dir_.filePath(S("ttyA")); }
    QString hostEnd() const { return dir_.filePath(S("ttyB")); }
    QString file(const char *name) const { return dir_.filePath(S(name)); }

private:
    QTemporaryDir dir_;
    Peer socat_;
};

// A POST /api/write left open while the tool works on it.
class WriteCall {
public:
    bool post(quint16 port, const QByteArray &body)
    {
        socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket_.waitForConnected(ServeMs))
            return false;
        const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
        socket_.write("POST /api/write HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return socket_.waitForBytesWritten(ServeMs);
    }
    // The whole answer, or what came within ms.
    QByteArray answer(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !(answer_.contains("\r\n\r\n") && answer_.endsWith("}"))) {
            socket_.waitForReadyRead(20);
            answer_ += socket_.readAll();
        }
        return answer_;
    }

private:
    QTcpSocket socket_;
    QByteArray answer_;
};

// The body of a GET, read until the tool closes the connection.
QByteArray Get(quint16 port, const char *path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(ServeMs))
        return QByteArray();
    socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                 QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ServeMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(20);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// The withdrawn exchanges of /api/exchanges.
QList<QJsonObject> WithdrawnExchanges(quint16 port)
{
    QList<QJsonObject> found;
    const QJsonObject o = QJsonDocument::fromJson(Get(port, "/api/exchanges")).object();
    for (const QJsonValue &e : o[QLatin1String("exchanges")].toArray()) {
        if (e[QLatin1String("outcome")].toString() == QLatin1String("withdrawn"))
            found.append(e.toObject());
    }
    return found;
}

int Count(const QByteArray &text, const char *what)
{
    return int(text.count(what));
}

TEST(WithdrawnWrite, AWriteAtTheDriverWhenTheLineFailsIsGivenUpAtOnceAndNeverSent)
{
    PtyPair pair;
    ASSERT_TRUE(pair.start());
    auto device = std::make_unique<RecordingDevice>();
    ASSERT_TRUE(device->start(pair.deviceEnd()));
    const QString vars = WriteFile(pair.file("vars.json"),
                                   R"([{"name": "counter", "area": 3, "address": "0"},
            {"name": "setpoint", "area": 3, "address": "20", "type": "int16"}])");
    // Many retries and no demotion: while the device is silent its read is
    // tried again and again, and the write waits at the driver behind it. A
    // pause after each scan keeps the frames of interest among the web
    // view's last exchanges.
    HostProcess host;
    ASSERT_TRUE(host.start({S("--port"), pair.hostEnd(), S("--vars"), vars, S("--baud"),
                            S("115200"), S("--timeout"), S("100"), S("--retries"), S("100"),
                            S("--no-demote"), S("--poll-delay"), S("20"), S("--json"), S("--trace"),
                            S("--http"), S("127.0.0.1:0"), S("--allow-writes")}));
    ASSERT_TRUE(host.waitFor([&] {
        return host.err().contains("web view: http://127.0.0.1:") ||
               host.err().contains("built without its web view");
    })) << host.err().constData();
    if (host.err().contains("built without its web view"))
        GTEST_SKIP() << "this build of the tool has no web view";
    const QByteArray err = host.err();
    const int at = int(err.indexOf("web view: http://127.0.0.1:")) + 27;
    const quint16 port = quint16(err.mid(at, err.indexOf('/', at) - at).toUInt());
    ASSERT_NE(port, 0) << err.constData();
    ASSERT_TRUE(host.waitFor([&] { return device->requests() > 2; })) << host.err().constData();

    device->mute(true);
    const int silentFrom = Count(host.err(), "timeout");
    ASSERT_TRUE(host.waitFor([&] { return Count(host.err(), "timeout") > silentFrom; }));
    WriteCall late;
    const int before = int(host.out().size());
    ASSERT_TRUE(late.post(port, R"({"name":"setpoint","value":77})"));
    // Taken by the tool (a snapshot counts it), then two more turns of the
    // loop: the write has been handed to the driver.
    ASSERT_TRUE(host.waitFor([&] {
        for (const QJsonObject &line : host.jsonLinesFrom(before)) {
            if (line[QLatin1String("queue")][QLatin1String("depth")].toInt() == 1)
                return true;
        }
        return false;
    })) << host.out().constData();
    const int posted = Count(host.err(), "timeout");
    ASSERT_TRUE(host.waitFor([&] { return Count(host.err(), "timeout") > posted + 1; }))
        << host.err().constData();
    ASSERT_TRUE(late.answer(0).isEmpty()) << "the write ended before the line failed";

    device->stop(); // the device goes, and the pty pair with it
    pair.stop();
    QElapsedTimer t;
    t.start();
    const QByteArray answer = late.answer(10000);
    EXPECT_LT(t.elapsed(), 5000) << "the write waited for the line";
    EXPECT_TRUE(answer.contains(R"("outcome":"given-up")")) << answer.constData();
    EXPECT_TRUE(answer.contains("line down")) << answer.constData();

    ASSERT_TRUE(pair.start());
    device = std::make_unique<RecordingDevice>();
    ASSERT_TRUE(device->start(pair.deviceEnd()));
    ASSERT_TRUE(host.waitForError("is open again")) << host.err().constData();
    // The driver hands the withdrawn write out after the read ahead of it:
    // the trace says it was not sent, and the device never sees it.
    const char notSent[] = "(not sent: withdrawn, the line was down)";
    ASSERT_TRUE(host.waitFor([&] {
        return host.err().contains(notSent) || !device->writes().isEmpty();
    })) << host.err().constData();
    EXPECT_TRUE(host.err().contains(notSent)) << host.err().constData();
    EXPECT_EQ(device->writes(), QList<quint16>()) << "the device received a withdrawn write";
    // The web API shows it as withdrawn (at its next push), with no wire
    // time and no wire bytes; the metrics count it as no exchange.
    QList<QJsonObject> withdrawn;
    host.waitFor([&] { return !(withdrawn = WithdrawnExchanges(port)).isEmpty(); });
    ASSERT_EQ(withdrawn.size(), 1);
    EXPECT_FALSE(withdrawn[0].contains(QLatin1String("duration_us")));
    EXPECT_EQ(withdrawn[0][QLatin1String("wire_request")].toString(), QString());
    const QByteArray metrics = Get(port, "/metrics");
    EXPECT_TRUE(metrics.contains("orvex_")) << metrics.constData();
    EXPECT_FALSE(metrics.contains("withdrawn")) << metrics.constData();

    WriteCall next;
    ASSERT_TRUE(next.post(port, R"({"name":"setpoint","value":55})"));
    const QByteArray done = next.answer(10000);
    EXPECT_TRUE(done.contains(R"("outcome":"ok")")) << done.constData();
    const QList<quint16> writes = device->writes();
    EXPECT_EQ(writes, QList<quint16>{55}) << "a write after the reopen goes out as usual";
    EXPECT_EQ(host.stop(), 0) << host.err().constData();
}

} // namespace
