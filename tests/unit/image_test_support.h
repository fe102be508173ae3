// A driver of its own with a settings record, and the small steps the
// register image tests are written in: read as the host reads, write an item
// into the image, hand the driver a read reply, and look at cells and the
// fixed image directly.
#ifndef ORVEX_TESTS_UNIT_IMAGE_TEST_SUPPORT_H
#define ORVEX_TESTS_UNIT_IMAGE_TEST_SUPPORT_H

#include "core/driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace image_test {

enum class Mode { Single, Multi };

inline const char *NameOf(Mode m)
{
    return m == Mode::Single ? "Single" : "Multi";
}
inline std::ostream &operator<<(std::ostream &os, Mode m)
{
    return os << NameOf(m);
}

inline std::string ModeName(const testing::TestParamInfo<Mode> &info)
{
    return NameOf(info.param);
}

// Test names of table rows are the rows' own names.
template <typename Row> std::string RowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

constexpr qint32 MaxInt = std::numeric_limits<qint32>::max();
constexpr qint32 MinInt = std::numeric_limits<qint32>::min();
constexpr qint32 DefaultStation = 1;
constexpr qint32 WordAreaNumber = 3;

// Hex text, blanks allowed between the bytes.
inline QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

inline QByteArray Repeated(char byte, qint64 n)
{
    return QByteArray(n, byte);
}

// One element of the fixed image that a row expects to change.
struct Change {
    qint32 area, index; // byte index in a bit area, word index in the word area
    quint16 value;
};

// A zero image with these changes made.
inline std::unique_ptr<RegisterImage> ZeroImageWith(const std::vector<Change> &changes)
{
    auto image = std::make_unique<RegisterImage>();
    for (const Change &ch : changes) {
        if (ch.area == WordAreaNumber)
            image->words[ch.index] = ch.value;
        else
            image->bits[ch.area][ch.index] = quint8(ch.value);
    }
    return image;
}

class ImageDriver {
public:
    explicit ImageDriver(Mode mode)
    {
        info.multiStation = mode == Mode::Multi ? 1 : 0;
        info.defaultStation = DefaultStation;
        info.maxBlockLength = 16;
        driver->SetComInfo(&info);
    }

    Orvex &d() { return *driver; }

    // GetRegisterData into a copy of `initial`.
    QByteArray Read(qint32 area, const char *address, qint32 station, qint32 count,
                    const QByteArray &initial = QByteArray())
    {
        QByteArray data = initial;
        lastResult =
            driver->GetRegisterData(area, QString::fromLatin1(address), station, data, count);
        return data;
    }

    void Write(qint32 area, qint32 address, qint32 station, qint32 count, const QByteArray &value)
    {
        VarItem item;
        item.direction = 1;
        item.area = area;
        item.address = address;
        item.station = station;
        item.count = count;
        item.value = value;
        driver->WriteVarToRegister(item);
    }

    // A read request at the head of the send queue answered by `reply`, whose
    // payload lies at `offset` and spans `length` bytes, as reply intake hands
    // it over: with the image lock held. The frame is taken away afterwards.
    void Distribute(qint32 area, qint32 address, qint32 station, const QByteArray &reply,
                    qint32 offset, qint32 length)
    {
        CommFrame frame;
        frame.replyDataOffset = offset;
        frame.replyDataLength = length;
        frame.item.area = area;
        frame.item.address = address;
        frame.item.station = station;
        driver->sendQueue.append(frame);
        driver->imageLock.lock();
        driver->CopyReplyToRegister(reply);
        driver->imageLock.unlock();
        driver->sendQueue.removeFirst();
    }

    // A read reply in the usual shape: three header bytes, the payload, two
    // check bytes (their value plays no part in the distribution).
    void DistributePayload(qint32 area, qint32 address, qint32 station, const QByteArray &payload)
    {
        const QByteArray reply = Hex("01 04 00") + payload + Hex("00 00");
        Distribute(area, address, station, reply, 3, qint32(payload.size()));
    }

    // The cell with this key, found without the driver's lookup (which would
    // create it).
    std::optional<QByteArray> Cell(qint32 station, qint32 area, qint32 address) const
    {
        for (const StationCell &c : driver->stationCells) {
            if (c.station == station && c.area == area && c.cellAddress == address)
                return c.value;
        }
        return std::nullopt;
    }

    // Sets a cell's value bytes, creating the cell if need be.
    void SetCell(qint32 station, qint32 area, qint32 address, const QByteArray &value)
    {
        driver->stationCells[driver->FindStationCell(station, area, address)].value = value;
    }

    qint64 CellCount() const { return driver->stationCells.size(); }

    // Member by member: the padding between the bit areas and the words
    // holds no value.
    bool ImageEquals(const RegisterImage &expected) const
    {
        const RegisterImage &actual = driver->image;
        return std::memcmp(actual.bits, expected.bits, sizeof actual.bits) == 0 &&
               std::memcmp(actual.words, expected.words, sizeof actual.words) == 0;
    }

    bool ImageIsZero() const { return ImageEquals(*ZeroImageWith({})); }

    // Exactly `cells` cells, the one keyed (station, area, address) holding
    // `value`, and the fixed image still all zero.
    void ExpectOnlyCells(qint32 station, qint32 area, qint32 address, const char *value,
                         qint64 cells)
    {
        EXPECT_EQ(Cell(station, area, address), Hex(value));
        EXPECT_EQ(CellCount(), cells);
        EXPECT_TRUE(ImageIsZero());
    }

    ComInfo info;
    qint32 lastResult = -1;

private:
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
};

} // namespace image_test

#endif // ORVEX_TESTS_UNIT_IMAGE_TEST_SUPPORT_H
