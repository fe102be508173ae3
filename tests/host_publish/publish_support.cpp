#include "publish_support.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

namespace {
constexpr int StartMs = 5000;
constexpr int EndMs = 10000;
constexpr int ReadSliceMs = 100;
} // namespace

HostProcess::~HostProcess()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(StartMs);
    }
}

bool HostProcess::start(const QStringList &arguments)
{
    process_ = std::make_unique<QProcess>();
    process_->start(QStringLiteral(ORVEX_HOST_PATH), arguments);
    return process_->waitForStarted(StartMs);
}

int HostProcess::finish(int timeoutMs)
{
    const bool ended = process_->waitForFinished(timeoutMs);
    out_ += process_->readAllStandardOutput();
    err_ += process_->readAllStandardError();
    return ended && process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

bool HostProcess::waitForError(const QByteArray &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!err_.contains(text) && !deadline.hasExpired() &&
           process_->state() == QProcess::Running) {
        process_->waitForReadyRead(ReadSliceMs);
        out_ += process_->readAllStandardOutput();
        err_ += process_->readAllStandardError();
    }
    return err_.contains(text);
}

int HostProcess::stop()
{
    process_->terminate();
    return finish(EndMs);
}

int HostProcess::wait(int timeoutMs)
{
    return finish(timeoutMs);
}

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
    return Latest(late.messages());
}
