// Modbus TCP peers for the connection tests, each serving from a thread of
// the test on 127.0.0.1 and a port the kernel picks:
//
// - LibmodbusTcpServer: a libmodbus server with one register map per unit id
//   (unknown units get exception 11, as a gateway answers for a device that
//   is not there); it can be stopped and started again on the same port.
// - ScriptedTcpPeer: reads each MBAP request whole and answers with whatever
//   bytes the test's script returns for it, so replies can lie on purpose.
#ifndef ORVEX_TESTS_MBAP_TCP_PEERS_H
#define ORVEX_TESTS_MBAP_TCP_PEERS_H

#include <QtCore/QByteArray>

#include <modbus.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

// Waits up to a tenth of a second for fd to become readable; the serving
// loops come back that often to see whether they should stop.
inline bool Readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 100) > 0;
}

inline quint16 LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A port free right now: bound to 0, read back, released for a server.
inline quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const quint16 port = LocalPort(fd);
    ::close(fd);
    return port;
}

class LibmodbusTcpServer {
public:
    static constexpr int MapSize = 100;
    // The register map of a unit; the server frees it.
    using MapMaker = std::function<modbus_mapping_t *(int unit)>;

    explicit LibmodbusTcpServer(quint16 port = 0, const MapMaker &makeMap = {})
    {
        for (int unit : {1, 2})
            maps_[unit] =
                makeMap ? makeMap(unit) : modbus_mapping_new(MapSize, MapSize, MapSize, MapSize);
        start(port);
    }
    ~LibmodbusTcpServer()
    {
        stop();
        for (auto &entry : maps_)
            modbus_mapping_free(entry.second);
    }

    quint16 port() const { return port_; }
    int accepted() const { return accepted_; }
    modbus_mapping_t *map(int unit) { return maps_.at(unit); }
    // The server's registers are read by its own thread; tests change them
    // only while no request is under way, under this lock.
    std::mutex &lock() { return lock_; }

    void start(quint16 port)
    {
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        listenFd_ = modbus_tcp_listen(ctx_, 1);
        port_ = LocalPort(listenFd_);
        stopping_ = false;
        thread_ = std::thread([this] { serve(); });
    }

    // Closes the listening socket and any open connection.
    void stop()
    {
        if (!ctx_)
            return;
        stopping_ = true;
        thread_.join();
        ::close(listenFd_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }

private:
    void serve()
    {
        modbus_set_indication_timeout(ctx_, 0, 100000);
        while (!stopping_) {
            if (!Readable(listenFd_))
                continue;
            int listenFd = listenFd_;
            if (modbus_tcp_accept(ctx_, &listenFd) < 0)
                continue;
            ++accepted_;
            answerUntilClosed();
            modbus_close(ctx_);
        }
    }

    void answerUntilClosed()
    {
        uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stopping_) {
            const int size = modbus_receive(ctx_, request);
            if (size < 0 && errno == ETIMEDOUT)
                continue;
            if (size < 0)
                return; // the client closed
            if (size == 0)
                continue;
            const int unit = request[6]; // MBAP unit id
            std::lock_guard<std::mutex> guard(lock_);
            const auto found = maps_.find(unit);
            if (found == maps_.end())
                modbus_reply_exception(ctx_, request, MODBUS_EXCEPTION_GATEWAY_TARGET);
            else
                modbus_reply(ctx_, request, size, found->second);
        }
    }

    std::map<int, modbus_mapping_t *> maps_;
    std::mutex lock_;
    modbus_t *ctx_ = nullptr;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

class ScriptedTcpPeer {
public:
    // Gets each request ADU whole; returns the bytes to send back (none: stay silent).
    using Script = std::function<QByteArray(const QByteArray &requestAdu)>;

    // closeAfterRequests: when above 0, the peer closes the connection after
    // answering that many requests on it.
    explicit ScriptedTcpPeer(Script script, int closeAfterRequests = 0)
        : script_(std::move(script)), closeAfter_(closeAfterRequests)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listenFd_, 1);
        port_ = LocalPort(listenFd_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedTcpPeer()
    {
        stopping_ = true;
        thread_.join();
        ::close(listenFd_);
    }

    quint16 port() const { return port_; }
    int requests() const { return requests_; }
    int accepted() const { return accepted_; }

private:
    void serve()
    {
        while (!stopping_) {
            if (!Readable(listenFd_))
                continue;
            const int fd = accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++accepted_;
            QByteArray adu;
            int onThisConnection = 0;
            while (!stopping_ && (closeAfter_ == 0 || onThisConnection < closeAfter_) &&
                   readRequest(fd, &adu)) {
                ++requests_;
                ++onThisConnection;
                const QByteArray reply = script_(adu);
                if (!reply.isEmpty())
                    (void)::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    bool readExactly(int fd, char *buffer, int size)
    {
        int got = 0;
        while (got < size) {
            if (stopping_)
                return false;
            if (!Readable(fd))
                continue;
            const ssize_t n = ::recv(fd, buffer + got, size_t(size - got), 0);
            if (n <= 0)
                return false;
            got += int(n);
        }
        return true;
    }

    bool readRequest(int fd, QByteArray *adu)
    {
        char header[7];
        if (!readExactly(fd, header, 7))
            return false;
        const int length = (quint8(header[4]) << 8) | quint8(header[5]);
        if (length < 1)
            return false;
        QByteArray rest(length - 1, '\0');
        if (!readExactly(fd, rest.data(), int(rest.size())))
            return false;
        *adu = QByteArray(header, 7) + rest;
        return true;
    }

    Script script_;
    int closeAfter_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace peers

#endif // ORVEX_TESTS_MBAP_TCP_PEERS_H
