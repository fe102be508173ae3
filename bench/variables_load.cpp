// Loading a variables file of 100 000 entries as orvex-host and the line kit
// do: JSON parsed, every entry checked (names unique, addresses converted by
// the driver), the driver's descriptors made and the cyclic list declared.
// The entries alternate between the word area and the coils over 16 stations,
// each station's own from index 0 up, so that every address is one the native
// map carries (words read from 30101 on end at 65535): the file is one the
// tool's checks accept, and the figure is that of a load that succeeds.
#include "loop/coverage_index.h"
#include "model/variables_file.h"

#include <orvex/orvex.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>

namespace {

constexpr int Entries = 100000;
constexpr int Stations = 16;

QByteArray Document()
{
    QJsonArray entries;
    for (int i = 0; i < Entries; ++i) {
        QJsonObject o;
        const int slot = i / Stations; // the entry's place among its station's
        const bool word = slot % 2 == 0;
        const int index = slot / 2; // word index, or coil bit index
        o[QLatin1String("name")] = QStringLiteral("v%1").arg(i);
        o[QLatin1String("area")] = word ? orvex::WordArea : orvex::CoilArea;
        o[QLatin1String("address")] = word ? QString::number(index * orvex::WordAddressTextStep)
                                           : QStringLiteral("%1.%2")
                                                 .arg(index / orvex::BitsPerByte)
                                                 .arg(index % orvex::BitsPerByte);
        o[QLatin1String("station")] = 1 + i % Stations;
        entries.append(o);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

void BM_LoadVariables100k(benchmark::State &state)
{
    static ComInfo info;
    info.maxBlockLength = 125;
    info.defaultStation = 1;
    info.multiStation = 1;
    SetComInfo(&info);
    const QByteArray document = Document();
    const AddressConverter convert = [](int area, const QString &text) {
        return int(PLCAddressChangeIntef(quint32(area), text));
    };
    for (auto _ : state) {
        QList<Variable> variables;
        QString error;
        if (!ParseVariables(document, QStringLiteral("bench.json"), 1, convert, &variables,
                            &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        ReCreatReadVarList(ToHostVars(variables));
        const CoverageIndex index(variables, true); // built once per run by the loop
        benchmark::DoNotOptimize(index);
    }
    state.counters["entries"] = Entries;
}
BENCHMARK(BM_LoadVariables100k)->Unit(benchmark::kMillisecond);

} // namespace
