// Orvex line kit: the values a host gives the kit and the values it gets
// back, plain data with no behaviour of their own. The kit's loop, the
// snapshot model and the views all speak in these types, so they sit at the
// bottom of the host, below every part that uses them; <orvex/line.h>
// includes this header, and a host that only handles the values (a sink, a
// view) can include it alone.
#ifndef ORVEX_LINE_TYPES_H
#define ORVEX_LINE_TYPES_H

#include <orvex/orvex.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

#if !defined(ORVEX_LINE_API)
#if defined(ORVEX_BUILDING_LINE_KIT)
#define ORVEX_LINE_API __attribute__((visibility("default")))
#else
#define ORVEX_LINE_API
#endif
#endif

namespace orvex {

// ---- What the kit reports ------------------------------------------------

// A variable's place as the device's manual names it, when its station's map
// is not the driver's own: the table ("holding", "input", "coil",
// "discrete"), the 0-based register or bit in it, and the classic 1-based
// reference ("40006" is holding register 5). Unknown (empty table) under the
// native map, where the driver's area and address are the device's names.
struct DevicePlace {
    QString table;
    qint32 number = -1;
    QString ref;
    bool known() const { return !table.isEmpty(); }
    bool bits() const
    {
        return table == QLatin1String("coil") || table == QLatin1String("discrete");
    }
};

// good: the last read that covered the variable was sound; stale: its
// station is off scan or its last read failed, and the value shown is the
// last good one; bad: never read yet, or refused with an exception.
enum class Quality { Good, Stale, Bad };

struct VariableSnapshot {
    QString name;
    qint32 station = 0;
    qint32 area = 0;        // orvex::Area
    QString address;        // the PLC address text, as declared
    QString type;           // bit, uint16, int16, uint32, int32, float32, uint64, int64,
                            // float64, string, bcd16, bcd32, raw
    QString unit;           // the engineering unit, as the variables file gives it
    qint32 count = 1;       // values of the type
    bool everRead = false;  // a good read has covered it since the start
    bool writeOnly = false; // "access": "write": never read, so never missed either
    bool writable = true;   // a write can reach it (not an input, not a read-only table)
    DevicePlace device;     // where the device keeps it, under a map not the driver's own
    QByteArray bytes;       // the driver's value bytes (one per bit, two per word, low byte first)
    QList<double> values;   // decoded, count of them; empty before the first good read
                            // (NaN for a string and for a value that holds no number)
    QStringList texts;      // each value as shown (exact digits, the string read, rounded)
    QList<qint64> integers; // integer types without scaling: each value exactly; else empty
    bool textual = false;   // strings and raw words: published as text, not as numbers
    QString valueText;      // the values as text, comma-separated; "-" before the first good read
    Quality quality = Quality::Stale;
    QString status;            // "ok", "waiting", or why the last read failed
    QString reason;            // why the quality is not good; empty when it is
    qint64 lastGoodWallMs = 0; // wall clock of the last good read, ms since the epoch; 0: never
    qint64 lastGoodUs = 0;     // the same on the monotonic clock of the snapshot's monotonicUs
};

enum class StationState { Unknown, Online, Offline };

struct StationHealth {
    qint32 station = 0;
    StationState state = StationState::Unknown;
    quint64 exchanges = 0; // requests sent, retries included
    quint64 good = 0;      // sound replies
    quint64 timeouts = 0;
    quint64 crcFailures = 0;
    quint64 wrongLengths = 0;
    quint64 giveUps = 0;           // exchanges the driver gave up on the wire
    quint64 skipped = 0;           // exchanges answered without the wire (station held offline)
    QMap<int, quint64> exceptions; // by Modbus exception code
    quint64 exceptionTotal = 0;
    double responseMeanMs = 0;
    double responseMaxMs = 0;
    // While offline: since when, and when the next probe is due (0: none
    // planned, the station is polled as usual); ms since the epoch.
    qint64 offlineSinceWallMs = 0;
    qint64 nextProbeWallMs = 0;
    QString reason; // why it is offline
};

// One scan class at work: how often its blocks are read, as configured and
// as achieved.
struct ScanClassState {
    qint64 everyMs = 0;    // configured; 0: as fast as the wire
    double runMs = 0;      // the period it runs at: everyMs, stretched when over capacity
    double achievedMs = 0; // end of its last round to the end of the one before; 0: not yet
    quint64 rounds = 0;    // rounds completed
    quint64 late = 0;      // rounds that ended after their deadline
};

// How a request refused for a full queue is refused: its text begins so.
constexpr char QueueFullText[] = "queue full";
// Writes and one-shot reads open at once unless the host says otherwise.
constexpr int DefaultQueueLimit = 1000;

// The write and one-shot requests waiting for the line.
struct QueueState {
    qint32 depth = 0;    // requests taken and not finished
    qint32 limit = 0;    // the most it holds; 0: no limit
    quint64 refused = 0; // requests refused as the queue was full, since the start
};

struct Snapshot {
    // Why it was taken: a scan ended, the refresh interval passed without
    // one, or the loop has ended (the last snapshot of a run).
    enum class Trigger { ScanEnd, Refresh, Final } trigger = Trigger::ScanEnd;
    QList<VariableSnapshot> variables; // in the order declared
    QList<StationHealth> stations;     // in order of first exchange
    qint64 scans = 0;                  // scans completed
    double elapsedSeconds = 0;         // since start
    double scansPerSecond = 0;
    quint64 staleBytes = 0; // dropped before requests
    quint64 echoMismatches = 0;
    qint64 wallClockMs = 0; // when it was taken, ms since the epoch
    qint64 monotonicUs = 0; // when it was taken, on the kit's monotonic clock
    QStringList notices;    // what the loop changed of its own accord since the last snapshot
    // With scan classes: each class, fastest first, and the line's
    // utilisation at their configured periods (negative: not known).
    QList<ScanClassState> classes;
    double lineUtilisation = -1;
    double stretch = 1; // every period is run this many times longer: the line is over capacity
    QueueState queue;
    // Request to confirmed reply of the writes done since the previous snapshot.
    QList<double> writeLatenciesMs;
    bool lineDown = false; // the line failed and is not open again yet
    QString lineReason;    // why, while it is down
};

enum class ExchangeOutcome {
    Good,
    Broadcast,
    Timeout,
    WrongLength,
    CrcFailure,
    Exception,
    LineFailure,
    // A write given up while the line was down, which the driver handed out
    // again once it was open: ended inside the host, never sent (skipped too).
    Withdrawn
};

// One request and its reply as the wire carried them.
struct WireExchange {
    QByteArray request;
    QByteArray reply; // empty when nothing came
};

struct ExchangeEvent {
    qint32 station = 0;
    QByteArray request;
    QByteArray reply;
    qint32 expectedLength = 0; // reply bytes due; 0 for a broadcast
    ExchangeOutcome outcome = ExchangeOutcome::Timeout;
    qint32 exceptionCode = -1; // with ExchangeOutcome::Exception
    qint32 resultCode = 0;     // the driver's (see orvex.h)
    qint64 sentUs = 0;         // request out, on the monotonic clock of Snapshot::monotonicUs
    qint64 doneUs = 0;         // reply complete or wait over
    qint64 startUs = 0;        // the start of the run on the same clock
    qint32 staleBytes = 0;
    bool echoMismatch = false;
    bool resent = false;  // the same frame again after a failed reply
    bool skipped = false; // answered without the wire (a station off scan, a withdrawn write)
    QString outcomeText;  // "ok", "timeout", "exception 2 (illegal data address) from station 1"...
    QString resultText;   // the driver's verdict in words
    QByteArray deviceReply;   // the reply as it came when the driver was given another (a mask
                              // write's echo, given as its single write's); empty: as it came
    QByteArray deviceRequest; // the request as sent when a device map rewrote it; empty: as the
                              // driver built it
    // The request and its reply exactly as the wire carried them: the MBAP
    // frames on Modbus TCP, the rewritten frame with its CRC under a device
    // map, the driver's own frames otherwise. Empty when nothing was sent
    // (a skipped frame) or nothing came.
    QByteArray wireRequest;
    QByteArray wireReply;
    // When the driver's one request went as several (exact bit reads on a
    // device with holes): every wire request with its own reply, in the
    // order they went, wireRequest and wireReply being the last; empty when
    // one went.
    QList<WireExchange> wireExchanges;
};

enum class RequestKind { Write, ReadOnce };
// Superseded: a write that was still waiting its turn when a later write to
// the same place came; only the later value goes to the PLC.
enum class RequestStatus { Done, Refused, GivenUp, Superseded };

struct RequestOutcome {
    quint64 id = 0; // as returned by write() or readOnce()
    RequestKind kind = RequestKind::Write;
    QString variable;
    QString valueText; // writes: the value as given; one-shot reads: the value read
    RequestStatus status = RequestStatus::Done;
    QString text; // the outcome in words
    // From the request to the reply that confirmed or refused it, in µs; -1
    // when nothing went on the wire for it.
    qint64 latencyUs = -1;
    bool ok() const { return status == RequestStatus::Done; }
};

// ---- What the kit is given -----------------------------------------------

struct DriverSettings {
    QString library;       // liborvex.so; empty: beside the program, then ../lib
    qint32 station = 1;    // the default station
    qint32 maxBlock = 125; // registers (or bytes of bits) per request
    qint32 retries = 2;    // failed replies before an exchange is given up
    bool sumFraming = false;
    enum class MultiStation { Auto, On, Off } multiStation = MultiStation::Auto;
    qint32 writeMode = WriteToPlc;
    // The device address map of the stations the variables file gives none:
    // "native" (the driver's own, the default when empty) or "generic"
    // (holding and input registers, coils and discrete inputs from 0).
    QString map;
};

// How the cyclic reads are cut into requests. Driver: the driver merges the
// variables (every gap within the block limit is read along). Wire: the
// tool plans the blocks of least time on the wire for each station and area
// and declares them itself; a block a station refuses (Modbus exception 2 or
// 3) is split at its gaps, and a variable refused on its own is read alone
// every tenth scan. The plan is made again at a scan boundary when a
// station's measured turnaround moves by more than a quarter.
//
// Scan classes: with the wire planner, each variable is read at its own
// period (the variables file's "every"), the others at everyMs; the blocks
// of each class are read by deadline. everyMs -1: by the line, 1000 ms over
// TCP (Modbus TCP and RTU over TCP, where nothing paces the polling) and as
// fast as the wire on a serial line; 0: as fast as the wire.
struct PlannerSettings {
    enum class Kind { Driver, Wire } kind = Kind::Driver;
    qint32 turnaroundEstimateMs = 5; // each station's turnaround until it is measured
    qint32 everyMs = -1;
    static constexpr qint32 TcpDefaultEveryMs = 1000;
};

struct VariableSpec {
    VariableSpec() = default;
    VariableSpec(const QString &name, qint32 area, const QString &address, qint32 count = 1,
                 qint32 station = -1, const QString &type = QString(),
                 const QString &wordOrder = QString())
        : name(name), area(area), address(address), count(count), station(station), type(type),
          wordOrder(wordOrder)
    {
    }
    QString name;
    qint32 area = WordArea;
    QString address;     // "byte.bit" in the bit areas, a number in the word area
    qint32 count = 1;    // values of the type
    qint32 station = -1; // -1: the default station
    QString type;        // empty: bit in the bit areas, uint16 in the word area (see
                         // docs/variables-file.md for every type)
    QString wordOrder;   // high-first (default) or low-first, for 32-bit types

    // The device's own address instead of area and address: a classic
    // reference ("40001"), or a table (holding, input, coil, discrete) and
    // the 0-based register or bit number in it.
    QString ref;
    QString table;
    qint32 number = -1;

    // The point model, as the variables file's fields of the same names.
    QString byteOrder;     // "ABCD", "CDAB", ... ("": the type's natural order)
    qint32 length = 0;     // string: characters
    qint32 bitOfWord = -1; // 0-15: one bit of a register
    double scale = 1;      // value = raw * scale + offset
    double offset = 0;
    QString unit;
    qint32 decimals = -1; // -1: as the value comes
    QString access;       // "read", "write", "read-write"; "": by the table
    // When publishers send a new value: "0.5" or "2%" (empty: any change),
    // no sooner than minIntervalMs after the last, at least every
    // maxIntervalMs (0: no such bound); a change of quality at once.
    QString deadband;
    qint32 minIntervalMs = 0;
    qint32 maxIntervalMs = 0;
    DevicePlace device; // as variables() reports it, under a map not the driver's own
};

struct ORVEX_LINE_API LineSettings {
    enum class Kind { Serial, Tcp, Descriptor, ModbusTcp } kind = Kind::Serial;
    QString device; // Serial
    qint32 baud = 9600;
    char parity = 'N'; // N, E or O
    qint32 stopBits = 1;
    QString
        host; // Tcp: RTU frames over TCP (a serial device server); ModbusTcp: the device or gateway
    quint16 port = 0;
    int descriptor = -1;       // Descriptor: an open, configured descriptor the caller keeps
    qint32 timeoutMs = 1000;   // wait for a reply's first byte
    qint32 gapMs = -1;         // silence that ends a short reply; -1: 20 ms or 3.5 characters
    qint32 turnaroundMs = 100; // after a broadcast
    bool echo = false;         // the adapter echoes what is sent
    qint32 lateGuardMs =
        100; // after a timeout, bytes are drained this long so a late reply is never taken
    qint64 silenceUs =
        -2; // before each request: -1 3.5 characters, -2 by kind (serial 3.5, else 0)
    std::function<void()> tick; // called on the loop thread every tickMs (a peer in the process)
    qint32 tickMs = 100;

    // Serial: who switches an RS-485 transceiver between sending and
    // listening. Adapter: the adapter itself (nothing is asked of the port);
    // KernelRs485: the kernel's RS-485 mode, RTS up while sending, with the
    // delays below; SoftwareRts: the kit raises RTS around each request and
    // drops it once the transmitter is empty.
    enum class Direction { Adapter, KernelRs485, SoftwareRts } direction = Direction::Adapter;
    qint32 rtsDelayBeforeUs = 0; // KernelRs485, rounded up to whole ms by the kernel
    qint32 rtsDelayAfterUs = 0;
    bool lowLatency = true; // Serial: ask the driver for low-latency mode at open

    static LineSettings serial(const QString &device, int baud = 9600, char parity = 'N',
                               int stopBits = 1);
    static LineSettings tcp(const QString &host, quint16 port);
    static LineSettings descriptorLine(int fd);
    // Modbus TCP (MBAP header, no CRC, transaction ids), one connection for
    // every station behind it; no broadcasts.
    static LineSettings modbusTcp(const QString &host, quint16 port = 502);
};

// Stations taken off scan after repeated give-ups, probed once per period
// (doubling while they stay dead) and back on the first reply.
struct StationPolicy {
    bool demote = true;
    qint32 demoteAfter = 2;     // exchanges given up in a row
    qint32 demoteForMs = 10000; // first period off scan
    qint32 demoteMaxMs = 60000; // ceiling of the doubling
};

// What a host can change when the kit refuses its settings. The kit says
// what is wrong in its own words; the remedy comes apart from the text, so
// that each host names it in its own terms (orvex-host: the command-line
// option to give).
struct Remedy {
    enum class Kind {
        None,
        CrcFraming,   // DriverSettings::sumFraming off
        SmallerBlock, // a smaller DriverSettings::maxBlock: limit or less, when above 0
        LibraryPath,  // DriverSettings::library: where liborvex.so is
        SoftwareRts,  // LineSettings::Direction::SoftwareRts instead of the kernel's mode
        DeviceInUse,  // another program holds the serial device (limit: its PID, when known)
    } kind = Kind::None;
    qint64 limit = 0;
};

// Why a run of the loop ended.
enum class StopReason {
    Asked,
    ScanLimit,
    DurationLimit,
    RequestsDone,
    RequestWaitLimit,
    LineFailed
};

} // namespace orvex

Q_DECLARE_METATYPE(orvex::Snapshot)
Q_DECLARE_METATYPE(orvex::ExchangeEvent)
Q_DECLARE_METATYPE(orvex::RequestOutcome)

#endif // ORVEX_LINE_TYPES_H
