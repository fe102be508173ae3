// A raw pseudo-terminal pair: a serial device that has no UART behind it, so
// every UART-specific request on it is refused as on an adapter that lacks
// the feature.
#ifndef ORVEX_TESTS_LINE_TUNING_PTY_PAIR_H
#define ORVEX_TESTS_LINE_TUNING_PTY_PAIR_H

#include <QtCore/QString>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct PtyPair {
    int master = -1;
    int slave = -1;
    QString name;

    PtyPair()
    {
        char path[128] = {};
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0)
            return;
        name = QString::fromLocal8Bit(path);
        for (int fd : {master, slave}) {
            termios raw{};
            tcgetattr(fd, &raw);
            cfmakeraw(&raw);
            tcsetattr(fd, TCSANOW, &raw);
        }
    }
    ~PtyPair()
    {
        ::close(master);
        ::close(slave);
    }

    // What reaches the master within waitMs (nothing: empty).
    QByteArray drainMaster(int waitMs) const
    {
        QByteArray got;
        pollfd entry{master, POLLIN, 0};
        while (poll(&entry, 1, waitMs) > 0) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }
};

#endif // ORVEX_TESTS_LINE_TUNING_PTY_PAIR_H
