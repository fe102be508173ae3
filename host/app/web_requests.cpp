#include "app/web_requests.h"

namespace {

// A full queue is the host's state, not the request's fault; a variable no
// write may reach is forbidden, whatever the value.
WebAnswer RefusalOf(const QString &why, bool readOnly)
{
    const WebAnswer::Kind kind = orvex::LineHost::isQueueFull(why) ? WebAnswer::Busy
                                 : readOnly                        ? WebAnswer::Forbidden
                                                                   : WebAnswer::Refused;
    return {kind, why, QJsonValue()};
}

} // namespace

void WebRequests::write(const QString &name, const QJsonValue &value, WebDone done)
{
    QString text;
    QString why;
    if (!WriteTextOf(value, &text, &why))
        return done({WebAnswer::Refused, why, QJsonValue()});
    const quint64 id = host_.write(name, text, &why);
    if (id == 0)
        return done(RefusalOf(why, host_.readOnly(name)));
    pending_.insert(id, std::move(done));
}

void WebRequests::read(const QString &name, WebDone done)
{
    QString why;
    const quint64 id = host_.readOnce(name, &why);
    if (id == 0)
        return done(RefusalOf(why, false));
    pending_.insert(id, std::move(done));
}

void WebRequests::finished(const orvex::RequestOutcome &r)
{
    const WebDone done = pending_.take(r.id);
    if (!done)
        return;
    switch (r.status) {
    case orvex::RequestStatus::Done:
        return done(
            {WebAnswer::Ended, QString(),
             r.kind == orvex::RequestKind::ReadOnce ? ReadValueJson(r.valueText) : QJsonValue()});
    case orvex::RequestStatus::Refused:
        return done({WebAnswer::Refused, r.text, QJsonValue()});
    case orvex::RequestStatus::GivenUp:
        return done({WebAnswer::GivenUp, r.text, QJsonValue()});
    case orvex::RequestStatus::Superseded:
        return done({WebAnswer::Superseded, r.text, QJsonValue()});
    }
}
