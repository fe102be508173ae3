// The smallest host of liborvex.so: its own serial loop around the driver's
// entry points, with nothing but the public header. Usage: minimal_host DEVICE
// (a serial port, or one end of a socat pty pair with orvex-plc-sim on the
// other). Reads four words of station 1, writes one, reads it back once.
#include <orvex/orvex.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint32 Tag = 0x4D48; // first argument of our notifications
constexpr qint32 WriteKey = 2; // host keys: ours to choose, carried in result records
constexpr qint32 ReadOnceKey = 1;
int g_fd = -1;
int g_onceStatus = 0; // set by the callback

// Runs inside DataCom with the driver's lock held: take note, call nothing.
void OnNotify(qint32 tag, qint32 hostKey, qint32, qint32 status)
{
    if (tag == Tag && hostKey == ReadOnceKey)
        g_onceStatus = status; // orvex::OnceReadEnded or orvex::OnceReadGivenUp
}

// Collects up to `expected` bytes: waits 500 ms for the first, and a pause of
// 20 ms after some ends a short reply.
int Collect(char *buffer, int expected)
{
    int got = 0;
    while (got < expected) {
        pollfd p{g_fd, POLLIN, 0};
        if (poll(&p, 1, got == 0 ? 500 : 20) <= 0)
            break;
        const ssize_t n = read(g_fd, buffer + got, size_t(expected - got));
        if (n <= 0)
            break;
        got += int(n);
    }
    return got;
}

// One turn of the loop: the frame the driver wants sent, its reply handed back.
// Returns the result record, or null when there was nothing to send.
const VarItem *Turn()
{
    const CommFrame *f = ComCommunication();
    if (!f)
        return nullptr;
    tcflush(g_fd, TCIFLUSH); // stale bytes: the driver checks length and CRC only
    if (write(g_fd, f->request.constData(), size_t(f->requestLength)) != f->requestLength)
        return nullptr;
    char reply[256];
    const int expected = f->expectedReplyLength < 0 ? int(sizeof reply) : f->expectedReplyLength;
    const int got = expected == 0 ? 0 : Collect(reply, expected); // 0: broadcast, no reply comes
    // f is valid until this call; the record returned is valid until the next one.
    return DataCom(QByteArray(reply, got), got);
}

// Turns until a record of the given direction and host key ends (result code
// good or a give-up: anything but orvex::ResultRetry); true when it ended well.
bool RunUntil(qint32 direction, qint32 hostKey)
{
    for (int turn = 0; turn < 200; ++turn) {
        const VarItem *r = Turn();
        if (r && r->direction == direction && r->hostKey == hostKey &&
            r->resultCode != orvex::ResultRetry)
            return orvex::IsGoodResult(r->resultCode);
    }
    return false;
}

bool OpenRaw(const char *path)
{
    g_fd = open(path, O_RDWR | O_NOCTTY);
    termios t{};
    if (g_fd < 0 || tcgetattr(g_fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    return tcsetattr(g_fd, TCSANOW, &t) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || !OpenRaw(argv[1])) {
        std::fprintf(stderr, "usage: minimal_host DEVICE (a device that opens)\n");
        return 2;
    }
    // 1. Settings: a record the host owns and keeps alive; the driver writes
    //    only failureCount, framesInExchange, framesAnswered, scanComplete.
    static ComInfo info;
    info.maxBlockLength = 125; // registers per request
    info.defaultStation = 1;
    info.retryLimit = 2;                // failed replies before a give-up
    info.writeMode = orvex::WriteToPlc; // SetRegisterData queues writes for the PLC
    info.framing = orvex::CrcFraming;
    info.notificationTag = Tag;
    SetComInfo(&info);
    RegistCallBackFuncIntf(&OnNotify, 0);

    // 2. The cyclic list: HostVar count is words in the word area (bits in a
    //    bit area); the address text "0" names word 0 (text 2n is word n).
    HostVar words;
    words.areaType = orvex::WordArea;
    words.addressText = QStringLiteral("0");
    words.count = 4;
    ReCreatReadVarList({words});
    if (!RunUntil(orvex::ReadDirection, 0)) // the driver's blocks carry host key 0
        return 1;
    QByteArray values; // two bytes per word, low byte first
    GetRegisterData(nullptr, orvex::WordArea, QStringLiteral("0"), 1, values, 4);
    std::printf("words 0-3: %s\n", values.toHex(' ').constData());

    // 3. A write: the driver cuts it into items (blocks of words, one item per
    //    bit), each carrying our keys back in its result record.
    const QByteArray setpoint("\xD2\x04", 2); // 1234, low byte first
    SetRegisterData(QStringLiteral("setpoint"), orvex::WordArea, QStringLiteral("20"), 1, setpoint,
                    1, WriteKey, 0);
    if (!RunUntil(orvex::WriteDirection, WriteKey))
        return 1;

    // 4. A one-shot read ends with the callback. A give-up of any exchange
    //    purges the pending writes and one-shot reads (of that station in
    //    multi-station mode) with no record of their own: resend what matters.
    VarItem once;
    once.hostKey = ReadOnceKey;
    once.area = orvex::WordArea;
    once.addressText = QStringLiteral("20");
    once.station = 1;
    once.count = 1; // words; a bit-area read counts bytes of 8 bits
    AddListOnceReadVar(once, orvex::QueueFolding);
    for (int turn = 0; turn < 200 && g_onceStatus == 0; ++turn)
        Turn();
    QByteArray back;
    GetRegisterData(nullptr, orvex::WordArea, QStringLiteral("20"), 1, back, 1);
    std::printf("one-shot read of setpoint: %s, value %s\n",
                g_onceStatus == orvex::OnceReadEnded ? "done" : "failed",
                back.toHex(' ').constData());
    close(g_fd);
    return g_onceStatus == orvex::OnceReadEnded && back == setpoint ? 0 : 1;
}
