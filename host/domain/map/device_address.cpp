/*
 * Converts between device addresses (a table and a 0-based number), their written forms, and the
 * driver's area and index. A JSON entry is first reduced to its address fields, then read either
 * from "ref" or from "table" with a number, and both ways end in the same DeviceAddress.
 * ToDriverAddress searches the map's windows for the place that reaches such an address, and
 * DeviceAddressOf goes the other way by asking the map. The text functions at the end write an
 * address back for people to read.
 */
#include "domain/map/device_address.h"

#include "domain/map/driver_areas.h"
#include "domain/map/quoted_text.h"

#include <cmath>

namespace {

// Five-digit references hold four digits of 1-based address (1-9999), six
// digits five (1-65536).
constexpr int ShortReferenceDigits = 5;
constexpr int LongReferenceDigits = 6;
constexpr quint32 ShortReferenceLimit = 9999;
constexpr quint32 LongReferenceLimit = 65536;

// The driver index whose requests under access reach the device address
// at, as long as all units from it lie in the window.
std::optional<qint32> IndexFor(const MapWindow &w, const MapAccess &access, const DeviceAddress &at,
                               qint64 units)
{
    // The base test must come before the subtraction below is used: a number under the base would
    // give a negative offset and an index before the window.
    if (access.function == ModbusFunction::None || TableOf(access.function) != at.table ||
        at.number < access.base)
        return std::nullopt;
    const qint64 offset = qint64(at.number) - access.base;
    // Both sides are distances from the window's start to a last unit. In a window from 100 to
    // 109, offset 8 with 2 units gives 9 against 9 and fits; 3 units give 10 and do not. This
    // counts on units being at least 1.
    if (offset + units - 1 > qint64(w.last) - w.first)
        return std::nullopt;
    return qint32(w.first + offset);
}

} // namespace

DeviceAddressInput DeviceAddressInputOf(const QJsonObject &entry)
{
    DeviceAddressInput f;
    f.area = entry.contains(QLatin1String("area"));
    f.address = entry.contains(QLatin1String("address"));
    // QJsonObject::value gives Undefined for a missing key, while an explicit null stays Null. A
    // null field therefore counts as given and is refused later instead of being passed over.
    f.table = entry.value(QLatin1String("table"));
    f.registerNumber = entry.value(QLatin1String("register"));
    f.bit = entry.value(QLatin1String("bit"));
    f.ref = entry.value(QLatin1String("ref"));
    return f;
}

bool DeviceAddressInput::any() const
{
    // The driver's own area and address are left out on purpose: they matter only as a conflict,
    // which ReadDeviceAddress reports.
    return !table.isUndefined() || !registerNumber.isUndefined() || !bit.isUndefined() ||
           !ref.isUndefined();
}

bool HasDeviceAddress(const QJsonObject &entry)
{
    return DeviceAddressInputOf(entry).any();
}

std::optional<DeviceAddress> ParseReference(const QString &ref, QString *error)
{
    const auto refuse = [&](const QString &why) -> std::optional<DeviceAddress> {
        *error = FieldError("ref", QStringLiteral("%1 %2").arg(Quote(ref), why));
        return std::nullopt;
    };
    // Settles the length before the first character is read, and leaves at most five digits for
    // the number, which always fit in 32 bits.
    if (!AllDigits(ref) ||
        (ref.size() != ShortReferenceDigits && ref.size() != LongReferenceDigits))
        return refuse(QStringLiteral("is not a reference of 5 or 6 decimal digits"));
    const int digit = ref.at(0).digitValue();
    const TableFacts *table = FactsOfReferenceDigit(digit);
    if (!table)
        return refuse(
            QStringLiteral("does not start with 0 (coil), 1 (discrete), 3 (input) or 4 (holding)"));
    const quint32 oneBased = ref.mid(1).toUInt();
    const quint32 limit =
        ref.size() == ShortReferenceDigits ? ShortReferenceLimit : LongReferenceLimit;
    // Zero must go before the 1 is taken off below, or the unsigned number would wrap. "40000"
    // fails here, "465536" passes as 65535, and "465537" is past the limit. Four digits cannot
    // exceed 9999, so a short reference fails only on zero.
    if (oneBased < 1 || oneBased > limit)
        return refuse(QStringLiteral("is past the references of its table (the address after the "
                                     "first digit counts from 1 to %1)")
                          .arg(limit));
    return DeviceAddress{table->table, oneBased - 1};
}

std::optional<DeviceAddress> ReadDeviceAddress(const QJsonObject &entry, QString *error)
{
    return ReadDeviceAddress(DeviceAddressInputOf(entry), error);
}

// Conflicts between the forms are refused before any value is read, so a mixed entry is never
// settled by precedence. An entry with no address field is refused too; ask any() first to tell an
// absent address from a faulty one.
std::optional<DeviceAddress> ReadDeviceAddress(const DeviceAddressInput &entry, QString *error)
{
    const std::pair<const char *, bool> driverFields[] = {{"area", entry.area},
                                                          {"address", entry.address}};
    for (const auto &[driverField, given] : driverFields) {
        if (given) {
            *error = FieldError(driverField,
                                QStringLiteral("give either \"area\" and \"address\", or a device "
                                               "address (\"table\" or \"ref\"), not both"));
            return std::nullopt;
        }
    }
    const std::pair<const char *, const QJsonValue *> addressFields[] = {
        {"table", &entry.table}, {"register", &entry.registerNumber}, {"bit", &entry.bit}};
    const QJsonValue &ref = entry.ref;
    if (!ref.isUndefined()) {
        for (const auto &[other, value] : addressFields) {
            if (!value->isUndefined()) {
                *error = FieldError(
                    other, QStringLiteral("\"ref\" already gives the table and the address"));
                return std::nullopt;
            }
        }
        // A JSON number will not do, since it cannot start with the 0 that marks a coil reference
        // such as "00001".
        if (!ref.isString()) {
            *error = FieldError("ref", QStringLiteral("must be a text such as \"40001\""));
            return std::nullopt;
        }
        return ParseReference(ref.toString(), error);
    }
    const QJsonValue &table = entry.table;
    // toString gives an empty text for a value that is not a string, so a table of the wrong type
    // is looked up like a name.
    const TableFacts *info = FactsOfName(table.toString());
    if (!info) {
        *error =
            FieldError("table", table.isUndefined()
                                    ? QStringLiteral("missing beside \"register\" or \"bit\"")
                                    : QStringLiteral("%1 is not holding, input, coil or discrete")
                                          .arg(Quote(table.toString())));
        return std::nullopt;
    }
    const char *field = info->bits ? "bit" : "register";
    const char *wrong = info->bits ? "register" : "bit";
    // Tested before the number, so that a holding entry with only "bit" is told which field its
    // table takes, not merely that "register" is missing.
    if (!(info->bits ? entry.registerNumber : entry.bit).isUndefined()) {
        *error = FieldError(wrong, QStringLiteral("table \"%1\" is addressed by \"%2\"")
                                       .arg(QLatin1String(info->name), QLatin1String(field)));
        return std::nullopt;
    }
    const QJsonValue &number = info->bits ? entry.bit : entry.registerNumber;
    const double d = number.toDouble(std::nan(""));
    // JSON has one number type, so 10.0 is taken as 10 while 10.5 is refused. Passing this makes
    // the cast to quint32 below exact.
    if (!number.isDouble() || d != std::floor(d) || d < 0 || d > double(ModbusAddressCount - 1)) {
        *error = FieldError(
            field,
            number.isUndefined()
                ? QStringLiteral("missing")
                : QStringLiteral(
                      "must be a whole number from 0 to 65535 (the 0-based Modbus address)"));
        return std::nullopt;
    }
    return DeviceAddress{info->table, quint32(d)};
}

std::optional<DriverAddress> ToDriverAddress(const DeviceMap &map, const DeviceAddress &at,
                                             qint64 units, QString *error)
{
    std::optional<DriverAddress> found;
    // Areas are tried in rising order and the first window that reaches the address wins. The
    // break leaves only the inner loop; the test of found ends this one.
    for (qint32 area = orvex::InputBitArea; area < orvex::AreaCount && !found; ++area) {
        for (const MapWindow &w : map.windows(area)) {
            const std::optional<qint32> read = IndexFor(w, w.read, at, units);
            const std::optional<qint32> write = IndexFor(w, w.write, at, units);
            if (read || write) {
                // The read index is preferred. With a window from 0, read base 0 and write base
                // 100, address 100 is read at index 100 but written at index 0, so the result is
                // index 100, readable and not writable. An empty write never equals an index.
                const qint32 index = read ? *read : *write;
                found = DriverAddress{area, index, DriverAddressText(area, index), bool(read),
                                      write == index};
                break;
            }
        }
    }
    if (!found) {
        // Only a run of several units is shown as a range: 3 units from 10 read "10-12", one unit
        // "10".
        const qint64 last = qint64(at.number) + units - 1;
        *error = QStringLiteral("map %1 does not reach %2 (%3 %4)")
                     .arg(map.name(), LongText(at), TableNoun(at.table),
                          last > at.number ? QStringLiteral("%1-%2").arg(at.number).arg(last)
                                           : QString::number(at.number));
    }
    return found;
}

std::optional<DeviceAddress> DeviceAddressOf(const DeviceMap &map, qint32 area, qint32 index,
                                             qint32 direction)
{
    QString ignored;
    // The reason is dropped because nullopt already tells the caller that the map does not reach
    // the index.
    const std::optional<MapTarget> target = map.locate(area, index, 1, direction, &ignored);
    if (!target)
        return std::nullopt;
    return DeviceAddress{TableOf(target->function), target->address};
}

QString ReferenceText(const DeviceAddress &at)
{
    const TableFacts *info = FactsOf(at.table);
    if (!info)
        return QString();
    const quint32 oneBased = at.number + 1;
    // The 1-based value decides the length: address 9998 becomes "49999" for holding, and 9999
    // becomes "410000". Zeros fill the rest, so address 10 gives "40011", which ParseReference
    // reads back as 10.
    const int digits = oneBased <= ShortReferenceLimit ? ShortReferenceDigits : LongReferenceDigits;
    return QString::number(info->referenceDigit) +
           QStringLiteral("%1").arg(oneBased, digits - 1, 10, QLatin1Char('0'));
}

QString LongText(const DeviceAddress &at)
{
    const TableFacts *info = FactsOf(at.table);
    return info ? QStringLiteral("%1 %2").arg(QLatin1String(info->name), ReferenceText(at))
                : QString();
}

QString ShortText(const DeviceAddress &at)
{
    // This form keeps the 0-based number, so "hr 10" and "holding 40011" are the same register.
    const TableFacts *info = FactsOf(at.table);
    return info ? QStringLiteral("%1 %2").arg(QLatin1String(info->brief)).arg(at.number)
                : QString();
}
