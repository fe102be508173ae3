// The framing of HTTP/1.1 requests on one connection, followed byte by byte
// as they arrive and before the HTTP server takes them in: where each request
// head ends, how long its body is (Content-Length, or chunked and counted as
// the chunks stream) and whether the connection is being upgraded. It judges
// what the server must never buffer (an ambiguous length, an oversized head,
// a body past the limit) from the first byte that makes it so, and it knows
// nothing of sockets, so it can be fuzzed and tested on bytes alone.
#ifndef ORVEX_WEB_REQUEST_FRAMING_H
#define ORVEX_WEB_REQUEST_FRAMING_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace web {

// Limits of one request; a request past one is refused with its status.
constexpr int MaxHeadBytes = 16 * 1024; // request line, fields and the empty line
constexpr int MaxHeadFields = 100;      // header fields (chunked trailers count too)
constexpr int MaxBodyBytes = 64 * 1024; // the body, chunked or not

class RequestFraming {
public:
    enum class Phase {
        Idle,     // between requests: no byte of the next one yet
        Head,     // inside a request head
        Body,     // inside a body (fixed length or chunked)
        Upgraded, // a WebSocket upgrade head was complete: what follows is not HTTP
        Refused,  // the request broke a rule; nothing more is read
    };

    // Takes the next bytes of the connection. Returns the phase after them;
    // at Refused, status() and reason() say why and later bytes are ignored.
    Phase feed(const char *data, qint64 size);
    Phase feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    Phase phase() const { return phase_; }
    int status() const { return status_; }
    QString reason() const { return reason_; }
    // Requests whose last byte has arrived.
    qint64 completed() const { return completed_; }
    // The last complete request asked for the connection to close after its
    // answer ("Connection: close", or HTTP/1.0 without keep-alive).
    bool closeAfterAnswer() const { return closeAfterAnswer_; }

private:
    enum class Step { RequestLine, Field, ChunkSize, ChunkData, ChunkEnd, Trailer, FixedBody };

    void take(char c);
    void endOfLine();
    void requestLine(const QByteArray &line);
    void field(const QByteArray &line);
    void endOfHead();
    void chunkSize(const QByteArray &line);
    void endOfRequest();
    void refuse(int status, const QString &reason);
    bool countHeadByte();

    Phase phase_ = Phase::Idle;
    Step step_ = Step::RequestLine;
    QByteArray line_;
    int headBytes_ = 0;
    int fields_ = 0;
    qint64 contentLength_ = -1;
    bool chunked_ = false;
    bool transferEncodingSeen_ = false;
    bool upgrade_ = false;
    bool get_ = false;
    bool close_ = false;            // of the request being read
    bool closeAfterAnswer_ = false; // of the last complete one
    qint64 bodyTotal_ = 0;          // body bytes announced so far (chunk sizes or the length)
    qint64 left_ = 0;               // bytes left of the fixed body or of the current chunk
    qint64 completed_ = 0;
    int status_ = 0;
    QString reason_;
};

} // namespace web

#endif
