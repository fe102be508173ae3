// Blocking-with-deadline TCP on a raw, non-blocking descriptor: poll decides
// how long each call may wait, so nothing here needs an event loop and any
// one thread may drive a socket.
#ifndef ORVEX_MBAP_TCP_SOCKET_H
#define ORVEX_MBAP_TCP_SOCKET_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace tcp {

// Microseconds on the monotonic clock, the time base of the deadlines below.
qint64 SteadyUs();

// Resolves host and connects to the first address that answers within
// timeoutMs; returns the descriptor (non-blocking, Nagle off) or -1 with the
// reason in *error.
int Connect(const QString &host, quint16 port, int timeoutMs, QString *error);

// Writes every byte, waiting at most timeoutMs for room; false with the
// reason when the connection broke or stayed full.
bool SendAll(int fd, const char *data, int size, int timeoutMs, QString *error);

// Stores up to capacity bytes that arrive before deadlineUs. Returns how
// many, 0 when none came in time, -1 when the peer closed or the connection
// broke (reason in *error). waitFirst: nothing can have arrived yet (a
// request just went), so the wait comes before the first read rather than
// after a read that finds nothing.
int ReceiveSome(int fd, char *buffer, int capacity, qint64 deadlineUs, bool waitFirst,
                QString *error);

// Drops whatever has already arrived.
void DiscardPending(int fd);

// Closes fd when it is open.
void Close(int fd);

} // namespace tcp

#endif // ORVEX_MBAP_TCP_SOCKET_H
