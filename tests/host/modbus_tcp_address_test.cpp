// HOST:PORT as a user writes it for a Modbus TCP device.
#include "app/modbus_tcp_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ModbusTcpAddress, SplitsHostAndPortOrSaysWhatIsWrong)
{
    const struct {
        const char *text;
        // The null decides which branch a row must take: with a host, the text has to parse to
        // exactly that host and port; without one, it has to be refused.
        const char *host; // null: refused
        // 502 is expected where the text gives no port, as in "[::1]"; the 0 of a refused row is
        // never compared.
        quint16 port;
        const char *error; // a part of the message when refused
    } cases[] = {
        {"127.0.0.1:1502", "127.0.0.1", 1502, nullptr},
        {"plc.local", "plc.local", 502, nullptr},
        {"plc.local:65535", "plc.local", 65535, nullptr},
        {"[::1]:503", "::1", 503, nullptr},
        {"[::1]", "::1", 502, nullptr},
        {"fe80::1", "fe80::1", 502, nullptr}, // bare IPv6: no port can follow
        {":502", nullptr, 0, "no host"},
        {"", nullptr, 0, "no host"},
        {"plc:0", nullptr, 0, "1 to 65535"},
        {"plc:65536", nullptr, 0, "1 to 65535"},
        {"plc:http", nullptr, 0, "1 to 65535"},
        {"plc:", nullptr, 0, "1 to 65535"},
        {"[::1", nullptr, 0, "']'"},
        {"[::1]503", nullptr, 0, "':PORT'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString host;
        // Starts at 0, so "plc.local" passes only if the parser itself writes 502.
        quint16 port = 0;
        QString error;
        const bool ok = ParseModbusTcpAddress(QLatin1String(c.text), &host, &port, &error);
        // A mismatch ends the test here, so neither branch below reads a null host or error from
        // its row.
        ASSERT_EQ(ok, c.host != nullptr) << error.toStdString();
        if (ok) {
            EXPECT_EQ(host, QLatin1String(c.host));
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        }
    }
}

} // namespace
