// JSON values of the web view's API and the text the line kit takes for a
// write (the --write form), both ways. Plain functions of values, so they
// can be tested and fuzzed without a server or a line.
#ifndef ORVEX_HOST_APP_WEB_VALUE_TEXT_H
#define ORVEX_HOST_APP_WEB_VALUE_TEXT_H

#include <QtCore/QJsonValue>
#include <QtCore/QString>

// The --write text of a JSON value: a number, true/false (1/0), a string as
// given, or an array of those joined by commas. False with the reason for
// anything else (null, an object, a nested array).
bool WriteTextOf(const QJsonValue &value, QString *text, QString *why);
// A value read, as the page shows it: a number, an array of numbers for
// several values; text that is no number stays text.
QJsonValue ReadValueJson(const QString &valueText);

#endif
