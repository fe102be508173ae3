// Writes and one-shot reads from the web view, put into the line kit's
// request queue. The kit checks and parses the value exactly as it does for
// --write; here a JSON value only becomes the text --write takes.
#ifndef ORVEX_HOST_APP_WEB_REQUESTS_H
#define ORVEX_HOST_APP_WEB_REQUESTS_H

#include <orvex/line.h>

#include <QtCore/QHash>
#include <QtCore/QJsonValue>

#include <functional>

// What the web view is told when a request ends.
struct WebAnswer {
    enum Kind { Ended, Refused, Forbidden, GivenUp, Busy } kind = Ended; // Forbidden: read only
    QString message;
    QJsonValue value; // a one-shot read's value
};
using WebDone = std::function<void(const WebAnswer &)>;

// The --write text of a JSON value: a number, true/false (1/0), a string as
// given, or an array of those joined by commas. False with the reason for
// anything else (null, an object, a nested array).
bool WriteTextOf(const QJsonValue &value, QString *text, QString *why);
// A value read, as the page shows it: a number, an array of numbers for
// several values; text that is no number stays text.
QJsonValue ReadValueJson(const QString &valueText);

class WebRequests {
public:
    explicit WebRequests(orvex::LineHost &host) : host_(host) {}

    void write(const QString &name, const QJsonValue &value, WebDone done);
    void read(const QString &name, WebDone done);
    // Every finished request of the run; those of the web view are answered.
    void finished(const orvex::RequestOutcome &outcome);

private:
    orvex::LineHost &host_;
    QHash<quint64, WebDone> pending_; // by the kit's request id
};

#endif // ORVEX_HOST_APP_WEB_REQUESTS_H
