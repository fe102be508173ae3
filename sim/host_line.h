// The host's side of a line in tests and tools: one request out, its reply in.
#ifndef ORVEX_SIM_HOST_LINE_H
#define ORVEX_SIM_HOST_LINE_H

#include <QByteArray>

#include <cstddef>

namespace orvexsim {

// Writes request to fd, then reads until expectedLength bytes have arrived or
// timeoutMs has passed, and returns what arrived (never more than
// expectedLength bytes: later ones stay on the line). With expectedLength 0 it
// waits the whole timeout and returns whatever came, normally nothing. A
// failed write returns an empty array at once.
QByteArray Exchange(int fd, const QByteArray &request, int expectedLength, int timeoutMs);

// Reads from fd until timeoutMs passes or length bytes arrived; the reading
// half of Exchange, for a second look at the line.
QByteArray ReadLine(int fd, int length, int timeoutMs);

// Writes all of data, waiting while the line is full; false on a failure.
bool WriteAll(int fd, const char *data, size_t length);

// Drops input already waiting on fd.
void Flush(int fd);

} // namespace orvexsim

#endif // ORVEX_SIM_HOST_LINE_H
