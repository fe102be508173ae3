#include "loop/host_requests.h"

#include "modbus/result_codes.h"

namespace {

constexpr int InputArea = 0; // discrete inputs: the driver writes nothing there
constexpr int WordArea = 3;
constexpr qint32 WriteModeToPlc = 2;
constexpr qint32 NotifyRead = 1;
constexpr qint32 NotifyGivenUp = 2;

int FindRequest(const QList<HostRequest> &requests, RequestKind kind, int variable)
{
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].kind == kind && requests[i].variable == variable)
            return i;
    }
    return -1;
}

// Write items SetRegisterData makes: one per bit, or one per block of words.
int WriteItems(const Variable &v, int maxBlock)
{
    if (v.area != WordArea)
        return v.units();
    return maxBlock > 0 ? (v.units() + maxBlock - 1) / maxBlock : 1;
}

QString ValuesText(const Variable &v, const QByteArray &bytes)
{
    QStringList values;
    for (int i = 0; i < v.count; ++i)
        values.append(FormatValue(v.type, v.order, bytes, i));
    return values.join(QLatin1Char(' '));
}

} // namespace

bool HostRequests::addWrite(const QString &assignment, const QList<Variable> &variables, QString *error)
{
    const int eq = int(assignment.indexOf(QLatin1Char('=')));
    if (eq <= 0) {
        *error = QStringLiteral("--write %1: NAME=VALUE expected").arg(assignment);
        return false;
    }
    HostRequest r;
    r.kind = RequestKind::Write;
    r.variable = FindVariable(variables, assignment.left(eq));
    r.valueText = assignment.mid(eq + 1);
    if (r.variable < 0) {
        *error = QStringLiteral("--write %1: no variable named \"%2\"").arg(assignment, assignment.left(eq));
        return false;
    }
    const Variable &v = variables[r.variable];
    if (v.area == InputArea) {
        *error = QStringLiteral("--write %1: \"%2\" lies in area 0 (inputs), which cannot be written").arg(assignment, v.name);
        return false;
    }
    // Several values of a variable of count n are given separated by commas.
    const QStringList parts = r.valueText.split(QLatin1Char(','));
    if (parts.size() != v.count) {
        *error = QStringLiteral("--write %1: \"%2\" holds %3 value(s), %4 given").arg(assignment, v.name).arg(v.count).arg(parts.size());
        return false;
    }
    for (const QString &part : parts) {
        QString why;
        if (!EncodeValue(v.type, v.order, part, &r.bytes, &why)) {
            *error = QStringLiteral("--write %1: %2").arg(assignment, why);
            return false;
        }
    }
    const int twin = FindRequest(requests_, RequestKind::Write, r.variable);
    if (twin >= 0)
        requests_[twin] = r;
    else
        requests_.append(r);
    return true;
}

bool HostRequests::addReadOnce(const QString &name, const QList<Variable> &variables, QString *error)
{
    HostRequest r;
    r.kind = RequestKind::ReadOnce;
    r.variable = FindVariable(variables, name);
    if (r.variable < 0) {
        *error = QStringLiteral("--read-once %1: no variable of that name").arg(name);
        return false;
    }
    if (FindRequest(requests_, RequestKind::ReadOnce, r.variable) < 0)
        requests_.append(r);
    return true;
}

void HostRequests::finish(HostRequest &r, bool failed, const QString &outcome)
{
    if (r.done)
        return;
    r.done = true;
    r.failed = failed;
    r.outcome = outcome;
}

void HostRequests::submitWrite(HostRequest &r, int index, const DriverApi &api, const ComInfo &info, const Variable &v)
{
    const qint32 queued = api.SetRegisterData(v.name, v.area, v.addressText, v.station, r.bytes, v.units(), WriteKey, index);
    if (info.writeMode != WriteModeToPlc) {
        finish(r, queued == 0, queued == 0 ? QStringLiteral("refused by the driver")
                                           : QStringLiteral("stored in the local image only (write mode %1)").arg(info.writeMode));
        return;
    }
    if (queued == 0) {
        finish(r, true, QStringLiteral("refused by the driver"));
        return;
    }
    r.pendingItems = WriteItems(v, info.maxBlockLength);
}

void HostRequests::submitReadOnce(HostRequest &r, int index, const DriverApi &api, const ComInfo &info, const Variable &v)
{
    VarItem item;
    item.hostKey = ReadOnceKey;
    item.hostSubKey = index;
    item.direction = 0;
    item.originMark = info.originMark; // the matching-origin path notifies
    item.name = v.name;
    item.addressText = v.addressText;
    item.area = v.area;
    item.station = v.station;
    item.count = v.units();
    if (api.AddListOnceReadVar(item, 0) == 0)
        finish(r, true, QStringLiteral("refused by the driver"));
    else
        r.pendingItems = 1;
}

void HostRequests::submit(const DriverApi &api, const ComInfo &info, const QList<Variable> &variables)
{
    for (int i = 0; i < requests_.size(); ++i) {
        HostRequest &r = requests_[i];
        const Variable &v = variables[r.variable];
        if (r.kind == RequestKind::Write)
            submitWrite(r, i, api, info, v);
        else
            submitReadOnce(r, i, api, info, v);
    }
}

void HostRequests::notify(qint32 hostKey, qint32 hostSubKey, qint32 status)
{
    if (hostKey == ReadOnceKey)
        notifications_.append({hostSubKey, status});
}

void HostRequests::record(const ExchangeRecord &rec, const DriverApi &api, const QList<Variable> &variables,
                          bool multiStation)
{
    const ResultMeaning result = ClassifyResult(rec.resultCode);
    const bool ours = rec.frame.direction == 1 && rec.frame.hostKey == WriteKey;
    if (ours && rec.frame.hostSubKey >= 0 && rec.frame.hostSubKey < requests_.size() && result.kind != ResultClass::Retry) {
        HostRequest &w = requests_[rec.frame.hostSubKey];
        if (result.kind == ResultClass::Good) {
            ++w.exchanges;
            if (--w.pendingItems <= 0)
                finish(w, false, QStringLiteral("written (%1 exchange%2)").arg(w.exchanges).arg(w.exchanges == 1 ? QString() : QStringLiteral("s")));
        } else {
            finish(w, true, DescribeResult(rec.resultCode));
        }
    }
    for (const Notification &n : notifications_) {
        if (n.subKey < 0 || n.subKey >= requests_.size())
            continue;
        HostRequest &r = requests_[n.subKey];
        if (n.status == NotifyRead) {
            const Variable &v = variables[r.variable];
            QByteArray bytes;
            api.GetRegisterData(nullptr, v.area, v.addressText, v.station, bytes, v.units());
            r.bytes = bytes;
            finish(r, false, QStringLiteral("read: %1").arg(ValuesText(v, bytes)));
        } else if (n.status == NotifyGivenUp) {
            finish(r, true, DescribeResult(rec.resultCode));
        }
    }
    notifications_.clear();
    if (result.kind != ResultClass::GivenUp)
        return;
    // The driver has purged its queues: whatever is still pending is gone.
    for (HostRequest &r : requests_) {
        const Variable &v = variables[r.variable];
        if (!r.done && (!multiStation || v.station == rec.frame.station))
            finish(r, true, QStringLiteral("dropped by the driver after an exchange with station %1 was given up (%2)")
                                .arg(rec.frame.station)
                                .arg(DescribeResult(rec.resultCode)));
    }
}

bool HostRequests::allDone() const
{
    for (const HostRequest &r : requests_) {
        if (!r.done)
            return false;
    }
    return true;
}

bool HostRequests::anyFailed() const
{
    for (const HostRequest &r : requests_) {
        if (r.failed)
            return true;
    }
    return false;
}

QList<const HostRequest *> HostRequests::takeFinished()
{
    QList<const HostRequest *> finished;
    for (HostRequest &r : requests_) {
        if (r.done && !r.reported) {
            r.reported = true;
            finished.append(&r);
        }
    }
    return finished;
}
