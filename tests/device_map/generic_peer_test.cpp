// The map against a device nobody here wrote: a pymodbus server (stations 1
// and 2, holding and input registers, coils and discrete inputs from 0) on a
// pseudo-terminal. The real driver runs its loop as a host does; each
// request it gives is rewritten by the station's map (station 1 generic,
// station 2 an explicit table) and the device's reply goes back to the
// driver untouched. The driver's image must then hold the server's memory,
// and the server's memory what the driver wrote.
#include "domain/map/device_address.h"
#include "domain/map/map_json.h"
#include "domain/map/request_rewrite.h"
#include "pty_pair.h"

#include "core/driver.h"
#include "sim/host_line.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ReplyTimeoutMs = 3000;
constexpr int PeerStartMs = 15000;
constexpr int MaxTurns = 400;

// The values generic_peer.py's seed gives each table before any write.
int Seed(int station, DeviceTable table, int address)
{
    switch (table) {
    case DeviceTable::Holding:
        return (address * 7 + 3 + station * 1000) & 0xFFFF;
    case DeviceTable::Input:
        return (0x8000 + address * 11 + station * 100) & 0xFFFF;
    case DeviceTable::Coil:
        return (address + station) % 3 == 0 ? 1 : 0;
    default:
        return (address + station) % 5 == 1 || (address + station) % 5 == 2 ? 1 : 0;
    }
}

const char *DumpName(DeviceTable table)
{
    switch (table) {
    case DeviceTable::Holding:
        return "hr";
    case DeviceTable::Input:
        return "ir";
    case DeviceTable::Coil:
        return "co";
    default:
        return "di";
    }
}

// Station 2 keeps its registers from 100 (written with 16 only), its coils
// from 40 (written with 15 only) and its inputs from 8.
const char *const Station2Map = R"({"2": {
    "3": [{"first": 0, "last": 99, "read": 3, "write": 16, "base": 100}],
    "1": [{"first": 0, "last": 63, "read": 1, "write": 15, "base": 40}],
    "0": [{"first": 0, "last": 63, "read": 2, "base": 8}]}})";

// A variable named by its device address, placed by the station's map.
struct DeviceVariable {
    int station;
    DeviceTable table;
    int number;
    int units;
    DriverAddress place;
};

class GenericPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty_.isOpen());
        ASSERT_TRUE(dir_.isValid());
        peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORVEX_GENERIC_PEER), pty_.slavePath(), statePath()});
        ASSERT_TRUE(peer_.waitForStarted(PeerStartMs)) << peer_.errorString().toStdString();
        ASSERT_TRUE(peer_.waitForReadyRead(PeerStartMs)) << "the server did not start";
        ASSERT_EQ(peer_.readLine().trimmed().toStdString(), "ready");

        QString error;
        ASSERT_TRUE(ParseStationMaps(QJsonDocument::fromJson(Station2Map).object(), &maps_, &error))
            << error.toStdString();
        info_.maxBlockLength = 32;
        info_.defaultStation = 1;
        info_.retryLimit = 2;
        info_.multiStation = 1;
        info_.writeMode = orvex::WriteToPlc;
        driver_->SetComInfo(&info_);
    }

    void TearDown() override
    {
        if (peer_.state() != QProcess::NotRunning) {
            peer_.kill();
            peer_.waitForFinished(PeerStartMs);
        }
    }

    QString statePath() const { return dir_.filePath(QStringLiteral("state.json")); }

    DeviceVariable Place(int station, DeviceTable table, int number, int units)
    {
        QString error;
        const std::optional<DriverAddress> place = ToDriverAddress(
            maps_.forStation(station), DeviceAddress{table, quint32(number)}, units, &error);
        EXPECT_TRUE(place) << error.toStdString();
        return DeviceVariable{station, table, number, units, place.value_or(DriverAddress{})};
    }

    void Declare(const std::vector<DeviceVariable> &variables)
    {
        QList<HostVar> list;
        for (const DeviceVariable &v : variables) {
            HostVar h;
            h.areaType = quint8(v.place.area);
            h.station = quint8(v.station);
            h.addressText = v.place.addressText;
            h.name = QStringLiteral("%1").arg(list.size());
            h.count = v.units;
            list.append(h);
        }
        driver_->ReCreatReadVarList(list);
    }

    // One turn of the host's loop through the map; false when the map
    // refused a request or the device did not answer as expected.
    bool Turn(int *writesDone)
    {
        const CommFrame *frame = driver_->ComCommunication();
        if (!frame)
            return true;
        const bool write = frame->item.direction == orvex::WriteDirection;
        QString error;
        const std::optional<DeviceRequest> device = RewriteRequest(
            maps_.forStation(frame->item.station), *frame, orvex::CrcFraming, &error);
        EXPECT_TRUE(device) << error.toStdString();
        if (!device)
            return false;
        orvexsim::Flush(pty_.master());
        const QByteArray reply = orvexsim::Exchange(pty_.master(), device->frame,
                                                    device->expectedReplyLength, ReplyTimeoutMs);
        const VarItem *result = driver_->DataCom(reply, qint32(reply.size()));
        EXPECT_TRUE(result && orvex::IsGoodResult(result->resultCode))
            << "request " << device->frame.toHex(' ').toStdString() << ", reply "
            << reply.toHex(' ').toStdString();
        if (write && result && orvex::IsGoodResult(result->resultCode))
            ++*writesDone;
        return result && orvex::IsGoodResult(result->resultCode);
    }

    // Turns until one whole scan of the cyclic blocks (and every queued
    // write) has gone through.
    void Scan(int writesDue = 0)
    {
        info_.scanComplete = 0;
        int writes = 0;
        for (int turn = 0; turn < MaxTurns && (info_.scanComplete == 0 || writes < writesDue);
             ++turn)
            ASSERT_TRUE(Turn(&writes)) << "turn " << turn;
        ASSERT_EQ(info_.scanComplete, 1) << "no whole scan in " << MaxTurns << " turns";
        ASSERT_EQ(writes, writesDue);
    }

    // The driver's image of a variable: one value per word or bit.
    std::vector<int> Image(const DeviceVariable &v)
    {
        QByteArray data;
        EXPECT_EQ(
            driver_->GetRegisterData(v.place.area, v.place.addressText, v.station, data, v.units),
            1);
        std::vector<int> values;
        const bool words = v.place.area == orvex::WordArea;
        for (int i = 0; i < v.units; ++i) {
            if (words)
                values.push_back(quint8(data.at(2 * i)) | quint8(data.at(2 * i + 1)) << 8);
            else
                values.push_back(quint8(data.at(i)));
        }
        return values;
    }

    void Write(const DeviceVariable &v, const std::vector<int> &values)
    {
        QByteArray bytes;
        for (const int value : values) {
            bytes.append(char(value & 0xFF));
            if (v.place.area == orvex::WordArea)
                bytes.append(char(value >> 8));
        }
        ASSERT_NE(driver_->SetRegisterData(QStringLiteral("w"), v.place.area, v.place.addressText,
                                           v.station, bytes, v.units, 0, 0),
                  0);
    }

    // The server's memory after it stopped: table -> values from address 0.
    QJsonObject StopPeerAndDump()
    {
        peer_.terminate();
        EXPECT_TRUE(peer_.waitForFinished(PeerStartMs));
        QFile file(statePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "the server left no memory dump";
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    static int Dumped(const QJsonObject &state, int station, DeviceTable table, int address)
    {
        return state.value(QString::number(station))
            .toObject()
            .value(QLatin1String(DumpName(table)))
            .toArray()
            .at(address)
            .toInt(-1);
    }

    PtyPair pty_;
    QTemporaryDir dir_;
    QProcess peer_;
    StationMaps maps_{DeviceMap::generic()};
    ComInfo info_;
    std::unique_ptr<Orvex> driver_ = std::make_unique<Orvex>();
};

TEST_F(GenericPeer, EveryTableReadAndWrittenThroughTheMaps)
{
    const std::vector<DeviceVariable> reads = {
        Place(1, DeviceTable::Holding, 10, 6),  Place(1, DeviceTable::Input, 5, 3),
        Place(1, DeviceTable::Coil, 3, 10),     Place(1, DeviceTable::Discrete, 17, 8),
        Place(2, DeviceTable::Holding, 105, 4), Place(2, DeviceTable::Coil, 41, 5),
        Place(2, DeviceTable::Discrete, 9, 6),
    };
    ASSERT_FALSE(HasFailure());
    Declare(reads);
    Scan();
    ASSERT_FALSE(HasFailure());
    for (const DeviceVariable &v : reads) {
        std::vector<int> expected;
        for (int i = 0; i < v.units; ++i)
            expected.push_back(Seed(v.station, v.table, v.number + i));
        EXPECT_EQ(Image(v), expected)
            << LongText(DeviceAddress{v.table, quint32(v.number)}).toStdString() << " at station "
            << v.station;
    }

    // Several registers (16), one register (6 on station 1, 16 on station
    // 2), coils on and off (5 on station 1, 15 on station 2).
    const DeviceVariable pair = Place(1, DeviceTable::Holding, 11, 2);
    const DeviceVariable single = Place(1, DeviceTable::Holding, 14, 1);
    const DeviceVariable coilOn = Place(1, DeviceTable::Coil, 4, 1);
    const DeviceVariable coilOff = Place(1, DeviceTable::Coil, 5, 1);
    const DeviceVariable remote = Place(2, DeviceTable::Holding, 107, 1);
    const DeviceVariable remoteCoil = Place(2, DeviceTable::Coil, 42, 1);
    // The writes change what the device held.
    ASSERT_EQ(Seed(1, DeviceTable::Coil, 4), 0);
    ASSERT_EQ(Seed(1, DeviceTable::Coil, 5), 1);
    Write(pair, {0xBEEF, 0x1234});
    Write(single, {0x8001});
    Write(coilOn, {1});
    Write(coilOff, {0});
    Write(remote, {0x4321});
    Write(remoteCoil, {1 - Seed(2, DeviceTable::Coil, 42)});
    Scan(6);
    ASSERT_FALSE(HasFailure());
    // Read back through the maps by the next scan.
    EXPECT_EQ(Image(reads[0]), (std::vector<int>{Seed(1, DeviceTable::Holding, 10), 0xBEEF, 0x1234,
                                                 Seed(1, DeviceTable::Holding, 13), 0x8001,
                                                 Seed(1, DeviceTable::Holding, 15)}));

    const QJsonObject state = StopPeerAndDump();
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 10), Seed(1, DeviceTable::Holding, 10));
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 11), 0xBEEF);
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 12), 0x1234);
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 13), Seed(1, DeviceTable::Holding, 13));
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 14), 0x8001);
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Coil, 4), 1);
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Coil, 5), 0);
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Coil, 8), Seed(1, DeviceTable::Coil, 8));
    EXPECT_EQ(Dumped(state, 2, DeviceTable::Holding, 107), 0x4321);
    EXPECT_EQ(Dumped(state, 2, DeviceTable::Holding, 106), Seed(2, DeviceTable::Holding, 106));
    EXPECT_EQ(Dumped(state, 2, DeviceTable::Coil, 42), 1 - Seed(2, DeviceTable::Coil, 42));
    // Station 2's writes went to its own tables only, not to station 1's.
    EXPECT_EQ(Dumped(state, 1, DeviceTable::Holding, 107), Seed(1, DeviceTable::Holding, 107));
    EXPECT_EQ(Dumped(state, 2, DeviceTable::Holding, 14), Seed(2, DeviceTable::Holding, 14));
}

} // namespace
