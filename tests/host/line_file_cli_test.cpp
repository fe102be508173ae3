// The line file (--config) as a service reads it: every option under its
// long name, the variables inline or by path, the command line over the
// file, --check that judges without a line, and the mistakes a file holds,
// each refused with the key named and exit status 2.
#include "cli_support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Demo = QStringLiteral(ORVEX_DEMO_VARS);

struct BadFile {
    const char *what;
    const char *content;
    const char *message; // in the error, after the file's path
};

// Each mistake a line file can hold, with the words that must tell it.
const BadFile BadFiles[] = {
    {"unknown key", R"({"baudrate": 19200})", "\"baudrate\": unknown key"},
    {"a number given as text of no number", R"({"baud": "fast"})", "--baud"},
    {"a flag given a number", R"({"plain": 1})", "\"plain\": true or false expected"},
    {"an option given true", R"({"baud": true})", "\"baud\": a number or text expected"},
    {"a single option given a list", R"({"baud": [9600, 19200]})", "\"baud\": one value expected"},
    {"an object for a value", R"({"station": {"id": 1}})", "\"station\": a number or text"},
    {"two kinds of line", R"({"port": "/dev/ttyUSB0", "tcp": "plc:502"})",
     "--port and --tcp exclude each other"},
    {"the variables named twice", R"({"vars": "a.json", "variables": []})",
     "\"variables\": \"vars\" names the variables already"},
    {"variables of the wrong type", R"({"variables": 3})", "\"variables\": a list or an object"},
    {"a variables file that is not there", R"({"variables": "missing.json"})", "missing.json"},
    {"a line without variables", R"({"tcp": "127.0.0.1:1502"})", "--vars FILE is needed"},
    {"a bad variable inline", R"({"variables": [{"name": "x", "area": 2, "address": "0"}]})",
     "\"variables\": entry 0 (\"x\")"},
    {"a command-line question in the file", R"({"check": true})", "\"check\": belongs on the"},
    {"not an object", R"([1, 2])", "a JSON object of options expected"},
    {"not JSON", R"({"baud": )", "not JSON"},
};

class LineFileCli : public ::testing::Test {
protected:
    QString file(const char *name, const QByteArray &content)
    {
        return WriteFile(dir_.filePath(QLatin1String(name)), content);
    }
    QTemporaryDir dir_;
};

TEST_F(LineFileCli, EveryBadFileIsRefusedWithItsKeyAndStatusTwo)
{
    for (const BadFile &bad : BadFiles) {
        SCOPED_TRACE(bad.what);
        const QString path = file("line.json", bad.content);
        for (const bool check : {false, true}) {
            QStringList args{QStringLiteral("--config"), path, QStringLiteral("--scans"),
                             QStringLiteral("1")};
            if (check)
                args.append(QStringLiteral("--check"));
            const HostRun run = RunOrvexHost(args);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 2) << run.err.constData();
            EXPECT_TRUE(run.err.contains(path.toUtf8()))
                << "names the file: " << run.err.constData();
            EXPECT_TRUE(run.err.contains(bad.message)) << run.err.constData();
            EXPECT_FALSE(run.out.contains("scan 1")) << "nothing ran";
        }
    }
}

// Options of every kind (a value, a number with a fraction, a flag, a
// repeatable one) reach the run as the command line's would.
TEST_F(LineFileCli, TheFileRunsAsItsCommandLineWould)
{
    const QString path = file("line.json", QStringLiteral(R"({
        "variables": "%1", "json": true, "scans": 2, "duration": 30.5,
        "write": ["setpoint=321", "lamp=1"], "read-once": ["ramp"], "no-demote": true
    })")
                                               .arg(Demo)
                                               .toUtf8());
    const HostRun run = RunOrvexHost({QStringLiteral("--config"), path});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> scans = run.jsonLines();
    ASSERT_EQ(scans.size(), 2) << run.out.constData();
    EXPECT_EQ(Variable(scans.last(), "setpoint")[QLatin1String("value")].toInt(), 321);
    EXPECT_EQ(Variable(scans.last(), "lamp")[QLatin1String("value")].toInt(), 1);
}

// The command line has the last word: a value, and a line of another kind
// than the file's, replace the file's.
TEST_F(LineFileCli, TheCommandLineOverridesTheFile)
{
    const QString path = file("line.json", R"({"tcp": "127.0.0.1:1", "scans": 50, "json": true,
        "variables": [{"name": "counter", "area": 3, "address": "0"}]})");
    const HostRun run = RunOrvexHost({QStringLiteral("--config"), path, QStringLiteral("--port"),
                                      QStringLiteral("/nonexistent/tty"), QStringLiteral("--scans"),
                                      QStringLiteral("1")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << "the command line's device was tried: " << run.err.constData();
    EXPECT_TRUE(run.err.contains("/nonexistent/tty")) << run.err.constData();
}

// A relative variables path is the line file's neighbour, wherever the tool
// runs; --check shows the plan and opens nothing (the serial device does not
// exist).
TEST_F(LineFileCli, CheckShowsThePlanWithoutTheLine)
{
    QFile::copy(Demo, dir_.filePath(QStringLiteral("press_vars.json")));
    const QString path = file("press.json", R"({"port": "/nonexistent/ttyUSB9", "baud": 19200,
        "variables": "press_vars.json", "http": "127.0.0.1:0"})");
    const HostRun run = RunOrvexHost({QStringLiteral("--config"), path, QStringLiteral("--check")});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("station 2 words from 0")) << run.out.constData();
    EXPECT_TRUE(run.err.contains("good: 9 variables")) << run.err.constData();
    EXPECT_FALSE(run.err.contains("/nonexistent/ttyUSB9")) << "the line was not opened";
}

TEST_F(LineFileCli, CheckWantsAFile)
{
    const HostRun run = RunOrvexHost({QStringLiteral("--check")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--config FILE")) << run.err.constData();
}

} // namespace
