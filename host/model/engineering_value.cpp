/*
 * Converts a point's raw value into the number and text shown, and typed text back into raw bytes.
 * ReadPoint decodes first, then scales and rounds; WritePoint undoes the scale and lets the
 * encoder judge whether the result fits. Without a scale or offset, writing hands the text to the
 * encoder as it stands.
 */
#include "model/engineering_value.h"

#include "model/variables_file.h"

#include <QtCore/QLocale>

#include <cmath>

namespace {

constexpr int RangeDigits = 15;
constexpr int MaxRoundedDecimals = 15; // past these a double has no digits left to round

double Rounded(double value, int decimals)
{
    if (decimals < 0 || decimals > MaxRoundedDecimals || !std::isfinite(value))
        return value;
    const double factor = std::pow(10.0, decimals);
    const double r = std::round(value * factor) / factor;
    // The product can overflow: 1e300 at 15 decimals becomes infinite, and the unrounded value is
    // then kept.
    return std::isfinite(r) ? r : value;
}

QString NumberText(double value, int decimals)
{
    if (decimals >= 0)
        return QString::number(value, 'f', decimals);
    // The fewest digits that read back as the same double.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The engineering values the raw range spans, lowest first, as text.
QString EngineeringRange(const PointFormat &f, const Engineering &e)
{
    double a = RawLow(f.type) * e.scale + e.offset;
    double b = RawHigh(f.type) * e.scale + e.offset;
    // A negative scale turns the range round: raw 0 to 100 at scale -1 gives 0 and -100, shown as
    // -100..0.
    if (a > b)
        std::swap(a, b);
    // Fifteen digits: what a double holds without the noise of the product.
    return QStringLiteral("%1..%2").arg(QString::number(a, 'g', RangeDigits),
                                        QString::number(b, 'g', RangeDigits));
}

} // namespace

bool IsTextualType(DisplayType type)
{
    return type == DisplayType::String || type == DisplayType::Raw;
}

double ToEngineering(const Engineering &e, double raw)
{
    return Rounded(raw * e.scale + e.offset, e.decimals);
}

PointValue ReadPoint(const PointFormat &f, const Engineering &e, const QByteArray &bytes, int index)
{
    const RawValue raw = DecodeRaw(f, bytes, index);
    PointValue v;
    v.number = raw.number;
    v.text = raw.text;
    v.textual = IsTextualType(f.type);
    // Texts and non-finite numbers keep the decoder's text and are not scaled.
    if (v.textual || !std::isfinite(raw.number))
        return v;
    // The exact integer is passed on only when nothing is scaled or rounded. The path below works
    // in double, which cannot hold every integer beyond 2^53.
    if (!e.scaled() && e.decimals < 0) {
        v.exactInteger = raw.exactInteger;
        v.integer = raw.integer;
        return v;
    }
    v.number = ToEngineering(e, raw.number);
    // Made from the number already rounded, so text and number agree.
    v.text = NumberText(v.number, e.decimals);
    return v;
}

bool WritePoint(const PointFormat &f, const Engineering &e, const QString &text, QByteArray *bytes,
                QString *error)
{
    if (!e.scaled())
        return EncodeRawText(f, text, bytes, error);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        *error = QStringLiteral("\"%1\" is not a number").arg(Quoted(text));
        return false;
    }
    // The inverse of ToEngineering without its rounding: with scale 0.5 and offset -40, a typed 25
    // becomes raw 130.
    const double raw = (value - e.offset) / e.scale;
    QString why;
    if (EncodeRawNumber(f, raw, bytes, &why))
        return true;
    // Only integer types get the engineering range added to the reason; others get the encoder's
    // reason alone.
    if (!IsIntegerType(f.type)) {
        *error = QStringLiteral("%1: %2").arg(text.trimmed(), why);
        return false;
    }
    *error = QStringLiteral("%1: %2 (the engineering range is %3%4)")
                 .arg(text.trimmed(), why, EngineeringRange(f, e),
                      e.unit.isEmpty() ? QString() : QLatin1Char(' ') + e.unit);
    return false;
}
