#include "loop/variable_state.h"

#include "modbus/result_codes.h"

bool RequestCovers(const FrameFacts &request, const Variable &variable, bool multiStation)
{
    if (request.direction != 0 || request.area != variable.area)
        return false;
    if (multiStation && request.station != variable.station)
        return false;
    const qint64 unitsPerCount = variable.area == orvex::WordArea ? 1 : orvex::BitsPerByte;
    const qint64 first = request.address;
    const qint64 end = first + qint64(request.count) * unitsPerCount;
    const qint64 varFirst = variable.index;
    const qint64 varEnd = varFirst + variable.units();
    return first < varEnd && varFirst < end;
}

VariableMonitor::VariableMonitor(const QList<Variable> &variables, bool multiStation)
    : variables_(variables), multiStation_(multiStation), states_(variables.size())
{
}

void VariableMonitor::record(const ExchangeRecord &r)
{
    const ResultMeaning result = ClassifyResult(r.resultCode);
    for (int i = 0; i < variables_.size(); ++i) {
        if (!RequestCovers(r.frame, variables_[i], multiStation_))
            continue;
        VariableState &s = states_[i];
        if (result.kind == ResultClass::Good && r.kind == ReplyKind::Good) {
            s.everRead = true;
            s.ok = true;
            s.givenUp = false;
            s.lastGoodUs = r.doneUs;
            s.status = QStringLiteral("ok");
        } else if (result.kind == ResultClass::GivenUp) {
            s.ok = false;
            s.givenUp = true;
            s.status = QStringLiteral("%1; %2").arg(ReplyKindText(r.kind, r.exceptionCode), DescribeResult(r.resultCode));
        } else if (result.kind == ResultClass::Retry) {
            s.ok = false;
            s.givenUp = false;
            s.status = ReplyKindText(r.kind, r.exceptionCode) + QStringLiteral(", retrying");
        }
    }
}

void VariableMonitor::refreshValues(const DriverApi &api)
{
    for (int i = 0; i < variables_.size(); ++i) {
        const Variable &v = variables_[i];
        VariableState &s = states_[i];
        if (s.everRead)
            api.GetRegisterData(nullptr, v.area, v.addressText, v.station, s.bytes, v.units());
    }
}
