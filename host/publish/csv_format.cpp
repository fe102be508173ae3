/*
 * Turns JSON values into cell text and cell text into CSV records. CsvCell leaves its text
 * unquoted and CsvRecord quotes through CsvField, so a field quoted beforehand would be quoted
 * twice.
 */
#include "publish/csv_format.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

QByteArray CsvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') ||
        bytes.contains('\n')) {
        // Inner quotes are doubled before the enclosing ones are added, or those would be doubled
        // too: a"b becomes "a""b".
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

QByteArray CsvRecord(const QStringList &fields)
{
    QByteArray record;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record.append(',');
        record.append(CsvField(fields[i]));
    }
    record.append("\r\n");
    return record;
}

QString CsvCell(const QJsonValue &value)
{
    // The JSON writer's own text of a number, so a log cell and the --json
    // line agree to the last digit.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: {
        // A JSON document holds an array or an object at its top, so a number or boolean is
        // wrapped in an array and the brackets are cut off: [1.5] yields 1.5.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    }
}
