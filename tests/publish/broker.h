// A private Mosquitto broker on a free loopback port, and a libmosquitto
// subscriber that records what it sees, for the gateway's tests. Every wait
// is bounded and pumps the Qt events, so a gateway in the test's own thread
// keeps running meanwhile.
#ifndef ORVEX_TESTS_PUBLISH_BROKER_H
#define ORVEX_TESTS_PUBLISH_BROKER_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct mosquitto;

class Broker {
public:
    ~Broker();
    // With a user and password, anonymous clients are refused.
    bool start(const QString &user = QString(), const QString &password = QString());
    // A plain listener and a TLS one that wants a client certificate; the
    // test CA, the server's and a client's certificate and key are made
    // with openssl beside the config (ca.pem, client.pem, client.key, and
    // other-ca.pem from a CA the broker does not know).
    bool startWithTls();
    bool stop();
    bool restart(); // on the same port, with no retained messages left
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    QString url() const;
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    bool launch();
    bool launchOnFreePorts(const std::function<QByteArray()> &config);
    bool writeConfig(const QByteArray &config);
    bool makeCertificates();
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
};

struct Received {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

class Subscriber {
public:
    ~Subscriber();
    bool connect(quint16 port, const QString &pattern, const QByteArray &user = {},
                 const QByteArray &password = {});
    QList<Received> messages() const;
    QList<Received> on(const QString &topic) const;
    // Waits until test() holds for the messages so far.
    bool waitFor(const std::function<bool(const QList<Received> &)> &test,
                 int timeoutMs = 8000) const;
    bool waitForTopic(const QString &topic, int timeoutMs = 8000) const;
    // Waits until the connection is gone: every message the broker sent
    // before it went is in messages() by then.
    bool waitForDisconnect(int timeoutMs = 8000) const;
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
    void clear();

private:
    static void OnMessage(mosquitto *, void *self, const struct mosquitto_message *m);
    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    mosquitto *mosq_ = nullptr;
    QString pattern_;
    mutable std::mutex mutex_;
    QList<Received> messages_;
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> disconnected_{false};
};

// Pumps Qt events until test() or the timeout; returns test().
bool WaitUntil(const std::function<bool()> &test, int timeoutMs);

#endif // ORVEX_TESTS_PUBLISH_BROKER_H
