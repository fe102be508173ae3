// The gateway's text rules without a broker: topic levels made from names,
// set topics read back, write command bodies, value payloads, the broker URL
// and the password sources; the counts served on /metrics.
#include "publish/mqtt_link.h"
#include "publish/mqtt_metrics.h"
#include "publish/mqtt_options.h"
#include "publish/mqtt_payloads.h"
#include "publish/mqtt_topics.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Runs the gateway's text functions on tables of inputs and expected results, without a broker or
// a second process. Accepted input is checked for the exact value, refused input for the kind of
// message it gives. Where a text can be built and read, the tests go both ways, so the two
// directions cannot drift apart. The tests share no objects; the one thing outside them that is
// changed is the password variable in the environment, which its test removes again.
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(TopicLevel, NamesThatWouldBreakATopicAreEscapedReversibly)
{
    struct Row {
        QString name;
        const char *level;
    };
    // An escape is a percent sign and two upper-case hex digits, so "/" (0x2F) becomes %2F. The
    // percent sign is escaped too, or a name holding "%2F" would read back as a slash. For the
    // reserved words the first letter is enough: "state" becomes "%73tate", while "stated" is left
    // alone. Characters beyond ASCII pass unchanged.
    const Row rows[] = {
        {Text("level"), "level"},
        {Text("tank/level"), "tank%2Flevel"},
        {Text("a+b"), "a%2Bb"},
        {Text("#"), "%23"},
        {Text("100%"), "100%25"},
        {QString(QChar(0)) + Text("x"), "%00x"},
        {Text("tab\there"), "tab%09here"},
        {Text("state"), "%73tate"}, // would be the station's own state topic
        {Text("set"), "%73et"},
        {Text("result"), "%72esult"},
        {Text("stated"), "stated"},
        {Text("temp\xc3\xa9rature"), "temp\xc3\xa9rature"},
    };
    for (const Row &row : rows) {
        const QString level = EscapeTopicLevel(row.name);
        EXPECT_EQ(level, Text(row.level)) << row.level;
        // Slash splits levels, and plus and hash are wildcards, which a topic to publish on may
        // not contain. Control characters are kept out as well.
        for (const QChar c : level)
            EXPECT_TRUE(c != QLatin1Char('/') && c != QLatin1Char('+') && c != QLatin1Char('#') &&
                        c.unicode() >= 0x20);
        QString back;
        // Reading the name back unchanged means that two different names can never end up on one
        // topic.
        ASSERT_TRUE(UnescapeTopicLevel(level, &back)) << row.level;
        EXPECT_EQ(back, row.name) << row.level;
    }
}

TEST(SetTopic, OnlyOwnWellFormedTopicsAreRead)
{
    const QString prefix = Text("orvex/line1");
    struct Row {
        const char *topic;
        bool ok;
        int station;
        const char *name;
    };
    // Stations run from 0 to 255 and are written in digits only, so "+1" and "0x1" are refused
    // although many number parsers take them. %C3 decodes to the first byte of a two-byte
    // character and is no valid UTF-8 alone. "orvex/line10" begins with the prefix as text, so the
    // prefix has to be matched up to a slash.
    const Row rows[] = {
        {"orvex/line1/1/level/set", true, 1, "level"},
        {"orvex/line1/0/level/set", true, 0, "level"},
        {"orvex/line1/255/level/set", true, 255, "level"},
        {"orvex/line1/3/tank%2Flevel/set", true, 3, "tank/level"},
        {"orvex/line1/3/%73tate/set", true, 3, "state"},
        {"orvex/line1/256/level/set", false, 0, ""},
        {"orvex/line1/+1/level/set", false, 0, ""},
        {"orvex/line1/0x1/level/set", false, 0, ""},
        {"orvex/line1/x/level/set", false, 0, ""},
        {"orvex/line1//level/set", false, 0, ""},
        {"orvex/line1/1//set", false, 0, ""},
        {"orvex/line1/1/level", false, 0, ""},
        {"orvex/line1/1/level/set/result", false, 0, ""},
        {"orvex/line1/1/%zz/set", false, 0, ""},
        {"orvex/line1/1/%C3/set", false, 0, ""}, // half a UTF-8 character
        {"orvex/line2/1/level/set", false, 0, ""},
        {"orvex/line10/1/level/set", false, 0, ""},
    };
    for (const Row &row : rows) {
        // Starts at a value no topic can give, so an output left unset on success fails the
        // comparison.
        int station = -1;
        QString name;
        EXPECT_EQ(ParseSetTopic(prefix, Text(row.topic), &station, &name), row.ok) << row.topic;
        // The outputs count only after success; the 0 and "" in the refused rows are fillers and
        // are not compared.
        if (row.ok) {
            EXPECT_EQ(station, row.station) << row.topic;
            EXPECT_EQ(name, Text(row.name)) << row.topic;
            // Building the topic again from the parsed parts must give the received one, which
            // ties the parser to ValueTopic.
            EXPECT_EQ(ValueTopic(prefix, station, name) + Text("/set"), Text(row.topic));
        }
    }
}

TEST(SetTopic, OnlyTheCanonicalSpellingOfAVariableIsTaken)
{
    const QString prefix = Text("orvex/line1");
    struct Row {
        const char *topic;
        SetTopicKind kind;
    };
    // Canonical is the one spelling the gateway itself would write for that station and name.
    // Alias has the prefix and the shape of a set topic but is spelled otherwise, such as "001"
    // for 1 or %5F for an underscore that needs no escape, or cannot be read at all, such as
    // station 256. Other is a different line or a different shape, including the gateway's own
    // result topic.
    const Row rows[] = {
        {"orvex/line1/1/speed_sp/set", SetTopicKind::Canonical},
        {"orvex/line1/3/tank%2Flevel/set", SetTopicKind::Canonical},
        {"orvex/line1/3/%73tate/set", SetTopicKind::Canonical},
        {"orvex/line1/001/speed_sp/set", SetTopicKind::Alias},
        {"orvex/line1/01/speed_sp/set", SetTopicKind::Alias},
        {"orvex/line1/1/speed%5Fsp/set", SetTopicKind::Alias},
        {"orvex/line1/1/%73%70%65%65%64%5F%73%70/set", SetTopicKind::Alias},
        {"orvex/line1/3/tank%2flevel/set", SetTopicKind::Alias}, // lower-case escape
        {"orvex/line1/3/state/set", SetTopicKind::Alias},        // needs its escape
        {"orvex/line1/1/%zz/set", SetTopicKind::Alias},
        {"orvex/line1/256/level/set", SetTopicKind::Alias},
        {"orvex/line1/1/level", SetTopicKind::Other},
        {"orvex/line1/1/level/set/result", SetTopicKind::Other},
        {"orvex/line2/1/level/set", SetTopicKind::Other},
    };
    for (const Row &row : rows) {
        int station = -1;
        QString name;
        // Only the kind is compared; what the station and name hold for an alias is left open
        // here.
        EXPECT_EQ(ClassifySetTopic(prefix, Text(row.topic), &station, &name), row.kind)
            << row.topic;
    }
}

TEST(WritePayload, NumbersBooleansAndArraysAreTakenEverythingElseRefused)
{
    struct Row {
        QByteArray body;
        bool ok;
        QJsonValue value;
    };
    // Blanks and line ends around a value are allowed. Arrays must be flat, not empty, and hold
    // only numbers and booleans. "1,2" and "1],[2" are no JSON values by themselves, but a parser
    // that puts brackets around the body to read a bare number could be misled by them, so both
    // must be refused.
    const Row rows[] = {
        {"12.5", true, 12.5},   {" -3\n", true, -3.0},
        {"1e3", true, 1000.0},  {"true", true, true},
        {"false", true, false}, {"[1, 2.5, true]", true, QJsonArray{1, 2.5, true}},
        {"", false, {}},        {"abc", false, {}},
        {"\"12\"", false, {}},  {"{\"value\":1}", false, {}},
        {"[]", false, {}},      {"[1,\"x\"]", false, {}},
        {"[[1]]", false, {}},   {"[1,null]", false, {}},
        {"1 2", false, {}},     {"1,2", false, {}},
        {"1],[2", false, {}},   {"0x10", false, {}},
        {"NaN", false, {}},     {"True", false, {}},
        {"null", false, {}},
    };
    for (const Row &row : rows) {
        QJsonValue value;
        QString reason;
        EXPECT_EQ(ParseWritePayload(row.body, &value, &reason), row.ok) << row.body.constData();
        if (row.ok)
            EXPECT_EQ(value, row.value) << row.body.constData();
        else
            EXPECT_TRUE(reason.startsWith(Text("refused"))) << row.body.constData();
    }
}

TEST(WritePayload, SizeLimitAndEchoedTextAreBounded)
{
    QJsonValue value;
    QString reason;
    // An honest array just under the limit is taken; one byte more is not read.
    QByteArray array = "[1";
    // The text grows by two bytes a step and leaves the loop at no more than the limit minus 2, so
    // with the closing bracket it is at least one byte below the limit.
    while (array.size() < mqtt::MaxWritePayloadBytes - 3)
        array += ",1";
    array += "]";
    EXPECT_TRUE(ParseWritePayload(array, &value, &reason)) << reason.toStdString();
    // One byte over the limit, nearly all of it blanks. Trimmed it would be a plain 12, so
    // refusing it shows that the size is checked on the body as received.
    const QByteArray over = QByteArray(mqtt::MaxWritePayloadBytes - 1, ' ') + "12";
    EXPECT_FALSE(ParseWritePayload(over, &value, &reason));
    // The message has to name the limit, so that the sender knows how far to shorten the body.
    EXPECT_TRUE(reason.contains(QString::number(mqtt::MaxWritePayloadBytes)));

    EXPECT_FALSE(ParseWritePayload(QByteArray(5000, 'x'), &value, &reason));
    // A refusal may quote a piece of the body but not all 5000 characters of it.
    EXPECT_LT(reason.size(), 200);
}

TEST(ValuePayload, ValueQualityUtcTimeAndUnit)
{
    // Two hours ahead of UTC, so 05:04:05.006 here must come out as 03:04:05.006Z. A payload that
    // kept local time would fail.
    const QDateTime local(QDate(2026, 1, 2), QTime(5, 4, 5, 6), QTimeZone(2 * 3600));
    struct Row {
        PublishedValue value;
        const char *json;
    };
    // The keys stand in sorted order, as QJsonObject writes them, also inside "device". An empty
    // unit or device leaves its key out, while an invalid time stays in the payload as null, so a
    // reader finds "quality", "time" and "value" in every row.
    const Row rows[] = {
        {{1, Text("level"), 1.5, Text("good"), local, QString(), {}},
         R"({"quality":"good","time":"2026-01-02T03:04:05.006Z","value":1.5})"},
        {{1, Text("pair"), QJsonArray{1, 2}, Text("stale"), local, QString(), {}},
         R"({"quality":"stale","time":"2026-01-02T03:04:05.006Z","value":[1,2]})"},
        {{1, Text("never"), QJsonValue(QJsonValue::Null), Text("bad"), QDateTime(), QString(), {}},
         R"({"quality":"bad","time":null,"value":null})"},
        {{1, Text("flow"), 2.25, Text("good"), local, Text("m3/h"), {}},
         R"({"quality":"good","time":"2026-01-02T03:04:05.006Z","unit":"m3/h","value":2.25})"},
        // Under a device map the payload names the place as the device's manual does.
        {{3, Text("speed"), 49.98, Text("good"), local, QString(),
          QJsonObject{{Text("table"), Text("holding")},
                      {Text("register"), 5},
                      {Text("ref"), Text("40006")}}},
         R"({"device":{"ref":"40006","register":5,"table":"holding"},)"
         R"("quality":"good","time":"2026-01-02T03:04:05.006Z","value":49.98})"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ValuePayload(row.value), QByteArray(row.json));
    EXPECT_EQ(ResultPayload(false, Text("refused: read-only")),
              QByteArray(R"({"ok":false,"reason":"refused: read-only"})"));
}

TEST(MqttUrl, SchemeHostAndPort)
{
    struct Row {
        const char *url;
        bool ok;
        const char *host;
        int port;
        bool tls;
    };
    // Without a port, mqtt means 1883 and mqtts 8883. The scheme may be in capitals and a single
    // slash may follow the host, but a path, a query or a user in the URL is refused. IPv6 hosts
    // lose their brackets. "broker:1883" has no scheme of its own, and ports must lie between 1
    // and 65535.
    const Row rows[] = {
        {"mqtt://broker", true, "broker", 1883, false},
        {"mqtts://broker", true, "broker", 8883, true},
        {"mqtt://10.0.0.1:1884", true, "10.0.0.1", 1884, false},
        {"MQTTS://broker:443/", true, "broker", 443, true},
        {"mqtt://[::1]:1883", true, "::1", 1883, false},
        {"http://broker", false, "", 0, false},
        {"broker:1883", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://user:pw@broker", false, "", 0, false},
        {"mqtt://broker:0", false, "", 0, false},
        {"mqtt://broker:70000", false, "", 0, false},
        {"mqtt://broker/topic", false, "", 0, false},
        {"mqtt://broker?x=1", false, "", 0, false},
    };
    for (const Row &row : rows) {
        // Fresh options for each row, so a host or port from the row before cannot make this one
        // pass.
        MqttOptions o;
        QString error;
        EXPECT_EQ(ParseMqttUrl(Text(row.url), &o, &error), row.ok) << row.url;
        if (row.ok) {
            EXPECT_EQ(o.host, Text(row.host)) << row.url;
            EXPECT_EQ(o.port, row.port) << row.url;
            EXPECT_EQ(o.tls, row.tls) << row.url;
        } else {
            EXPECT_FALSE(error.isEmpty());
            // The row with user:pw in the URL is the one this is for: the error may not repeat the
            // password.
            EXPECT_FALSE(error.contains(Text("pw"))) << row.url;
        }
    }
}

TEST(MqttOptionsCheck, PrefixQosEveryAndCertificates)
{
    // The starting point for the faults below. It has to pass by itself, or each fault would be
    // refused for a reason that is not its own.
    MqttOptions good;
    good.host = Text("broker");
    // A slash or plus in the line name is escaped, so the default prefix keeps exactly two levels.
    good.prefix = DefaultMqttPrefix(Text("line/1+"));
    QString error;
    ASSERT_TRUE(CheckMqttOptions(good, &error)) << error.toStdString();
    EXPECT_EQ(good.prefix, Text("orvex/line%2F1%2B"));

    // Each entry spoils one thing in a copy of the good options. The prefix may not be empty, have
    // an empty level at its start, middle or end, or hold a wildcard.
    const std::function<void(MqttOptions &)> faults[] = {
        [](MqttOptions &o) { o.host.clear(); },
        [](MqttOptions &o) { o.prefix = Text("a//b"); },
        [](MqttOptions &o) { o.prefix = Text("/a"); },
        [](MqttOptions &o) { o.prefix = Text("a/"); },
        [](MqttOptions &o) { o.prefix = Text("a/+/b"); },
        [](MqttOptions &o) { o.prefix = Text("a/#"); },
        [](MqttOptions &o) { o.prefix = QString(); },
        [](MqttOptions &o) { o.qos = 2; },
        [](MqttOptions &o) { o.everySeconds = 0; },
        [](MqttOptions &o) { o.caFile = Text("/etc/hostname"); }, // not an mqtts:// broker
        [](MqttOptions &o) {
            // TLS is switched on so that the missing key is what is wrong, not a certificate given
            // for a plain connection.
            o.tls = true;
            o.certFile = Text("/etc/hostname");
        }, // no key
        [](MqttOptions &o) {
            // TLS is on here too, which leaves the file that does not exist as the only fault.
            o.tls = true;
            o.caFile = Text("/nonexistent/ca.pem");
        },
        [](MqttOptions &o) { o.passwordFile = Text("/etc/hostname"); }, // no user
    };
    for (size_t i = 0; i < std::size(faults); ++i) {
        MqttOptions o = good;
        faults[i](o);
        // Cleared each time, or a message left by the fault before would hide one that sets no
        // text.
        error.clear();
        EXPECT_FALSE(CheckMqttOptions(o, &error)) << "fault " << i;
        EXPECT_FALSE(error.isEmpty()) << "fault " << i;
    }
}

TEST(MqttPassword, FromAFileOrTheEnvironmentNeverInAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(Text("password"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the first line is the password, and both characters of the Windows line end must go, or
    // the broker would be given a password with a stray carriage return.
    f.write("s3cret-Pa55\r\nsecond line\n");
    f.close();

    MqttOptions o;
    o.user = Text("plant");
    o.passwordFile = path;
    QByteArray password;
    QString error;
    ASSERT_TRUE(ReadMqttPassword(o, &password, &error));
    EXPECT_EQ(password, QByteArray("s3cret-Pa55"));

    qputenv(mqtt::PasswordVariable, "from-env");
    // With no file named, the environment is the next source.
    o.passwordFile.clear();
    ASSERT_TRUE(ReadMqttPassword(o, &password, &error));
    EXPECT_EQ(password, QByteArray("from-env"));

    // Now a user is set but neither source has a password. That is an error, and its text names
    // the variable to set. Removing it also keeps it from later tests in this process.
    qunsetenv(mqtt::PasswordVariable);
    EXPECT_FALSE(ReadMqttPassword(o, &password, &error));
    EXPECT_TRUE(error.contains(QLatin1String(mqtt::PasswordVariable)));

    o.passwordFile = dir.filePath(Text("missing"));
    EXPECT_FALSE(ReadMqttPassword(o, &password, &error));
    // The path may be shown, as it helps to find the mistake; only the content of a password file
    // must stay out of messages.
    EXPECT_TRUE(error.contains(o.passwordFile));

    // A file far too large for a password is refused, and its text is not quoted.
    QFile big(dir.filePath(Text("big")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(10000, 'k'));
    big.close();
    o.passwordFile = big.fileName();
    EXPECT_FALSE(ReadMqttPassword(o, &password, &error));
    EXPECT_FALSE(error.contains(Text("kkkk")));

    // Without a user no password is needed, so the call succeeds although the file still named is
    // the oversized one. The result must be empty, not left over from an earlier call.
    o.user.clear();
    EXPECT_TRUE(ReadMqttPassword(o, &password, &error));
    EXPECT_TRUE(password.isEmpty());
}

TEST(ReconnectDelay, DoublesFromOneSecondToThirty)
{
    std::chrono::seconds delay = mqtt::FirstReconnectDelay;
    std::vector<long> seen{long(delay.count())};
    for (int i = 0; i < 6; ++i) {
        delay = mqtt::NextReconnectDelay(delay);
        seen.push_back(long(delay.count()));
    }
    // The first delay and six steps. Doubling 16 would give 32, so it is cut to 30 and stays
    // there.
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
}

// Each count under its own name, once, with its type: a series fed from the
// wrong field would hide a lost write result behind another count.
TEST(MqttMetrics, EachCountIsServedUnderItsOwnName)
{
    // Each field gets a number of its own, so a series fed from the wrong field shows a value that
    // does not match its row.
    MqttStatistics s;
    s.published = 11;
    s.superseded = 12;
    s.reconnects = 13;
    s.commands = 14;
    s.results = 15;
    s.resultsDropped = 16;
    s.resultsWaiting = 17;
    // The waiting results are a gauge because their number can fall again; the others only count
    // up.
    const struct {
        const char *name;
        const char *type;
        int value;
    } rows[] = {
        {"orvex_mqtt_published_messages_total", "counter", 11},
        {"orvex_mqtt_superseded_payloads_total", "counter", 12},
        {"orvex_mqtt_reconnects_total", "counter", 13},
        {"orvex_mqtt_write_commands_total", "counter", 14},
        {"orvex_mqtt_write_results_total", "counter", 15},
        {"orvex_mqtt_write_results_dropped_total", "counter", 16},
        {"orvex_mqtt_write_results_waiting", "gauge", 17},
    };
    const QStringList lines = MqttMetricsText(s).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three lines for each series, 21 in all, of which the sample and the type line are checked
    // below. A series added to the text without a row here fails this count.
    EXPECT_EQ(lines.size(), 3 * int(std::size(rows)));
    for (const auto &row : rows) {
        const QString name = Text(row.name);
        // Counts whole lines, so a label, another number format or a second copy of the series
        // fails.
        EXPECT_EQ(lines.count(name + QLatin1Char(' ') + QString::number(row.value)), 1) << row.name;
        EXPECT_EQ(lines.count(Text("# TYPE ") + name + QLatin1Char(' ') + Text(row.type)), 1)
            << row.name;
    }
}

} // namespace
