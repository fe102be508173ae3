// The point types: how the registers or bits a device gives become one raw
// value and back, before any scaling.
//
//   bit          one bit of a bit table, or bit 0-15 of a register (bit_of_word)
//   int16 uint16 one register
//   int32 uint32 float32 bcd32   two registers, in one of the four byte orders
//   int64 uint64 float64         four registers, in one of the eight byte orders
//   bcd16        one register of four decimal digits
//   string       ASCII, two characters to a register, NUL or space padding trimmed
//   raw          one register shown as hexadecimal
//
// Values of 64-bit integers are taken and given in their exact digits; as a
// double (the snapshot's numbers) they are exact up to 2^53.
#ifndef ORVEX_HOST_MODEL_POINT_TYPES_H
#define ORVEX_HOST_MODEL_POINT_TYPES_H

#include "model/byte_order.h"
#include "model/value_format.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct PointFormat {
    DisplayType type = DisplayType::UInt16;
    ByteOrder order;    // for the multi-register types and strings (AB or BA)
    int length = 0;     // string: characters
    int bitOfWord = -1; // bit: 0-15 when the bit lies in a register
};

// Bytes of one value of the numeric types (2, 4 or 8); 0 for bits and strings.
int ValueBytes(DisplayType type);
bool IsIntegerType(DisplayType type); // int and uint of every width, bcd
bool IsFloatType(DisplayType type);
// Bits or registers one value occupies in the driver's areas.
int UnitsPerValue(const PointFormat &format);
// The range of raw values an integer type holds, as doubles, for checks and
// messages (the 64-bit bounds rounded).
double RawLow(DisplayType type);
double RawHigh(DisplayType type);
// "-32768..32767".
QString RawRangeText(DisplayType type);

// One raw value as read.
struct RawValue {
    double number = 0; // NaN for a string, and for BCD that holds a digit past 9
    QString text;      // exact: integers in all their digits, floats round-trip
    bool exactInteger = false;
    qint64 integer = 0; // with exactInteger: the value (uint64 above 2^63 wraps; see text)
};

// Value number index of the format from the driver's bytes.
RawValue DecodeRaw(const PointFormat &format, const QByteArray &bytes, int index);

// Appends the driver's bytes of one raw value; for the integer types the
// value is given as its exact digits (decimal, or 0x hexadecimal), for the
// floats as a number. false with the reason in *error when it does not fit.
bool EncodeRawText(const PointFormat &format, const QString &text, QByteArray *bytes,
                   QString *error);
// The same from a number already converted back from engineering units:
// integer types take the nearest whole number within their range.
bool EncodeRawNumber(const PointFormat &format, double raw, QByteArray *bytes, QString *error);

#endif // ORVEX_HOST_MODEL_POINT_TYPES_H
