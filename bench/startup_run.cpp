// startup_bench: orvex-host started as a process with 100 000 variables over
// every unicast station (247), from the spawn to its first request on the
// line: the file read, parsed and checked, the list declared, the scan
// planned and the line opened. The line is a pseudo-terminal whose other
// end this program holds; the first request must arrive there whole (its
// CRC checked) or the run errors. The figure is the median of a few starts
// in one run, with the fastest and slowest beside it.
#include "bench_application.h"
#include "plant_peers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvexbench;

constexpr int Entries = 100000;
constexpr int AllStations = 247; // every unicast station address
constexpr int Starts = 5;
constexpr int FirstRequestTimeoutMs = 60000;
// A read request: station, function, address (2), count (2), CRC (2).
constexpr int ReadRequestBytes = 8;
constexpr int CrcBytes = 2;
constexpr int WordArea = 3;
constexpr int CoilArea = 1;
constexpr int BitsPerByte = 8;
constexpr int WordTextStep = 2; // word n has the address text 2n

// Words and coils in turn over the stations, each station's own from index
// 0 up: a file the tool's checks accept.
bool WriteVariables(const QString &path)
{
    QJsonArray entries;
    for (int i = 0; i < Entries; ++i) {
        const int slot = i / AllStations;
        const bool word = slot % 2 == 0;
        const int index = slot / 2;
        QJsonObject o;
        o[QLatin1String("name")] = QStringLiteral("v%1").arg(i);
        o[QLatin1String("area")] = word ? WordArea : CoilArea;
        o[QLatin1String("address")] =
            word ? QString::number(index * WordTextStep)
                 : QStringLiteral("%1.%2").arg(index / BitsPerByte).arg(index % BitsPerByte);
        o[QLatin1String("station")] = 1 + i % AllStations;
        entries.append(o);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) > 0;
}

quint16 Crc16(const unsigned char *bytes, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < BitsPerByte; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// The master end of a pseudo-terminal; the tool opens the other end.
class PtyLine {
public:
    ~PtyLine()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    bool open(QString *error)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            *error = QStringLiteral("no pseudo-terminal: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        device_ = QString::fromLocal8Bit(::ptsname(master_));
        return true;
    }
    QString device() const { return device_; }
    // The first read request whole, or an error: false on timeout.
    bool firstRequest(int timeoutMs, QString *error)
    {
        unsigned char bytes[ReadRequestBytes];
        int got = 0;
        QElapsedTimer waited;
        waited.start();
        while (got < ReadRequestBytes) {
            const int left = timeoutMs - int(waited.elapsed());
            pollfd p{master_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0) {
                *error = QStringLiteral("no request on the line within %1 ms").arg(timeoutMs);
                return false;
            }
            const ssize_t n = ::read(master_, bytes + got, size_t(ReadRequestBytes - got));
            if (n <= 0) {
                *error = QStringLiteral("the line closed before a request came");
                return false;
            }
            got += int(n);
        }
        const quint16 crc = Crc16(bytes, ReadRequestBytes - CrcBytes);
        if (bytes[ReadRequestBytes - 2] != (crc & 0xFF) ||
            bytes[ReadRequestBytes - 1] != (crc >> BitsPerByte)) {
            *error = QStringLiteral("the first bytes on the line are no read request");
            return false;
        }
        return true;
    }

private:
    int master_ = -1;
    QString device_;
};

// Seconds from the spawn to the first request, or a negative figure with
// the error.
double OneStart(const QString &vars, QString *error)
{
    PtyLine line;
    if (!line.open(error))
        return -1;
    Peer host;
    QElapsedTimer spawn;
    spawn.start();
    if (!host.start(QString::fromUtf8(ORVEX_BENCH_HOST),
                    {QStringLiteral("--port"), line.device(), QStringLiteral("--vars"), vars,
                     QStringLiteral("--json")},
                    error) ||
        !line.firstRequest(FirstRequestTimeoutMs, error))
        return -1;
    return double(spawn.nsecsElapsed()) / 1e9;
}

void BM_HostStartToFirstRequest100kOver247Stations(benchmark::State &state)
{
    App();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString vars = dir.filePath(QStringLiteral("vars.json"));
        if (!WriteVariables(vars)) {
            state.SkipWithError("cannot write the variables file");
            return;
        }
        std::vector<double> seconds;
        for (int i = 0; i < Starts; ++i) {
            QString error;
            const double s = OneStart(vars, &error);
            if (s < 0) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            seconds.push_back(s);
        }
        std::sort(seconds.begin(), seconds.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
        state.counters["fastest_s"] = seconds.front();
        state.counters["slowest_s"] = seconds.back();
        state.counters["starts"] = double(seconds.size());
    }
}
BENCHMARK(BM_HostStartToFirstRequest100kOver247Stations)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
