// orvex-host as a long-running publisher in a test: started with its
// arguments, ended with SIGTERM as a service manager ends it, and what the
// broker holds read back as JSON.
#ifndef ORVEX_TESTS_HOST_PUBLISH_SUPPORT_H
#define ORVEX_TESTS_HOST_PUBLISH_SUPPORT_H

#include "../publish/broker.h"

#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

class HostProcess {
public:
    ~HostProcess();
    bool start(const QStringList &arguments);
    // SIGTERM, then the exit status (-1: it did not end in time).
    int stop();
    // Waits for the run to end by itself; the exit status, or -1.
    int wait(int timeoutMs);
    // Waits until its standard error holds the text.
    bool waitForError(const QByteArray &text, int timeoutMs);
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    QByteArray err() const { return err_; }
    QByteArray out() const { return out_; }

private:
    int finish(int timeoutMs);
    std::unique_ptr<QProcess> process_;
    QByteArray out_;
    QByteArray err_;
};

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
