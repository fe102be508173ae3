// HOST:PORT as users write it, split one way for every option that takes
// one: IPv6 in brackets, a bare IPv6 address without a port, and the port's
// range per option.
#include "app/options.h"
#include "net/host_port.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *text;
    const char *host; // null: refused
    int port;         // -1: none given
    bool bareIpv6;
    const char *why; // a part of the reason when refused
};

TEST(HostPort, SplitsEveryFormOrSaysWhatIsWrong)
{
    const SplitCase cases[] = {
        {"127.0.0.1:1502", "127.0.0.1", 1502, false, nullptr},
        {"plc.local", "plc.local", -1, false, nullptr},
        {"plc.local:65535", "plc.local", 65535, false, nullptr},
        {"plc.local:0", "plc.local", 0, false, nullptr}, // the least port is the caller's
        {"[::1]:503", "::1", 503, false, nullptr},
        {"[fe80::1%eth0]:80", "fe80::1%eth0", 80, false, nullptr},
        {"[::1]", "::1", -1, false, nullptr},
        {"fe80::1", "fe80::1", -1, true, nullptr},
        {"::1:8080", "::1:8080", -1, true, nullptr}, // no port can be told apart
        {":502", nullptr, 0, false, "no host"},
        {"", nullptr, 0, false, "no host"},
        {"[]:80", nullptr, 0, false, "no host"},
        {"plc:65536", nullptr, 0, false, "0 to 65535"},
        {"plc:http", nullptr, 0, false, "0 to 65535"},
        {"plc:+80", nullptr, 0, false, "0 to 65535"},
        {"plc: 80", nullptr, 0, false, "0 to 65535"},
        {"plc:", nullptr, 0, false, "0 to 65535"},
        {"[::1", nullptr, 0, false, "']'"},
        {"[::1]503", nullptr, 0, false, "':PORT'"},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.text);
        HostPort split;
        QString why;
        const bool ok = SplitHostPort(QLatin1String(c.text), 0, &split, &why);
        ASSERT_EQ(ok, c.host != nullptr) << why.toStdString();
        if (!ok) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
            continue;
        }
        EXPECT_EQ(split.host, QLatin1String(c.host));
        EXPECT_EQ(split.hasPort, c.port >= 0);
        if (c.port >= 0) {
            EXPECT_EQ(split.port, c.port);
        }
        EXPECT_EQ(split.bareIpv6, c.bareIpv6);
    }
}

TEST(HostPort, TheLeastPortIsTheCallers)
{
    HostPort split;
    QString why;
    EXPECT_FALSE(SplitHostPort(QStringLiteral("plc:0"), 1, &split, &why));
    EXPECT_TRUE(why.contains(QLatin1String("1 to 65535"))) << why.toStdString();
    quint16 port = 7;
    EXPECT_FALSE(ParsePort(QStringLiteral("0"), 1, &port, &why));
    EXPECT_EQ(port, 7) << "a refused port is not stored";
    EXPECT_TRUE(ParsePort(QStringLiteral("0"), 0, &port, &why));
    EXPECT_EQ(port, 0);
}

// --tcp takes the same forms: an IPv6 device server in brackets, and a
// message that says so when the brackets are missing.
TEST(HostPort, TheTcpLineTakesBracketedIpv6)
{
    struct Row {
        const char *text;
        const char *host; // null: refused
        quint16 port;
        const char *error;
    };
    const Row rows[] = {
        {"192.168.1.9:4001", "192.168.1.9", 4001, nullptr},
        {"[fd00::9]:4001", "fd00::9", 4001, nullptr},
        {"fd00::9:4001", nullptr, 0, "[IPv6]:PORT expected"},
        {"plc", nullptr, 0, "HOST:PORT expected"},
        {"plc:0", nullptr, 0, "1 to 65535"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Options options;
        QString error;
        const bool ok = ParseOptions(
            {QStringLiteral("orvex-host"), QStringLiteral("--tcp"), QLatin1String(r.text)},
            &options, &error);
        ASSERT_EQ(ok, r.host != nullptr) << error.toStdString();
        if (ok) {
            EXPECT_EQ(options.tcpHost, QLatin1String(r.host));
            EXPECT_EQ(options.tcpPort, r.port);
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(r.error))) << error.toStdString();
        }
    }
}

} // namespace
