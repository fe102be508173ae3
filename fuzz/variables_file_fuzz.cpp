// Variables files as users write them (or as anything at the path holds),
// through the one parser every host uses, with the driver's own address
// conversion.
//
// Any document is parsed without a fault. A refused one says why, naming
// the path; a taken one gives variables with a name, a station in 0-255, a
// count of at least one and an index the conversion gave, and its names are
// unique.
#include "fuzz_check.h"

#include "model/variables_file.h"
#include "vars/address_conversion.h"

#include <QtCore/QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), int(size));
    const AddressConverter convert = [](int area, const QString &text) {
        return int(ConvertPlcAddress(quint32(area), text));
    };
    QList<Variable> variables;
    QString error;
    StationRules rules;
    StationMaps maps;
    const QString path = QStringLiteral("fuzz.json");
    if (!ParseVariables(document, path, 1, convert, &maps, &variables, &error, nullptr, &rules)) {
        FUZZ_CHECK(error.startsWith(path));
        return 0;
    }
    QSet<QString> names;
    for (const Variable &v : variables) {
        FUZZ_CHECK(!v.name.isEmpty());
        FUZZ_CHECK(v.station >= 0 && v.station <= 255);
        FUZZ_CHECK(v.count >= 1);
        FUZZ_CHECK(v.index >= 0);
        FUZZ_CHECK(!names.contains(v.name));
        names.insert(v.name);
    }
    return 0;
}
