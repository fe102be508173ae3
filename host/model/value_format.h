// Display types of the variables: how the driver's value bytes (one byte per
// bit; two bytes per word, low byte first) become numbers and back.
// A 32-bit type spans two consecutive words; "high-first" (the default) puts
// the high 16 bits in the first word, "low-first" the low 16 bits.
#ifndef ORVEX_HOST_VALUE_FORMAT_H
#define ORVEX_HOST_VALUE_FORMAT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

enum class DisplayType { Bit, UInt16, Int16, UInt32, Int32, Float32 };
enum class WordOrder { HighFirst, LowFirst };

bool ParseDisplayType(const QString &text, DisplayType *type);
QString DisplayTypeName(DisplayType type);
// The name with its article, as a sentence says it: "an int16", "a float32".
QString WithArticle(DisplayType type);
bool ParseWordOrder(const QString &text, WordOrder *order);
// Driver units (bits or words) one value of the type occupies.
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
