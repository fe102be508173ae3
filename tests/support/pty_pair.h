// A raw pseudo-terminal pair, for every test that needs a serial device
// without hardware: the test (or a peer it starts) holds one end, the code
// under test the other. A pty has no UART behind it, so every UART-specific
// request on it is refused as on an adapter that lacks the feature.
#ifndef ORVEX_TESTS_SUPPORT_PTY_PAIR_H
#define ORVEX_TESTS_SUPPORT_PTY_PAIR_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    // Both ends raw: no echo, no line editing, every byte as it is.
    PtyPair()
    {
        char path[128] = {};
        if (openpty(&master_, &slave_, path, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        slavePath_ = QString::fromLocal8Bit(path);
        for (int fd : {master_, slave_}) {
            termios raw{};
            tcgetattr(fd, &raw);
            cfmakeraw(&raw);
            tcsetattr(fd, TCSANOW, &raw);
        }
    }
    ~PtyPair()
    {
        closeSlave();
        if (master_ >= 0)
            ::close(master_);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // The slave end's device path, for a peer or a line that opens it by name.
    QString slavePath() const { return slavePath_; }
    // The far end goes away, as a device unplugged.
    void closeSlave()
    {
        if (slave_ >= 0)
            ::close(slave_);
        slave_ = -1;
    }

    // What reaches the master within waitMs (nothing: empty).
    QByteArray drainMaster(int waitMs) const
    {
        QByteArray got;
        pollfd entry{master_, POLLIN, 0};
        while (poll(&entry, 1, waitMs) > 0) {
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

#endif // ORVEX_TESTS_SUPPORT_PTY_PAIR_H
