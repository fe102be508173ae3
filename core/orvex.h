// Orvex: Modbus RTU master driver, host interface.
//
// This is the only header a host compiles against. It declares the records
// that cross the interface and the exported entry points; everything else in
// the library is internal.
//
// The host owns the line. It loads liborvex.so, hands over its ComInfo record
// with SetComInfo, registers a notification callback, declares the variables
// to poll, and then runs the communication loop on one thread:
//
//     for (;;) {
//         const CommFrame *f = ComCommunication();
//         if (!f) { /* nothing to send this turn */ continue; }
//         send(f->request.constData(), f->requestLength);
//         QByteArray reply = receive(f->expectedReplyLength); // 0: broadcast
//         const VarItem *r = DataCom(reply, reply.size());
//         // r->resultCode: 0 retry, 1 or 100 ended well, anything else given up
//     }
//
// Every integer is a signed 32-bit value unless said otherwise. Qt values are
// passed by address, so the host and the library must use the same Qt Core.
#ifndef ORVEX_ORVEX_H
#define ORVEX_ORVEX_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>

// Named values of the interface. Every integer below is what travels in the
// records and arguments; the names exist so that hosts, tests and the driver
// itself say "WordArea" instead of 3.
namespace orvex {

// Areas of VarItem::area, HostVar::areaType and the area arguments. Areas 0,
// 1 and 2 hold bits (addressed by bit index, read in bytes of eight bits),
// area 3 holds 16-bit words (addressed by word index).
enum Area : qint32 {
    InputBitArea = 0, // discrete inputs: read only
    CoilArea = 1,     // coils: read and written
    AuxBitArea = 2,   // the PLC's auxiliary bits: read and written
    WordArea = 3,     // 16-bit registers
};
constexpr qint32 AreaCount = 4;
constexpr qint32 LastBitArea = AuxBitArea;
constexpr qint32 BitsPerByte = 8;
constexpr qint32 BytesPerWord = 2;
// A word-area address text counts bytes: text 2n names word n.
constexpr qint32 WordAddressTextStep = 2;

constexpr bool IsBitArea(qint32 area)
{
    return area >= InputBitArea && area <= LastBitArea;
}

// ComInfo::writeMode.
enum WriteMode : qint32 {
    WriteToImage = 0, // SetRegisterData changes the image only (any value but 2)
    WriteToPlc = 2,   // SetRegisterData queues writes for the PLC
};

// ComInfo::framing.
enum Framing : qint32 {
    CrcFraming = 0, // plain Modbus RTU
    SumFraming = 1, // 21-byte header closed by an additive checksum (any value but 0)
};

// VarItem::direction.
enum Direction : qint32 {
    ReadDirection = 0,
    WriteDirection = 1,
};

// The mode argument of AddListWriteVar and AddListOnceReadVar.
enum QueueMode : qint32 {
    QueueFolding = 0, // fold into a waiting entry for the same place
    QueueAppend = 1,  // append unchanged
};

// The status argument of the notification callback.
enum CallbackStatus : qint32 {
    OnceReadEnded = 1,
    OnceReadGivenUp = 2,
};

// Result codes of the record DataCom returns.
constexpr qint32 ResultRetry = 0;         // the exchange failed; the same frame comes again
constexpr qint32 ResultGood = 1;          // the exchange ended well
constexpr qint32 ResultForeignGood = 100; // ended well on the foreign-origin path
// A give-up code is the first code of its range plus the failed request's host
// key when that key lies in 0..11 (else plus 0): ranges of twelve codes.
constexpr qint32 GiveUpKeySpan = 12;
constexpr qint32 GiveUpRejected = 11;         // the reply was refused (checksum)
constexpr qint32 GiveUpNothing = 41;          // nothing came although a reply was due
constexpr qint32 GiveUpWrongLength = 71;      // the reply had another length
constexpr qint32 GiveUpForeignRejected = 111; // the same three on the foreign-origin path
constexpr qint32 GiveUpForeignNothing = 141;
constexpr qint32 GiveUpForeignWrongLength = 171;

constexpr bool IsGoodResult(qint32 code)
{
    return code == ResultGood || code == ResultForeignGood;
}
// The first code of the give-up range holding code, or 0 when code is none.
constexpr qint32 GiveUpRangeOf(qint32 code)
{
    for (qint32 first : {GiveUpRejected, GiveUpNothing, GiveUpWrongLength, GiveUpForeignRejected,
                         GiveUpForeignNothing, GiveUpForeignWrongLength}) {
        if (code >= first && code < first + GiveUpKeySpan)
            return first;
    }
    return 0;
}
constexpr bool IsGiveUpResult(qint32 code)
{
    return GiveUpRangeOf(code) != 0;
}

} // namespace orvex

#if defined(ORVEX_BUILDING_LIBRARY)
#define ORVEX_API __attribute__((visibility("default")))
#else
#define ORVEX_API
#endif

// Settings record, owned by the host. The driver keeps only a pointer to it,
// reads the host's fields at every use and writes only the fields marked
// "written by the driver". Fields after notificationTag belong to the host.
struct ComInfo {
    qint32 hostField1 = 0;     // not used by the driver
    qint32 hostField2 = 0;     // not used by the driver
    qint32 hostField3 = 0;     // not used by the driver
    qint32 hostField4 = 0;     // not used by the driver
    qint32 maxBlockLength = 0; // most registers, or bytes of bits, one request covers; must be > 0
    qint32 hostField6 = 0;     // not used by the driver
    qint32 defaultStation = 0; // station of every request in single-station mode
    qint32 retryLimit = 0;     // failed replies tolerated before an exchange is given up
    qint32 failureCount = 0;   // written by the driver: failed replies so far
    qint32 multiStation = 0;   // 0 single-station mode, else multi-station mode
    qint32 resetField1 = 0;    // written by the driver: set to 0 by SetComInfo
    qint32 framesInExchange = 0; // written by the driver: frames of the current exchange
    qint32 framesAnswered = 0;   // written by the driver: good replies of the current exchange
    qint32 resetField2 = 0;      // written by the driver: set to 0 by SetComInfo
    qint32 framing = 0;          // 0 CRC framing (plain Modbus RTU), else sum framing
    qint32 originMark = 0;       // chooses the reply intake path; stamped into driver-made items
    qint32 writeMode = 0;        // 2: SetRegisterData queues writes to the PLC; else image only
    qint32 scanComplete = 0;     // written by the driver: 1 once every cyclic block was read
    qint32 notificationTag = 0;  // first argument of every notification callback call
};

// One variable or request. Areas 0, 1, 2 are bit areas, 3 is the word area.
// Value bytes: one byte per bit (exactly 1 means set), two bytes per word,
// low byte first.
struct VarItem {
    qint32 hostKey = 0;      // host's first key; sent in the sum framing, added to give-up codes
    qint32 hostSubKey = 0;   // host's second key
    qint32 direction = 0;    // 0 read, 1 write
    qint32 framingStamp = 0; // framing flag when the driver made the item; informative
    qint32 originMark = 0;   // compared with ComInfo::originMark by reply intake
    qint32 resultCode = 0;   // meaningful only in the record DataCom returns
    QString name;            // carried along, never interpreted
    QString addressText;     // PLC address text (see PLCAddressChangeIntef)
    qint32 area = 0;         // 0, 1, 2 bit areas; 3 word area
    qint32 address = 0;      // bit index in a bit area, word index in the word area
    qint32 station = 0;      // PLC station; 0 is the broadcast station (no reply)
    qint32 count = 0;        // words; bytes of 8 bits in bit reads; coils in bit writes
    qint32 aux1 = 0;         // sent in the sum framing; see the foreign-origin intake
    qint32 aux2 = 0;         // sent in the sum framing
    QByteArray value;        // value bytes of a write; empty for reads
};

// One request frame of the send queue. The host receives a pointer to the head
// frame; it stays valid until the DataCom call that ends or gives up its
// exchange. The host must neither change nor free it.
struct CommFrame {
    QByteArray request;             // the request bytes, checksum included
    qint32 requestLength = 0;       // number of request bytes
    qint32 expectedReplyLength = 0; // reply bytes accepted, CRC included; 0: no reply comes
    qint32 replyDataOffset = 0;     // first payload byte in the reply
    qint32 replyDataLength = 0;     // payload bytes in the reply
    VarItem item;                   // copy of the item the frame was built from
    qint32 unused7 = 0;
    qint32 unused8 = 0;
    qint32 unused9 = 0;
};

// The host's variable descriptor taken by ReCreatReadVarList. The host's own
// record may go on after count; the driver reads nothing past it.
struct HostVar {
    quint8 hostByte1 = 0;      // not used by the driver
    quint8 areaType = 0;       // 0, 1, 2 bit areas; 3 word area
    quint8 station = 0;        // read only in multi-station mode
    quint8 hostBytes4[5] = {}; // not used by the driver
    QString addressText;       // PLC address text
    QString name;              // carried into the request blocks
    qint32 count = 0;          // bits in a bit area, words in the word area
};

// The layout a host compiles against must be the one the library was built
// with: these fail the host's build, not its run, on a mismatch.
static_assert(sizeof(ComInfo) == 19 * sizeof(qint32),
              "ComInfo is nineteen consecutive 32-bit fields");
static_assert(offsetof(ComInfo, maxBlockLength) == 4 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(ComInfo, defaultStation) == 6 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(ComInfo, failureCount) == 8 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(ComInfo, framing) == 14 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(ComInfo, writeMode) == 16 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(ComInfo, notificationTag) == 18 * sizeof(qint32), "ComInfo layout");
static_assert(offsetof(VarItem, resultCode) == 5 * sizeof(qint32), "VarItem layout");
static_assert(offsetof(VarItem, addressText) == offsetof(VarItem, name) + sizeof(QString),
              "VarItem layout");
static_assert(offsetof(VarItem, address) == offsetof(VarItem, area) + sizeof(qint32),
              "VarItem layout");
static_assert(offsetof(VarItem, aux2) == offsetof(VarItem, area) + 5 * sizeof(qint32),
              "VarItem layout");
static_assert(offsetof(CommFrame, requestLength) == sizeof(QByteArray), "CommFrame layout");
static_assert(offsetof(CommFrame, replyDataLength) == sizeof(QByteArray) + 3 * sizeof(qint32),
              "CommFrame layout");
static_assert(offsetof(CommFrame, unused7) == offsetof(CommFrame, item) + sizeof(VarItem),
              "CommFrame layout");
static_assert(offsetof(HostVar, areaType) == 1 && offsetof(HostVar, station) == 2,
              "HostVar layout");
static_assert(offsetof(HostVar, addressText) == 8, "HostVar layout");
static_assert(offsetof(HostVar, count) == 8 + 2 * sizeof(QString), "HostVar layout");

// callback(notification tag, host key, host sub-key, status); status 1: the
// one-shot read ended well, 2: it was given up. Called from inside DataCom
// with the driver's list lock held: it must not call any entry point that
// queues or polls (AddList*, ReCreatReadVarList, SetRegisterData,
// ComCommunication, DataCom).
typedef void (*OrvexNotifyCallback)(qint32 tag, qint32 hostKey, qint32 hostSubKey, qint32 status);

extern "C" {

// Stores the host's settings record and sets its two reset fields to 0.
ORVEX_API void SetComInfo(ComInfo *info);
// Stores the notification callback (replacing an earlier one) and a user value.
ORVEX_API void RegistCallBackFuncIntf(OrvexNotifyCallback callback, qint32 userValue);
// Stores three integers that nothing in the driver reads.
ORVEX_API void FlashLocalRegister(qint32 a, qint32 b, qint32 c);
// Always 1.
ORVEX_API qint32 QueryFinishFlag();
// Address text to bit index ("byte.bit", areas 0-2) or word index (number / 2);
// negative when the text cannot be converted.
ORVEX_API qint32 PLCAddressChangeIntef(quint32 area, const QString &address);
// Appends one request-form item to the cyclic read list; returns its length.
ORVEX_API qint32 AddListReadVar(const VarItem &item);
// Rebuilds the cyclic read list from the host's variables, merged into blocks.
// Returns 0 in single-station mode, the number of blocks in multi-station mode.
ORVEX_API qint32 ReCreatReadVarList(const QList<HostVar> &vars);
// Queues a write (mode 1: append unchanged); returns the write queue length.
ORVEX_API qint32 AddListWriteVar(const VarItem &item, qint32 mode);
// Queues a one-shot read (mode 1: append unchanged); returns the queue length,
// 0 when the address text cannot be converted. Updates the host's item.
ORVEX_API qint32 AddListOnceReadVar(VarItem &item, qint32 mode);
// The frame to send next, or null when there is nothing to send now.
ORVEX_API const CommFrame *ComCommunication();
// Hands the received reply bytes to the driver; returns the result record.
ORVEX_API const VarItem *DataCom(const QByteArray &reply, qint32 received);
// Copies values out of the local register image into data; 1, or 0 when the
// address text cannot be converted. The first argument is not used.
ORVEX_API qint32 GetRegisterData(void *unused, qint32 area, const QString &address, qint32 station,
                                 QByteArray &data, qint32 count);
// Writes values into the image, or (write mode 2) queues them for the PLC.
ORVEX_API qint32 SetRegisterData(const QString &name, qint32 area, const QString &address,
                                 qint32 station, const QByteArray &data, qint32 count,
                                 qint32 hostKey, qint32 hostSubKey);

} // extern "C"

#endif // ORVEX_ORVEX_H
