#include "model/variables_file.h"

#include "domain/map/address_text_check.h"
#include "domain/map/device_address.h"
#include "model/bounded_file.h"
#include "model/entry_fields.h"
#include "model/flat_entries.h"
#include "model/point_fields.h"
#include "model/scan_period.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

using orvex::WordArea;
constexpr int LastArea = orvex::WordArea;
// Entries read between two looks at the stop flag: often enough that a stop
// is seen within milliseconds, rarely enough to cost nothing.
constexpr int StopCheckEvery = 1024;
constexpr int MaxStation = 247; // highest unicast station address in Modbus RTU
constexpr int MaxCount = 1000;  // values of one variable; more is not a display any more

constexpr int BroadcastStation = 0;
using F = EntryField;

// Collects the context of the entry being read, so that every message names
// the file, the entry and the field.
class EntryReader {
public:
    EntryReader(const QString &path, int position, const EntryFields &entry, QString *error)
        : path_(path), position_(position), entry_(entry), error_(error)
    {
    }

    QString who() const
    {
        const QString name = entry_.value(F::Name).toString();
        return name.isEmpty()
                   ? QStringLiteral("entry %1").arg(position_)
                   : QStringLiteral("entry %1 (\"%2\")").arg(position_).arg(Quoted(name));
    }

    bool fail(const char *field, const QString &problem) const
    {
        *error_ = QStringLiteral("%1: %2: field \"%3\": %4")
                      .arg(path_, who(), QLatin1String(field), problem);
        return false;
    }
    bool fail(EntryField field, const QString &problem) const
    {
        return fail(EntryFieldName(field), problem);
    }

    // A message of the map's checks, which already begins with the field.
    bool failWith(const QString &fieldMessage) const
    {
        *error_ = QStringLiteral("%1: %2: %3").arg(path_, who(), fieldMessage);
        return false;
    }

    const EntryFields &fields() const { return entry_; }
    bool has(EntryField field) const { return entry_.has(field); }
    const QJsonValue &value(EntryField field) const { return entry_.value(field); }

    bool text(EntryField field, QString *out) const
    {
        const QJsonValue &v = entry_.value(field);
        if (v.isUndefined())
            return fail(field, QStringLiteral("missing"));
        *out = v.toString(); // empty for any other type
        if (!v.isString() || out->trimmed().isEmpty())
            return fail(field, QStringLiteral("must be a non-empty text"));
        return true;
    }

    bool integer(EntryField field, int low, int high, int *out) const
    {
        const QJsonValue &v = entry_.value(field);
        if (v.isUndefined())
            return fail(field, QStringLiteral("missing"));
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
            return fail(field,
                        QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        *out = int(d);
        return true;
    }

private:
    const QString &path_;
    int position_;
    const EntryFields &entry_;
    QString *error_;
};

bool ReadType(const EntryReader &r, Variable *v)
{
    PointFormat format;
    FieldProblem problem;
    if (!ReadPointFields(r.fields(), v->area == WordArea, &format, &v->engineering, &problem))
        return r.fail(problem.field, problem.problem);
    v->type = format.type;
    v->order = format.order;
    v->length = format.length;
    v->bitOfWord = format.bitOfWord;
    if (!r.has(F::Deadband) && !r.has(F::MinInterval) && !r.has(F::MaxInterval))
        return true; // the rule's defaults: nothing to read
    const char *at = "";
    QString why;
    if (!ReadPublishRule(r.value(F::Deadband), r.value(F::MinInterval), r.value(F::MaxInterval),
                         &v->publish, &at, &why))
        return r.fail(at, why);
    return true;
}

// The driver's own form: area and address text, read strictly (the driver's
// conversion takes "abc" as word 0), and the same index as the driver finds.
bool ReadDriverAddress(const EntryReader &r, const AddressConverter &convert, Variable *v)
{
    if (!r.text(F::Address, &v->addressText))
        return false;
    QString why;
    const std::optional<qint32> index = CheckAddressText(v->area, v->addressText, v->units(), &why);
    if (!index) {
        // A single value past the area is its address's fault, not its count's.
        const QString countField = QStringLiteral("field \"count\"");
        if (v->count == 1 && why.startsWith(countField))
            why.replace(0, int(countField.size()), QStringLiteral("field \"address\""));
        return r.failWith(why);
    }
    v->index = convert(v->area, v->addressText);
    if (v->index != *index)
        return r.fail(F::Address,
                      QStringLiteral("\"%1\" names index %2, but the driver reads it as %3")
                          .arg(Quoted(v->addressText))
                          .arg(*index)
                          .arg(v->index));
    return true;
}

bool HasDeviceAddress(const EntryReader &r)
{
    return r.has(F::Table) || r.has(F::Register) || r.has(F::Bit) || r.has(F::Ref);
}

// The device's form: table with register or bit, or ref; placed by the map.
bool ReadDeviceAddressOf(const EntryReader &r, const DeviceMap &map, Variable *v)
{
    DeviceAddressInput given;
    given.area = r.has(F::Area);
    given.address = r.has(F::Address);
    given.table = r.value(F::Table);
    given.registerNumber = r.value(F::Register);
    given.bit = r.value(F::Bit);
    given.ref = r.value(F::Ref);
    QString why;
    const std::optional<DeviceAddress> at = ReadDeviceAddress(given, &why);
    if (!at)
        return r.failWith(why);
    const TableFacts *facts = FactsOf(at->table);
    v->area =
        facts && facts->bits ? orvex::CoilArea : WordArea; // for the type's default and checks
    if (!ReadType(r, v))
        return false;
    const std::optional<DriverAddress> place = ToDriverAddress(map, *at, v->units(), &why);
    if (!place)
        return r.fail(r.has(F::Ref) ? F::Ref : F::Table, why);
    v->area = place->area;
    v->index = place->index;
    v->addressText = place->addressText;
    return true;
}

// The device's own name of the variable's first unit, under a map that is
// not the driver's: where its reads go (its writes, for one never read).
void NameOnTheDevice(const DeviceMap &map, Variable *v)
{
    if (map.isNative())
        return;
    const std::optional<DeviceAddress> at = DeviceAddressOf(
        map, v->area, v->index, v->polled ? orvex::ReadDirection : orvex::WriteDirection);
    const TableFacts *facts = at ? FactsOf(at->table) : nullptr;
    if (!facts)
        return;
    v->device.table = QLatin1String(facts->name);
    v->device.number = qint32(at->number);
    v->device.ref = ReferenceText(*at);
}

// Whatever the form, the station's map must read the whole variable in one
// request, and its write function decides whether it can be written.
bool PlaceUnderMap(const EntryReader &r, bool deviceForm, const DeviceMap &map, Variable *v)
{
    QString why;
    const EntryField field = deviceForm ? (r.has(F::Ref) ? F::Ref : F::Table) : F::Address;
    if (v->polled && !map.reaches(v->area, v->index, v->units(), orvex::ReadDirection, &why))
        return r.fail(
            field, QStringLiteral("station %1 (map %2): %3").arg(v->station).arg(map.name(), why));
    const bool writable = map.reaches(v->area, v->index, v->units(), orvex::WriteDirection, &why);
    v->writable = writable && !v->readOnly;
    v->maskWrite = v->bitOfWord >= 0 && map.maskWrite();
    if (r.has(F::Access) && v->polled && !v->readOnly && !writable)
        return r.fail(F::Access,
                      QStringLiteral("\"read-write\" on station %1 (map %2), which cannot write "
                                     "it: %3")
                          .arg(v->station)
                          .arg(map.name(), why));
    NameOnTheDevice(map, v);
    if (!v->polled && !writable)
        return r.fail(
            field,
            QStringLiteral("station %1 (map %2): a write-only variable the map cannot write: %3")
                .arg(v->station)
                .arg(map.name(), why));
    return true;
}

// "access": "read-write" (read cyclically, written on request; by default
// where the map writes the table), "read" (never written, whatever the
// table) or "write" (never read: the only access station 0 allows).
bool ReadAccess(const EntryReader &r, Variable *v)
{
    if (!r.has(F::Access))
        return true;
    const QJsonValue &access = r.value(F::Access);
    const QString text = access.toString(); // empty for any other type
    if (!access.isString() || (text != QLatin1String("read-write") &&
                               text != QLatin1String("write") && text != QLatin1String("read")))
        return r.fail(F::Access, QStringLiteral("must be \"read\", \"write\" or \"read-write\""));
    v->polled = text != QLatin1String("write");
    v->readOnly = text == QLatin1String("read");
    return true;
}

// "every": "100ms", "1s", "1min": how often the variable is read.
bool ReadEvery(const EntryReader &r, Variable *v)
{
    if (!r.has(F::Every))
        return true;
    QString why;
    if (!ParsePeriod(r.value(F::Every).toString(), &v->everyMs, &why))
        return r.fail(F::Every, why);
    if (!v->polled)
        return r.fail(F::Every, QStringLiteral("a write-only variable is never read"));
    return true;
}

bool ReadStation(const EntryReader &r, int defaultStation, Variable *v)
{
    v->station = defaultStation;
    if (r.has(F::Station) && !r.integer(F::Station, BroadcastStation, MaxStation, &v->station))
        return false;
    if (v->station == BroadcastStation && v->polled)
        return r.fail(
            F::Station,
            QStringLiteral(
                "%1 is the broadcast address: nothing answers a read there; "
                "a variable of station 0 is for broadcast writes only (\"access\": \"write\")")
                .arg(r.has(F::Station) ? QStringLiteral("0")
                                       : QStringLiteral("the default station 0")));
    return true;
}

// The entry's fields, all of them known ones.
bool ReadEntry(const EntryReader &r, int defaultStation, const AddressConverter &convert,
               const StationMaps &maps, Variable *v)
{
    if (!r.text(F::Name, &v->name))
        return false;
    // --write takes NAME=VALUE: a name holding "=" could never be written.
    if (v->name.contains(QLatin1Char('=')))
        return r.fail(F::Name, QStringLiteral("must not contain \"=\""));
    if (!ReadAccess(r, v) || !ReadStation(r, defaultStation, v) || !ReadEvery(r, v))
        return false;
    if (r.has(F::Count) && !r.integer(F::Count, 1, MaxCount, &v->count))
        return false;
    const DeviceMap &map = maps.forStation(v->station);
    const bool deviceForm = HasDeviceAddress(r);
    if (deviceForm) {
        if (!ReadDeviceAddressOf(r, map, v))
            return false;
    } else if (!r.integer(F::Area, 0, LastArea, &v->area) || !ReadType(r, v) ||
               !ReadDriverAddress(r, convert, v)) {
        return false;
    }
    return PlaceUnderMap(r, deviceForm, map, v);
}

// Where the entries come from: the quick reader's flat entries, or the
// document parsed in full. fields is the reader's own, reused from entry to
// entry.
struct EntrySource {
    const std::optional<FlatEntries> &flat;
    const QJsonArray &parsed;
    int size() const { return flat ? flat->size() : int(parsed.size()); }
};

bool ReadEntry(const QString &path, int position, const EntrySource &from, int defaultStation,
               const AddressConverter &convert, const StationMaps &maps, EntryFields *fields,
               Variable *v, QString *error)
{
    const EntryReader r(path, position, *fields, error);
    if (from.flat) {
        from.flat->fill(position, fields);
        return ReadEntry(r, defaultStation, convert, maps, v);
    }
    const QJsonValue value = from.parsed[position];
    if (!value.isObject()) {
        *error = QStringLiteral("%1: entry %2: must be an object").arg(path).arg(position);
        return false;
    }
    QString unknown;
    if (!fields->read(value.toObject(), &unknown))
        return r.fail(qPrintable(unknown), QStringLiteral("unknown field"));
    return ReadEntry(r, defaultStation, convert, maps, v);
}

// The variables of the document: the array itself, or the "variables" of an
// object that may give the stations' device "maps" and their read rules
// ("stations") beside them.
bool VariablesOf(const QJsonDocument &doc, const QString &path, StationMaps *maps,
                 StationRules *rules, QJsonArray *entries, QString *error)
{
    if (doc.isArray()) {
        *entries = doc.array();
        rules->clear();
        return true;
    }
    if (!doc.isObject()) {
        *error =
            QStringLiteral(
                "%1: the document must be an array of variables, or an object with \"variables\", "
                "\"maps\" and \"stations\"")
                .arg(path);
        return false;
    }
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("variables") && it.key() != QLatin1String("maps") &&
            it.key() != QLatin1String("stations")) {
            *error = QStringLiteral("%1: field \"%2\": unknown field (\"variables\", \"maps\" and "
                                    "\"stations\" are known)")
                         .arg(path, Quoted(it.key()));
            return false;
        }
    }
    if (!top.value(QLatin1String("variables")).isArray()) {
        *error = QStringLiteral("%1: field \"variables\": must be an array of variables").arg(path);
        return false;
    }
    *entries = top.value(QLatin1String("variables")).toArray();
    QString why;
    if (top.contains(QLatin1String("maps")) &&
        !ParseStationMaps(top.value(QLatin1String("maps")), maps, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    StationRules read;
    if (top.contains(QLatin1String("stations")) &&
        !ReadStationRules(top.value(QLatin1String("stations")), path, &read, error))
        return false;
    *rules = read;
    return true;
}

} // namespace

bool ParseVariables(const QByteArray &document, const QString &path, int defaultStation,
                    const AddressConverter &convert, QList<Variable> *variables, QString *error,
                    const std::atomic<bool> *stop, StationRules *rules)
{
    StationMaps maps;
    return ParseVariables(document, path, defaultStation, convert, &maps, variables, error, stop,
                          rules);
}

bool ParseVariables(const QByteArray &document, const QString &path, int defaultStation,
                    const AddressConverter &convert, StationMaps *maps, QList<Variable> *variables,
                    QString *error, const std::atomic<bool> *stop, StationRules *rules)
{
    error->clear();
    // A plain array of plain entries is read without the full parse; any
    // other document is parsed in full, its own messages kept.
    const std::optional<FlatEntries> flat = FlatEntries::read(document);
    QJsonArray entries;
    StationMaps placed = *maps;
    StationRules read;
    if (!flat) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(document, &parseError);
        if (doc.isNull()) {
            *error = QStringLiteral("%1: not valid JSON: %2 at offset %3")
                         .arg(path, parseError.errorString())
                         .arg(parseError.offset);
            return false;
        }
        if (!VariablesOf(doc, path, &placed, &read, &entries, error))
            return false;
    }
    const EntrySource source{flat, entries};
    QList<Variable> parsed;
    parsed.reserve(source.size());
    QHash<QString, int> names; // the duplicate check stays linear at any size
    names.reserve(source.size());
    EntryFields fields;
    for (int i = 0; i < source.size(); ++i) {
        if (stop && i % StopCheckEvery == 0 && stop->load()) {
            *error = QStringLiteral("%1: loading stopped").arg(path);
            return false;
        }
        Variable v;
        if (!ReadEntry(path, i, source, defaultStation, convert, placed, &fields, &v, error))
            return false;
        const auto twin = names.constFind(v.name);
        if (twin != names.constEnd()) {
            *error =
                QStringLiteral("%1: entry %2 (\"%3\"): field \"name\": already used by entry %4")
                    .arg(path)
                    .arg(i)
                    .arg(Quoted(v.name))
                    .arg(twin.value());
            return false;
        }
        names.insert(v.name, i);
        if (v.everyMs == 0 && v.polled)
            v.everyMs = read.value(v.station).everyMs;
        parsed.append(std::move(v));
    }
    if (parsed.isEmpty()) {
        *error = QStringLiteral("%1: the array holds no variable").arg(path);
        return false;
    }
    *variables = parsed;
    *maps = placed;
    if (rules)
        *rules = read;
    return true;
}

bool LoadVariablesFile(const QString &path, int defaultStation, const AddressConverter &convert,
                       QList<Variable> *variables, QString *error, const std::atomic<bool> *stop,
                       StationRules *rules)
{
    StationMaps maps;
    return LoadVariablesFile(path, defaultStation, convert, &maps, variables, error, stop, rules);
}

bool LoadVariablesFile(const QString &path, int defaultStation, const AddressConverter &convert,
                       StationMaps *maps, QList<Variable> *variables, QString *error,
                       const std::atomic<bool> *stop, StationRules *rules)
{
    QByteArray document;
    if (!ReadBoundedRegularFile(path, QStringLiteral("a variables file"), MaxVariablesFileBytes,
                                stop, &document, error))
        return false;
    return ParseVariables(document, path, defaultStation, convert, maps, variables, error, stop,
                          rules);
}

QString Quoted(const QString &text)
{
    return text.size() <= MaxQuotedChars ? text : text.left(MaxQuotedChars) + QStringLiteral("...");
}

int FindVariable(const QList<Variable> &variables, const QString &name)
{
    for (int i = 0; i < variables.size(); ++i) {
        if (variables[i].name == name)
            return i;
    }
    return -1;
}

QList<HostVar> ToHostVars(const QList<Variable> &variables)
{
    QList<HostVar> list;
    list.reserve(variables.size());
    for (const Variable &v : variables) {
        if (!v.polled)
            continue;
        HostVar h;
        h.areaType = quint8(v.area);
        h.station = quint8(v.station);
        h.addressText = v.addressText;
        h.name = v.name;
        h.count = v.units(); // bits or words, as the driver counts them
        list.append(h);
    }
    return list;
}

QString AreaName(int area)
{
    switch (area) {
    case orvex::InputBitArea:
        return QStringLiteral("inputs");
    case orvex::CoilArea:
        return QStringLiteral("coils");
    case orvex::AuxBitArea:
        return QStringLiteral("bits");
    default:
        return QStringLiteral("words");
    }
}
