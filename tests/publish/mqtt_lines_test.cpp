// Harness lines as separate processes into one broker, as lines of a plant
// each run their own tool: one subscriber sees every value of every line, a
// killed line leaves its last will, and a password given by file or
// environment shows in no output.
#include "broker.h"
#include "publish/mqtt_options.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts a broker, connects a subscriber and only then starts harness processes, so the
// subscriber is there for the first message. The harness is judged from outside, by the messages
// that reach the subscriber, its exit code and its output. Received values are turned back into
// numbers and compared with the same formula the harness uses. Waits are needed even after a
// process has ended, since its last messages may still be on their way through the broker.
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// An upper bound that only a hanging harness reaches: 30 scans at 20 ms or 20 scans at 50 ms take
// about a second or less.
constexpr int HarnessEndMs = 15000;

// The caller owns the process, and destroying a QProcess that still runs kills it, so a failed
// assertion leaves no harness behind. Both output channels are merged, so readAll() also returns
// what went to stderr.
std::unique_ptr<QProcess>
StartHarness(const QStringList &arguments,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QLatin1String(MQTT_HARNESS_PATH), arguments);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

double Number(const QByteArray &payload)
{
    // A payload that is no JSON object or has no numeric value gives 0, which no expected value
    // equals, as stations start at 1 and add at least 1000.
    return QJsonDocument::fromJson(payload).object()[Text("value")].toDouble();
}

// The harness's values: variable k of station s after scan n.
double Expected(int scan, int k, int station)
{
    // Must stay in step with ValueOf in the harness. Example: scan 30, variable 2, station 2 gives
    // 90 + 2000 = 2090.
    return scan * (k + 1) + station * 1000;
}

TEST(MqttLines, ThreeLinesIntoOneBrokerEveryValueSeenByOneSubscriber)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber all;
    ASSERT_TRUE(all.connect(broker.port(), Text("orvex/#")));
    const QStringList lines{Text("press"), Text("oven"), Text("packer")};
    const QStringList names{Text("level"), Text("count"), Text("flags")};
    const int stations = 2;
    const int scans = 30;
    // All three are started before the first is waited for, so that they publish at the same time.
    std::vector<std::unique_ptr<QProcess>> harnesses;
    for (const QString &line : lines) {
        harnesses.push_back(
            StartHarness({Text("--mqtt"), broker.url(), Text("--line-name"), line,
                          Text("--stations"), QString::number(stations), Text("--scans"),
                          QString::number(scans), Text("--interval-ms"), Text("20")}));
    }
    for (auto &h : harnesses) {
        ASSERT_TRUE(h->waitForFinished(HarnessEndMs));
        EXPECT_EQ(h->exitCode(), 0) << h->readAll().constData();
    }
    // Looks at the last state of each line, as earlier messages on the same topic do not tell that
    // the line has ended.
    ASSERT_TRUE(all.waitFor([&](const QList<Received> &) {
        for (const QString &line : lines) {
            const QList<Received> state = all.on(Text("orvex/") + line + Text("/state"));
            if (state.isEmpty() || state.last().payload != "offline")
                return false;
        }
        return true;
    }));
    // Each value is seen in order and without a gap from the first scan the
    // connection was up for to the last one (only scans made before the
    // broker took the connection may have been superseded), then once more
    // at the stop, the last scan's value marked stale.
    for (const QString &line : lines) {
        for (int station = 1; station <= stations; ++station) {
            EXPECT_EQ(all.on(Text("orvex/%1/%2/state").arg(line).arg(station)).first().payload,
                      QByteArray("online"));
            for (int k = 0; k < names.size(); ++k) {
                const QList<Received> got =
                    all.on(Text("orvex/%1/%2/%3").arg(line).arg(station).arg(names[k]));
                ASSERT_FALSE(got.isEmpty()) << line.toStdString();
                // Solves the value formula for the scan: a first payload of 2006 for variable 1 at
                // station 2 gives (2006 - 2000) / 2 = 3.
                const int first = int((Number(got.first().payload) - station * 1000) / (k + 1));
                EXPECT_GE(first, 1);
                // With first = 3 and 30 scans there are 28 live values and one stale one, 29 = 30
                // - 3 + 2. Any gap or repeat changes the count.
                ASSERT_EQ(got.size(), scans - first + 2)
                    << line.toStdString() << " " << names[k].toStdString();
                // Stops one short of the end, since the last message is the stale repeat and would
                // break the step of one scan per message.
                for (int i = 0; i + 1 < got.size(); ++i)
                    EXPECT_EQ(Number(got[i].payload), Expected(first + i, k, station));
                const QJsonObject last = QJsonDocument::fromJson(got.last().payload).object();
                EXPECT_EQ(last[Text("value")].toDouble(), Expected(scans, k, station));
                EXPECT_EQ(last[Text("quality")].toString(), Text("stale"));
            }
        }
    }
}

TEST(MqttLines, AKilledLineLeavesItsLastWillAndAWriteReachesItsPlc)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), Text("orvex/cell/#")));
    // No --scans is given, so this harness runs until it is killed below.
    auto harness = StartHarness({Text("--mqtt"), broker.url(), Text("--line-name"), Text("cell"),
                                 Text("--mqtt-writes"), Text("--stations"), Text("1"),
                                 Text("--interval-ms"), Text("50")});
    // A first value shows that the gateway has reached the broker, so the commands below are not
    // sent before it is there.
    ASSERT_TRUE(watcher.waitForTopic(Text("orvex/cell/1/level")));

    ASSERT_TRUE(watcher.publish(Text("orvex/cell/1/level/set"), "4321"));
    ASSERT_TRUE(watcher.publish(Text("orvex/cell/1/nothing/set"), "1"));
    ASSERT_TRUE(watcher.waitForTopic(Text("orvex/cell/1/nothing/set/result")));
    // The written value has to come back on the value topic. The formula gives level = scan + 1000
    // at station 1, so 4321 would take 3321 scans, well over two minutes at 50 ms; seeing it
    // earlier means the write was taken.
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        const QList<Received> got = watcher.on(Text("orvex/cell/1/level"));
        return !got.isEmpty() && Number(got.last().payload) == 4321;
    }));
    const QList<Received> ok = watcher.on(Text("orvex/cell/1/level/set/result"));
    // Exactly one result per command; a repeated answer fails here.
    ASSERT_EQ(ok.size(), 1);
    // Compared byte for byte, which works because QJsonObject writes its keys in sorted order.
    EXPECT_EQ(ok.first().payload, QByteArray(R"({"ok":true,"reason":""})"));
    const QJsonObject refused =
        QJsonDocument::fromJson(watcher.on(Text("orvex/cell/1/nothing/set/result")).first().payload)
            .object();
    EXPECT_FALSE(refused[Text("ok")].toBool());
    EXPECT_TRUE(refused[Text("reason")].toString().contains(Text("nothing")));

    // On Unix this is SIGKILL, which no handler catches. gateway.stop() does not run, so the
    // "offline" awaited below has to come from the broker as the last will.
    harness->kill();
    ASSERT_TRUE(harness->waitForFinished());
    EXPECT_TRUE(harness->readAll().contains("write 1 level [4321]"));
    ASSERT_TRUE(watcher.waitFor([&](const QList<Received> &) {
        const QList<Received> got = watcher.on(Text("orvex/cell/state"));
        return !got.isEmpty() && got.last().payload == "offline";
    }));
    // Connects after the will went out, so it can only get the message if the broker kept it. The
    // retained flag is set on messages handed to a new subscription.
    Subscriber late;
    ASSERT_TRUE(late.connect(broker.port(), Text("orvex/cell/state")));
    ASSERT_TRUE(late.waitForTopic(Text("orvex/cell/state")));
    EXPECT_EQ(late.on(Text("orvex/cell/state")).first().payload, QByteArray("offline"));
    EXPECT_TRUE(late.on(Text("orvex/cell/state")).first().retained);
}

TEST(MqttLines, APasswordByFileOrEnvironmentShowsInNoOutput)
{
    const QString password = Text("Sup3r-s3cret-line-pw");
    Broker broker;
    ASSERT_TRUE(broker.start(Text("line"), password));
    Subscriber watcher;
    ASSERT_TRUE(watcher.connect(broker.port(), Text("orvex/#"), "line", password.toUtf8()));
    const QString file = broker.file(Text("line-password"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file ends in a newline, as one made with an editor would. The row "byfile" can only log
    // in if the reader drops it.
    f.write(password.toUtf8() + "\n");
    f.close();

    struct Row {
        const char *line;
        QStringList extra;
        QString environment;
        bool connects;
    };
    // The wrong password contains the right one, so the output check below also notices a rejected
    // password being printed.
    const Row rows[] = {
        {"byfile", {Text("--mqtt-password-file"), file}, QString(), true},
        {"byenv", {}, password, true},
        {"wrong", {}, Text("not-") + password, false},
        {"missing", {}, QString(), false},
    };
    for (const Row &row : rows) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A value inherited from the shell running the tests would otherwise reach the harness and
        // could decide the "byfile" and "missing" rows.
        environment.remove(QLatin1String(mqtt::PasswordVariable));
        // An empty string leaves the variable unset instead of setting it to empty text.
        if (!row.environment.isEmpty())
            environment.insert(QLatin1String(mqtt::PasswordVariable), row.environment);
        // The scan limit makes the harness end by itself even when the broker never lets it in.
        auto harness = StartHarness(QStringList{Text("--mqtt"), broker.url(), Text("--line-name"),
                                                Text(row.line), Text("--mqtt-user"), Text("line"),
                                                Text("--scans"), Text("20"), Text("--interval-ms"),
                                                Text("50")} +
                                        row.extra,
                                    environment);
        ASSERT_TRUE(harness->waitForFinished(HarnessEndMs)) << row.line;
        const QByteArray output = harness->readAll();
        EXPECT_FALSE(output.contains(password.toUtf8())) << row.line;
        EXPECT_FALSE(output.isEmpty())
            << row.line; // statistics or the refusal are there to look at
        const QString topic = Text("orvex/%1/state").arg(Text(row.line));
        if (row.connects) {
            EXPECT_EQ(harness->exitCode(), 0) << output.constData();
            EXPECT_TRUE(watcher.waitForTopic(topic)) << row.line;
        } else {
            // A broker keeps a last will only for a connection it has accepted, so a refused line
            // leaves not even "offline" behind.
            EXPECT_TRUE(watcher.on(topic).isEmpty()) << row.line;
            EXPECT_TRUE(output.contains("refused") || output.contains("password"))
                << output.constData();
        }
    }
}

} // namespace
