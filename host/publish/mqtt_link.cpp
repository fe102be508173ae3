#include "publish/mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// How long one poll waits for the socket: the bound on how late keep-alive
// pings go out; a stop or a publish wakes the poll at once.
constexpr int LoopWaitMs = 100;

void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString LibraryError(int rc)
{
    return QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc));
}

} // namespace

std::chrono::seconds mqtt::NextReconnectDelay(std::chrono::seconds delay)
{
    return std::min(delay * 2, MaxReconnectDelay);
}

MqttLink::MqttLink(MqttLinkEvents events) : events_(std::move(events)) {}

MqttLink::~MqttLink()
{
    stop({}, {}, std::chrono::milliseconds(0));
}

bool MqttLink::start(const MqttLinkSettings &s, QString *error)
{
    InitLibraryOnce();
    mosq_ = mosquitto_new(s.clientId.isEmpty() ? nullptr : s.clientId.constData(), true, this);
    if (!mosq_) {
        *error = QStringLiteral("cannot create an MQTT client: %1")
                     .arg(QString::fromUtf8(strerror(errno)));
        return false;
    }
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot create an MQTT client: %1")
                     .arg(QString::fromUtf8(strerror(errno)));
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    }
    // MQTT 5, for the subscription option that keeps the retain flag a
    // command was published with: a retained set command must be refused
    // even when it arrives live (MQTT 3.1.1 clears the flag on live ones).
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(mosq_, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttLink::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttLink::OnPublish);
    mosquitto_message_callback_set(mosq_, &MqttLink::OnMessage);
    willTopic_ = s.willTopic;
    willRetained_ = s.willRetained;
    willQos_ = s.qos;
    willForAttempt_ = s.willForAttempt;
    int rc = s.willForAttempt
                 ? setWill()
                 : mosquitto_will_set(mosq_, s.willTopic.constData(), int(s.willPayload.size()),
                                      s.willPayload.constData(), s.qos, s.willRetained);
    if (rc == MOSQ_ERR_SUCCESS && !s.user.isEmpty())
        rc = mosquitto_username_pw_set(mosq_, s.user.constData(), s.password.constData());
    if (rc == MOSQ_ERR_SUCCESS && s.tls) {
        rc = mosquitto_tls_set(mosq_, s.caFile.isEmpty() ? nullptr : s.caFile.constData(), nullptr,
                               s.certFile.isEmpty() ? nullptr : s.certFile.constData(),
                               s.keyFile.isEmpty() ? nullptr : s.keyFile.constData(), nullptr);
        if (rc == MOSQ_ERR_SUCCESS && s.caFile.isEmpty())
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // Never the settings themselves: they hold the password.
        *error = QStringLiteral("cannot set up the MQTT client: %1").arg(LibraryError(rc));
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        for (int &fd : wakePipe_) {
            close(fd);
            fd = -1;
        }
        return false;
    }
    // A first attempt that fails (broker not up yet) is no error: the
    // network thread keeps trying with back-off, as after a lost connection.
    {
        std::lock_guard<std::mutex> api(api_);
        rc = mosquitto_connect_async(mosq_, s.host.constData(), s.port, mqtt::KeepAliveSeconds);
    }
    host_ = QString::fromUtf8(s.host);
    port_ = s.port;
    if (rc != MOSQ_ERR_SUCCESS)
        report(QStringLiteral("cannot connect to %1:%2: %3")
                   .arg(host_)
                   .arg(port_)
                   .arg(LibraryError(rc)));
    thread_ = std::thread([this] { run(); });
    return true;
}

void MqttLink::run()
{
    while (!stopping_.load()) {
        const int rc = serviceSocket();
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        if (stopping_.load())
            break;
        // A connection that never came up says why, once (see report()).
        if (!up_.load() && rc != MOSQ_ERR_NO_CONN)
            report(QStringLiteral("cannot connect to %1:%2: %3")
                       .arg(host_)
                       .arg(port_)
                       .arg(LibraryError(rc)));
        lost();
        if (!waitBeforeReconnect(delay_))
            break;
        delay_ = mqtt::NextReconnectDelay(delay_);
        int again = MOSQ_ERR_SUCCESS;
        {
            std::lock_guard<std::mutex> api(api_);
            if (willForAttempt_)
                again = setWill();
            if (again == MOSQ_ERR_SUCCESS)
                again = mosquitto_reconnect_async(mosq_);
        }
        if (again != MOSQ_ERR_SUCCESS)
            report(QStringLiteral("cannot connect to %1:%2: %3")
                       .arg(host_)
                       .arg(port_)
                       .arg(LibraryError(again)));
    }
}

int MqttLink::serviceSocket()
{
    std::array<pollfd, 2> fds{};
    {
        std::lock_guard<std::mutex> api(api_);
        fds[0].fd = mosquitto_socket(mosq_);
        fds[0].events = short(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0));
    }
    if (fds[0].fd < 0)
        return MOSQ_ERR_NO_CONN;
    fds[1].fd = wakePipe_[0];
    fds[1].events = POLLIN;
    if (poll(fds.data(), fds.size(), LoopWaitMs) < 0 && errno != EINTR)
        return MOSQ_ERR_ERRNO;
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(wakePipe_[0], drain, sizeof drain) > 0) {
        }
    }
    std::lock_guard<std::mutex> api(api_);
    int rc = MOSQ_ERR_SUCCESS;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT))
        rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(mosq_);
    return rc;
}

// One message per outage, the first reason: the text of a failing TLS
// handshake or a reset connection reads differently from one try to the
// next (errno), and a broker away for hours must stay one line.
void MqttLink::report(const QString &why)
{
    if (!lastReport_.isEmpty())
        return;
    lastReport_ = why;
    if (events_.refused)
        events_.refused(why);
}

void MqttLink::lost()
{
    if (up_.exchange(false) && events_.disconnected)
        events_.disconnected();
}

// With api_ held, or before the network thread starts.
int MqttLink::setWill()
{
    const QByteArray payload = willForAttempt_();
    return mosquitto_will_set(mosq_, willTopic_.constData(), int(payload.size()),
                              payload.constData(), willQos_, willRetained_);
}

void MqttLink::wake()
{
    const char byte = 0;
    // A full pipe already holds a wake-up: nothing is lost when this fails.
    [[maybe_unused]] const ssize_t written = write(wakePipe_[1], &byte, 1);
}

bool MqttLink::waitBeforeReconnect(std::chrono::seconds delay)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void MqttLink::stop(const QByteArray &finalTopic, const QByteArray &finalPayload,
                    std::chrono::milliseconds timeout)
{
    if (!mosq_)
        return;
    if (!finalTopic.isEmpty() && up_.load()) {
        // The library's own locks are taken in publish and held around its
        // callbacks, so ours is never held across a call into it.
        finalising_.store(true);
        int mid = 0;
        ++outstanding_;
        int rc = MOSQ_ERR_SUCCESS;
        {
            std::lock_guard<std::mutex> api(api_);
            rc = mosquitto_publish(mosq_, &mid, finalTopic.constData(), int(finalPayload.size()),
                                   finalPayload.constData(), 1, willRetained_);
        }
        wake();
        if (rc == MOSQ_ERR_SUCCESS) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, timeout,
                           [this, mid] { return taken_.count(mid) > 0 || !up_.load(); });
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> api(api_);
        mosquitto_disconnect(mosq_);
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    up_.store(false);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    for (int &fd : wakePipe_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

bool MqttLink::publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!mosq_ || !up_.load())
        return false;
    ++outstanding_;
    int rc = MOSQ_ERR_SUCCESS;
    bool unwritten = false;
    {
        std::lock_guard<std::mutex> api(api_);
        rc = mosquitto_publish(mosq_, nullptr, topic.constData(), int(payload.size()),
                               payload.constData(), qos, retain);
        unwritten = mosquitto_want_write(mosq_);
    }
    // The library writes the message at once where the socket takes it; what
    // it did not take is written by the network thread, woken for it. A
    // wake-up per message would cost the two threads a system call each.
    if (unwritten)
        wake();
    if (rc != MOSQ_ERR_SUCCESS) {
        --outstanding_;
        return false;
    }
    return true;
}

bool MqttLink::subscribe(const QByteArray &pattern, int qos)
{
    if (!mosq_)
        return false;
    int rc = MOSQ_ERR_SUCCESS;
    {
        std::lock_guard<std::mutex> api(api_);
        rc = mosquitto_subscribe_v5(mosq_, nullptr, pattern.constData(), qos,
                                    MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    }
    wake();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttLink::OnConnect(mosquitto *mosq, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION) {
        // A broker of MQTT 3.1.1 only: the next attempt speaks that.
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        link->report(QStringLiteral("the broker speaks MQTT 3.1.1 only: a retained write "
                                    "command published while connected cannot be told apart"));
        link->lastReport_.clear();
        return;
    }
    if (rc != 0) {
        link->report(
            QStringLiteral("the broker refused the connection: %1")
                .arg(QString::fromUtf8(rc < MQTT_RC_UNSPECIFIED ? mosquitto_connack_string(rc)
                                                                : mosquitto_reason_string(rc))));
        return;
    }
    link->lastReport_.clear();
    link->delay_ = mqtt::FirstReconnectDelay;
    link->up_.store(true);
    if (link->events_.connected)
        link->events_.connected();
}

void MqttLink::OnDisconnect(mosquitto *, void *self, int)
{
    auto *link = static_cast<MqttLink *>(self);
    // Messages in flight stay with the library, which sends them again after
    // reconnecting; they are counted until the broker takes them. A failed
    // attempt to connect ends here too, and is no change of state.
    bool wasUp = false;
    {
        std::lock_guard<std::mutex> lock(link->mutex_);
        wasUp = link->up_.exchange(false);
    }
    link->wake_.notify_all();
    if (wasUp && link->events_.disconnected && !link->stopping_.load())
        link->events_.disconnected();
}

void MqttLink::OnPublish(mosquitto *, void *self, int mid)
{
    auto *link = static_cast<MqttLink *>(self);
    --link->outstanding_;
    if (link->finalising_.load()) {
        {
            std::lock_guard<std::mutex> lock(link->mutex_);
            link->taken_.insert(mid);
        }
        link->wake_.notify_all();
        return;
    }
    if (link->events_.delivered)
        link->events_.delivered();
}

void MqttLink::OnMessage(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *link = static_cast<MqttLink *>(self);
    if (!link->events_.message || !m->topic)
        return;
    link->events_.message(
        QByteArray(m->topic),
        QByteArray(static_cast<const char *>(m->payload), std::max(0, m->payloadlen)), m->retain);
}
