/*
 * Parses and checks the settings of the MQTT connection before it is made. ParseMqttUrl fills in
 * host, port and TLS, CheckMqttOptions then judges the whole set together, and ReadMqttPassword
 * fetches the secret separately, so that it is not part of the options. A check that fails returns
 * false with one message in *error, the first problem found; on success *error is left alone.
 */
#include "publish/mqtt_options.h"

#include "publish/mqtt_topics.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace {

// A password file is a secret, not a document: a few KiB is already far more
// than any broker takes, and reading a large file by mistake stays cheap.
constexpr qint64 MaxPasswordFileBytes = 4096;

bool ReadableFile(const QString &what, const QString &path, QString *error)
{
    // An empty path means the option was not given, which is no error.
    if (path.isEmpty() || QFileInfo(path).isReadable())
        return true;
    *error = QStringLiteral("%1 %2 cannot be read").arg(what, path);
    return false;
}

} // namespace

bool ParseMqttUrl(const QString &text, MqttOptions *options, QString *error)
{
    // Strict mode makes a malformed URL invalid instead of mending it, so a typing error is
    // reported and not turned into another host.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        *error = QStringLiteral("--mqtt wants mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not %1")
                     .arg(text);
        return false;
    }
    if (url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        // A user or password in the URL would sit on the command line in the
        // clear; --mqtt-user and a password file take them instead.
        *error = QStringLiteral("--mqtt wants only a scheme, a host and a port (user and password "
                                "have options of their own)");
        return false;
    }
    // Written before the port is checked, so the options are to be used only when this returns
    // true.
    options->tls = scheme == QLatin1String("mqtts");
    // The scheme picks the port when the URL names none; an explicit port 0 is kept as 0 and
    // refused below.
    const int port = url.port(options->tls ? mqtt::TlsPort : mqtt::PlainPort);
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("--mqtt port out of range");
        return false;
    }
    options->host = url.host();
    options->port = quint16(port);
    return true;
}

QString DefaultMqttPrefix(const QString &lineName)
{
    // Only the line's name is escaped; the slash before it separates two topic levels.
    return QStringLiteral("orvex/") + EscapeTopicLevel(lineName);
}

bool ValidMqttPrefix(const QString &prefix, QString *error)
{
    // Empty parts are kept by the split, so "a//b", "/a", "a/" and an empty prefix all show an
    // empty level and are refused.
    const QStringList levels = prefix.split(QLatin1Char('/'));
    for (const QString &level : levels) {
        if (level.isEmpty()) {
            *error = QStringLiteral("the MQTT prefix %1 has an empty level").arg(prefix);
            return false;
        }
        for (const QChar c : level) {
            if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() < 0x20) {
                *error =
                    QStringLiteral("the MQTT prefix %1 holds a wildcard or a control character")
                        .arg(prefix);
                return false;
            }
        }
    }
    // Room is left for the levels the gateway adds below the prefix.
    if (prefix.toUtf8().size() > mqtt::MaxTopicBytes / 2) {
        *error = QStringLiteral("the MQTT prefix is too long");
        return false;
    }
    return true;
}

bool CheckMqttOptions(const MqttOptions &o, QString *error)
{
    if (o.host.isEmpty()) {
        *error = QStringLiteral("no MQTT broker given");
        return false;
    }
    if (!ValidMqttPrefix(o.prefix, error))
        return false;
    if (o.qos != 0 && o.qos != 1) {
        *error = QStringLiteral("--mqtt-qos takes 0 or 1");
        return false;
    }
    if (o.everySeconds < 1 || o.everySeconds > mqtt::MaxEverySeconds) {
        *error = QStringLiteral("--mqtt-every takes 1 to %1 seconds").arg(mqtt::MaxEverySeconds);
        return false;
    }
    // MqttLink::start gives certificate files to the library only under TLS, so without it they
    // would have no effect.
    if (!o.tls && (!o.caFile.isEmpty() || !o.certFile.isEmpty() || !o.keyFile.isEmpty())) {
        *error = QStringLiteral("certificate options need an mqtts:// broker");
        return false;
    }
    // True when exactly one of the two is given; both or neither pass.
    if (o.certFile.isEmpty() != o.keyFile.isEmpty()) {
        *error = QStringLiteral("a client certificate needs its key, and a key its certificate");
        return false;
    }
    // ReadMqttPassword returns before looking at the file when there is no user, so the file would
    // go unread.
    if (o.user.isEmpty() && !o.passwordFile.isEmpty()) {
        *error = QStringLiteral("--mqtt-password-file needs --mqtt-user");
        return false;
    }
    // The files are tried last and in this order, stopping at the first that cannot be read, whose
    // message stays in *error.
    return ReadableFile(QStringLiteral("CA file"), o.caFile, error) &&
           ReadableFile(QStringLiteral("certificate"), o.certFile, error) &&
           ReadableFile(QStringLiteral("key"), o.keyFile, error);
}

bool ReadMqttPassword(const MqttOptions &o, QByteArray *password, QString *error)
{
    // Cleared first, so a failure or a connection without a user leaves no earlier password
    // behind.
    password->clear();
    if (o.user.isEmpty())
        return true;
    // The file wins over the environment, which is read only when no file is named. A variable
    // that is set but empty counts as given.
    if (o.passwordFile.isEmpty()) {
        if (!qEnvironmentVariableIsSet(mqtt::PasswordVariable)) {
            *error = QStringLiteral("--mqtt-user needs a password from --mqtt-password-file or %1")
                         .arg(QLatin1String(mqtt::PasswordVariable));
            return false;
        }
        *password = qgetenv(mqtt::PasswordVariable);
        return true;
    }
    QFile file(o.passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("password file %1 cannot be read: %2")
                     .arg(o.passwordFile, file.errorString());
        return false;
    }
    // Checked before the read, so an oversized file is never loaded; exactly 4096 bytes pass.
    if (file.size() > MaxPasswordFileBytes) {
        *error = QStringLiteral("password file %1 is larger than %2 bytes")
                     .arg(o.passwordFile)
                     .arg(MaxPasswordFileBytes);
        return false;
    }
    // The first line, without its line end: files written by editors and by
    // `echo` end in a newline that is no part of the password.
    QByteArray content = file.readAll();
    const int end = content.indexOf('\n');
    if (end >= 0)
        content.truncate(end);
    // "abc\r\n" has become "abc\r" by now and ends as "abc". Spaces are kept, as they may belong
    // to the password.
    if (content.endsWith('\r'))
        content.chop(1);
    *password = content;
    return true;
}
