/*
 * Runs a Node.js script as a child process to turn captured messages into JSON objects and a JSON
 * payload into bytes, then picks fields out of the decoded objects. Decode and Encode both go
 * through RunScript, which starts a fresh process for each call, so nothing carries over between
 * calls. If node does not start, the empty output becomes an empty list or empty bytes, not an
 * error; DecoderReady gives the reason beforehand.
 */
#include "sparkplug_host.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace {

// Applied to the start and to the finish separately, so one call can block for about 60 s.
constexpr int DecoderTimeoutMs = 30000;

QByteArray RunScript(const QString &mode, const QByteArray &input)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the script find its packages in the decoder's folder, wherever the script itself lies.
    env.insert(
        QStringLiteral("NODE_PATH"),
        QDir(QStringLiteral(SPARKPLUG_DECODER_DIR)).filePath(QStringLiteral("node_modules")));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(SPARKPLUG_HOST_SCRIPT), mode});
    if (!node.waitForStarted(DecoderTimeoutMs))
        return QByteArray();
    node.write(input);
    // The channel closes once the buffered input is written, and the script then sees the end of
    // its input.
    node.closeWriteChannel();
    node.waitForFinished(DecoderTimeoutMs);
    return node.readAllStandardOutput();
}

} // namespace

bool DecoderReady(QString *why, bool *skip)
{
    *skip = false;
    // Checked first: with npm present, a missing node or package leaves *skip false, so the caller
    // fails instead of skipping.
    if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) {
        *skip = true;
        *why =
            QStringLiteral("npm is not installed: no independent Sparkplug decoder to check with");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        *why = QStringLiteral("npm is there but node is not");
        return false;
    }
    const QString package = QDir(QStringLiteral(SPARKPLUG_DECODER_DIR))
                                .filePath(QStringLiteral("node_modules/sparkplug-payload"));
    if (!QFileInfo(package).isDir()) {
        *why = QStringLiteral("the decoder is not installed at %1 (the sparkplug_decoder_setup "
                              "test installs it)")
                   .arg(package);
        return false;
    }
    return true;
}

QList<QJsonObject> Decode(const QList<Received> &messages)
{
    QByteArray input;
    // One message a line, topic and payload parted by a tab; base64 keeps tabs and newlines in the
    // binary payload from breaking that framing.
    for (const Received &m : messages)
        input += m.topic.toUtf8() + '\t' + m.payload.toBase64() + '\n';
    QList<QJsonObject> out;
    for (const QByteArray &line : RunScript(QStringLiteral("decode"), input).split('\n')) {
        // Drops the empty piece that split() leaves after the last newline.
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

QByteArray Encode(const QJsonObject &payload)
{
    // Compact JSON holds no line breaks, so the payload stays one input line.
    const QByteArray line = RunScript(QStringLiteral("encode"),
                                      QJsonDocument(payload).toJson(QJsonDocument::Compact) + '\n');
    return QByteArray::fromBase64(QJsonDocument::fromJson(line)
                                      .object()
                                      .value(QLatin1String("base64"))
                                      .toString()
                                      .toLatin1());
}

QString KindOf(const QJsonObject &message)
{
    // Levels count from 0: "spBv1.0/plant/DDATA/line1/station-1" gives "DDATA" here and
    // "station-1" at level 4.
    return message.value(QLatin1String("topic")).toString().section(QLatin1Char('/'), 2, 2);
}

QString DeviceOf(const QJsonObject &message)
{
    return message.value(QLatin1String("topic")).toString().section(QLatin1Char('/'), 4, 4);
}

QJsonObject MetricOf(const QJsonObject &message, const QString &name)
{
    // The first match wins when a name occurs twice.
    for (const QJsonValue &m : message.value(QLatin1String("metrics")).toArray()) {
        if (m.toObject().value(QLatin1String("name")).toString() == name)
            return m.toObject();
    }
    return QJsonObject();
}
