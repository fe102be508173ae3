// The host's reads out of the register image.
//
// The host's array is updated in place: the positions written replace its
// bytes or lengthen it, it is never shortened, and bytes past the last
// position written keep what the host had put there. Elements the call does
// not serve (outside the fixed image, or past what one call serves from the
// station cells) write nothing, so a huge count cannot make the array grow
// beyond what the area can supply.
#include "core/driver.h"
#include "core/settings_access.h"
#include "image/bit_access.h"
#include "image/element_range.h"
#include "image/host_address.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QtEndian>

#include <array>
#include <cstring>

namespace {

// The host's array, grown once to hold `length` bytes when it is shorter
// (the new bytes zeroed), as a raw pointer for the copy. data() detaches an
// array the host shares, which a write must do anyway.
char *OutputOf(QByteArray &data, qint64 length)
{
    const qint64 had = data.size();
    if (had < length) {
        data.resize(length);
        std::memset(data.data() + had, 0, size_t(length - had));
    }
    return data.data();
}

// For every value of an image byte, the eight host bytes (0 or 1, lowest
// bit first) it stands for, packed little-endian into one 64-bit value.
constexpr std::array<quint64, 256> MakeBitExpansion()
{
    std::array<quint64, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        for (unsigned k = 0; k < BitsPerByte; ++k) {
            if ((byte >> k) & 1u)
                table[byte] |= quint64(1) << (BitsPerByte * k);
        }
    }
    return table;
}
constexpr std::array<quint64, 256> BitExpansion = MakeBitExpansion();

// Single bits up to a byte boundary, then eight host bytes per image byte,
// then the bits left over.
void ReadFixedBits(const quint8 *area, qint64 start, qint64 count, QByteArray &data)
{
    const ElementRange r = FixedBitElements(start, count);
    if (r.empty())
        return;
    char *out = OutputOf(data, r.end);
    const auto single = [&](qint64 i) {
        out[i] = char(BitOf(area[(start + i) / BitsPerByte], start + i));
    };
    qint64 i = r.first;
    for (; i < r.end && (start + i) % BitsPerByte != 0; ++i)
        single(i);
    for (; i + BitsPerByte <= r.end; i += BitsPerByte)
        qToLittleEndian(BitExpansion[area[(start + i) / BitsPerByte]], out + i);
    for (; i < r.end; ++i)
        single(i);
}

// The image holds native words; the host wants them low byte first.
void ReadFixedWords(const quint16 *words, qint64 start, qint64 count, QByteArray &data)
{
    const ElementRange r = FixedWordElements(start, count);
    if (r.empty())
        return;
    char *out = OutputOf(data, BytesPerWord * r.end);
    qToLittleEndian<quint16>(words + start + r.first, r.end - r.first,
                             out + BytesPerWord * r.first);
}

void ReadCellBits(Orvex &d, qint32 station, qint32 area, qint64 start, qint64 count,
                  QByteArray &data)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedBitLimit);
    if (r.empty())
        return;
    char *out = OutputOf(data, r.end);
    for (qint64 i = r.first; i < r.end; ++i) {
        const qint64 bit = start + i;
        const StationCell &cell =
            d.stationCells.at(d.FindStationCell(station, area, qint32(CellBaseOf(bit))));
        out[i] = cell.value.isEmpty() ? 0 : char(BitOf(quint8(cell.value[0]), bit));
    }
}

void ReadCellWords(Orvex &d, qint32 station, qint64 start, qint64 count, QByteArray &data)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedWordLimit);
    if (r.empty())
        return;
    char *out = OutputOf(data, BytesPerWord * r.end);
    for (qint64 k = r.first; k < r.end; ++k) {
        const StationCell &cell =
            d.stationCells.at(d.FindStationCell(station, WordArea, qint32(start + k)));
        const bool whole = cell.value.size() >= BytesPerWord;
        out[BytesPerWord * k] = whole ? cell.value[0] : '\0';     // low byte
        out[BytesPerWord * k + 1] = whole ? cell.value[1] : '\0'; // high byte
    }
}

} // namespace

qint32 Orvex::GetRegisterData(qint32 area, const QString &address, qint32 station, QByteArray &data,
                              qint32 count)
{
    const ComInfo *info = Settings();
    const qint32 start = HostStartIndex(info, area, address);
    if (start < 0)
        return 0; // also when info is null: from here on it is not

    QMutexLocker lock(&imageLock);
    const bool cells = Load(info->multiStation) != 0;
    if (IsBitArea(area)) {
        if (cells)
            ReadCellBits(*this, station, area, start, count, data);
        else
            ReadFixedBits(image.bits[area], start, count, data);
    } else if (area == WordArea) {
        if (cells)
            ReadCellWords(*this, station, start, count, data);
        else
            ReadFixedWords(image.words, start, count, data);
    }
    return 1;
}
