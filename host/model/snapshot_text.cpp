#include "model/snapshot_text.h"

#include "model/json_out.h"
#include "model/snapshot.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 MsPerDay = 86400000;
constexpr qint64 MsPerHour = 3600000;
constexpr qint64 MsPerMinute = 60000;
constexpr qint64 MsPerSecond = 1000;
constexpr qint64 LastFourDigitYear = 9999;
constexpr int FloatDigits = 7; // a float that is no number, as the document form gives it
constexpr qsizetype VariableBytesGuess = 256; // a variable's JSON, before one was written

// The bulk of the text, in a place of its own in the object.
constexpr char RequestsKey[] = "\"requests\":[]";
constexpr char VariablesKey[] = "\"variables\":[]";

// Where each top-level key of the compact object starts; -1 when absent.
// Strings are skipped, so a value's text never passes for a key.
int TopLevelKey(const QByteArray &text, const char *key)
{
    const int keyLength = int(qstrlen(key));
    int depth = 0;
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (depth == 1 && c == '"' && text.mid(i, keyLength) == key)
            return i;
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
    }
    return -1;
}

void AppendTwoDigits(char *&p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
}

} // namespace

namespace {

constexpr qsizetype IsoTimeChars = 24; // "2026-05-06T07:08:09.010Z"

// The ISO form of wallMs into to, IsoTimeChars of it, as IsoTime writes it;
// null for a year outside 0..9999, which Qt writes its own way.
char *PutIsoTime(char *to, qint64 wallMs)
{
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    qint64 days = wallMs / MsPerDay;
    qint64 msOfDay = wallMs % MsPerDay;
    if (msOfDay < 0) {
        msOfDay += MsPerDay;
        --days;
    }
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > LastFourDigitYear)
        return nullptr;
    char *p = to;
    AppendTwoDigits(p, int(year / 100));
    AppendTwoDigits(p, int(year % 100));
    *p++ = '-';
    AppendTwoDigits(p, month);
    *p++ = '-';
    AppendTwoDigits(p, day);
    *p++ = 'T';
    AppendTwoDigits(p, int(msOfDay / MsPerHour));
    *p++ = ':';
    AppendTwoDigits(p, int(msOfDay % MsPerHour / MsPerMinute));
    *p++ = ':';
    AppendTwoDigits(p, int(msOfDay % MsPerMinute / MsPerSecond));
    *p++ = '.';
    const int ms = int(msOfDay % MsPerSecond);
    *p++ = char('0' + ms / 100);
    AppendTwoDigits(p, ms % 100);
    *p++ = 'Z';
    return p;
}

} // namespace

void AppendIsoTime(QByteArray *out, qint64 wallMs)
{
    char text[IsoTimeChars];
    const char *end = PutIsoTime(text, wallMs);
    if (!end) {
        out->append(IsoTime(wallMs).toLatin1()); // Qt's own form for the far past and future
        return;
    }
    out->append(text, int(end - text));
}

namespace {

template <size_t N> char *Put(char *to, const char (&text)[N])
{
    return std::copy_n(text, N - 1, to);
}

constexpr qsizetype IsoTimeBound = 40;     // quoted, Qt's form for the far years included
constexpr qsizetype FixedPartsBound = 256; // the keys and the fixed values of one variable

// The variables of one snapshot were read in a few blocks, and their times
// repeat; but in the order declared they come from one block and another
// in turn (one station's, the next one's), so one remembered time would
// miss at nearly every variable. Each time is written once into a small
// table indexed by the time itself, and copied from there while it stays.
struct WrittenTime {
    qint64 wallMs = std::numeric_limits<qint64>::min(); // a far year: never written here
    char quoted[IsoTimeChars + 2];
};
constexpr size_t WrittenTimes = 256;

char *PutQuotedIsoTime(char *to, qint64 wallMs)
{
    thread_local std::array<WrittenTime, WrittenTimes> written;
    WrittenTime &w = written[size_t(quint64(wallMs) % WrittenTimes)];
    if (w.wallMs != wallMs) {
        char *end = PutIsoTime(w.quoted + 1, wallMs);
        if (!end) {
            const QByteArray text = '"' + IsoTime(wallMs).toLatin1() + '"';
            return std::copy_n(text.constData(), std::min<qsizetype>(text.size(), IsoTimeBound),
                               to);
        }
        w.quoted[0] = '"';
        *end = '"';
        w.wallMs = wallMs;
    }
    return std::copy_n(w.quoted, sizeof w.quoted, to);
}

// One element of "value", as VariableValueJson gives it (see OneValueJson).
char *PutOneValue(char *to, const orvex::VariableSnapshot &v, int k)
{
    if (v.textual && k < v.texts.size())
        return PutJsonString(to, v.texts[k]);
    if (k < v.integers.size() && (v.integers[k] >= 0 || v.type != QLatin1String("uint64"))) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return PutJsonInteger(to, v.integers[k]);
#else
        return PutJsonNumber(to, double(v.integers[k])); // Qt 5 holds it as a double
#endif
    }
    const double x = v.values[k];
    if (std::isfinite(x))
        return PutJsonNumber(to, x);
    if (k < v.texts.size())
        return PutJsonString(to, v.texts[k]);
    return PutJsonString(to, QString::number(x, 'g', FloatDigits));
}

qsizetype OneValueBound(const orvex::VariableSnapshot &v, int k)
{
    const qsizetype text = k < v.texts.size() ? JsonStringBound(v.texts[k]) : 0;
    return std::max<qsizetype>(text, JsonNumberBound) + 1; // and the comma after it
}

char *PutValue(char *to, const orvex::VariableSnapshot &v)
{
    if (!v.everRead || v.values.isEmpty())
        return Put(to, "null");
    if (v.count == 1)
        return PutOneValue(to, v, 0);
    *to++ = '[';
    for (int k = 0; k < v.values.size(); ++k) {
        if (k > 0)
            *to++ = ',';
        to = PutOneValue(to, v, k);
    }
    *to++ = ']';
    return to;
}

// Room enough for the variable's object, whatever its strings hold.
qsizetype VariableJsonBound(const orvex::VariableSnapshot &v, const QByteArray &device)
{
    qsizetype bound = FixedPartsBound + IsoTimeBound + 3 * JsonIntegerBound + device.size() +
                      JsonStringBound(v.address) + JsonStringBound(v.name) +
                      JsonStringBound(v.reason) + JsonStringBound(v.status) +
                      JsonStringBound(v.type) + JsonStringBound(v.unit) + 2;
    if (v.everRead) {
        for (int k = 0; k < v.values.size(); ++k)
            bound += OneValueBound(v, k);
    }
    return bound;
}

} // namespace

// Keys in QJsonDocument's order, values as VariableJson gives them; written
// into room made once for the whole object.
void AppendVariableJson(QByteArray *out, const orvex::Snapshot &s, const orvex::VariableSnapshot &v)
{
    const QByteArray device =
        v.device.known() ? QJsonDocument(DevicePlaceJson(v.device)).toJson(QJsonDocument::Compact)
                         : QByteArray();
    const qsizetype at = out->size();
    out->resize(at + VariableJsonBound(v, device));
    char *const begin = out->data() + at;
    char *to = Put(begin, "{\"address\":");
    to = PutJsonString(to, v.address);
    to = Put(to, ",\"age_ms\":");
    to = v.everRead ? PutJsonInteger(to, AgeMs(s, v)) : Put(to, "null");
    to = Put(to, ",\"area\":");
    to = PutJsonInteger(to, v.area);
    if (!device.isEmpty()) {
        to = Put(to, ",\"device\":");
        to = std::copy_n(device.constData(), device.size(), to);
    }
    to = Put(to, ",\"last_good\":");
    to = v.everRead ? PutQuotedIsoTime(to, v.lastGoodWallMs) : Put(to, "null");
    to = Put(to, ",\"name\":");
    to = PutJsonString(to, v.name);
    switch (v.quality) {
    case orvex::Quality::Good:
        to = Put(to, ",\"ok\":true,\"quality\":\"good\"");
        break;
    case orvex::Quality::Stale:
        to = Put(to, ",\"ok\":false,\"quality\":\"stale\"");
        break;
    case orvex::Quality::Bad:
        to = Put(to, ",\"ok\":false,\"quality\":\"bad\"");
        break;
    default:
        to = Put(to, ",\"ok\":false,\"quality\":\"\"");
        break;
    }
    to = Put(to, ",\"reason\":");
    to = PutJsonString(to, v.reason);
    to = Put(to, ",\"station\":");
    to = PutJsonInteger(to, v.station);
    to = Put(to, ",\"status\":");
    to = PutJsonString(to, v.status);
    to = Put(to, ",\"type\":");
    to = PutJsonString(to, v.type);
    if (!v.unit.isEmpty()) {
        to = Put(to, ",\"unit\":");
        to = PutJsonString(to, v.unit);
    }
    to = Put(to, ",\"value\":");
    to = PutValue(to, v);
    to = v.writable ? Put(to, ",\"writable\":true}") : Put(to, ",\"writable\":false}");
    out->resize(at + (to - begin));
}

void AppendValueJson(QByteArray *out, const orvex::VariableSnapshot &v)
{
    constexpr qsizetype NullOrBrackets = 4;
    qsizetype bound = NullOrBrackets;
    if (v.everRead) {
        for (int k = 0; k < v.values.size(); ++k)
            bound += OneValueBound(v, k);
    }
    const qsizetype at = out->size();
    out->resize(at + bound);
    char *const begin = out->data() + at;
    out->resize(at + (PutValue(begin, v) - begin));
}

void AppendRequestsJson(QByteArray *out, const QList<orvex::RequestOutcome> &finished)
{
    QJsonArray requests;
    for (const orvex::RequestOutcome &r : finished)
        requests.append(RequestJson(r));
    out->append(QJsonDocument(requests).toJson(QJsonDocument::Compact));
}

// Everything but the variables is small: it is SnapshotJson's own text, of
// the snapshot without its variables, and the variables are written into
// their place.
SnapshotText::SnapshotText(const orvex::Snapshot &snapshot)
{
    orvex::Snapshot frame = snapshot;
    // Let go, not cleared: clearing a list still shared with the snapshot
    // would make an empty one of the same capacity.
    frame.variables = {};
    const QByteArray outline =
        QJsonDocument(SnapshotJson(frame, {})).toJson(QJsonDocument::Compact);
    const int requests = TopLevelKey(outline, RequestsKey);
    const int variables = TopLevelKey(outline, VariablesKey);
    Q_ASSERT(requests > 0 && variables > requests);
    requestsAt_ = requests + int(qstrlen(RequestsKey)) - 2;               // at the "[]"
    const int variablesOpen = variables + int(qstrlen(VariablesKey)) - 1; // at the "]"
    // Room for it at once, so the text is never copied as it grows nor
    // squeezed after (either would hold two copies of tens of megabytes):
    // about what the last text of as many variables took, a little more.
    thread_local qsizetype lastVariables = -1;
    thread_local qsizetype lastPerVariable = 0;
    const qsizetype count = snapshot.variables.size();
    const qsizetype perVariable =
        count == lastVariables ? lastPerVariable + lastPerVariable / 8 + 8 : VariableBytesGuess;
    plainLine_.reserve(outline.size() + count * perVariable + 1);
    plainLine_.append(outline.constData(), variablesOpen);
    bool first = true;
    for (const orvex::VariableSnapshot &v : snapshot.variables) {
        if (!first)
            plainLine_.append(',');
        first = false;
        AppendVariableJson(&plainLine_, snapshot, v);
    }
    plainLine_.append(outline.constData() + variablesOpen, outline.size() - variablesOpen);
    plainLine_.append('\n');
    lastVariables = count;
    lastPerVariable = count > 0 ? (plainLine_.size() - outline.size()) / count + 1 : 0;
}

QByteArray SnapshotText::compose(const QList<orvex::RequestOutcome> &finished, bool newline) const
{
    constexpr int EmptyArray = 2; // "[]"
    const int rest = int(plainLine_.size()) - requestsAt_ - EmptyArray - (newline ? 0 : 1);
    QByteArray text;
    text.reserve(plainLine_.size() + finished.size() * 128);
    text.append(plainLine_.constData(), requestsAt_);
    AppendRequestsJson(&text, finished);
    text.append(plainLine_.constData() + requestsAt_ + EmptyArray, rest);
    return text;
}

QByteArray SnapshotText::json(const QList<orvex::RequestOutcome> &finished) const
{
    return compose(finished, false);
}

QByteArray SnapshotText::line(const QList<orvex::RequestOutcome> &finished) const
{
    if (finished.isEmpty())
        return plainLine_;
    return compose(finished, true);
}

namespace {

// The snapshot the cached text is of: the same values handed to each output
// in turn, so the lists' shared data and the times tell it apart from any
// other. The copy keeps that data alive, so its address is never reused
// while the text is kept.
struct CachedText {
    orvex::Snapshot snapshot;
    SnapshotText text;
};

bool SameSnapshot(const orvex::Snapshot &a, const orvex::Snapshot &b)
{
    return a.variables.isSharedWith(b.variables) && a.stations.isSharedWith(b.stations) &&
           a.variables.size() == b.variables.size() && a.scans == b.scans &&
           a.monotonicUs == b.monotonicUs && a.wallClockMs == b.wallClockMs &&
           a.trigger == b.trigger && a.notices == b.notices;
}

} // namespace

SnapshotText SnapshotTextOf(const orvex::Snapshot &snapshot)
{
    thread_local CachedText cached;
    thread_local bool forgetPosted = false;
    if (cached.text.isNull() || !SameSnapshot(cached.snapshot, snapshot)) {
        cached.text = SnapshotText(snapshot);
        cached.snapshot = snapshot;
    }
    // Kept while the outputs are handed this snapshot (this turn of the
    // thread's event loop), then let go: held longer, it would keep the
    // loop from making the next snapshot of the same list in place.
    if (!forgetPosted && QAbstractEventDispatcher::instance()) {
        forgetPosted = true;
        QTimer::singleShot(0, [] {
            cached = CachedText();
            forgetPosted = false;
        });
    }
    return cached.text;
}
