// One connection to a broker, run by a network thread of its own.
//
// Why a thread of its own and not socket notifiers on the Qt loop: the
// connect (name lookup, TCP, TLS handshake) may block for seconds, and a
// gateway must not stall the views and the other publishers meanwhile. Why
// our own loop around mosquitto_loop() and not mosquitto_loop_start(): the
// library's own reconnect grows its delay quadratically and sleeps through a
// stop; ours doubles from 1 s to 30 s and wakes at once when stopped.
//
// The library is not left to guard itself: every call into it, from either
// thread, is made under one lock (api_), and the network thread waits for
// the socket with poll() outside that lock, woken through a pipe when a
// publish leaves bytes to write. The library's own thread support has races
// of its own in the versions Debian ships; with one lock there is nothing to
// race on.
//
// Every event is called from inside a library call, on the thread that made
// it, with api_ held; the gateway marshals them to its own thread. publish()
// and subscribe() may be called from any thread.
#ifndef ORVEX_PUBLISH_MQTT_LINK_H
#define ORVEX_PUBLISH_MQTT_LINK_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace mqtt {
constexpr std::chrono::seconds FirstReconnectDelay{1};
constexpr std::chrono::seconds MaxReconnectDelay{30};
constexpr int KeepAliveSeconds = 30;
// The next wait after a failed connection: doubled, at most the largest.
std::chrono::seconds NextReconnectDelay(std::chrono::seconds delay);
} // namespace mqtt

struct MqttLinkSettings {
    QByteArray host;
    int port = 0;
    QByteArray clientId;
    bool tls = false;
    QByteArray caFile, certFile, keyFile;
    QByteArray user, password;
    QByteArray willTopic, willPayload;
    bool willRetained = true; // the final message of stop() too
    // Called before every attempt to connect, on the network thread: the
    // will of that attempt (a session counter in it). Unset: willPayload.
    std::function<QByteArray()> willForAttempt;
    int qos = 1;
};

struct MqttLinkEvents {
    std::function<void()> connected;
    std::function<void()> disconnected;
    std::function<void(const QString &why)> refused; // by the broker, or the connection failed
    std::function<void(const QByteArray &topic, const QByteArray &payload, bool retained)> message;
    std::function<void()> delivered;
};

class MqttLink {
public:
    explicit MqttLink(MqttLinkEvents events);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    bool start(const MqttLinkSettings &settings, QString *error);
    // Publishes finalTopic/finalPayload (retained) when connected and waits
    // up to timeout for the broker to take it, then disconnects and joins.
    void stop(const QByteArray &finalTopic, const QByteArray &finalPayload,
              std::chrono::milliseconds timeout);

    bool publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain);
    bool subscribe(const QByteArray &pattern, int qos);

    bool isUp() const { return up_.load(); }
    // Messages handed to the library and not yet taken by the broker.
    int outstanding() const { return outstanding_.load(); }

private:
    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnPublish(mosquitto *, void *self, int mid);
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message);
    void run();
    int serviceSocket(); // one poll and the library calls it asks for; the library's result
    void report(const QString &why); // a refusal, unless it is the last one said again
    void lost();
    bool waitBeforeReconnect(std::chrono::seconds delay);
    void wake();
    int setWill(); // the library's result

    MqttLinkEvents events_;
    mosquitto *mosq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> up_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> outstanding_{0};
    std::chrono::seconds delay_ = mqtt::FirstReconnectDelay; // network thread only
    QString host_;                                           // set before the network thread starts
    int port_ = 0;
    QString lastReport_; // network thread (and start(), before it)
    QByteArray willTopic_;
    bool willRetained_ = true;
    int willQos_ = 1;
    std::function<QByteArray()> willForAttempt_; // network thread (and start(), before it)

    std::mutex api_; // held around every call into the library
    int wakePipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> finalising_{false};
    std::set<int> taken_; // message ids the broker took while finalising; under mutex_
};

#endif // ORVEX_PUBLISH_MQTT_LINK_H
