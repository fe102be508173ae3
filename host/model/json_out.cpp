/*
 * Turns strings, numbers and JSON values into compact JSON text in a byte buffer. The Put
 * functions write through a bare pointer without checking its room, so the caller must have made
 * room for the matching bound first; the Append functions make that room in a QByteArray and trim
 * the rest. JsonOut builds on them: a value first passes through separate(), which settles the
 * comma from two flags, and then appends its text. Keys, values and brackets must come in valid
 * JSON order, since nothing here checks it.
 */
#include "model/json_out.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Whole numbers up to here print as integers, as QJsonValue stores them.
constexpr double LargestExactWhole = 9007199254740992.0; // 2^53
constexpr char HexDigits[] = "0123456789abcdef";

char *PutEscapedUnit(char *to, char16_t unit)
{
    *to++ = '\\';
    *to++ = 'u';
    *to++ = HexDigits[(unit >> 12) & 0xf];
    *to++ = HexDigits[(unit >> 8) & 0xf];
    *to++ = HexDigits[(unit >> 4) & 0xf];
    *to++ = HexDigits[unit & 0xf];
    return to;
}

char *PutTwo(char *to, char second)
{
    *to++ = '\\';
    *to++ = second;
    return to;
}

char *PutAscii(char *to, char16_t c)
{
    switch (c) {
    case '"':
        return PutTwo(to, '"');
    case '\\':
        return PutTwo(to, '\\');
    case '\b':
        return PutTwo(to, 'b');
    case '\f':
        return PutTwo(to, 'f');
    case '\n':
        return PutTwo(to, 'n');
    case '\r':
        return PutTwo(to, 'r');
    case '\t':
        return PutTwo(to, 't');
    default:
        break;
    }
    if (c < 0x20)
        return PutEscapedUnit(to, c);
    *to++ = char(c);
    return to;
}

// cp must be 0x80 or more: the shortest form here is two bytes. The branches write the lead and
// middle bytes and share the last one. U+20AC takes the second branch and gives e2 82 ac.
char *PutUtf8(char *to, char32_t cp)
{
    if (cp < 0x800) {
        *to++ = char(0xc0 | (cp >> 6));
    } else if (cp < 0x10000) {
        *to++ = char(0xe0 | (cp >> 12));
        *to++ = char(0x80 | ((cp >> 6) & 0x3f));
    } else {
        *to++ = char(0xf0 | (cp >> 18));
        *to++ = char(0x80 | ((cp >> 12) & 0x3f));
        *to++ = char(0x80 | ((cp >> 6) & 0x3f));
    }
    *to++ = char(0x80 | (cp & 0x3f));
    return to;
}

bool IsHighSurrogate(char16_t u)
{
    return u >= 0xd800 && u < 0xdc00;
}
bool IsLowSurrogate(char16_t u)
{
    return u >= 0xdc00 && u < 0xe000;
}

// Printable ASCII needs no escape: a character that is one byte as it is.
bool IsPlainAscii(char16_t u)
{
    return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
}

} // namespace

char *PutJsonString(char *to, const QString &text)
{
    const auto *src = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = src + text.size();
    *to++ = '"';
    // Names, addresses and states are plain ASCII: copied as they are.
    while (src != end && IsPlainAscii(*src))
        *to++ = char(*src++);
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            to = PutAscii(to, u);
        } else if (IsHighSurrogate(u) && src != end && IsLowSurrogate(*src)) {
            // D83D DE00 gives 0x10000 + 0xf400 + 0x200 = U+1F600. The low half is consumed here,
            // so the loop does not meet it again.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (*src++ - 0xdc00);
            to = PutUtf8(to, cp);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            to = PutEscapedUnit(to, u); // a lone half of a pair has no UTF-8 form
        } else {
            to = PutUtf8(to, u);
        }
    }
    *to++ = '"';
    return to;
}

char *PutJsonInteger(char *to, qint64 value)
{
    // The bound fits the longest qint64, so to_chars cannot run out of room. No terminating NUL is
    // written.
    return std::to_chars(to, to + JsonIntegerBound, value).ptr;
}

char *PutJsonNumber(char *to, double value)
{
    if (!std::isfinite(value))
        return std::copy_n("null", 4, to);
    // Whole values print without fraction or exponent: 1e15 comes out as 1000000000000000. The
    // limit also keeps the cast to qint64 in range.
    if (std::abs(value) < LargestExactWhole && value == std::trunc(value))
        return PutJsonInteger(to, static_cast<qint64>(value));
    const QByteArray digits = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    return std::copy_n(digits.constData(), std::min<qsizetype>(digits.size(), JsonNumberBound), to);
}

namespace {

// Room for what put writes (at most bound bytes), then the text cut to it.
template <typename Put> void AppendPut(QByteArray *out, qsizetype bound, Put put)
{
    // The first resize may move the buffer, so data() has to come after it. A text of 3 characters
    // gets 20 bytes of room and, if plain, is cut back to 5.
    const qsizetype at = out->size();
    out->resize(at + bound);
    char *const begin = out->data() + at;
    out->resize(at + (put(begin) - begin));
}

} // namespace

void AppendJsonString(QByteArray *out, const QString &text)
{
    AppendPut(out, JsonStringBound(text), [&](char *to) { return PutJsonString(to, text); });
}

void AppendJsonNumber(QByteArray *out, double value)
{
    AppendPut(out, JsonNumberBound, [&](char *to) { return PutJsonNumber(to, value); });
}

void AppendJsonInteger(QByteArray *out, qint64 value)
{
    AppendPut(out, JsonIntegerBound, [&](char *to) { return PutJsonInteger(to, value); });
}

// first_ is one flag, not one per level: open() sets it for the new level, and close() clears it
// because the closed container is itself an item of the level around it. In {"a":[],"b":1} the key
// a and its bracket put no comma, and the key b puts one.
void JsonOut::separate()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_)
        out_->append(',');
    first_ = false;
}

void JsonOut::open(char bracket)
{
    separate();
    out_->append(bracket);
    first_ = true;
}

void JsonOut::close(char bracket)
{
    out_->append(bracket);
    first_ = false;
}

// The key is copied without escaping, so it must hold no quote, backslash or control character.
void JsonOut::key(const char *latin1Key)
{
    separate();
    out_->append('"');
    out_->append(latin1Key);
    out_->append("\":", 2);
    afterKey_ = true;
}

void JsonOut::string(const QString &text)
{
    separate();
    AppendJsonString(out_, text);
}

void JsonOut::latin1(const char *text)
{
    separate();
    out_->append('"');
    out_->append(text);
    out_->append('"');
}

void JsonOut::number(double value)
{
    separate();
    AppendJsonNumber(out_, value);
}

void JsonOut::integer(qint64 value)
{
    separate();
    AppendJsonInteger(out_, value);
}

void JsonOut::boolean(bool value)
{
    separate();
    if (value)
        out_->append("true", 4);
    else
        out_->append("false", 5);
}

void JsonOut::null()
{
    separate();
    out_->append("null", 4);
}

void JsonOut::raw(const QByteArray &json)
{
    separate();
    out_->append(json);
}

// Array items go back through this method one by one, so integers nested in arrays keep their
// digits too. Undefined, which JSON cannot express, comes out as null.
void JsonOut::value(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        null();
        return;
    case QJsonValue::Bool:
        boolean(v.toBool());
        return;
    case QJsonValue::String:
        string(v.toString());
        return;
    case QJsonValue::Double:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // A value made of a 64-bit integer keeps its digits past 2^53 (Qt 5
        // writes every number as a double).
        if (v.toVariant().userType() == QMetaType::LongLong) {
            integer(v.toVariant().toLongLong());
            return;
        }
#endif
        number(v.toDouble());
        return;
    case QJsonValue::Array: {
        beginArray();
        for (const QJsonValue &item : v.toArray())
            value(item);
        endArray();
        return;
    }
    case QJsonValue::Object:
        raw(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        return;
    }
}
