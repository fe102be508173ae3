// The command line of the web view: --http [ADDR:]PORT, --http-token,
// --http-host (repeatable), --allow-writes and --metrics-values.
#ifndef ORVEX_HOST_APP_HTTP_OPTIONS_H
#define ORVEX_HOST_APP_HTTP_OPTIONS_H

#include <QtCore/QString>
#include <QtCore/QStringList>

class QCommandLineParser;

struct HttpOptions {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1"); // a numeric address, or "localhost"
    quint16 port = 0;                              // 0: any free port (the printed address tells)
    QString token;     // empty: none on loopback, a random one otherwise
    QStringList hosts; // extra names the Host header may carry
    bool allowWrites = false;
    int metricsValues = 10000; // --metrics-values: variables with a value gauge in /metrics
};

void AddHttpOptions(QCommandLineParser &parser);
// False with the message for a malformed --http or an option that needs --http.
bool ReadHttpOptions(const QCommandLineParser &parser, HttpOptions *options, QString *error);

// "8080", "0.0.0.0:8080", "[::1]:8080": the address (default 127.0.0.1) and
// the port. False with the reason otherwise.
bool ParseHttpListen(const QString &text, QString *address, quint16 *port, QString *why);

#endif // ORVEX_HOST_APP_HTTP_OPTIONS_H
