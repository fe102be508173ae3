#include "app/probe.h"

#include "app/probe_analysis.h"
#include "app/probe_write.h"
#include "app/quick_read.h"
#include "app/run.h"
#include "views/view_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>

#include <cmath>
#include <memory>

namespace {

const char RangeName[] = "probe";
const char FirstRegisterName[] = "probe-register-0";
const char SecondRegisterName[] = "probe-register-1";
// Scans before the probe stops waiting for its reads to settle: the wire
// planner reads a refused block apart on the next scan, and a station that
// does not answer is given up by then.
constexpr qint64 MaxProbeScans = 6;
constexpr int StopPollMs = 20;
constexpr int BytesPerRegister = 2;
constexpr int ExceptionIllegalAddress = 2;

orvex::VariableSpec RawVariable(const char *name, const DeviceAddress &at, int count, int station,
                                const QString &access)
{
    orvex::VariableSpec s;
    s.name = QLatin1String(name);
    s.table = QString::fromLatin1(FactsOf(at.table)->name);
    s.number = qint32(at.number);
    s.count = count;
    s.station = station;
    s.type = QStringLiteral("raw");
    s.access = access;
    return s;
}

const orvex::VariableSnapshot *Find(const orvex::Snapshot &s, const char *name)
{
    for (const orvex::VariableSnapshot &v : s.variables) {
        if (v.name == QLatin1String(name))
            return &v;
    }
    return nullptr;
}

// Read well, or refused by the device on its own: nothing more will come.
bool Settled(const orvex::VariableSnapshot *v)
{
    return !v || v->quality == orvex::Quality::Good ||
           (v->quality == orvex::Quality::Bad && v->reason.startsWith(QLatin1String("refused")));
}

bool RefusedAsIllegalAddress(const orvex::VariableSnapshot *v)
{
    return v && v->quality != orvex::Quality::Good &&
           v->status.contains(QStringLiteral("exception %1").arg(ExceptionIllegalAddress));
}

// 0: register 0 of the table answers; 1: it is refused as an illegal
// address while register 1 answers; unknown otherwise.
QJsonValue BaseOf(const orvex::Snapshot &s)
{
    const orvex::VariableSnapshot *first = Find(s, FirstRegisterName);
    const orvex::VariableSnapshot *second = Find(s, SecondRegisterName);
    if (first && first->quality == orvex::Quality::Good)
        return 0;
    if (RefusedAsIllegalAddress(first) && second && second->quality == orvex::Quality::Good)
        return 1;
    return QJsonValue(QJsonValue::Null);
}

QString BaseText(const QJsonValue &base)
{
    if (base.isNull())
        return QStringLiteral("base: unknown (neither register 0 nor 1 of the table answered)");
    if (base.toInt() == 0)
        return QStringLiteral("base: 0 (register 0 of the table answers: the device counts its "
                              "registers from 0)");
    return QStringLiteral("base: 1 (register 0 is refused as an illegal address and register 1 "
                          "answers: the device's registers start at address 1)");
}

QJsonValue NumberJson(const ProbeDecoding &d)
{
    if (d.type == DisplayType::String || !std::isfinite(d.value))
        return d.text;
    return d.value;
}

QJsonObject DecodingJson(const ProbeDecoding &d)
{
    QJsonObject o;
    o[QLatin1String("type")] = DisplayTypeName(d.type);
    if (!d.order.isEmpty())
        o[QLatin1String("order")] = d.order;
    o[QLatin1String("value")] = NumberJson(d);
    if (d.ranked)
        o[QLatin1String("plausible")] = std::isfinite(d.score);
    return o;
}

DeviceAddress At(const DeviceAddress &start, int offset)
{
    return DeviceAddress{start.table, start.number + quint32(offset)};
}

QJsonObject PointsJson(const DeviceAddress &start, const QList<ProbePoint> &points,
                       const QJsonValue &base)
{
    QJsonArray list;
    for (const ProbePoint &p : points) {
        QJsonObject o;
        o[QLatin1String("ref")] = ReferenceText(At(start, p.offset));
        o[QLatin1String("register")] = double(start.number) + p.offset;
        o[QLatin1String("likely")] =
            p.likely ? QJsonValue(DecodingJson(*p.likely)) : QJsonValue(QJsonValue::Null);
        o[QLatin1String("chosen")] =
            p.chosen ? QJsonValue(DecodingJson(*p.chosen)) : QJsonValue(QJsonValue::Null);
        QJsonArray decodings;
        for (const ProbeDecoding &d : p.decodings)
            decodings.append(DecodingJson(d));
        o[QLatin1String("decodings")] = decodings;
        list.append(o);
    }
    QJsonObject o;
    o[QLatin1String("base")] = base;
    o[QLatin1String("points")] = list;
    return o;
}

QString DecodingText(const ProbeDecoding &d)
{
    const QString value = d.ranked && !std::isfinite(d.score) ? d.text + QLatin1Char('?') : d.text;
    return d.order.isEmpty() ? QStringLiteral("%1 %2").arg(DisplayTypeName(d.type), value)
                             : QStringLiteral("%1 %2").arg(d.order, value);
}

// One block per offset: the 16-bit decodings and the characters, then each
// wider type in its orders ("?" after an implausible one), then the likely one.
QStringList PointLines(const DeviceAddress &start, const ProbePoint &p)
{
    QStringList lines;
    QStringList head;
    QMap<QString, QStringList> wide;
    for (const ProbeDecoding &d : p.decodings) {
        if (!d.ranked)
            head.append(d.type == DisplayType::String ? QStringLiteral("string \"%1\"").arg(d.text)
                                                      : DecodingText(d));
        else
            wide[DisplayTypeName(d.type)].append(DecodingText(d));
    }
    lines.append(QStringLiteral("%1 (%2): %3")
                     .arg(ReferenceText(At(start, p.offset)), ShortText(At(start, p.offset)),
                          head.join(QStringLiteral("  "))));
    for (auto it = wide.constBegin(); it != wide.constEnd(); ++it)
        lines.append(
            QStringLiteral("    %1: %2").arg(it.key(), it.value().join(QStringLiteral("  "))));
    if (p.likely)
        lines.append(QStringLiteral("    likely: %1 %2 %3")
                         .arg(DisplayTypeName(p.likely->type), p.likely->order, p.likely->text));
    if (p.chosen)
        lines.append(QStringLiteral("    chosen: %1 %2 %3")
                         .arg(DisplayTypeName(p.chosen->type), p.chosen->order, p.chosen->text));
    return lines;
}

// The chosen decodings as variables-file entries, in the device's addresses.
QByteArray EmitDocument(const DeviceAddress &start, const QList<ProbePoint> &points, int station)
{
    QJsonArray variables;
    for (const ProbePoint &p : points) {
        if (!p.chosen)
            continue;
        const QString ref = ReferenceText(At(start, p.offset));
        QJsonObject v;
        v[QLatin1String("name")] = QStringLiteral("r%1").arg(ref);
        v[QLatin1String("ref")] = ref;
        v[QLatin1String("station")] = station;
        v[QLatin1String("type")] = DisplayTypeName(p.chosen->type);
        v[QLatin1String("byte_order")] = p.chosen->order;
        variables.append(v);
    }
    return QJsonDocument(variables).toJson(QJsonDocument::Indented);
}

class Probe {
public:
    Probe(const Options &o, orvex::LineHost &host) : o_(o), host_(host) {}
    int run(const std::function<bool(QString *)> &openLine);

private:
    bool declare(QString *error);
    void onSnapshot(const orvex::Snapshot &s);
    void startWrites();
    int report();

    const Options &o_;
    orvex::LineHost &host_;
    PointRange range_;
    DeviceAddress writeAt_;
    orvex::Snapshot last_;
    bool settled_ = false;
    std::unique_ptr<ProbeWriter> writer_;
    QEventLoop loop_;
};

bool Probe::declare(QString *error)
{
    if (!ParsePointRange(o_.probe, &range_, error))
        return false;
    if (!o_.probe.contains(QLatin1Char('x')))
        range_.count = DefaultProbeRegisters;
    if (FactsOf(range_.start.table)->bits || !range_.type.isEmpty()) {
        *error = QStringLiteral("--probe %1: a range of holding or input registers, REF[xN], is "
                                "probed; its types are what the probe finds")
                     .arg(o_.probe);
        return false;
    }
    QList<orvex::VariableSpec> declarations{
        RawVariable(RangeName, range_.start, range_.count, o_.station, QStringLiteral("read")),
        RawVariable(FirstRegisterName, DeviceAddress{range_.start.table, 0}, 1, o_.station,
                    QStringLiteral("read")),
        RawVariable(SecondRegisterName, DeviceAddress{range_.start.table, 1}, 1, o_.station,
                    QStringLiteral("read"))};
    if (!o_.probeWrite.isEmpty()) {
        PointRange w;
        if (!ParsePointRange(o_.probeWrite, &w, error))
            return false;
        if (w.start.table != DeviceTable::Holding || w.count != 1 || !w.type.isEmpty()) {
            *error = QStringLiteral("--probe-write %1: one holding register is tried, REF alone")
                         .arg(o_.probeWrite);
            return false;
        }
        writeAt_ = w.start;
        declarations.append(
            RawVariable(ProbeWriteOne, w.start, 1, o_.station, QStringLiteral("read-write")));
        declarations.append(
            RawVariable(ProbeWriteTwo, w.start, 2, o_.station, QStringLiteral("read-write")));
    }
    return host_.declareVariables(declarations, error);
}

void Probe::onSnapshot(const orvex::Snapshot &s)
{
    last_ = s;
    if (settled_)
        return;
    bool all = true;
    for (const orvex::VariableSnapshot &v : s.variables)
        all = all && Settled(&v);
    if (!all && s.scans < MaxProbeScans)
        return;
    settled_ = true;
    if (o_.probeWrite.isEmpty())
        host_.stop();
    else
        startWrites();
}

void Probe::startWrites()
{
    const orvex::VariableSnapshot *two = Find(last_, ProbeWriteTwo);
    if (!two || two->quality != orvex::Quality::Good || two->values.size() < 2) {
        Say(stderr, QStringLiteral("--probe-write: the register was not read: nothing written"));
        host_.stop();
        return;
    }
    writer_ = std::make_unique<ProbeWriter>(host_, quint16(two->values[0]), quint16(two->values[1]),
                                            [this] { host_.stop(); });
    writer_->start();
}

int Probe::run(const std::function<bool(QString *)> &openLine)
{
    QString error;
    if (!declare(&error)) {
        Say(stderr, error);
        return ExitSetupFailed;
    }
    // One look at the device: a line that fails ends it rather than being
    // opened again and again.
    host_.setReopenLine(false);
    host_.onSnapshot([this](const orvex::Snapshot &s) { onSnapshot(s); });
    host_.onRequestFinished([this](const orvex::RequestOutcome &r) {
        if (writer_)
            writer_->finished(r);
    });
    QObject::connect(&host_, &orvex::LineHost::stopped, &loop_, [this] { loop_.quit(); });
    if (!openLine(&error)) {
        Say(stderr, error);
        return ExitRunFailed;
    }
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &host_, [this] {
        if (g_stopRequested.load())
            host_.stop();
    });
    stopPoll.start(StopPollMs);
    loop_.exec();
    return report();
}

int Probe::report()
{
    const orvex::VariableSnapshot *range = Find(last_, RangeName);
    if (!range || range->quality != orvex::Quality::Good) {
        Say(stderr, QStringLiteral("--probe %1: the range was not read: %2")
                        .arg(o_.probe, range ? range->reason : QStringLiteral("no scan")));
        return ExitRunFailed;
    }
    QByteArray registers;
    for (const double word : range->values) {
        registers.append(char(quint16(word) & 0xFF)); // the driver's order: low byte first
        registers.append(char(quint16(word) >> 8));
    }
    const QList<ProbePoint> points = AnalyseRegisters(registers);
    const QJsonValue base = BaseOf(last_);
    if (o_.json) {
        QJsonObject o = PointsJson(range_.start, points, base);
        if (writer_)
            o[QLatin1String("write")] = writer_->json();
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
    } else {
        for (const ProbePoint &p : points) {
            for (const QString &line : PointLines(range_.start, p))
                Say(stdout, line);
        }
        Say(stdout, BaseText(base));
        if (writer_) {
            for (const QString &line : writer_->lines())
                Say(stdout, QStringLiteral("write %1: %2").arg(ReferenceText(writeAt_), line));
        }
    }
    std::fflush(stdout);
    if (!o_.probeEmit.isEmpty()) {
        QFile out(o_.probeEmit);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(EmitDocument(range_.start, points, o_.station)) < 0) {
            Say(stderr, QStringLiteral("--emit %1: %2").arg(o_.probeEmit, out.errorString()));
            return ExitSetupFailed;
        }
    }
    return ExitOk;
}

} // namespace

int RunProbe(const Options &options, orvex::LineHost &host,
             const std::function<bool(QString *error)> &openLine)
{
    Probe probe(options, host);
    return probe.run(openLine);
}
