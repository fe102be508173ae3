/*
 * Small helpers that turn test text, files and broker messages into Qt values; a failed read,
 * parse or connection comes back as an empty result.
 */
#include "publish_support.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject Json(const QByteArray &payload)
{
    // Invalid JSON or a top-level array gives an empty object, not an error.
    return QJsonDocument::fromJson(payload).object();
}

QMap<QString, Received> Latest(const QList<Received> &messages)
{
    QMap<QString, Received> latest;
    for (const Received &m : messages)
        latest[m.topic] = m;
    return latest;
}

QMap<QString, Received> RetainedOnceThere(quint16 port, const QString &pattern,
                                          const QStringList &topics)
{
    Subscriber late;
    if (!late.connect(port, pattern))
        return {};
    late.waitFor([&](const QList<Received> &messages) {
        const QMap<QString, Received> got = Latest(messages);
        for (const QString &t : topics) {
            if (!got.contains(t))
                return false;
        }
        return true;
    });
    // The wait's outcome is not checked, so after a timeout the map may lack some topics.
    return Latest(late.messages());
}
