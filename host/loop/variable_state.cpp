#include "loop/variable_state.h"

#include "modbus/modbus_codes.h"
#include "modbus/result_codes.h"

#include <QtCore/QHash>

VariableMonitor::VariableMonitor(const QList<Variable> &variables, bool multiStation)
    : variables_(variables)
{
    adopt({}, multiStation);
}

namespace {

// Whether two variables are read the same way, so that what was read for
// one holds for the other.
bool ReadAlike(const Variable &a, const Variable &b)
{
    return a.name == b.name && a.station == b.station && a.area == b.area && a.index == b.index &&
           a.type == b.type && a.count == b.count && a.order == b.order && a.polled == b.polled;
}

// The refusal of the first of the variable's bits that a sound reply did
// not carry, or null.
const MissingBits *MissingOf(const ExchangeRecord &r, const Variable &v)
{
    for (const MissingBits &m : r.missingBits) {
        if (m.first < qint64(v.index) + v.units() && qint64(v.index) < m.first + m.count)
            return &m;
    }
    return nullptr;
}

} // namespace

void VariableMonitor::adopt(const QList<Variable> &before, bool multiStation)
{
    covered_.emplace(variables_, multiStation, CoverageIndex::Holding::Polled);
    multiStation_ = multiStation;
    QHash<QString, int> was;
    for (int i = 0; i < before.size() && i < states_.size(); ++i)
        was.insert(before[i].name, i);
    // One state per variable; built by appending, as Qt 5's QList has no
    // constructor taking a count.
    QList<VariableState> states;
    states.reserve(variables_.size());
    for (const Variable &v : variables_) {
        const int old = was.value(v.name, -1);
        if (old >= 0 && ReadAlike(before[old], v)) {
            states.append(states_[old]);
            states.last().imageMoved = true; // declared anew, its place in the image too
            continue;
        }
        VariableState s;
        if (!v.polled)
            s.status = QStringLiteral("write only");
        states.append(s);
    }
    states_ = states;
}

void VariableMonitor::record(const ExchangeRecord &r)
{
    const ResultMeaning result = ClassifyResult(r.resultCode);
    if (r.frame.direction == orvex::WriteDirection)
        return recordWrite(r.frame, result);
    const bool good = result.kind == ResultClass::Good && r.kind == ReplyKind::Good;
    const bool anyMissing = good && !r.missingBits.isEmpty();
    // The index holds the polled variables only: a write-only one is never read.
    covered_->forEachCovered(r.frame, [&](int i) {
        VariableState &s = states_[i];
        s.imageMoved = true;
        if (good && !anyMissing && s.ok) {
            // Read well again: only the time moves (ok already says the rest).
            s.lastGoodUs = r.doneUs;
            return;
        }
        const MissingBits *missing = anyMissing ? MissingOf(r, variables_[i]) : nullptr;
        if (result.kind == ResultClass::Good && missing) {
            // The device refused this variable's bits while its neighbours'
            // came: the driver took the reply, but this value was not read.
            s.ok = false;
            s.givenUp = false;
            s.refused = true;
            s.status = QStringLiteral("%1 from station %2; read again every %3th scan")
                           .arg(ReplyKindText(ReplyKind::Exception, missing->exceptionCode))
                           .arg(r.frame.station)
                           .arg(RefusedReadInterval);
        } else if (result.kind == ResultClass::Good && r.kind == ReplyKind::Good) {
            s.everRead = true;
            s.ok = true;
            s.givenUp = false;
            s.refused = false;
            s.imageUntrue = false;
            s.lastGoodUs = r.doneUs;
            s.status = QStringLiteral("ok");
        } else if (result.kind == ResultClass::GivenUp) {
            s.ok = false;
            s.givenUp = true;
            s.refused = r.kind == ReplyKind::Exception || (s.refused && r.skipped);
            // A frame held off the wire says so rather than "timeout"; an
            // exception reply names the station that sent it.
            if (r.skipped)
                s.status = QStringLiteral("station off scan; %1").arg(DescribeResult(r.resultCode));
            else if (r.kind == ReplyKind::Exception)
                s.status = FailureText(r);
            else
                s.status = QStringLiteral("%1; %2").arg(ReplyKindText(r.kind, r.exceptionCode),
                                                        DescribeResult(r.resultCode));
        } else if (result.kind == ResultClass::Retry) {
            s.ok = false;
            s.givenUp = false;
            s.refused = r.kind == ReplyKind::Exception;
            s.status = ReplyText(r) + QStringLiteral(", retrying");
        }
    });
}

// Only the block in flight when the line failed had a record saying so; every
// other value read before the outage would be taken for live once the line
// is back and its station's state unknown again.
void VariableMonitor::lineLost()
{
    for (int i = 0; i < variables_.size(); ++i) {
        VariableState &s = states_[i];
        if (!variables_[i].polled || !s.everRead || !s.ok)
            continue;
        s.ok = false;
        s.status = QStringLiteral("not read since the line was lost");
    }
}

// A write's reply carries no value: the value on show is the one written (the
// driver put it into its image) until a read brings the PLC's own back, and
// its last good time stays that of the last read. A write item counts its
// units one by one, bits as bits; writes are few, so every variable is
// looked at.
template <typename F> void VariableMonitor::forEachWritten(const FrameFacts &write, F each)
{
    const qint64 first = write.address;
    const qint64 end = first + qMax(1, write.count);
    for (int i = 0; i < variables_.size(); ++i) {
        const Variable &v = variables_[i];
        if (!v.polled || v.area != write.area || (multiStation_ && v.station != write.station))
            continue;
        if (v.index >= end || v.index + v.units() <= first)
            continue;
        states_[i].imageMoved = true;
        each(states_[i]);
    }
}

void VariableMonitor::recordWrite(const FrameFacts &write, const ResultMeaning &result)
{
    if (result.kind == ResultClass::Retry)
        return;
    forEachWritten(write, [&result](VariableState &s) {
        s.ok = false;
        s.status = result.kind == ResultClass::Good
                       ? QStringLiteral("written, not read back")
                       : QStringLiteral("write given up, not read back");
    });
}

void VariableMonitor::recordWithdrawn(const FrameFacts &write)
{
    forEachWritten(write, [](VariableState &s) {
        s.ok = false;
        s.imageUntrue = true;
        s.status = QStringLiteral("write given up (line down), not read back");
    });
}

void VariableMonitor::imageWritten()
{
    for (VariableState &s : states_)
        s.imageMoved = true;
}

void VariableMonitor::refreshValues(const DriverApi &api)
{
    for (int i = 0; i < variables_.size(); ++i) {
        VariableState &s = states_[i];
        // A refused variable keeps its last good value: the image holds
        // what the driver was handed for it, which the device never sent.
        // Until it is copied, the image stays moved for it.
        if (!s.imageMoved || !s.everRead || (s.refused && !s.ok) || s.imageUntrue)
            continue;
        const Variable &v = variables_[i];
        api.GetRegisterData(nullptr, v.area, v.addressText, v.station, s.bytes, v.units());
        s.imageMoved = false;
    }
}
