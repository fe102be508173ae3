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
// refuses as well is the answer the driver gets.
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

#include <memory>
#include <set>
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
    // Reads exactly the bits in use of the request's bytes; false (nothing
    // sent) when they are the whole request or none.
    bool readExactBits(const TransportRequest &request, const DeviceMap &map,
                       TransportReply *reply);

    std::unique_ptr<Transport> inner_;
    StationMaps maps_;
    qint32 framing_;
    BitsInUse bits_;
    std::set<Block> sparse_; // blocks the device refused whole: read by their bits
    QByteArray shaped_;      // the reply the driver gets for an exact bit read
    CommFrame frame_;        // the driver's frame as the rewrite reads it, kept between exchanges
    QString refusal_;
    const QByteArray none_;
    QByteArray answer_; // what the driver is given for a mask write's reply
};

#endif // ORVEX_HOST_TRANSPORT_MAP_TRANSPORT_H
