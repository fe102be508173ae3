#include "app/probe_analysis.h"

#include <QtCore/QLocale>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int BytesPerRegister = 2;
constexpr int MaxFloat32Digits = 9;      // always enough to read a float32 back
constexpr double DigitScale = 10;        // every digit the type can carry in use: 10
constexpr double MagnitudeWeight = 0.25; // a decade costs a quarter of that tenth
constexpr double NeighbourBonus = 0.5;
constexpr double RegisterWorth = 5; // a register explained outweighs a few digits of doubt
constexpr double LikeMagnitudeDecades = 1.0;
// Past this no decoding is taken as a value: nine tenths of the type's digits
// in use is noise.
constexpr double PlausibleScore = 9.0;
constexpr double Infinite = std::numeric_limits<double>::infinity();

const DisplayType RankedTypes[] = {DisplayType::Float32, DisplayType::Int32, DisplayType::UInt32,
                                   DisplayType::Float64};

bool Denormal(DisplayType type, double value)
{
    if (value == 0)
        return false;
    const double smallest = type == DisplayType::Float32 ? double(std::numeric_limits<float>::min())
                                                         : std::numeric_limits<double>::min();
    return std::fabs(value) < smallest;
}

// Digits the type can carry: a value that needs nearly all of them is more
// likely bytes read in the wrong order than a measurement.
int DigitsOf(DisplayType type)
{
    switch (type) {
    case DisplayType::Float32:
        return MaxFloat32Digits;
    case DisplayType::Float64:
        return std::numeric_limits<double>::max_digits10;
    default:
        return std::numeric_limits<quint32>::digits10 + 1;
    }
}

double ScoreOf(DisplayType type, double value, const QString &text)
{
    if (!std::isfinite(value) || Denormal(type, value))
        return Infinite;
    if (value == 0)
        return 0;
    return DigitScale * SignificantDigits(text) / DigitsOf(type) +
           MagnitudeWeight * std::fabs(std::log10(std::fabs(value)));
}

// Orders as common as they are in devices: between two equally plausible
// decodings (zero registers beside a value make DCBA at one offset the
// same bytes as BADC at the next) the commoner order wins.
const char *const CommonOrders[] = {"ABCD",     "CDAB",     "BADC",     "DCBA",
                                    "ABCDEFGH", "GHEFCDAB", "BADCFEHG", "HGFEDCBA"};
constexpr double OrderTieBreak = 0.01;

double OrderRank(const QString &order)
{
    int rank = 0;
    for (const char *common : CommonOrders) {
        if (order == QLatin1String(common))
            return (rank % 4) * OrderTieBreak;
        ++rank;
    }
    return 4 * OrderTieBreak;
}

ProbeDecoding Decode(const QByteArray &bytes, int offset, DisplayType type, ByteOrder order)
{
    PointFormat f;
    f.type = type;
    f.order = order;
    // One value of the type at the offset: the decoder counts whole values,
    // so the bytes from the offset on are handed to it.
    const QByteArray from = bytes.mid(offset * BytesPerRegister);
    const RawValue raw = DecodeRaw(f, from, 0);
    ProbeDecoding d;
    d.type = type;
    d.value = raw.number;
    d.text = raw.text;
    const int width = ValueBytes(type);
    d.ranked = width > 2;
    if (d.ranked)
        d.order = ByteOrderName(order, width);
    if (type == DisplayType::Float32) {
        float x = float(raw.number);
        d.text = ShortestFloat32(x);
    }
    d.score = d.ranked ? ScoreOf(type, d.value, d.text) + OrderRank(d.order) : Infinite;
    return d;
}

bool Same(const ProbeDecoding &a, const ProbeDecoding &b)
{
    return a.type == b.type && a.order == b.order;
}

// The same decoding at the neighbouring value on either side is plausible
// and of like magnitude.
bool HasLikeNeighbour(const QList<ProbePoint> &points, int index, const ProbeDecoding &d)
{
    const int step = ValueBytes(d.type) / BytesPerRegister;
    for (const int other : {index - step, index + step}) {
        if (other < 0 || other >= points.size())
            continue;
        for (const ProbeDecoding &n : points[other].decodings) {
            if (!Same(n, d) || !std::isfinite(n.score) || n.score > PlausibleScore ||
                n.value == 0 || d.value == 0)
                continue;
            if (std::fabs(std::log10(std::fabs(n.value) / std::fabs(d.value))) <=
                LikeMagnitudeDecades)
                return true;
        }
    }
    return false;
}

void Rank(QList<ProbePoint> *points)
{
    QList<QList<double>> scores;
    for (int i = 0; i < points->size(); ++i) {
        QList<double> row;
        for (const ProbeDecoding &d : (*points)[i].decodings)
            row.append(d.ranked && HasLikeNeighbour(*points, i, d) ? d.score - NeighbourBonus
                                                                   : d.score);
        scores.append(row);
    }
    for (int i = 0; i < points->size(); ++i) {
        ProbePoint &p = (*points)[i];
        int best = -1;
        for (int k = 0; k < p.decodings.size(); ++k) {
            p.decodings[k].score = scores[i][k];
            if (p.decodings[k].ranked && (best < 0 || scores[i][k] < scores[i][best]))
                best = k;
        }
        if (best >= 0 && scores[i][best] <= PlausibleScore && p.decodings[best].value != 0)
            p.likely = p.decodings[best];
    }
}

int NonZeroRegisters(const QByteArray &bytes, int first, int count)
{
    int n = 0;
    for (int r = first; r < first + count; ++r)
        n += bytes.at(r * BytesPerRegister) != 0 || bytes.at(r * BytesPerRegister + 1) != 0;
    return n;
}

// The non-overlapping decodings that explain the most: each is worth the
// registers it makes sense of that hold something, less its score, and the
// best sum over the range is found by walking it backwards (the classic
// choice of weighted intervals, exact and linear in the decodings).
void Choose(QList<ProbePoint> *points, const QByteArray &bytes)
{
    const int n = int(points->size());
    std::vector<double> best(size_t(n) + 1, 0.0);
    std::vector<int> pick(size_t(n), -1); // the decoding taken at each offset; -1: none, go on
    for (int i = n - 1; i >= 0; --i) {
        best[i] = best[i + 1];
        const ProbePoint &p = (*points)[i];
        for (int k = 0; k < p.decodings.size(); ++k) {
            const ProbeDecoding &d = p.decodings[k];
            if (!d.ranked || !(d.score <= PlausibleScore) || d.value == 0)
                continue;
            const int registers = ValueBytes(d.type) / BytesPerRegister;
            const double worth = RegisterWorth * NonZeroRegisters(bytes, i, registers) - d.score +
                                 best[i + registers];
            if (worth > best[i]) {
                best[i] = worth;
                pick[i] = k;
            }
        }
    }
    for (int i = 0; i < n;) {
        if (pick[i] < 0) {
            ++i;
            continue;
        }
        ProbePoint &p = (*points)[i];
        p.chosen = p.decodings[pick[i]];
        i += ValueBytes(p.chosen->type) / BytesPerRegister;
    }
}

} // namespace

int SignificantDigits(const QString &text)
{
    QString mantissa = text;
    const int e = int(mantissa.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive));
    if (e >= 0)
        mantissa.truncate(e);
    QString digits;
    for (const QChar c : mantissa) {
        if (c.isDigit())
            digits.append(c);
    }
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return int(digits.size());
}

QString ShortestFloat32(float value)
{
    if (!std::isfinite(value))
        return QString::number(double(value));
    for (int digits = 1; digits < MaxFloat32Digits; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        if (text.toFloat() == value)
            return text;
    }
    return QString::number(double(value), 'g', MaxFloat32Digits);
}

QList<ProbePoint> AnalyseRegisters(const QByteArray &registers)
{
    QList<ProbePoint> points;
    const int count = int(registers.size()) / BytesPerRegister;
    for (int offset = 0; offset < count; ++offset) {
        ProbePoint p;
        p.offset = offset;
        for (const DisplayType t : {DisplayType::UInt16, DisplayType::Int16})
            p.decodings.append(Decode(registers, offset, t, ByteOrder{}));
        for (const DisplayType t : RankedTypes) {
            const int width = ValueBytes(t);
            if (offset + width / BytesPerRegister > count)
                continue;
            for (const ByteOrder order : ByteOrdersOf(width))
                p.decodings.append(Decode(registers, offset, t, order));
        }
        PointFormat text;
        text.type = DisplayType::String;
        text.length = BytesPerRegister;
        ProbeDecoding chars;
        chars.type = DisplayType::String;
        chars.text = DecodeRaw(text, registers.mid(offset * BytesPerRegister), 0).text;
        chars.value = std::nan("");
        chars.score = Infinite;
        p.decodings.append(chars);
        points.append(p);
    }
    Rank(&points);
    Choose(&points, registers);
    return points;
}
