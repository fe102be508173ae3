#include "model/variables_file.h"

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
constexpr int MaxStation = 247;   // highest unicast station address in Modbus RTU
constexpr int MaxCount = 1000;    // values of one variable; more is not a display any more
constexpr int BitAreaBits = 8193 * 8; // bits the driver's image holds per bit area
constexpr int WordAreaWords = 65536;  // words of the driver's image

const char *const KnownFields[] = {"name", "area", "address", "count", "station", "type", "word_order"};

// Collects the context of the entry being read, so that every message names
// the file, the entry and the field.
class EntryReader {
public:
    EntryReader(const QString &path, int position, const QJsonObject &entry, QString *error)
        : path_(path), position_(position), entry_(entry), error_(error)
    {
        name_ = entry.value(QLatin1String("name")).toString();
    }

    bool fail(const char *field, const QString &problem) const
    {
        const QString who = name_.isEmpty() ? QStringLiteral("entry %1").arg(position_)
                                            : QStringLiteral("entry %1 (\"%2\")").arg(position_).arg(Quoted(name_));
        *error_ = QStringLiteral("%1: %2: field \"%3\": %4").arg(path_, who, QLatin1String(field), problem);
        return false;
    }

    bool has(const char *field) const { return entry_.contains(QLatin1String(field)); }

    bool text(const char *field, QString *out) const
    {
        const QJsonValue v = entry_.value(QLatin1String(field));
        if (v.isUndefined())
            return fail(field, QStringLiteral("missing"));
        if (!v.isString() || v.toString().trimmed().isEmpty())
            return fail(field, QStringLiteral("must be a non-empty text"));
        *out = v.toString();
        return true;
    }

    bool integer(const char *field, int low, int high, int *out) const
    {
        const QJsonValue v = entry_.value(QLatin1String(field));
        if (v.isUndefined())
            return fail(field, QStringLiteral("missing"));
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d) || d < low || d > high)
            return fail(field, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        *out = int(d);
        return true;
    }

    // True (with the message stored) when the entry holds a field that is
    // not one of the known ones.
    bool hasUnknownField() const
    {
        for (auto it = entry_.begin(); it != entry_.end(); ++it) {
            bool known = false;
            for (const char *field : KnownFields)
                known = known || it.key() == QLatin1String(field);
            if (!known) {
                fail(qPrintable(it.key()), QStringLiteral("unknown field"));
                return true;
            }
        }
        return false;
    }

private:
    const QString &path_;
    int position_;
    const QJsonObject &entry_;
    QString *error_;
    QString name_;
};

bool ReadType(const EntryReader &r, const QJsonObject &entry, Variable *v)
{
    v->type = v->area == WordArea ? DisplayType::UInt16 : DisplayType::Bit;
    if (r.has("type")) {
        QString text;
        if (!r.text("type", &text))
            return false;
        if (!ParseDisplayType(text, &v->type))
            return r.fail("type", QStringLiteral("\"%1\" is not one of bit, uint16, int16, uint32, int32, float32").arg(Quoted(text)));
    }
    if (IsBitType(v->type) != (v->area != WordArea))
        return r.fail("type", v->area == WordArea ? QStringLiteral("a word-area variable cannot be of type bit")
                                                  : QStringLiteral("a bit-area variable must be of type bit"));
    if (r.has("word_order")) {
        const QString text = entry.value(QLatin1String("word_order")).toString();
        if (!ParseWordOrder(text, &v->order))
            return r.fail("word_order", QStringLiteral("must be \"high-first\" or \"low-first\""));
    }
    return true;
}

bool ReadAddress(const EntryReader &r, const AddressConverter &convert, Variable *v)
{
    if (!r.text("address", &v->addressText))
        return false;
    v->index = convert(v->area, v->addressText);
    if (v->index < 0)
        return r.fail("address", v->area == WordArea
                                     ? QStringLiteral("\"%1\" cannot be converted (a decimal number is expected)").arg(Quoted(v->addressText))
                                     : QStringLiteral("\"%1\" cannot be converted (byte.bit is expected)").arg(Quoted(v->addressText)));
    const qint64 end = qint64(v->index) + v->units();
    const qint64 size = v->area == WordArea ? WordAreaWords : BitAreaBits;
    if (end > size)
        return r.fail(v->count > 1 ? "count" : "address",
                      QStringLiteral("the variable ends past the last %1 of the area").arg(v->area == WordArea ? QStringLiteral("word") : QStringLiteral("bit")));
    return true;
}

bool ReadEntry(const QString &path, int position, const QJsonValue &value, int defaultStation,
               const AddressConverter &convert, Variable *v, QString *error)
{
    if (!value.isObject()) {
        *error = QStringLiteral("%1: entry %2: must be an object").arg(path).arg(position);
        return false;
    }
    const QJsonObject entry = value.toObject();
    const EntryReader r(path, position, entry, error);
    if (r.hasUnknownField())
        return false;
    if (!r.text("name", &v->name) || !r.integer("area", 0, LastArea, &v->area))
        return false;
    // --write takes NAME=VALUE: a name holding "=" could never be written.
    if (v->name.contains(QLatin1Char('=')))
        return r.fail("name", QStringLiteral("must not contain \"=\""));
    v->station = defaultStation;
    if (r.has("station") && !r.integer("station", 1, MaxStation, &v->station))
        return false;
    if (r.has("count") && !r.integer("count", 1, MaxCount, &v->count))
        return false;
    return ReadType(r, entry, v) && ReadAddress(r, convert, v);
}

// The entries of the document: the array itself, or the "variables" of an
// object that may carry the stations' read rules beside them.
bool EntriesOf(const QJsonDocument &doc, const QString &path, QJsonArray *entries, StationRules *rules, QString *error)
{
    if (doc.isArray()) {
        *entries = doc.array();
        if (rules)
            rules->clear();
        return true;
    }
    const QJsonObject top = doc.object();
    if (!doc.isObject() || !top.value(QLatin1String("variables")).isArray()) {
        *error = QStringLiteral("%1: the document must be an array of variables").arg(path);
        return false;
    }
    for (auto f = top.constBegin(); f != top.constEnd(); ++f) {
        if (f.key() != QLatin1String("variables") && f.key() != QLatin1String("stations")) {
            *error = QStringLiteral("%1: unknown field \"%2\" (variables, stations)").arg(path, Quoted(f.key()));
            return false;
        }
    }
    *entries = top.value(QLatin1String("variables")).toArray();
    StationRules read;
    if (top.contains(QLatin1String("stations")) &&
        !ReadStationRules(top.value(QLatin1String("stations")), path, &read, error))
        return false;
    if (rules)
        *rules = read;
    return true;
}

} // namespace

bool ParseVariables(const QByteArray &document, const QString &path, int defaultStation,
                    const AddressConverter &convert, QList<Variable> *variables, QString *error,
                    const std::atomic<bool> *stop, StationRules *rules)
{
    error->clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &parseError);
    if (doc.isNull()) {
        *error = QStringLiteral("%1: not valid JSON: %2 at offset %3").arg(path, parseError.errorString()).arg(parseError.offset);
        return false;
    }
    QJsonArray entries;
    if (!EntriesOf(doc, path, &entries, rules, error))
        return false;
    QList<Variable> parsed;
    parsed.reserve(entries.size());
    QHash<QString, int> names; // the duplicate check stays linear at any size
    names.reserve(int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        if (stop && i % StopCheckEvery == 0 && stop->load()) {
            *error = QStringLiteral("%1: loading stopped").arg(path);
            return false;
        }
        Variable v;
        if (!ReadEntry(path, i, entries[i], defaultStation, convert, &v, error))
            return false;
        const auto twin = names.constFind(v.name);
        if (twin != names.constEnd()) {
            *error = QStringLiteral("%1: entry %2 (\"%3\"): field \"name\": already used by entry %4")
                         .arg(path).arg(i).arg(Quoted(v.name)).arg(twin.value());
            return false;
        }
        names.insert(v.name, i);
        parsed.append(v);
    }
    if (parsed.isEmpty()) {
        *error = QStringLiteral("%1: the array holds no variable").arg(path);
        return false;
    }
    *variables = parsed;
    return true;
}

bool LoadVariablesFile(const QString &path, int defaultStation, const AddressConverter &convert,
                       QList<Variable> *variables, QString *error, const std::atomic<bool> *stop,
                       StationRules *rules)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > MaxVariablesFileBytes) {
        *error = QStringLiteral("%1: %2 bytes; a variables file may hold at most %3 MiB")
                     .arg(path).arg(file.size()).arg(MaxVariablesFileBytes / (1024 * 1024));
        return false;
    }
    return ParseVariables(file.readAll(), path, defaultStation, convert, variables, error, stop, rules);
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
    for (const Variable &v : variables) {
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
    case orvex::InputBitArea: return QStringLiteral("inputs");
    case orvex::CoilArea: return QStringLiteral("coils");
    case orvex::AuxBitArea: return QStringLiteral("bits");
    default: return QStringLiteral("words");
    }
}
