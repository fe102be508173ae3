#include "loop/variable_state.h"

#include "modbus/result_codes.h"

VariableMonitor::VariableMonitor(const QList<Variable> &variables, bool multiStation)
    : variables_(variables), covered_(variables, multiStation), states_(variables.size())
{
    for (int i = 0; i < variables.size(); ++i) {
        if (!variables[i].polled)
            states_[i].status = QStringLiteral("write only");
    }
}

void VariableMonitor::record(const ExchangeRecord &r)
{
    const ResultMeaning result = ClassifyResult(r.resultCode);
    covered_.forEachCovered(r.frame, [&](int i) {
        VariableState &s = states_[i];
        if (!variables_[i].polled)
            return; // nothing is read for it: a write is no reading of its value
        if (result.kind == ResultClass::Good && r.kind == ReplyKind::Good) {
            s.everRead = true;
            s.ok = true;
            s.givenUp = false;
            s.lastGoodUs = r.doneUs;
            s.status = QStringLiteral("ok");
        } else if (result.kind == ResultClass::GivenUp) {
            s.ok = false;
            s.givenUp = true;
            s.status = r.kind == ReplyKind::Exception
                           ? FailureText(r)
                           : QStringLiteral("%1; %2").arg(ReplyKindText(r.kind, r.exceptionCode), DescribeResult(r.resultCode));
        } else if (result.kind == ResultClass::Retry) {
            s.ok = false;
            s.givenUp = false;
            s.status = ReplyText(r) + QStringLiteral(", retrying");
        }
    });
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
