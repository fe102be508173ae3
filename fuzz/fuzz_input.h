// Reading a fuzz input as a sequence of choices.
//
// Every target draws its settings, items, texts and replies from the input
// bytes through this reader. Once the bytes run out every draw gives its
// smallest value, so any prefix of an input is itself a valid input and the
// fuzzer's mutations stay meaningful.
#ifndef ORVEX_FUZZ_FUZZ_INPUT_H
#define ORVEX_FUZZ_FUZZ_INPUT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace fuzz {

// Values at which host integers and the image's ends meet: the 32-bit ends,
// 0 and its neighbours, the 16-bit Modbus address space and the last bit of a
// bit area (65543).
constexpr qint32 Int32Min = std::numeric_limits<qint32>::min();
constexpr qint32 Int32Max = std::numeric_limits<qint32>::max();

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Exhausted() const { return pos_ >= size_; }

    quint8 Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    bool Flag() { return (Byte() & 1) != 0; }

    // Two bytes, low byte first.
    quint16 Raw16()
    {
        const quint16 low = Byte();
        return quint16(low | Byte() << 8);
    }

    // Four bytes, low byte first, as a signed 32-bit value.
    qint32 Raw32()
    {
        quint32 value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= quint32(Byte()) << shift;
        return qint32(value);
    }

    // A value in [low, high]; low when the input has run out.
    qint32 InRange(qint32 low, qint32 high)
    {
        const quint64 span = quint64(qint64(high) - qint64(low)) + 1;
        const quint64 drawn = span > 0xFFFF ? quint32(Raw32()) : Raw16();
        return qint32(qint64(low) + qint64(drawn % span));
    }

    // One of the given values.
    qint32 OneOf(std::initializer_list<qint32> values)
    {
        return *(values.begin() + Byte() % values.size());
    }

    // Mostly a value in [low, high], now and then one of the edge values
    // (which the caller chooses so that a run stays fast).
    qint32 Edgy(qint32 low, qint32 high, std::initializer_list<qint32> edges)
    {
        if (Byte() < EdgeShare)
            return OneOf(edges);
        return InRange(low, high);
    }

    // Up to `most` bytes: a length, then the bytes (zeros past the end).
    QByteArray Bytes(qsizetype most)
    {
        const qsizetype length = InRange(0, qint32(most));
        QByteArray bytes(length, '\0');
        for (qsizetype i = 0; i < length; ++i)
            bytes[i] = char(Byte());
        return bytes;
    }

    // An address text in one of four shapes: small numbers in the driver's
    // own formats ("byte.bit" or one decimal number), so that neighbouring
    // variables meet; the same formats from raw 32-bit values, so that the
    // ends of the range come up; a short text over the characters the
    // conversion cares about; or arbitrary UTF-16, a null QString included.
    QString AddressText()
    {
        // Draws are taken one statement at a time: the order in which
        // function arguments are evaluated differs between compilers, and an
        // input must mean the same under the fuzzer and under the replay.
        switch (Byte() % 6) {
        case 0:
            return QString::number(InRange(-4, 2000));
        case 1: {
            const qint32 byte = InRange(-1, 300);
            return ByteBit(byte, InRange(-1, 20));
        }
        case 2:
            return QString::number(Raw32());
        case 3: {
            const qint32 byte = Raw32();
            return ByteBit(byte, Raw32());
        }
        case 4:
            return Restricted(16);
        default:
            return Utf16(24);
        }
    }

    // Up to `most` characters over digits, point, signs, blanks and one
    // letter: every path of the decimal reading and of the byte.bit split.
    QString Restricted(qsizetype most)
    {
        static const char alphabet[] = "0123456789.+- \tx";
        const qsizetype length = InRange(0, qint32(most));
        QString text;
        for (qsizetype i = 0; i < length; ++i)
            text.append(QLatin1Char(alphabet[Byte() % (sizeof alphabet - 1)]));
        return text;
    }

    // Arbitrary UTF-16 code units, lone surrogates included; length 0 gives
    // a null QString.
    QString Utf16(qsizetype most)
    {
        const qsizetype length = InRange(0, qint32(most));
        if (length == 0)
            return QString();
        QString text(length, QChar(0));
        for (qsizetype i = 0; i < length; ++i)
            text[i] = QChar(char16_t(Raw16()));
        return text;
    }

private:
    static QString ByteBit(qint32 byte, qint32 bit)
    {
        return QString::number(byte) + QLatin1Char('.') + QString::number(bit);
    }

    // One draw in eight picks an edge value.
    static constexpr quint8 EdgeShare = 32;

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz

#endif // ORVEX_FUZZ_FUZZ_INPUT_H
