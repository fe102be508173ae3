// The line file: every option of the command line in one JSON object under
// its long name without the dashes ("baud": 19200, "no-demote": true,
// "write": ["a=1", "b=2"]), and the variables beside them ("variables": an
// array or object as in a variables file, or the path of one, taken from the
// line file's folder). The command line given with --config overrides what
// the file says.
#ifndef ORVEX_HOST_APP_LINE_FILE_H
#define ORVEX_HOST_APP_LINE_FILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QCommandLineParser;

// Larger line files are refused before they are read.
constexpr qint64 MaxLineFileBytes = qint64(4) * 1024 * 1024;

// What the file's "variables" gave: the path of a variables file, or the
// document itself (then source names it in messages).
struct LineFileVariables {
    QString path;
    QByteArray document;
    QString source;
};

// The command line the file stands for, to go before the command line's
// own arguments; an option the command line gives (given: its long names),
// or another of its exclusive group, is left out. addOptions fills a parser
// with every option of the command line, so that each key is judged as the
// command line would judge it. false with a message naming the file and
// the key.
bool ReadLineFile(const QString &path, const QStringList &given,
                  const std::function<void(QCommandLineParser &)> &addOptions,
                  QStringList *arguments, LineFileVariables *variables, QString *error);

#endif // ORVEX_HOST_APP_LINE_FILE_H
