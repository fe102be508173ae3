// CSV as RFC 4180 writes it: fields separated by commas, records ended by
// CRLF, a field holding a comma, a quote, CR or LF enclosed in quotes with
// each quote doubled.
#ifndef ORVEX_PUBLISH_CSV_FORMAT_H
#define ORVEX_PUBLISH_CSV_FORMAT_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QStringList>

QByteArray CsvField(const QString &text);
QByteArray CsvRecord(const QStringList &fields);
// A value as a log cell: a number as the --json line writes it, an array as
// its compact JSON text, true/false, null as an empty cell.
QString CsvCell(const QJsonValue &value);

#endif // ORVEX_PUBLISH_CSV_FORMAT_H
