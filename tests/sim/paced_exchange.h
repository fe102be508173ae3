// Request frames and timed reads for exchanges with the paced line.
#ifndef ORVEX_TESTS_SIM_PACED_EXCHANGE_H
#define ORVEX_TESTS_SIM_PACED_EXCHANGE_H

#include "sim/deadline_timer.h"
#include "sim/request_framing.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace pacedtest {

constexpr int InputRegisterBase = 30101;   // word i read with function 4 at 30101 + i
constexpr int HoldingRegisterBase = 40101; // word i written with function 6 at 40101 + i
constexpr quint8 ReadInputRegisters = 0x04;
constexpr quint8 WriteSingleRegister = 0x06;
constexpr int ReadRequestBytes = 8;
// Station, function, byte count, the words, CRC.
inline int ReadReplyBytes(int words)
{
    return 5 + 2 * words;
}
constexpr std::int64_t NsPerMs = 1000000;

inline void AppendWord(QByteArray &frame, int value)
{
    frame.append(char((value >> 8) & 0xFF)); // high byte first
    frame.append(char(value & 0xFF));
}

inline QByteArray WithCrc(QByteArray frame)
{
    const quint16 crc =
        orvexsim::Crc16(reinterpret_cast<const quint8 *>(frame.constData()), size_t(frame.size()));
    frame.append(char(crc & 0xFF)); // CRC, low byte first
    frame.append(char(crc >> 8));
    return frame;
}

inline QByteArray ReadRequest(int station, int firstWord, int words)
{
    QByteArray frame;
    frame.append(char(station));
    frame.append(char(ReadInputRegisters));
    AppendWord(frame, InputRegisterBase + firstWord);
    AppendWord(frame, words); // quantity
    return WithCrc(frame);
}

inline QByteArray WriteRequest(int station, int word, int value)
{
    QByteArray frame;
    frame.append(char(station));
    frame.append(char(WriteSingleRegister));
    AppendWord(frame, HoldingRegisterBase + word);
    AppendWord(frame, value);
    return WithCrc(frame);
}

// Bytes as they came, each with the time the read that brought it returned:
// never sooner than the byte was there to read.
struct TimedBytes {
    QByteArray bytes;
    std::vector<std::int64_t> times;
};

// Reads until length bytes came or timeoutMs passed.
inline TimedBytes ReadTimed(int fd, int length, int timeoutMs)
{
    TimedBytes got;
    const std::int64_t deadline = orvexsim::MonotonicNowNs() + timeoutMs * NsPerMs;
    char chunk[512];
    while (got.bytes.size() < length) {
        const std::int64_t left = deadline - orvexsim::MonotonicNowNs();
        if (left <= 0)
            break;
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, int(left / NsPerMs) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n =
            ::read(fd, chunk, std::min(sizeof chunk, size_t(length - got.bytes.size())));
        if (n <= 0)
            break;
        const std::int64_t now = orvexsim::MonotonicNowNs();
        got.bytes.append(chunk, int(n));
        got.times.insert(got.times.end(), size_t(n), now);
    }
    return got;
}

inline bool WriteBytes(int fd, const QByteArray &bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

} // namespace pacedtest

#endif // ORVEX_TESTS_SIM_PACED_EXCHANGE_H
