// The device address map as a transport layer: each request the driver
// builds is rewritten for the map of its station (function code, Modbus
// address, CRC) and handed to the transport below; the device's reply comes
// back untouched, since under every map it is as long as the driver's own
// request expects and carries its own CRC.
//
// A device whose coils or discrete inputs have holes refuses the driver's
// bit reads, which always cover whole bytes, with exception 2. Told which
// bits the variables occupy, the layer then reads exactly those (one request
// per run of neighbouring bits) and hands the driver the reply its own
// request expects, the bits it did not ask for as 0, so the driver's rules
// stay as they are; that block is read so from then on. A run the device
// refuses as well is read again variable by variable: the bits that came go
// to the driver, and the reply names the ones that did not (with the
// device's exception), so that only the variables on them are bad. A
// variable's bits refused on their own are asked again only every
// RefusedReadInterval-th read of the block. When every run is refused the
// device's refusal is the answer the driver gets.
//
// A request the map cannot carry (across a window, past a function's
// quantity limit, a write to a read-only table) is never sent: the exchange
// ends as a line failure naming the reason, so the run stops instead of
// putting a wrong request on the wire. The loader refuses such variables
// first; this is the last guard.
#ifndef ORVEX_HOST_TRANSPORT_MAP_TRANSPORT_H
#define ORVEX_HOST_TRANSPORT_MAP_TRANSPORT_H

#include "domain/map/map_json.h"
#include "domain/map/request_rewrite.h"
#include "transport/bits_in_use.h"
#include "transport/transport.h"

#include <map>
#include <memory>
#include <tuple>

class MapTransport : public Transport {
public:
    MapTransport(std::unique_ptr<Transport> inner, const StationMaps &maps, qint32 framing,
                 const BitsInUse &bits = BitsInUse());

    void exchange(const TransportRequest &request, TransportReply *reply) override;
    QString errorText() const override;

private:
    // A bit read's block: station, area, first bit, bytes.
    using Block = std::tuple<int, int, qint32, qint32>;

    void refuse(const QString &why, TransportReply *reply);
    // A bit of a register written with function 22 where the map says the
    // device takes it; the driver is given the echo of its single write.
    void exchangeMaskWrite(const TransportRequest &request, const DeviceRequest &device, int bit,
                           TransportReply *reply);
    // How a block the device refused whole is read: the runs asked, and
    // those refused on their own with the exception code.
    struct SparseRead {
        QList<BitRun> runs;
        QMap<QPair<qint64, qint64>, int> refused; // first and last bit -> exception
        qint64 reads = 0;
        quint8 refusalFunction = 0; // the function byte of the device's refusals
    };
    enum class RunOutcome { Read, Refused, Failed };

    // Reads exactly the bits in use of the request's bytes; false (nothing
    // sent) when they are the whole request or none.
    bool readExactBits(const TransportRequest &request, const DeviceMap &map, SparseRead &plan,
                       TransportReply *reply);
    RunOutcome readRun(const TransportRequest &request, const DeviceMap &map, const BitRun &run,
                       TransportReply *reply);
    // A reply in the driver's form: station, function, the rest, CRC.
    void shapeReply(char station, char function, const QByteArray &rest, TransportReply *reply);
    // Each wire request of an exchange that sent several, with its reply.
    void notePair(const QByteArray &sent, const TransportReply &reply);
    void keepPairs(TransportReply *reply) const;

    std::unique_ptr<Transport> inner_;
    StationMaps maps_;
    qint32 framing_;
    BitsInUse bits_;
    std::map<Block, SparseRead> sparse_; // blocks the device refused whole: read by their bits
    QByteArray shaped_;                  // the reply the driver gets for an exact bit read
    QList<WirePair> pairs_;              // the wire requests of the exchange under way
    CommFrame frame_; // the driver's frame as the rewrite reads it, kept between exchanges
    QString refusal_;
    const QByteArray none_;
    QByteArray answer_; // what the driver is given for a mask write's reply
};

#endif // ORVEX_HOST_TRANSPORT_MAP_TRANSPORT_H
