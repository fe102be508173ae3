// Runs the web view on a synthetic source, for the browser test and by hand:
//   orvex-web-view-harness [--allow-writes] [--bind ADDR] [--port N] [--token T]
// Prints "URL <address>" once listening, and "WRITE <name> <value>" for each
// write that reaches the write handler.
#include "synthetic_source.h"
#include "views/web/web_view.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("allow-writes"), QStringLiteral("Take writes and one-shot reads.")});
    parser.addOption({QStringLiteral("bind"), QStringLiteral("Address to listen on."),
                      QStringLiteral("ADDR"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port, 0 for any."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption(
        {QStringLiteral("token"), QStringLiteral("Access token."), QStringLiteral("T")});
    parser.process(app);

    web::WebViewOptions options;
    options.bindAddress = QHostAddress(parser.value(QStringLiteral("bind")));
    options.port = quint16(parser.value(QStringLiteral("port")).toUInt());
    options.token = parser.value(QStringLiteral("token"));
    options.allowWrites = parser.isSet(QStringLiteral("allow-writes"));
    web::WebView view(options);
    QString error;
    if (!view.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    SyntheticSource source(&view);
    QObject::connect(
        &source, &SyntheticSource::writeReceived, [](const QString &name, const QJsonValue &value) {
            const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            std::printf("WRITE %s %s\n", qPrintable(name),
                        text.mid(1, text.size() - 2).constData());
            std::fflush(stdout);
        });
    std::printf("URL %s\n", view.url().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
