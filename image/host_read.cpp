// The host's reads out of the register image.
//
// The host's array is updated in place: the positions written replace its
// bytes or lengthen it, it is never shortened, and bytes past the last
// position written keep what the host had put there. Elements the call does
// not serve (outside the fixed image, or past what one call serves from the
// station cells) write nothing, so a huge count cannot make the array grow
// beyond what the area can supply.
#include "image/register_store.h"

#include "image/bit_access.h"
#include "image/element_range.h"

#include <QtCore/QtEndian>

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The host's array, grown once to hold `length` bytes when it is shorter
// (the new bytes zeroed), as a raw pointer for the copy. data() detaches an
// array the host shares, which a write must do anyway.
char *OutputOf(QByteArray &data, qint64 length)
{
    const qint64 had = data.size();
    if (had < length) {
        data.resize(qsizetype(length));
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

#if defined(__SSE2__)
// Eight image bytes at a time into 64 host bytes: each byte is spread over
// eight lanes, each lane keeps its own bit, and a set bit becomes 1. Returns
// how many image bytes it expanded (a multiple of eight).
inline __m128i LaneBits(__m128i spread)
{
    const __m128i lanes = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(spread, lanes), lanes);
    return _mm_and_si128(set, _mm_set1_epi8(1));
}

qint64 ExpandEights(const quint8 *source, qint64 bytes, char *target)
{
    qint64 k = 0;
    for (; k + 8 <= bytes; k += 8, target += 8 * BitsPerByte) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + k));
        const __m128i pairs = _mm_unpacklo_epi8(x, x);         // b0 b0 b1 b1 .. b7 b7
        const __m128i low = _mm_unpacklo_epi16(pairs, pairs);  // b0 x4 .. b3 x4
        const __m128i high = _mm_unpackhi_epi16(pairs, pairs); // b4 x4 .. b7 x4
        auto *out = reinterpret_cast<__m128i *>(target);
        _mm_storeu_si128(out, LaneBits(_mm_unpacklo_epi32(low, low)));       // b0, b1
        _mm_storeu_si128(out + 1, LaneBits(_mm_unpackhi_epi32(low, low)));   // b2, b3
        _mm_storeu_si128(out + 2, LaneBits(_mm_unpacklo_epi32(high, high))); // b4, b5
        _mm_storeu_si128(out + 3, LaneBits(_mm_unpackhi_epi32(high, high))); // b6, b7
    }
    return k;
}
#else
qint64 ExpandEights(const quint8 *, qint64, char *)
{
    return 0; // the table loop below does every byte
}
#endif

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
    // Whole bytes: the source walks a byte and the output eight at a time,
    // with no index arithmetic per byte (start + i is not negative here).
    const qint64 wholeBytes = (r.end - i) / BitsPerByte;
    const quint8 *source = area + (start + i) / BitsPerByte;
    char *target = out + i;
    qint64 k = ExpandEights(source, wholeBytes, target);
    target += k * BitsPerByte;
    for (; k < wholeBytes; ++k, target += BitsPerByte)
        qToLittleEndian(BitExpansion[source[k]], target);
    i += wholeBytes * BitsPerByte;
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

// Reads look cells up without creating them: a missing cell reads as zero,
// exactly what a cell a read created would hold, so reading stations that
// nothing polls costs no memory.
void ReadCellBits(const RegisterStore &d, qint32 station, qint32 area, qint64 start, qint64 count,
                  QByteArray &data) ORVEX_REQUIRES(d.lock)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedBitLimit);
    if (r.empty())
        return;
    char *out = OutputOf(data, r.end);
    for (qint64 i = r.first; i < r.end; ++i) {
        const qint64 bit = start + i;
        const StationCell *cell = d.ExistingCellLocked(station, area, qint32(CellBaseOf(bit)));
        out[i] = !cell || cell->value.isEmpty() ? 0 : char(BitOf(quint8(cell->value[0]), bit));
    }
}

void ReadCellWords(const RegisterStore &d, qint32 station, qint64 start, qint64 count,
                   QByteArray &data) ORVEX_REQUIRES(d.lock)
{
    const ElementRange r = UnboundedElements(start, count, UnboundedWordLimit);
    if (r.empty())
        return;
    char *out = OutputOf(data, BytesPerWord * r.end);
    for (qint64 k = r.first; k < r.end; ++k) {
        const StationCell *cell = d.ExistingCellLocked(station, WordArea, qint32(start + k));
        const bool whole = cell && cell->value.size() >= BytesPerWord;
        out[BytesPerWord * k] = whole ? cell->value[0] : '\0';     // low byte
        out[BytesPerWord * k + 1] = whole ? cell->value[1] : '\0'; // high byte
    }
}

} // namespace

void RegisterStore::Read(ValueStore where, qint32 area, qint32 station, qint64 start, qint64 count,
                         QByteArray &data)
{
    LockHolder locker(lock);
    switch (ForArea(where, area)) {
    case StorePart::FixedBits:
        ReadFixedBits(image.bits[area], start, count, data);
        break;
    case StorePart::FixedWords:
        ReadFixedWords(image.words, start, count, data);
        break;
    case StorePart::CellBits:
        ReadCellBits(*this, station, area, start, count, data);
        break;
    case StorePart::CellWords:
        ReadCellWords(*this, station, start, count, data);
        break;
    case StorePart::None:
        break;
    }
}
