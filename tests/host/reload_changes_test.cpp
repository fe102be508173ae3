// What a reload tells apart: the line's own options (the line reopened),
// the variables (always taken again), and the options only a restart
// applies, which keep running as they were until then.
#include "app/reload_changes.h"

#include <gtest/gtest.h>

namespace {

// Checks how a changed option set is split on reload, using plain option maps with no files or
// line opened. Each case derives an edited copy of this baseline and passes both to
// CompareForReload, which yields a flag for the line and a list of restart-only names. The second
// test passes that result to RunningAfterReload and compares again, as a second reload of the same
// options would.
const OptionMap Running{
    {QStringLiteral("config"), {QStringLiteral("/etc/orvex/press.json")}},
    {QStringLiteral("port"), {QStringLiteral("/dev/ttyUSB0")}},
    {QStringLiteral("baud"), {QStringLiteral("19200")}},
    {QStringLiteral("variables"), {QStringLiteral("press_vars.json")}},
    {QStringLiteral("mqtt"), {QStringLiteral("mqtt://broker")}},
};

struct Case {
    const char *what;
    OptionMap after;
    bool line;
    QStringList restartOnly;
};

// An empty list removes the option, so a case can't use this to express an option present without
// values.
OptionMap With(const QString &name, const QStringList &values)
{
    OptionMap m = Running;
    if (values.isEmpty())
        m.remove(name);
    else
        m.insert(name, values);
    return m;
}

// Swapping port for tcp makes two differences, one option gone and one new, which together must
// set only the line flag.
OptionMap OverTcp()
{
    OptionMap m = With(QStringLiteral("port"), {});
    m.insert(QStringLiteral("tcp"), {QStringLiteral("gw:4001")});
    return m;
}

TEST(ReloadChanges, EachOptionIsAppliedWhereItCanBe)
{
    const Case cases[] = {
        {"nothing changed", Running, false, {}},
        {"the variables file",
         With(QStringLiteral("variables"), {QStringLiteral("other.json")}),
         false,
         {}},
        {"the baud rate", With(QStringLiteral("baud"), {QStringLiteral("9600")}), true, {}},
        {"another kind of line", OverTcp(), true, {}},
        {"the broker",
         With(QStringLiteral("mqtt"), {QStringLiteral("mqtt://other")}),
         false,
         {QStringLiteral("mqtt")}},
        {"a web view added",
         With(QStringLiteral("http"), {QStringLiteral("8080")}),
         false,
         {QStringLiteral("http")}},
        {"the broker dropped", With(QStringLiteral("mqtt"), {}), false, {QStringLiteral("mqtt")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ReloadChanges changes = CompareForReload(Running, c.after);
        EXPECT_EQ(changes.line, c.line);
        EXPECT_EQ(changes.restartOnly, c.restartOnly);
    }
}

// Options a restart applies keep their running values, so the next reload
// still names them; the rest are the file's.
TEST(ReloadChanges, RestartOnlyOptionsKeepRunningAsTheyWere)
{
    // One change of each kind: mqtt altered, baud altered, http absent from the running set.
    OptionMap after = With(QStringLiteral("mqtt"), {QStringLiteral("mqtt://other")});
    after.insert(QStringLiteral("baud"), {QStringLiteral("9600")});
    after.insert(QStringLiteral("http"), {QStringLiteral("8080")});
    const ReloadChanges changes = CompareForReload(Running, after);
    const OptionMap running = RunningAfterReload(Running, after, changes);
    EXPECT_EQ(running.value(QStringLiteral("mqtt")), QStringList{QStringLiteral("mqtt://broker")});
    // Had 8080 been taken over here, the next comparison would find http equal and stop naming it.
    EXPECT_FALSE(running.contains(QStringLiteral("http")));
    EXPECT_EQ(running.value(QStringLiteral("baud")), QStringList{QStringLiteral("9600")});
    // Baud already matches at 9600, so only two names remain. QStringList equality is ordered, so
    // http must come before mqtt.
    EXPECT_EQ(CompareForReload(running, after).restartOnly,
              (QStringList{QStringLiteral("http"), QStringLiteral("mqtt")}));
}

} // namespace
