/*
 * Follows the requests of one connection as a state machine driven by bytes. feed() counts body
 * bytes in runs and gives the others to take(), which gathers a line; endOfLine() then hands it to
 * the handler of the current step. The handlers move step_ through head, body and trailers until
 * endOfRequest() clears the state for the next request. phase_ is what the caller sees, step_ is
 * what the next byte means. Refused and Upgraded are final, so bytes after them are not looked at.
 */
#include "views/web/request_framing.h"

#include <QtCore/QList>

#include <algorithm>

namespace web {

namespace {

constexpr int BadRequest = 400;
constexpr int PayloadTooLarge = 413;
constexpr int HeaderFieldsTooLarge = 431;

// A chunk-size line is a hex number and optional extensions; nothing honest
// needs more than this.
constexpr int MaxChunkLineBytes = 1024;
// More hex digits than this already say more than the body limit.
constexpr int MaxChunkSizeDigits = 8;

bool IsOws(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray TrimOws(const QByteArray &text)
{
    int from = 0;
    int to = int(text.size());
    while (from < to && IsOws(text.at(from)))
        ++from;
    while (to > from && IsOws(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// Characters of a field name (an HTTP token).
bool IsTokenChar(char c)
{
    static const char extra[] = "!#$%&'*+-.^_`|~";
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           std::find(extra, extra + sizeof extra - 1, c) != extra + sizeof extra - 1;
}

// Control bytes other than tab have no place in a head.
bool IsForbiddenInHead(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\r') || u == 0x7f;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

RequestFraming::Phase RequestFraming::feed(const char *data, qint64 size)
{
    qint64 i = 0;
    while (i < size && phase_ != Phase::Refused && phase_ != Phase::Upgraded) {
        // Body bytes are only counted, a run at a time.
        if (step_ == Step::FixedBody || step_ == Step::ChunkData) {
            // A run ends with the body or with the input, whichever comes first: with left_ at 10
            // and 4 bytes at hand, 4 are counted and left_ stays at 6 for the next call.
            const qint64 run = std::min(left_, size - i);
            left_ -= run;
            i += run;
            if (left_ > 0)
                break;
            if (step_ == Step::FixedBody)
                endOfRequest();
            else
                step_ = Step::ChunkEnd;
            continue;
        }
        take(data[i++]);
    }
    return phase_;
}

bool RequestFraming::countHeadByte()
{
    // Counted before the byte is stored, so line_ cannot outgrow the limit while a head is read.
    // Line ends, trailers and empty lines before the request line count too, as only
    // endOfRequest() clears the counter.
    if (++headBytes_ <= MaxHeadBytes)
        return true;
    refuse(HeaderFieldsTooLarge, QStringLiteral("request head above %1 bytes").arg(MaxHeadBytes));
    return false;
}

void RequestFraming::take(char c)
{
    if (phase_ == Phase::Idle)
        phase_ = Phase::Head;
    const bool inHead =
        step_ == Step::RequestLine || step_ == Step::Field || step_ == Step::Trailer;
    if (inHead && !countHeadByte())
        return;
    if (c == '\n')
        return endOfLine();
    if (inHead && IsForbiddenInHead(c))
        return refuse(BadRequest, QStringLiteral("control character in the request head"));
    // Lines between chunks are not counted as head bytes, so they need a bound of their own to
    // keep line_ from growing without end.
    if (!inHead && line_.size() >= MaxChunkLineBytes)
        return refuse(BadRequest, QStringLiteral("chunk size line too long"));
    line_.append(c);
}

void RequestFraming::endOfLine()
{
    QByteArray line = line_;
    line_.clear();
    if (line.endsWith('\r'))
        line.chop(1);
    // IsForbiddenInHead() lets a carriage return pass, so a misplaced one is caught here. One
    // before the newline has been cut off; whatever is left sits inside the line or was doubled at
    // its end, where another parser might see a line break.
    if (line.contains('\r'))
        return refuse(BadRequest, QStringLiteral("bare carriage return in the request"));
    switch (step_) {
    case Step::RequestLine:
        return requestLine(line);
    case Step::Field:
    case Step::Trailer:
        return field(line);
    case Step::ChunkSize:
        return chunkSize(line);
    case Step::ChunkEnd:
        if (!line.isEmpty())
            return refuse(BadRequest, QStringLiteral("chunk longer than its size"));
        step_ = Step::ChunkSize;
        return;
    case Step::ChunkData:
    case Step::FixedBody:
        return; // not reached: body bytes are counted in feed()
    }
}

void RequestFraming::requestLine(const QByteArray &line)
{
    // Empty lines before a request are tolerated, as HTTP asks.
    if (line.isEmpty())
        return;
    // split() keeps empty parts, so two spaces in a row make four parts and the line is refused.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty() ||
        !parts.at(2).startsWith("HTTP/1."))
        return refuse(BadRequest, QStringLiteral("malformed request line"));
    for (char c : parts.at(0)) {
        if (!IsTokenChar(c))
            return refuse(BadRequest, QStringLiteral("malformed request method"));
    }
    get_ = parts.at(0) == "GET";
    // HTTP/1.0 closes unless a Connection field read later says keep-alive.
    close_ = parts.at(2) == "HTTP/1.0";
    step_ = Step::Field;
}

void RequestFraming::field(const QByteArray &line)
{
    if (line.isEmpty())
        return step_ == Step::Trailer ? endOfRequest() : endOfHead();
    if (++fields_ > MaxHeadFields)
        return refuse(HeaderFieldsTooLarge,
                      QStringLiteral("more than %1 header fields").arg(MaxHeadFields));
    // A line folded onto the one before hides a field from some readers.
    if (IsOws(line.at(0)))
        return refuse(BadRequest, QStringLiteral("folded header line"));
    const int colon = int(line.indexOf(':'));
    // Covers both a missing colon (-1) and an empty name (0).
    if (colon <= 0)
        return refuse(BadRequest, QStringLiteral("header line without a field name"));
    const QByteArray name = line.left(colon).toLower();
    // A space is no token character, so "Content-Length : 5" is refused here rather than read as a
    // field of another name.
    for (char c : name) {
        if (!IsTokenChar(c))
            return refuse(BadRequest, QStringLiteral("malformed header field name"));
    }
    if (step_ == Step::Trailer)
        return; // trailers only count against the limits
    const QByteArray value = TrimOws(line.mid(colon + 1));
    if (name == "content-length") {
        // -1 stands for not seen, so a first length of 0 also counts, and a second field is
        // refused even when it repeats the same number.
        if (contentLength_ >= 0)
            return refuse(BadRequest, QStringLiteral("more than one Content-Length"));
        // Any number of 18 digits fits a qint64, so the conversion below cannot overflow. A sign
        // is not a digit and is refused.
        bool digits = !value.isEmpty() && value.size() <= 18;
        for (char c : value)
            digits = digits && c >= '0' && c <= '9';
        if (!digits)
            return refuse(BadRequest, QStringLiteral("Content-Length is not a length"));
        contentLength_ = value.toLongLong();
    } else if (name == "transfer-encoding") {
        if (transferEncodingSeen_)
            return refuse(BadRequest, QStringLiteral("more than one Transfer-Encoding"));
        transferEncodingSeen_ = true;
        // The whole value is compared, so a list such as "gzip, chunked" is refused as well.
        if (value.toLower() != "chunked")
            return refuse(BadRequest, QStringLiteral("only the chunked transfer coding is taken"));
        chunked_ = true;
    } else if (name == "upgrade") {
        upgrade_ = value.toLower().contains("websocket");
    } else if (name == "connection") {
        const QByteArray options = value.toLower();
        if (options.contains("close"))
            close_ = true;
        else if (options.contains("keep-alive"))
            close_ = false;
    }
}

void RequestFraming::endOfHead()
{
    // Fields come in any order, so rules that join two of them wait for the end of the head. A
    // Content-Length of 0 beside Transfer-Encoding is refused too.
    if (contentLength_ >= 0 && transferEncodingSeen_)
        return refuse(BadRequest, QStringLiteral("both Content-Length and Transfer-Encoding"));
    if (contentLength_ > MaxBodyBytes)
        return refuse(PayloadTooLarge,
                      QStringLiteral("request body above %1 bytes").arg(MaxBodyBytes));
    if (upgrade_) {
        // An explicit Content-Length of 0 is let through, since it announces no body.
        if (!get_ || chunked_ || contentLength_ > 0)
            return refuse(BadRequest, QStringLiteral("an upgrade carries no body"));
        phase_ = Phase::Upgraded;
        return;
    }
    // Set before the branches because endOfRequest() puts the phase back to Idle when there is no
    // body; set after them, it would overwrite that.
    phase_ = Phase::Body;
    if (chunked_) {
        step_ = Step::ChunkSize;
    } else if (contentLength_ > 0) {
        bodyTotal_ = left_ = contentLength_;
        step_ = Step::FixedBody;
    } else {
        endOfRequest();
    }
}

void RequestFraming::chunkSize(const QByteArray &line)
{
    const int semicolon = int(line.indexOf(';'));
    const QByteArray digits = TrimOws(semicolon < 0 ? line : line.left(semicolon));
    if (digits.isEmpty())
        return refuse(BadRequest, QStringLiteral("chunk size missing"));
    qint64 size = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return refuse(BadRequest, QStringLiteral("chunk size is not a hex number"));
        // Past this many digits the size is over the limit whatever follows,
        // and one more digit could overflow the sum.
        if (size > MaxBodyBytes)
            break;
        // "1A" gives 1, then 1 * 16 + 10 = 26. The check above keeps size at 65536 or less before
        // this step, so the result stays far inside a qint64.
        size = size * 16 + d;
    }
    // The limit holds for the sum of the chunks: after one of 40000 bytes, a chunk of 30000 is
    // refused at its size line, before its data is read. Leading zeros count as digits.
    if (digits.size() > MaxChunkSizeDigits || bodyTotal_ + size > MaxBodyBytes)
        return refuse(PayloadTooLarge,
                      QStringLiteral("request body above %1 bytes").arg(MaxBodyBytes));
    // The chunk of size 0 ends the body, but the request is complete only after the trailers and
    // their empty line.
    if (size == 0) {
        step_ = Step::Trailer;
        return;
    }
    bodyTotal_ += size;
    left_ = size;
    step_ = Step::ChunkData;
}

void RequestFraming::endOfRequest()
{
    ++completed_;
    // Kept before close_ is cleared for the next request, so the answer to this one can still ask
    // for it.
    closeAfterAnswer_ = close_;
    close_ = false;
    phase_ = Phase::Idle;
    step_ = Step::RequestLine;
    headBytes_ = 0;
    fields_ = 0;
    contentLength_ = -1;
    chunked_ = transferEncodingSeen_ = upgrade_ = get_ = false;
    bodyTotal_ = left_ = 0;
}

void RequestFraming::refuse(int status, const QString &reason)
{
    // The first refusal stands: feed() stops at this phase, so no later byte replaces the status
    // and reason.
    phase_ = Phase::Refused;
    status_ = status;
    reason_ = reason;
}

} // namespace web
