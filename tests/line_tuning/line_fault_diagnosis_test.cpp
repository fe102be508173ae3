// The line-fault notices on scripted runs of exchanges: each comes once,
// after the first few exchanges all showed the fault, and never when one of
// them did not.
#include "app/line_fault_diagnosis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One exchange per letter:
//   t  the echo read timed out, a reply came     e  echo and reply came
//   s  no echo was due and no reply came         r  no echo was due, a reply came
//   x  the echo read timed out and no reply came b  a broadcast (no reply due)
//   m  a reply came, shaped as a Modbus TCP frame
ExchangeSeen Exchange(char letter)
{
    switch (letter) {
    case 't':
        return {EchoRead::TimedOut, true, false};
    case 'e':
        return {EchoRead::Received, true, false};
    case 's':
        return {EchoRead::NotExpected, false, false};
    case 'r':
        return {EchoRead::NotExpected, true, false};
    case 'x':
        return {EchoRead::TimedOut, false, false};
    case 'b':
        return {EchoRead::NotExpected, false, true};
    case 'm':
        return {EchoRead::NotExpected, true, false, true};
    }
    ADD_FAILURE() << "unknown exchange letter " << letter;
    return {};
}

struct Expected {
    int exchange;       // 0-based index of the exchange that gives it
    const char *phrase; // a part of the notice
};

TEST(LineFaultDiagnosis, NoticesOnScriptedRuns)
{
    const struct {
        const char *name;
        LineFaultSettings settings;
        const char *run;
        std::vector<Expected> notices;
    } cases[] = {
        {"echo set, the line echoes nothing", {true, false, 3}, "tttttt", {{2, "--echo"}}},
        {"echo set, one echo lost then echoes", {true, false, 3}, "tteeee", {}},
        {"echo set, echoes from the start", {true, false, 3}, "etttttt", {}},
        {"echo set, a longer judgement", {true, false, 5}, "ttttttt", {{4, "first 5 requests"}}},
        {"sum framing, nobody answers", {false, true, 3}, "ssssss", {{2, "framing may be wrong"}}},
        {"sum framing, broadcasts do not count",
         {false, true, 3},
         "sbsbbs",
         {{5, "framing may be wrong"}}},
        {"sum framing, a device answers once", {false, true, 3}, "srssss", {}},
        {"crc framing, nobody answers", {false, false, 3}, "ssssss", {}},
        {"neither option, silent line", {}, "xxxxxx", {}},
        {"both: no echo and no answer", {true, true, 3}, "xxxx", {{2, "--echo"}, {2, "framing"}}},
        {"RTU over TCP, a Modbus TCP frame comes back",
         {false, false, 3, LineFaultSettings::Tcp::Rtu},
         "mmmr",
         {{0, "use --modbus-tcp instead of --tcp"}}},
        {"RTU over TCP, nothing answers",
         {false, false, 3, LineFaultSettings::Tcp::Rtu},
         "ssss",
         {{2, "use --modbus-tcp instead of --tcp"}}},
        {"RTU over TCP, devices answer",
         {false, false, 3, LineFaultSettings::Tcp::Rtu},
         "rsss",
         {}},
        {"Modbus TCP, nothing answers",
         {false, false, 3, LineFaultSettings::Tcp::ModbusTcp},
         "ssss",
         {{2, "use --tcp instead of --modbus-tcp"}}},
        {"Modbus TCP, an MBAP reply is what is due",
         {false, false, 3, LineFaultSettings::Tcp::ModbusTcp},
         "mmmm",
         {}},
        {"a serial line, an MBAP-shaped reply", {}, "mmmm", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LineFaultDiagnosis diagnosis(c.settings);
        std::vector<int> at; // the exchange of each notice
        std::vector<QString> texts;
        const std::string run = c.run;
        for (int i = 0; i < int(run.size()); ++i) {
            for (const QString &notice : diagnosis.record(Exchange(run[size_t(i)]))) {
                at.push_back(i);
                texts.push_back(notice);
            }
        }
        ASSERT_EQ(at.size(), c.notices.size());
        for (size_t n = 0; n < at.size(); ++n) {
            EXPECT_EQ(at[n], c.notices[n].exchange);
            EXPECT_TRUE(texts[n].contains(QLatin1String(c.notices[n].phrase)))
                << texts[n].toStdString();
        }
    }
}

// Once no exchange to come can add a notice the watch is over, so the host
// can stop feeding it; a peer that may still answer in the other framing
// keeps it going.
TEST(LineFaultDiagnosis, StopsWatchingOnceEveryNoticeIsSettled)
{
    const struct {
        const char *name;
        LineFaultSettings settings;
        const char *run;
        int overAfter; // 0-based exchange after which it no longer watches; -1: still watching
    } cases[] = {
        {"Modbus TCP, the first reply settles it",
         {false, false, 3, LineFaultSettings::Tcp::ModbusTcp},
         "rrrr",
         0},
        {"Modbus TCP, silent until the notice",
         {false, false, 3, LineFaultSettings::Tcp::ModbusTcp},
         "sssss",
         2},
        {"Modbus TCP, broadcasts settle nothing",
         {false, false, 3, LineFaultSettings::Tcp::ModbusTcp},
         "bbr",
         2},
        {"echo set, echoes from the start", {true, false, 3}, "eee", 0},
        {"RTU over TCP keeps watching for an MBAP reply",
         {false, false, 3, LineFaultSettings::Tcp::Rtu},
         "rrrr",
         -1},
        {"RTU over TCP, the MBAP notice said",
         {false, false, 3, LineFaultSettings::Tcp::Rtu},
         "m",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LineFaultDiagnosis diagnosis(c.settings);
        EXPECT_TRUE(diagnosis.watching()) << "before any exchange";
        int overAfter = -1;
        const std::string run = c.run;
        for (int i = 0; i < int(run.size()); ++i) {
            diagnosis.record(Exchange(run[size_t(i)]));
            if (!diagnosis.watching() && overAfter < 0)
                overAfter = i;
        }
        EXPECT_EQ(overAfter, c.overAfter);
    }
}

} // namespace
