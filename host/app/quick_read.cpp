/*
 * Turns --read texts into variable declarations in two stages: ParsePointRange() splits a text
 * into start, count, type and order, and QuickReadVariables() expands that range into one
 * declaration per point. The overload for several texts runs both stages on each and refuses
 * repeated points. The type is checked only in the second stage; the byte order is passed on as
 * written.
 */
#include "app/quick_read.h"

#include "model/point_types.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace {

constexpr QChar CountMark = QLatin1Char('x');
constexpr QChar FieldMark = QLatin1Char(':');

bool Refuse(const QString &text, const QString &why, QString *error)
{
    *error = QStringLiteral("--read %1: %2").arg(text, why);
    return false;
}

// "40001x10" or "0x10" (after a table name): the number and the count.
bool ReadStartAndCount(const QString &piece, quint32 *number, int *count, QString *startText)
{
    // The first x splits the piece, so "0x10" is number 0 with count 10, not a hexadecimal number.
    // The text before it is handed back too, because the leading zeros of a reference such as
    // "00001" are lost in the number.
    const int x = int(piece.indexOf(CountMark));
    *startText = x < 0 ? piece : piece.left(x);
    *count = 1;
    bool ok = true;
    if (x >= 0)
        *count = piece.mid(x + 1).toInt(&ok);
    // "40001x" fails here, as its empty count does not convert.
    if (!ok || *count < 1 || *count > MaxRangePoints)
        return false;
    *number = startText->toUInt(&ok);
    return ok && !startText->isEmpty();
}

} // namespace

bool ParsePointRange(const QString &text, PointRange *range, QString *error)
{
    // split() gives at least one field even for an empty text, so first() is valid.
    QStringList fields = text.split(FieldMark);
    const TableFacts *named = FactsOfName(fields.first());
    if (named && fields.size() < 2)
        return Refuse(text, QStringLiteral("a table name takes its number: \"holding:0\""), error);
    QString startText;
    quint32 number = 0;
    if (!ReadStartAndCount(fields.at(named ? 1 : 0), &number, &range->count, &startText))
        return Refuse(text,
                      QStringLiteral("REF[xN][:type[:order]] expected, N from 1 to %1 (REF: "
                                     "\"40001\", or a table and number: \"holding:0\")")
                          .arg(MaxRangePoints),
                      error);
    if (named) {
        if (number >= ModbusAddressCount)
            return Refuse(text, QStringLiteral("a table's numbers run from 0 to 65535"), error);
        range->start = DeviceAddress{named->table, number};
        // With the table name gone both forms have the same layout: start, type, order.
        // "holding:0:uint16" leaves "0" and "uint16".
        fields.removeFirst();
    } else {
        QString why;
        const std::optional<DeviceAddress> at = ParseReference(startText, &why);
        if (!at)
            return Refuse(text, why, error);
        range->start = *at;
    }
    if (fields.size() > 3)
        return Refuse(text, QStringLiteral("REF[xN][:type[:order]] expected"), error);
    // value() gives an empty string for a field left out, which stands for the default.
    range->type = fields.value(1);
    range->order = fields.value(2);
    return true;
}

bool QuickReadVariables(const PointRange &range, int station,
                        QList<orvex::VariableSpec> *declarations, QString *error)
{
    const TableFacts *facts = FactsOf(range.start.table);
    DisplayType type = facts->bits ? DisplayType::Bit : DisplayType::UInt16;
    if (!range.type.isEmpty() && !ParseDisplayType(range.type, &type)) {
        *error = QStringLiteral("\"%1\" is not one of %2").arg(range.type, DisplayTypeNames());
        return false;
    }
    // Refuses both mismatches: a register type on a bit table, and the bit type on a register
    // table.
    if (facts->bits != (type == DisplayType::Bit)) {
        *error = facts->bits ? QStringLiteral("%1 hold bits").arg(TableNoun(range.start.table))
                             : QStringLiteral("a register is no bit; give a variables file its "
                                              "\"bit_of_word\"");
        return false;
    }
    PointFormat format;
    format.type = type;
    // Units from one point to the next; 0 marks a type whose size the text cannot tell.
    const int step = type == DisplayType::String ? 0 : UnitsPerValue(format);
    if (step == 0) {
        *error = QStringLiteral("a %1 needs a variables file (its length)").arg(range.type);
        return false;
    }
    for (int k = 0; k < range.count; ++k) {
        // Computed in 64 bits so that the sum cannot wrap. The whole point must fit: with a step
        // of 2, number 65534 is accepted and 65535 is refused.
        const quint64 number = quint64(range.start.number) + quint64(k) * quint64(step);
        if (number + quint64(step) > ModbusAddressCount) {
            *error = QStringLiteral("%1 points of %2 pass the table's last number 65535")
                         .arg(range.count)
                         .arg(DisplayTypeName(type));
            // Points before this one have already been appended, so on false the caller must not
            // use the list as a whole range.
            return false;
        }
        const DeviceAddress at{range.start.table, quint32(number)};
        orvex::VariableSpec declared;
        declared.name = ReferenceText(at);
        declared.table = QString::fromLatin1(facts->name);
        declared.number = qint32(number);
        declared.station = station;
        declared.type = range.type;
        declared.byteOrder = range.order;
        declared.access = QStringLiteral("read");
        declarations->append(declared);
    }
    return true;
}

bool QuickReadVariables(const QStringList &texts, int station,
                        QList<orvex::VariableSpec> *declarations, QString *error)
{
    QSet<QString> seen;
    for (const QString &text : texts) {
        PointRange range;
        // Each range is gathered apart, so a refused one adds nothing to *declarations; the ranges
        // before it stay there.
        QList<orvex::VariableSpec> more;
        QString why;
        if (!ParsePointRange(text, &range, error))
            return false;
        if (!QuickReadVariables(range, station, &more, &why))
            return Refuse(text, why, error);
        for (const orvex::VariableSpec &s : more) {
            // Names come from the parsed address, so "40001" and "holding:0" count as the same
            // point.
            if (seen.contains(s.name))
                return Refuse(text, QStringLiteral("%1 is read twice").arg(s.name), error);
            seen.insert(s.name);
        }
        *declarations += more;
    }
    return true;
}
