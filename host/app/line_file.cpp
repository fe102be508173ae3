/*
 * Translates a JSON line file into the command-line arguments it stands for. ReadLineFile loads
 * the object, then walks its keys: those reserved for the command line are refused, those the
 * command line overrides are skipped, and the rest go to a LineFileReader. Its option() asks the
 * real parser whether a key is a flag or takes a value and appends matching arguments, while
 * variables() yields either a path or an inline document. The first error ends the walk, and
 * arguments gathered up to then stay in the caller's list.
 */
#include "app/line_file.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace {

const char VariablesKey[] = "variables";
const char VarsKey[] = "vars";

// Options a file cannot hold: they are questions to the tool, not settings.
const char *const CommandLineOnly[] = {"config", "check", "help", "help-all", "version"};
// The only options given more than once.
const char *const Repeatable[] = {"write", "read-once", "http-host"};
// Options that exclude each other: one given on the command line replaces
// any of the group in the file.
const QStringList ExclusiveGroups[] = {
    {QStringLiteral("port"), QStringLiteral("tcp"), QStringLiteral("modbus-tcp")},
    {QStringLiteral("multi-station"), QStringLiteral("single-station")},
    {QStringLiteral("vars"), QStringLiteral("variables")},
};

enum class OptionKind { Unknown, Flag, Value };

// Taking the array by reference lets the compiler supply its length, so the lists need no end
// marker. The match is exact, case included.
template <size_t N> bool Listed(const char *const (&names)[N], const QString &key)
{
    for (const char *name : names) {
        if (key == QLatin1String(name))
            return true;
    }
    return false;
}

// The command line's own parser says what the key is: an option it does not
// know, one that stands alone, or one that takes a value.
OptionKind KindOf(const QString &key, const std::function<void(QCommandLineParser &)> &addOptions)
{
    // The pattern keeps out keys that would change how the parser splits the argument: "baud=9600"
    // would otherwise arrive as an option complete with its value and pass for a flag.
    static const QRegularExpression longName(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    if (!longName.match(key).hasMatch())
        return OptionKind::Unknown;
    QCommandLineParser p;
    addOptions(p);
    // The key is tried as a bare option on a fresh parser. If that parses, it is a flag; if it
    // fails though the name is known, the value was what it lacked.
    if (p.parse({QStringLiteral("orvex-host"), QStringLiteral("--") + key}))
        return OptionKind::Flag;
    return p.unknownOptionNames().isEmpty() ? OptionKind::Value : OptionKind::Unknown;
}

// Whether the command line's names cover the key (itself or its group).
bool GivenOnCommandLine(const QString &key, const QStringList &given)
{
    if (given.contains(key))
        return true;
    // A group counts as a whole: --tcp on the command line also drops "port" and "modbus-tcp" from
    // the file, which would otherwise clash with it.
    for (const QStringList &group : ExclusiveGroups) {
        if (!group.contains(key))
            continue;
        for (const QString &name : group) {
            if (given.contains(name))
                return true;
        }
    }
    return false;
}

QString TypeName(const QJsonValue &v)
{
    // The result completes "expected, not ...", so a boolean is shown as its value rather than its
    // type.
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    default:
        return QStringLiteral("text");
    }
}

// A number as the command line would have it: whole numbers without a
// fraction, others in the fewest digits that give the same number back.
bool ValueText(const QJsonValue &v, QString *text)
{
    if (v.isString()) {
        *text = v.toString();
        return true;
    }
    if (!v.isDouble())
        return false;
    // JSON numbers arrive as doubles: 19200 is turned back into "19200" without a fraction, and
    // 0.5 stays "0.5".
    const double d = v.toDouble();
    constexpr double MaxExactWhole = 9007199254740992.0; // 2^53
    if (d == double(qint64(d)) && d > -MaxExactWhole && d < MaxExactWhole)
        *text = QString::number(qint64(d));
    else
        *text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    return true;
}

// Translates single keys of one line file, keeping its path for messages and for resolving
// neighbours. addOptions_ is a reference, so the function passed in must outlive the reader.
class LineFileReader {
public:
    LineFileReader(const QString &path, const std::function<void(QCommandLineParser &)> &addOptions)
        : path_(path), addOptions_(addOptions)
    {
    }
    bool option(const QString &key, const QJsonValue &value, QStringList *arguments,
                QString *error) const;
    bool variables(const QJsonValue &value, QStringList *arguments, LineFileVariables *variables,
                   QString *error) const;
    QString fault(const QString &key, const QString &what) const
    {
        // The three texts go in with a single arg() call, so a percent sign and digit inside a
        // path or key are not taken for a placeholder.
        return QStringLiteral("%1: \"%2\": %3").arg(path_, key, what);
    }

private:
    QString path_;
    const std::function<void(QCommandLineParser &)> &addOptions_;
};

// Appends the arguments for one key. *error must be empty on entry, because the value branch uses
// it as its failure flag.
bool LineFileReader::option(const QString &key, const QJsonValue &value, QStringList *arguments,
                            QString *error) const
{
    const OptionKind kind = KindOf(key, addOptions_);
    if (kind == OptionKind::Unknown) {
        *error = fault(key, QStringLiteral("unknown key; the keys are the long options of "
                                           "orvex-host --help without the dashes"));
        return false;
    }
    if (kind == OptionKind::Flag) {
        if (!value.isBool()) {
            *error =
                fault(key, QStringLiteral("true or false expected, not %1").arg(TypeName(value)));
            return false;
        }
        // A flag has no negative form on the command line, so false adds nothing and means the
        // same as leaving the key out.
        if (value.toBool())
            arguments->append(QStringLiteral("--") + key);
        return true;
    }
    // A single value is wrapped as a list of one, so both forms share the loop. A list under a key
    // that takes one value sets *error and leaves values empty; the loop is then skipped and the
    // last line returns false. An empty list under a repeatable key succeeds and adds nothing.
    QJsonArray values;
    if (value.isArray() && Listed(Repeatable, key))
        values = value.toArray();
    else if (value.isArray())
        *error = fault(key, QStringLiteral("one value expected, not a list (only write, "
                                           "read-once and http-host are repeatable)"));
    else
        values.append(value);
    for (const QJsonValue &v : values) {
        QString text;
        if (!error->isEmpty() || !ValueText(v, &text)) {
            if (error->isEmpty())
                *error = fault(
                    key, QStringLiteral("a number or text expected, not %1").arg(TypeName(v)));
            return false;
        }
        // Each value repeats the option name: "write": ["a=1", "b=2"] becomes --write a=1 --write
        // b=2, in the list's order.
        arguments->append(QStringLiteral("--") + key);
        arguments->append(text);
    }
    return error->isEmpty();
}

// Serves both "vars" and "variables". A path goes out twice, as a --vars argument and in
// variables->path; an inline document adds no argument and travels in variables alone.
bool LineFileReader::variables(const QJsonValue &value, QStringList *arguments,
                               LineFileVariables *variables, QString *error) const
{
    if (value.isString()) {
        // A relative path is the line file's neighbour, wherever the tool runs.
        const QString path = QFileInfo(path_).dir().filePath(value.toString());
        arguments->append(QStringLiteral("--vars"));
        arguments->append(QDir::cleanPath(path));
        variables->path = QDir::cleanPath(path);
        return true;
    }
    if (value.isArray() || value.isObject()) {
        // The part is written out again as JSON of its own, so it can be parsed like the content
        // of a variables file.
        variables->document = value.isArray()
                                  ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        variables->source = QStringLiteral("%1: \"variables\"").arg(path_);
        return true;
    }
    *error = fault(QLatin1String(VariablesKey),
                   QStringLiteral("a list or an object of variables, or the path of a variables "
                                  "file expected, not %1")
                       .arg(TypeName(value)));
    return false;
}

bool ReadObject(const QString &path, QJsonObject *object, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > MaxLineFileBytes) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(path).arg(MaxLineFileBytes);
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not JSON at byte %2: %3")
                     .arg(path)
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    // Valid JSON may also be an array at the top, which has no keys to read options from.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: a JSON object of options expected").arg(path);
        return false;
    }
    *object = doc.object();
    return true;
}

} // namespace

bool ReadLineFile(const QString &path, const QStringList &given,
                  const std::function<void(QCommandLineParser &)> &addOptions,
                  QStringList *arguments, LineFileVariables *variables, QString *error)
{
    QJsonObject object;
    if (!ReadObject(path, &object, error))
        return false;
    const LineFileReader reader(path, addOptions);
    // This comes before the overrides are looked at, so a file with both keys is refused even when
    // the command line names the variables itself.
    if (object.contains(QLatin1String(VarsKey)) && object.contains(QLatin1String(VariablesKey))) {
        *error = reader.fault(QLatin1String(VariablesKey),
                              QStringLiteral("\"vars\" names the variables already; keep one"));
        return false;
    }
    // QJsonObject keeps its keys sorted, so the arguments come out in key order, not in the order
    // the file was written.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (Listed(CommandLineOnly, key)) {
            *error = reader.fault(key, QStringLiteral("belongs on the command line, not in a "
                                                      "line file"));
            return false;
        }
        // An overridden key is skipped before its value is looked at, so a value of the wrong type
        // there raises no error.
        if (GivenOnCommandLine(key, given))
            continue;
        const bool names = key == QLatin1String(VariablesKey) || key == QLatin1String(VarsKey);
        const bool ok = names ? reader.variables(it.value(), arguments, variables, error)
                              : reader.option(key, it.value(), arguments, error);
        if (!ok)
            return false;
    }
    return true;
}
