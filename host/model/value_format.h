// Display types of the variables: how the driver's value bytes (one byte per
// bit; two bytes per word, low byte first) become numbers and back.
// A 32-bit type spans two consecutive words; "high-first" (the default) puts
// the high 16 bits in the first word, "low-first" the low 16 bits. These are
// the two word orders of old, kept for the callers that know only them; the
// point types with every byte order are in point_types.h.
#ifndef ORVEX_HOST_VALUE_FORMAT_H
#define ORVEX_HOST_VALUE_FORMAT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

enum class DisplayType {
    Bit,
    UInt16,
    Int16,
    UInt32,
    Int32,
    Float32,
    UInt64,
    Int64,
    Float64,
    String,
    Bcd16,
    Bcd32,
    Raw
};
enum class WordOrder { HighFirst, LowFirst };

bool ParseDisplayType(const QString &text, DisplayType *type);
QString DisplayTypeName(DisplayType type);
bool ParseWordOrder(const QString &text, WordOrder *order);
// The type names, comma-separated, for messages.
QString DisplayTypeNames();
// Driver units (bits or words) one value of the type occupies (0 for a
// string, whose length decides).
int UnitsPerValue(DisplayType type);
bool IsBitType(DisplayType type);

// Value number index of the type from the host buffer bytes; NaN-free types
// always give a number, float32 may give NaN or infinities. A float32 comes
// as the double of its shortest decimal text (49.98f as 49.98), so that
// whatever prints it at double precision prints what was written.
double ValueAt(DisplayType type, WordOrder order, const QByteArray &bytes, int index);
// The value as text: integers in decimal, floats as the shortest decimal that
// reads back as the same float.
QString FormatValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index);
// The value for JSON: a number, or a string for a float that is not finite.
QJsonValue JsonValue(DisplayType type, WordOrder order, const QByteArray &bytes, int index);

// Turns the text of one value into host buffer bytes (appended to *bytes).
// false with the reason in *error for text that is not a value of the type or
// lies outside its range.
bool EncodeValue(DisplayType type, WordOrder order, const QString &text, QByteArray *bytes,
                 QString *error);

#endif // ORVEX_HOST_VALUE_FORMAT_H
