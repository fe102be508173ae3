// orvex-host as a long-running publisher in a test (HostProcess, shared
// with the CLI tests), and what the broker holds read back as JSON.
#ifndef ORVEX_TESTS_HOST_PUBLISH_SUPPORT_H
#define ORVEX_TESTS_HOST_PUBLISH_SUPPORT_H

#include "../host/cli_support.h"
#include "../publish/broker.h"

#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

// Test text, from UTF-8.
QString S(const char *text);
// A file's bytes, empty when it cannot be read.
QByteArray ReadAll(const QString &path);
QJsonObject Json(const QByteArray &payload);
// The last message of each topic.
QMap<QString, Received> Latest(const QList<Received> &messages);
// The retained messages under the pattern, as a subscriber that comes later
// sees them, once every one of the topics has arrived.
QMap<QString, Received> RetainedOnceThere(quint16 port, const QString &pattern,
                                          const QStringList &topics);

#endif // ORVEX_TESTS_HOST_PUBLISH_SUPPORT_H
