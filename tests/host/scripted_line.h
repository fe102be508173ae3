// A line on a fake clock for the timing and line-hygiene tests: bytes arrive
// at set times, a script answers each request, and time passes only when the
// code under test waits.
#ifndef ORVEX_TESTS_HOST_SCRIPTED_LINE_H
#define ORVEX_TESTS_HOST_SCRIPTED_LINE_H

#include "line/line.h"
#include "transport/rtu/rtu_timing.h"

#include <QtCore/QByteArray>

#include <deque>
#include <functional>
#include <vector>

class FakeClock final : public Clock {
public:
    qint64 nowUs() const override { return now; }
    void sleepUs(qint64 us) override
    {
        if (us > 0) {
            now += us;
            sleptUs += us;
        }
    }
    qint64 now = 1000000; // any start; tests look at differences
    qint64 sleptUs = 0;   // time passed in sleeps, not in waits on the line
};

inline QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

class ScriptedLine final : public Line {
public:
    explicit ScriptedLine(FakeClock &clock) : clock_(clock) {}

    // Bytes that reach the master at absolute time atUs.
    void arrive(qint64 atUs, const QByteArray &bytes) { arrivals_.push_back({atUs, bytes}); }
    // Called with each request sent, to schedule what the PLC answers.
    std::function<void(const QByteArray &request, qint64 sentAtUs)> onSend;

    bool send(const char *data, int size) override
    {
        sent.emplace_back(data, size);
        if (onSend)
            onSend(sent.back(), clock_.now);
        return true;
    }

    int receive(char *buffer, int capacity, qint64 timeoutUs) override
    {
        ++receiveCalls;
        if (arrivals_.empty() || arrivals_.front().atUs > clock_.now + timeoutUs) {
            clock_.now += timeoutUs;
            return 0;
        }
        clock_.now = qMax(clock_.now, arrivals_.front().atUs);
        // Like a serial read, one call takes everything that has arrived.
        int n = 0;
        while (n < capacity && !arrivals_.empty() && arrivals_.front().atUs <= clock_.now) {
            Arrival &next = arrivals_.front();
            const int take = qMin(capacity - n, int(next.bytes.size()));
            std::copy(next.bytes.constBegin(), next.bytes.constBegin() + take, buffer + n);
            next.bytes.remove(0, take);
            n += take;
            if (next.bytes.isEmpty())
                arrivals_.pop_front();
        }
        return n;
    }

    int discardInput() override
    {
        int dropped = 0;
        while (!arrivals_.empty() && arrivals_.front().atUs <= clock_.now) {
            dropped += int(arrivals_.front().bytes.size());
            arrivals_.pop_front();
        }
        return dropped;
    }

    QString errorText() const override { return QString(); }

    std::vector<QByteArray> sent;
    int receiveCalls = 0;

private:
    struct Arrival {
        qint64 atUs;
        QByteArray bytes;
    };
    FakeClock &clock_;
    std::deque<Arrival> arrivals_;
};

#endif // ORVEX_TESTS_HOST_SCRIPTED_LINE_H
