// The map layer over a transport: requests of native stations pass as the
// driver built them, those of a generic station go out rewritten with a CRC
// of their own, and a request the map cannot carry never reaches the line;
// the exchange fails with the reason, and the reply of a sent request comes
// back to the driver as the device sent it.
#include "transport/map_transport.h"

#include "modbus/rtu_crc.h"

#include <gtest/gtest.h>

namespace {

QByteArray Frame(const char *hex)
{
    QByteArray f = QByteArray::fromHex(QByteArray(hex));
    AppendCrc(f);
    return f;
}

// The transport below the layer: records what it was asked to send and
// answers with a fixed reply.
class RecordingTransport : public Transport {
public:
    void exchange(const TransportRequest &request, TransportReply *reply) override
    {
        sent.append(request.bytes.left(request.size));
        expected.append(request.expectedLength);
        *reply = TransportReply();
        reply->bytes = &answer;
        reply->received = int(answer.size());
        reply->verdict = TransportVerdict::Replied;
    }
    QString errorText() const override { return QStringLiteral("line below"); }

    QList<QByteArray> sent;
    QList<int> expected;
    QByteArray answer = Frame("030404000A000B");
};

struct Case {
    const char *what;
    qint32 station, area, index, count, direction;
    const char *driverFrame; // without CRC
    int driverExpected;
    const char *deviceFrame; // without CRC; null: refused
    const char *refusal;     // part of the reason when refused
};

TEST(MapTransport, RewritesPassesOrRefusesEachRequestByItsStationsMap)
{
    const Case cases[] = {
        {"native station, as built", 1, orvex::WordArea, 5, 2, orvex::ReadDirection, "0104759A0002",
         9, "0104759A0002", nullptr},
        {"generic holding read", 3, orvex::WordArea, 5, 2, orvex::ReadDirection, "0304759A0002", 9,
         "030300050002", nullptr},
        {"generic input read", 3, orvex::WordArea, 32768, 2, orvex::ReadDirection, "0304F5950002",
         9, "030400000002", nullptr},
        {"generic single write", 3, orvex::WordArea, 5, 1, orvex::WriteDirection, "03069CAA1234", 8,
         "030600051234", nullptr},
        {"generic coil read", 3, orvex::CoilArea, 8, 1, orvex::ReadDirection, "010100090008", 6,
         "030100080008", nullptr},
        {"across the window", 3, orvex::WordArea, 32767, 2, orvex::ReadDirection, "0304F5940002", 9,
         nullptr, "crosses the end of the window"},
        {"write to input registers", 3, orvex::WordArea, 32768, 1, orvex::WriteDirection,
         "03061D951234", 8, nullptr, "read only"},
        {"unused area", 3, orvex::AuxBitArea, 0, 1, orvex::ReadDirection, "030227D10008", 6,
         nullptr, "area 2 is not used"},
    };
    StationMaps maps(DeviceMap::generic());
    maps.set(1, DeviceMap::native());
    for (const Case &c : cases) {
        auto below = std::make_unique<RecordingTransport>();
        RecordingTransport *line = below.get();
        MapTransport layer(std::move(below), maps, orvex::CrcFraming);
        VarItem item;
        item.station = c.station;
        item.area = c.area;
        item.address = c.index;
        item.count = c.count;
        item.direction = c.direction;
        QByteArray driver = Frame(c.driverFrame);
        driver[0] = char(c.station);
        driver.chop(2);
        AppendCrc(driver);
        TransportRequest request;
        request.bytes = driver;
        request.size = int(driver.size());
        request.expectedLength = c.driverExpected;
        request.item = &item;
        TransportReply reply;
        layer.exchange(request, &reply);
        if (!c.deviceFrame) {
            EXPECT_TRUE(line->sent.isEmpty()) << c.what << ": a refused request went out";
            EXPECT_EQ(reply.verdict, TransportVerdict::LineError) << c.what;
            EXPECT_TRUE(layer.errorText().contains(QLatin1String(c.refusal)))
                << c.what << ": " << qPrintable(layer.errorText());
            EXPECT_TRUE(layer.errorText().startsWith(
                QStringLiteral("station %1: request not sent: ").arg(c.station)))
                << qPrintable(layer.errorText());
            continue;
        }
        ASSERT_EQ(line->sent.size(), 1) << c.what;
        EXPECT_EQ(line->sent[0].toHex(), Frame(c.deviceFrame).toHex()) << c.what;
        EXPECT_EQ(line->expected[0], c.driverExpected)
            << c.what << ": the device's reply is as long as the driver's";
        EXPECT_EQ(reply.verdict, TransportVerdict::Replied) << c.what;
        ASSERT_NE(reply.bytes, nullptr);
        EXPECT_EQ(*reply.bytes, line->answer) << c.what << ": the reply comes back untouched";
        EXPECT_EQ(reply.rewritten.isEmpty(), c.station == 1)
            << c.what << ": only a rewritten request is reported as such";
        if (!reply.rewritten.isEmpty()) {
            EXPECT_EQ(reply.rewritten, line->sent[0]) << c.what;
        }
    }
}

} // namespace
