/*
 * Runs a mosquitto broker as a child process on loopback ports, and a libmosquitto client that
 * records what the broker delivers to it. Starting writes a config into the broker's folder,
 * launches the process and probes the port until it accepts; a failed attempt is repeated with
 * newly picked ports. On the client side the library's network thread runs the callbacks, which
 * fill the message list under a mutex and set atomic flags. The test's thread polls that state
 * through one shared wait loop, which keeps Qt events running meanwhile. A subscriber has to be
 * connected before it can publish.
 */
#include "broker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <mosquitto.h>

#include <unistd.h>

namespace {

// One bound for each separate wait: process start, port probes, process end and the subscription.
// A whole start may therefore take several times as long.
constexpr int StartTimeoutMs = 5000;
// Far above any flood a test makes (mosquitto keeps 1000 by default, QoS 0
// included, and drops the rest for a client that reads too slowly).
constexpr int MaxQueuedMessages = 100000;
const char BrokerProgram[] = "/usr/sbin/mosquitto";

// Port 0 lets the system choose. The server closes on return, so the port is only probably still
// free; 0 reports failure.
quint16 FreePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Only the TCP connection is tried, with no MQTT or TLS handshake, so the same probe serves the
// plain and the TLS port.
bool Accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

// The condition is tested before the deadline, so even a timeout of 0 gives it one chance, and
// once more after expiry. A slow condition can overrun the timeout, since the clock is read only
// between calls.
bool WaitUntil(const std::function<bool()> &test, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!test()) {
        if (deadline.hasExpired())
            return test();
        // Objects living in the calling thread, QProcess among them, need their events handled
        // here or the awaited state might never change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

Broker::~Broker()
{
    stop();
}

bool Broker::start(const QString &user, const QString &password)
{
    QByteArray access = "allow_anonymous true\n";
    if (!user.isEmpty()) {
        const QString passwords = file(QStringLiteral("passwords"));
        QFile::remove(passwords);
        // With -b the password is taken from the arguments; without it the tool would prompt and
        // block. A tool that cannot be started gives a negative result and fails here too.
        if (QProcess::execute(
                QStringLiteral("/usr/bin/mosquitto_passwd"),
                {QStringLiteral("-c"), QStringLiteral("-b"), passwords, user, password}) != 0)
            return false;
        access = "allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n";
        // Started as root, the broker reads the file after dropping to its own
        // user, which a private test folder keeps out.
        if (geteuid() == 0)
            access += "user root\n";
    }
    return launchOnFreePorts([&] {
        port_ = FreePort();
        // Clears a port left by an earlier TLS start, which launchOnFreePorts() would otherwise
        // wait for.
        tlsPort_ = 0;
        // Floods of a test's own making stay in the broker's queues: when a
        // message is missing, the gateway lost it, not the broker.
        return "listener " + QByteArray::number(port_) + " 127.0.0.1\npersistence false\n" +
               "max_queued_messages " + QByteArray::number(MaxQueuedMessages) + "\n" + access;
    });
}

// A free port is given back before the broker takes it, and another program
// on a busy machine may take it first: the broker then exits at once, and is
// started again on other ports.
bool Broker::launchOnFreePorts(const std::function<QByteArray()> &config)
{
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // config() must run first: it picks the ports that the rest of the condition checks. Each
        // attempt calls it again and so gets new ones.
        if (writeConfig(config()) && port_ != 0 && launch() &&
            (tlsPort_ == 0 || WaitUntil([this] { return Accepts(tlsPort_); }, StartTimeoutMs)))
            return true;
        stop();
    }
    return false;
}

bool Broker::writeConfig(const QByteArray &config)
{
    // The file is closed when f goes out of scope, so the text is on disk before launch() lets the
    // broker read it.
    QFile f(file(QStringLiteral("mosquitto.conf")));
    return f.open(QIODevice::WriteOnly) && f.write(config) == config.size();
}

bool Broker::makeCertificates()
{
    const QString openssl = QStringLiteral("/usr/bin/openssl");
    const auto run = [&](const QStringList &arguments) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openssl, arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    };
    // Makes a self-signed authority: ca("ca") writes ca.key and ca.pem. The key is left
    // unencrypted, so nothing asks for a passphrase later.
    const auto ca = [&](const QString &name) {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    name + QStringLiteral(".key"), QStringLiteral("-out"),
                    name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    };
    // Two steps: a new key with a signing request, then a certificate issued by ca.pem. It needs
    // ca.pem, ca.key and san.ext to exist already.
    const auto signedBy = [&](const QString &name, const QString &subject) {
        return run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    name + QStringLiteral(".key"), QStringLiteral("-out"),
                    name + QStringLiteral(".csr"), QStringLiteral("-subj"), subject}) &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("san.ext")});
    };
    // Clients connect by IP address, which certificate checks look up in subjectAltName.
    QFile san(file(QStringLiteral("san.ext")));
    if (!san.open(QIODevice::WriteOnly) || san.write("subjectAltName=IP:127.0.0.1\n") <= 0)
        return false;
    // Flushes the line to disk before openssl, a separate process, reads it.
    san.close();
    // The authority comes first because both signed certificates depend on it. No certificate here
    // is signed by other-ca.
    return ca(QStringLiteral("ca")) && ca(QStringLiteral("other-ca")) &&
           signedBy(QStringLiteral("server"), QStringLiteral("/CN=127.0.0.1")) &&
           signedBy(QStringLiteral("client"), QStringLiteral("/CN=orvex-line"));
}

bool Broker::startWithTls()
{
    if (!makeCertificates())
        return false;
    return launchOnFreePorts([this] {
        port_ = FreePort();
        tlsPort_ = FreePort();
        QByteArray config = "persistence false\nallow_anonymous true\n";
        if (geteuid() == 0)
            config += "user root\n"; // see start()
        config += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        config += "listener " + QByteArray::number(tlsPort_) + " 127.0.0.1\n";
        // Certificate options belong to the listener named last, so they must follow the TLS one;
        // the first listener stays plain.
        config += "cafile " + file(QStringLiteral("ca.pem")).toUtf8() + "\n";
        config += "certfile " + file(QStringLiteral("server.pem")).toUtf8() + "\n";
        config += "keyfile " + file(QStringLiteral("server.key")).toUtf8() + "\n";
        config += "require_certificate true\n";
        return config;
    });
}

// The wait ends when the port accepts or the process has exited; the final state check tells the
// two apart. Ports and config are left as they are, which restart() relies on.
bool Broker::launch()
{
    process_ = std::make_unique<QProcess>();
    // The broker's log goes to a file beside its config, for a failed test to look at.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(file(QStringLiteral("mosquitto.log")), QIODevice::Append);
    process_->start(QLatin1String(BrokerProgram),
                    {QStringLiteral("-c"), file(QStringLiteral("mosquitto.conf"))});
    if (!process_->waitForStarted(StartTimeoutMs))
        return false;
    // A broker that could not bind its port has exited: no use waiting.
    return WaitUntil([this] { return process_->state() != QProcess::Running || Accepts(port_); },
                     StartTimeoutMs) &&
           process_->state() == QProcess::Running;
}

// Asks politely, then kills after the timeout. The result is true only if nothing accepts on the
// port any more, or if there was no process.
bool Broker::stop()
{
    if (!process_)
        return true;
    process_->terminate();
    if (!process_->waitForFinished(StartTimeoutMs)) {
        process_->kill();
        process_->waitForFinished(StartTimeoutMs);
    }
    process_.reset();
    return !Accepts(port_);
}

bool Broker::restart()
{
    return stop() && launch();
}

QString Broker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_);
}

Subscriber::~Subscriber()
{
    if (mosq_) {
        // Disconnecting lets the network thread finish; it must be stopped before the handle its
        // callbacks use is destroyed.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
}

bool Subscriber::connect(quint16 port, const QString &pattern, const QByteArray &user,
                         const QByteArray &password)
{
    mosquitto_lib_init();
    // Set before the network thread starts, because OnConnect reads it there without a lock.
    pattern_ = pattern;
    // No client id is given, which the library allows only with a clean session. The last argument
    // comes back as self in every callback.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_)
        return false;
    mosquitto_connect_callback_set(mosq_, &Subscriber::OnConnect);
    mosquitto_message_callback_set(mosq_, &Subscriber::OnMessage);
    mosquitto_subscribe_callback_set(mosq_, &Subscriber::OnSubscribe);
    mosquitto_disconnect_callback_set(mosq_, &Subscriber::OnDisconnect);
    if (!user.isEmpty())
        mosquitto_username_pw_set(mosq_, user.constData(), password.constData());
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS)
        return false;
    // A broker that refuses the login never causes a subscription, so this ends in a timeout and
    // false.
    return WaitUntil([this] { return subscribed_.load(); }, StartTimeoutMs);
}

// Runs again when the library reconnects by itself, which renews the subscription that a clean
// session loses.
void Subscriber::OnConnect(mosquitto *mosq, void *self, int rc)
{
    auto *s = static_cast<Subscriber *>(self);
    if (rc != 0)
        return;
    const QByteArray pattern = s->pattern_.toUtf8();
    mosquitto_subscribe(mosq, nullptr, pattern.constData(), 1);
}

void Subscriber::OnSubscribe(mosquitto *, void *self, int, int, const int *)
{
    // Only after the broker's SUBACK is every later message routed to us.
    static_cast<Subscriber *>(self)->subscribed_.store(true);
}

// The network thread calls it once it has read the last bytes the broker
// sent, after every message among them was handed to OnMessage.
void Subscriber::OnDisconnect(mosquitto *, void *self, int)
{
    static_cast<Subscriber *>(self)->disconnected_.store(true);
}

void Subscriber::OnMessage(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *s = static_cast<Subscriber *>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    // Topic and payload are copied, since the library frees the message after the callback
    // returns.
    s->messages_.append({QString::fromUtf8(m->topic),
                         QByteArray(static_cast<const char *>(m->payload), m->payloadlen),
                         m->retain});
}

QList<Received> Subscriber::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

QList<Received> Subscriber::on(const QString &topic) const
{
    QList<Received> out;
    for (const Received &r : messages()) {
        if (r.topic == topic)
            out.append(r);
    }
    return out;
}

// The test gets a fresh copy each round and runs without the mutex held, so slow checks do not
// hold up the network thread.
bool Subscriber::waitFor(const std::function<bool(const QList<Received> &)> &test,
                         int timeoutMs) const
{
    return WaitUntil([&] { return test(messages()); }, timeoutMs);
}

bool Subscriber::waitForTopic(const QString &topic, int timeoutMs) const
{
    return WaitUntil([&] { return !on(topic).isEmpty(); }, timeoutMs);
}

bool Subscriber::waitForDisconnect(int timeoutMs) const
{
    return WaitUntil([this] { return disconnected_.load(); }, timeoutMs);
}

// True means the library took the message, not that the broker has acknowledged it, although QoS 1
// is asked for.
bool Subscriber::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    const QByteArray t = topic.toUtf8();
    return mosquitto_publish(mosq_, nullptr, t.constData(), int(payload.size()),
                             payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
}

// Messages still on their way are recorded after this, so wait for the expected ones before
// clearing.
void Subscriber::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}
