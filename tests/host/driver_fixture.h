// The built driver, loaded the way the tool loads it, with a settings record
// of the tool's defaults. Each test runs in a process of its own, so each
// gets a fresh driver instance.
#ifndef ORVEX_TESTS_HOST_DRIVER_FIXTURE_H
#define ORVEX_TESTS_HOST_DRIVER_FIXTURE_H

#include "loop/driver_api.h"
#include "model/variables_file.h"

#include <gtest/gtest.h>

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(library.load(QStringLiteral(ORVEX_LIBRARY_PATH), &error)) << qPrintable(error);
        info.maxBlockLength = 125;
        info.defaultStation = 1;
        info.retryLimit = 2;
        info.writeMode = orvex::WriteToPlc;
        api().SetComInfo(&info);
    }
    const DriverApi &api() const { return library.api(); }

    // Parses and declares the variables as the tool does.
    QList<Variable> declare(const char *json)
    {
        const DriverApi &a = api();
        const AddressConverter convert = [&a](int area, const QString &t) {
            return int(a.PLCAddressChangeIntef(quint32(area), t));
        };
        QList<Variable> vars;
        QString error;
        EXPECT_TRUE(ParseVariables(QByteArray(json), QStringLiteral("test.json"),
                                   info.defaultStation, convert, &vars, &error))
            << qPrintable(error);
        api().ReCreatReadVarList(ToHostVars(vars));
        return vars;
    }

    ComInfo info; // before the library: it must outlive the driver's use of it
    DriverLibrary library;
};

#endif // ORVEX_TESTS_HOST_DRIVER_FIXTURE_H
