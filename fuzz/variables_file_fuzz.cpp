// Variables files as users write them (or as anything at the path holds),
// through the one parser every host uses, with the driver's own address
// conversion.
//
// Any document is parsed without a fault. A refused one says why, naming
// the path; a taken one gives variables with a name, a station in 0-255, a
// count of at least one and an index the conversion gave, and its names are
// unique. The quick reader of plain files takes only what the full JSON
// parse reads the same: an array of as many entries, each field present in
// both or neither, with the same value of the same type.
#include "fuzz_check.h"

#include "model/flat_entries.h"
#include "model/variables_file.h"
#include "vars/address_conversion.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <cmath>

namespace {

void CheckQuickReaderAgainstFullParse(const QByteArray &document)
{
    const std::optional<FlatEntries> flat = FlatEntries::read(document);
    if (!flat)
        return;
    const QJsonDocument full = QJsonDocument::fromJson(document);
    FUZZ_CHECK(full.isArray());
    const QJsonArray entries = full.array();
    FUZZ_CHECK(entries.size() == flat->size());
    EntryFields quick;
    EntryFields parsed;
    for (int i = 0; i < flat->size(); ++i) {
        FUZZ_CHECK(entries[i].isObject());
        flat->fill(i, &quick);
        QString unknown;
        FUZZ_CHECK(parsed.read(entries[i].toObject(), &unknown));
        for (int f = 0; f < EntryFieldCount; ++f) {
            const EntryField field = EntryField(f);
            FUZZ_CHECK(quick.has(field) == parsed.has(field));
            if (!quick.has(field))
                continue;
            FUZZ_CHECK(quick.value(field).type() == parsed.value(field).type());
            FUZZ_CHECK(quick.value(field) == parsed.value(field));
            FUZZ_CHECK(std::signbit(quick.value(field).toDouble()) ==
                       std::signbit(parsed.value(field).toDouble()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), int(size));
    CheckQuickReaderAgainstFullParse(document);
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
