// Loading a variables file of 100 000 entries as orvex-host and the line kit
// do: JSON parsed, every entry checked (names unique, addresses converted by
// the driver), the driver's descriptors made and the cyclic list declared.
// The entries alternate between the word area and the coils over 16 stations,
// each station's own from index 0 up, so that every address is one the native
// map carries (words read from 30101 on end at 65535): the file is one the
// tool's checks accept, and the figure is that of a load that succeeds.
// The second row spreads the same entries over every unicast station (247),
// as a full line does: the load orvex-host does between its start and its
// first scan.
#include "loop/coverage_index.h"
#include "model/variables_file.h"

#include <orvex/orvex.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>

namespace {

constexpr int Entries = 100000;
constexpr int FewStations = 16;
constexpr int AllStations = 247; // every unicast station address

QByteArray Document(int stations)
{
    QJsonArray entries;
    for (int i = 0; i < Entries; ++i) {
        QJsonObject o;
        const int slot = i / stations; // the entry's place among its station's
        const bool word = slot % 2 == 0;
        const int index = slot / 2; // word index, or coil bit index
        o[QLatin1String("name")] = QStringLiteral("v%1").arg(i);
        o[QLatin1String("area")] = word ? orvex::WordArea : orvex::CoilArea;
        o[QLatin1String("address")] = word ? QString::number(index * orvex::WordAddressTextStep)
                                           : QStringLiteral("%1.%2")
                                                 .arg(index / orvex::BitsPerByte)
                                                 .arg(index % orvex::BitsPerByte);
        o[QLatin1String("station")] = 1 + i % stations;
        entries.append(o);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

void LoadVariables(benchmark::State &state, int stations)
{
    static ComInfo info;
    info.maxBlockLength = 125;
    info.defaultStation = 1;
    info.multiStation = 1;
    SetComInfo(&info);
    const QByteArray document = Document(stations);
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

void BM_LoadVariables100k(benchmark::State &state)
{
    LoadVariables(state, FewStations);
}
BENCHMARK(BM_LoadVariables100k)->Unit(benchmark::kMillisecond);

void BM_LoadVariables100kOver247Stations(benchmark::State &state)
{
    LoadVariables(state, AllStations);
}
BENCHMARK(BM_LoadVariables100kOver247Stations)->Unit(benchmark::kMillisecond);

} // namespace
