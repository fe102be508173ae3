// The command line's order of writes and one-shot reads as the device sees
// it: a read given after writes reads what they wrote, however long the
// queue of writes before it (single coils are one exchange each, and the
// driver takes turns between its writes and its one-shot reads).
#include "cli_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr int Coils = 12;

// Coils c0..c11 of the embedded PLC, each its own variable.
QByteArray CoilVariables()
{
    QJsonArray vars;
    for (int i = 0; i < Coils; ++i)
        vars.append(QJsonObject{{S("name"), S("c%1").arg(i)},
                                {S("area"), 1},
                                {S("address"), S("%1.%2").arg(i / 8).arg(i % 8)}});
    return QJsonDocument(vars).toJson();
}

TEST(RequestOrder, AReadOnceAfterWritesReadsWhatTheyWrote)
{
    QTemporaryDir dir;
    const QString vars = WriteFile(dir.filePath(S("coils.json")), CoilVariables());
    QStringList arguments{S("--vars"), vars, S("--json")};
    // Every coil set, then read back: the first and the last written.
    for (int i = 0; i < Coils; ++i)
        arguments << S("--write") << S("c%1=1").arg(i);
    arguments << S("--read-once") << S("c0") << S("--read-once") << S("c%1").arg(Coils - 1);
    const HostRun run = RunOrvexHost(arguments);
    ASSERT_TRUE(run.finished) << run.err.constData();
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QStringList order;
    for (const QJsonObject &line : run.jsonLines()) {
        for (const QJsonValue &r : line[S("requests")].toArray()) {
            order.append(r[S("kind")].toString() + S(" ") + r[S("name")].toString());
            EXPECT_TRUE(r[S("ok")].toBool()) << r[S("outcome")].toString().toStdString();
            if (r[S("kind")].toString() == S("read-once")) {
                EXPECT_EQ(r[S("outcome")].toString(), S("read: 1"))
                    << r[S("name")].toString().toStdString();
            }
        }
    }
    ASSERT_EQ(order.size(), Coils + 2);
    EXPECT_EQ(order[Coils], S("read-once c0")) << order.join(S(", ")).toStdString();
    EXPECT_EQ(order[Coils + 1], S("read-once c%1").arg(Coils - 1));
}

} // namespace
