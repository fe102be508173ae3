#include "model/json_out.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <charconv>
#include <cmath>

namespace {

// Whole numbers up to here print as integers, as QJsonValue stores them.
constexpr double LargestExactWhole = 9007199254740992.0; // 2^53
constexpr char HexDigits[] = "0123456789abcdef";

void AppendEscapedUnit(QByteArray *out, char16_t unit)
{
    const char escape[] = {'\\',
                           'u',
                           HexDigits[(unit >> 12) & 0xf],
                           HexDigits[(unit >> 8) & 0xf],
                           HexDigits[(unit >> 4) & 0xf],
                           HexDigits[unit & 0xf]};
    out->append(escape, sizeof escape);
}

void AppendAscii(QByteArray *out, char16_t c)
{
    switch (c) {
    case '"':
        out->append("\\\"", 2);
        return;
    case '\\':
        out->append("\\\\", 2);
        return;
    case '\b':
        out->append("\\b", 2);
        return;
    case '\f':
        out->append("\\f", 2);
        return;
    case '\n':
        out->append("\\n", 2);
        return;
    case '\r':
        out->append("\\r", 2);
        return;
    case '\t':
        out->append("\\t", 2);
        return;
    default:
        break;
    }
    if (c < 0x20)
        AppendEscapedUnit(out, c);
    else
        out->append(char(c));
}

void AppendUtf8(QByteArray *out, char32_t cp)
{
    if (cp < 0x800) {
        out->append(char(0xc0 | (cp >> 6)));
    } else if (cp < 0x10000) {
        out->append(char(0xe0 | (cp >> 12)));
        out->append(char(0x80 | ((cp >> 6) & 0x3f)));
    } else {
        out->append(char(0xf0 | (cp >> 18)));
        out->append(char(0x80 | ((cp >> 12) & 0x3f)));
        out->append(char(0x80 | ((cp >> 6) & 0x3f)));
    }
    out->append(char(0x80 | (cp & 0x3f)));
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

void AppendJsonString(QByteArray *out, const QString &text)
{
    const auto *src = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = src + text.size();
    // Names, addresses and states are plain ASCII: one pass, no escape.
    const qsizetype at = out->size();
    out->resize(at + text.size() + 2);
    char *to = out->data() + at;
    *to++ = '"';
    while (src != end && IsPlainAscii(*src))
        *to++ = char(*src++);
    if (src == end) {
        *to = '"';
        return;
    }
    out->resize(to - out->constData());
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            AppendAscii(out, u);
        } else if (IsHighSurrogate(u) && src != end && IsLowSurrogate(*src)) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (*src++ - 0xdc00);
            AppendUtf8(out, cp);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendEscapedUnit(out, u); // a lone half of a pair has no UTF-8 form
        } else {
            AppendUtf8(out, u);
        }
    }
    out->append('"');
}

void AppendJsonNumber(QByteArray *out, double value)
{
    if (!std::isfinite(value)) {
        out->append("null", 4);
        return;
    }
    if (std::abs(value) < LargestExactWhole && value == std::trunc(value)) {
        AppendJsonInteger(out, static_cast<qint64>(value));
        return;
    }
    out->append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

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

void AppendJsonInteger(QByteArray *out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out->append(digits, int(end - digits));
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
