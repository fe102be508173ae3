// Publishes a line's values and states to an MQTT broker and, when allowed,
// takes write commands from it.
//
//   <prefix>/state                       online, retained; offline as the last
//                                        will and on a clean stop, after every
//                                        station offline and every value stale
//   <prefix>/<station>/state             online | offline | unknown, retained
//   <prefix>/<station>/<name>            {"value","quality","time"} and, under a
//                                        device map, "device", retained,
//                                        on a change of value or quality and
//                                        at least every `every` seconds
//   <prefix>/<station>/<name>/set        write command (with writes allowed)
//   <prefix>/<station>/<name>/set/result {"ok","reason"}, not retained
//
// The gateway keeps the latest payload of every topic it owns. While the
// broker is away (or slow to take messages) nothing queues: a newer payload
// replaces the one waiting, and on reconnect every topic is sent again, so
// the memory held is bounded by the number of topics. The gateway lives on
// the thread that made it; the network runs on a thread of its own (see
// mqtt_link.h) whose events are queued to this one.
#ifndef ORVEX_PUBLISH_MQTT_GATEWAY_H
#define ORVEX_PUBLISH_MQTT_GATEWAY_H

#include "publish/live_guard.h"
#include "publish/mqtt_options.h"
#include "publish/published.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <deque>
#include <functional>
#include <memory>

class MqttLink;

namespace mqtt {
// Messages handed to the network and not yet taken by the broker, beyond
// which new payloads wait (and supersede each other) in the gateway.
constexpr int MaxOutstanding = 256;
// Write commands handed to the application and not yet answered.
constexpr int MaxWritesInFlight = 64;
// Write results not yet handed to the network, in bytes of topic and
// payload. Every command taken is answered, so a flood of commands makes as
// many results, and they wait while the broker takes them more slowly than
// it brings the commands (or is away). Room for tens of thousands of them;
// beyond it a result is dropped, counted and said: the memory stays bounded
// whatever a client floods the broker with.
constexpr qint64 MaxWaitingResultBytes = 4 * 1024 * 1024;
} // namespace mqtt

// Store-and-forward: where the history of an outage comes from. Once
// connected, the gateway sends it in order, not retained, before anything
// else; commits it when the broker has taken all of it; rewinds it when the
// connection is lost before that.
struct MqttHistory {
    std::function<bool(QString *topic, QByteArray *payload)> next;
    std::function<void()> commit;
    std::function<void()> rewind;
};

struct MqttStatistics {
    quint64 published = 0;  // messages handed to the broker
    quint64 superseded = 0; // payloads replaced by a newer one before they went out
    quint64 reconnects = 0; // connections made after the first
    quint64 writesRefused = 0;
    // Every command taken is answered: commands = results + resultsDropped
    // + resultsWaiting + the writes not ended yet.
    quint64 commands = 0;       // write commands taken on set topics
    quint64 results = 0;        // write results handed to the broker
    quint64 resultsDropped = 0; // write results that could not be sent (see MaxWaitingResultBytes)
    int resultsWaiting = 0;
    int waiting = 0; // topics whose latest payload has not gone out yet
};

class MqttGateway : public QObject {
    Q_OBJECT
public:
    using WriteDone = std::function<void(bool ok, const QString &reason)>;
    // Called on the gateway's thread; done may be called once from any thread.
    using WriteHandler = std::function<void(int station, const QString &name,
                                            const QJsonValue &value, WriteDone done)>;

    explicit MqttGateway(QObject *parent = nullptr);
    ~MqttGateway() override;

    // Checks the options, reads the password and starts connecting. A broker
    // not reachable yet is no error: the gateway keeps trying.
    bool start(const MqttOptions &options, QString *error);
    // Publishes every station's state offline and every good value as
    // stale (the broker keeps them, and nothing refreshes them any more),
    // then <prefix>/state offline, and disconnects.
    void stop();

    void setWriteHandler(WriteHandler handler) { handler_ = std::move(handler); }
    void setHistory(MqttHistory history) { history_ = std::move(history); }
    // Connected, and the history of the outage still going out.
    bool isReplaying() const { return replaying_; }

    // false (and nothing published) before start(), for a station out of
    // 0..255, an empty name or a name too long for a topic. force: sent
    // even when nothing changed (a maximum publishing interval passed).
    bool publishValue(const PublishedValue &value, bool force = false);
    // The caller sends each value again every `every` seconds itself, with
    // force, spread over the period (it knows the latest time of each); the
    // gateway then leaves the values out of its own periodic pass.
    void setValueResendsByCaller(bool on) { callerResends_ = on; }
    void publishStation(const PublishedStation &station);
    // A retained topic of the application's beside the values (a discovery
    // config): kept, and sent again on every reconnect like them.
    void publishRetained(const QString &topic, const QByteArray &payload);
    // Clears a retained topic on the broker (an empty retained message, sent
    // once, on reconnect if the broker is away) and forgets it: a variable or
    // a station that is no longer the line's.
    void clearRetained(const QString &topic);

    bool isConnected() const;
    QString prefix() const { return options_.prefix; }
    MqttStatistics statistics() const;

signals:
    void connectionChanged(bool connected);
    // The broker refused the connection, or it could not be made (said once
    // per reason), or a message could not be sent. Never holds the password.
    void problem(const QString &message);

private:
    struct Entry {
        QByteArray payload;
        QJsonValue value;
        QString quality;
        QDateTime time;
        QJsonObject device;
        bool retained = true;
        bool pending = false;
        bool once = false; // a retained message cleared: sent once, then forgotten
        qint64 sentAtMs = 0;
    };
    // A write result: sent once, in its turn, then forgotten.
    struct Result {
        QString topic;
        QByteArray payload;
    };
    static qint64 ResultBytes(const Result &r); // what it holds in memory, roughly

    void put(const QString &topic, const QByteArray &payload, bool retained, bool once);
    void enqueue(const QString &topic, Entry &entry);
    void flush();
    void onConnected();
    void onDisconnected();
    void onMessage(const QByteArray &topic, const QByteArray &payload, bool retained);
    void answer(int station, const QString &name, bool ok, const QString &reason);
    void answerOn(const QString &resultTopic, bool ok, const QString &reason);
    void dropResult(const QString &topic, const char *why);
    void republishDue();
    void markStopped();
    void drain(qint64 untilMs);
    bool sendHistory(); // true once all of it went out and was taken

    MqttOptions options_;
    std::unique_ptr<MqttLink> link_;
    WriteHandler handler_;
    std::shared_ptr<LiveGuard<MqttGateway>>
        doneGuard_; // write callbacks reach this only while it lives
    QHash<QString, Entry> entries_;
    QStringList stationTopics_; // in the order first seen, for a tidy resend
    QStringList valueTopics_;
    QStringList ownTopics_; // publishRetained()'s
    std::deque<QString> queue_;
    std::deque<Result> results_;
    QTimer periodic_;
    bool callerResends_ = false;
    MqttStatistics stats_;
    int writesInFlight_ = 0;
    int waitingResults_ = 0; // messages sent once and not yet out
    qint64 resultBytes_ = 0; // the topics and payloads in results_
    qint64 dropSaidMs_ = 0;  // when a dropped result was last said
    bool everConnected_ = false;
    bool ready_ = false; // connected, as this thread has been told
    MqttHistory history_;
    bool replaying_ = false;
};

#endif // ORVEX_PUBLISH_MQTT_GATEWAY_H
