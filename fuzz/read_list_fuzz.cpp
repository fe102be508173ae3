// Rebuilds of the cyclic read list from arbitrary host variable lists.
//
// The host's list, its settings (a maximum block length of 0 or less among
// them) and the call before SetComInfo are drawn from the input. Sizes are
// bounded so that a run stays fast: at most 16 variables, and inputs whose
// variables would be cut into more than some hundreds of pieces are
// passed over.
//
// Invariants checked after every rebuild:
// - no lock is left held; the write queue and the one-shot read queue are as
//   they were; without settings or without a positive block length the old
//   list stays;
// - the result is 0 in single-station mode and the list length otherwise;
// - every block is a read request made from the template (keys 0 and -1, the
//   settings' framing flag and origin mark, no value bytes), starts a bit
//   block on a byte boundary and stays within the block length (a bit block
//   of single-station mode may hold one byte more, by the merge rule);
// - single-station mode lists the areas in the order 0, 1, 2, 3, each by
//   ascending address, all with the default station; no block of
//   multi-station mode mixes area types or stations of different variables;
// - when no count is negative, every element of every variable the rebuild
//   keeps is read by a block of its area (and station).
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "reused_driver.h"

#include "vars/address_conversion.h"

#include <QtCore/QMap>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using fuzz::FuzzInput;

constexpr int MostVariables = 16;
constexpr qint64 PieceBudget = 512;
// Variables longer than this, or placed this high, are not followed in the
// coverage check: the rebuild cuts no variable into more than 65536 pieces
// and keeps no piece whose address leaves the 32-bit range.
constexpr qint64 CoverageCount = 65536;
constexpr qint64 CoverageIndex = qint64(1) << 30;

constexpr quint8 LastBitArea = 2;
constexpr quint8 WordAreaType = 3;

HostVar DrawVar(FuzzInput &in)
{
    HostVar var;
    var.areaType = quint8(in.OneOf({0, 1, 2, 3, 3, 3, 4, 255}));
    var.station = quint8(in.OneOf({1, 1, 2, 3, 0, 255}));
    var.addressText = in.AddressText();
    var.name = in.Restricted(4);
    var.count = in.Edgy(-8, 600, {fuzz::Int32Min, -1, 0, 1, 8, 65536, fuzz::Int32Max});
    return var;
}

qint64 PiecesAtMost(const QList<HostVar> &vars, qint32 limit)
{
    qint64 total = 0;
    for (const HostVar &var : vars)
        total += std::min<qint64>(std::abs(qint64(var.count)) / std::max(limit, 1) + 2, 65536);
    return total;
}

// The elements (bits or words) one block reads, keyed by area and station.
using Key = std::pair<qint32, qint32>;
using Spans = QMap<Key, std::vector<std::pair<qint64, qint64>>>;

Spans ReadSpans(const QList<VarItem> &blocks)
{
    Spans spans;
    for (const VarItem &b : blocks) {
        const qint64 unit = b.area >= 0 && b.area <= LastBitArea ? 8 : 1;
        spans[{b.area, b.station}].push_back({b.address, b.address + unit * qint64(b.count)});
    }
    for (auto &list : spans) {
        std::sort(list.begin(), list.end());
        std::vector<std::pair<qint64, qint64>> merged;
        for (const auto &s : list) {
            if (!merged.empty() && s.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        list = merged;
    }
    return spans;
}

bool Covered(const Spans &spans, Key key, qint64 first, qint64 end)
{
    const auto found = spans.constFind(key);
    if (found == spans.constEnd())
        return false;
    for (const auto &s : *found) {
        if (s.first <= first && end <= s.second)
            return true;
    }
    return false;
}

bool MadeFromTemplate(const VarItem &b, const ComInfo &info)
{
    return b.hostKey == 0 && b.hostSubKey == -1 && b.direction == 0 &&
           b.framingStamp == info.framing && b.originMark == info.originMark && b.resultCode == 0 &&
           b.aux1 == 0 && b.aux2 == 0 && b.value.isEmpty();
}

void CheckBlocks(const QList<VarItem> &blocks, const QList<HostVar> &vars, const ComInfo &info)
{
    const bool multi = info.multiStation != 0;
    const qint64 limit = info.maxBlockLength;
    qint32 lastArea = -1;
    qint64 lastAddress = fuzz::Int32Min;
    for (const VarItem &b : blocks) {
        FUZZ_CHECK(MadeFromTemplate(b, info));
        const bool bits = b.area >= 0 && b.area <= LastBitArea;
        if (bits)
            FUZZ_CHECK(b.address % 8 == 0);
        FUZZ_CHECK(b.count <= limit + (bits && !multi ? 1 : 0));
        const bool fromVariable = std::any_of(vars.cbegin(), vars.cend(), [&](const HostVar &v) {
            return v.areaType == b.area && (!multi || v.station == b.station);
        });
        FUZZ_CHECK(fromVariable);
        if (multi)
            continue;
        FUZZ_CHECK(b.station == info.defaultStation);
        FUZZ_CHECK(b.area >= 0 && b.area <= WordAreaType);
        FUZZ_CHECK(b.area > lastArea || (b.area == lastArea && b.address >= lastAddress));
        lastArea = b.area;
        lastAddress = b.address;
    }
}

void CheckCoverage(const QList<VarItem> &blocks, const QList<HostVar> &vars, const ComInfo &info)
{
    const bool multi = info.multiStation != 0;
    const Spans spans = ReadSpans(blocks);
    for (const HostVar &v : vars) {
        if (v.count < 0)
            return; // a negative count may shrink a block it meets (see header)
    }
    for (const HostVar &v : vars) {
        const qint32 index = ConvertPlcAddress(v.areaType, v.addressText);
        if (index < 0 || v.count == 0 || v.count > CoverageCount || index > CoverageIndex)
            continue;
        if (!multi && v.areaType > WordAreaType)
            continue;
        const qint32 station = multi ? v.station : info.defaultStation;
        FUZZ_CHECK(Covered(spans, {v.areaType, station}, index, qint64(index) + v.count));
    }
}

void DrawSettings(FuzzInput &in, ComInfo &info)
{
    info.maxBlockLength =
        in.Edgy(1, 130, {fuzz::Int32Min, -1, 0, 1, 2, 125, 65536, fuzz::Int32Max});
    info.defaultStation = in.InRange(0, 3);
    info.multiStation = in.Flag() ? 1 : 0;
    info.framing = in.Flag() ? 1 : 0;
    info.originMark = in.InRange(0, 2);
    info.scanComplete = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    ComInfo info;
    DrawSettings(in, info);
    const bool configured = in.Byte() != 0xFF;
    QList<HostVar> vars;
    const int wanted = in.InRange(0, MostVariables);
    for (int i = 0; i < wanted; ++i)
        vars.append(DrawVar(in));
    if (PiecesAtMost(vars, info.maxBlockLength) > PieceBudget)
        return 0;

    const fuzz::DriverForInput lease;
    Orvex *const driver = &*lease;
    if (configured)
        driver->SetComInfo(&info);
    // Entries that a rebuild must leave alone, and an old block it replaces.
    VarItem old;
    old.area = WordAreaType;
    old.address = 4242;
    old.count = 3;
    driver->AddListReadVar(old);
    driver->AddListWriteVar(old, 1);
    driver->AddListOnceReadVar(old, 1);
    driver->scanCounter.store(5);

    const qint32 result = driver->ReCreatReadVarList(vars);

    FUZZ_CHECK(fuzz::LocksFree(*driver));
    FUZZ_CHECK(driver->WriteQueue().size() == 1 &&
               driver->WriteQueue().first().address == old.address);
    FUZZ_CHECK(driver->OnceReadQueue().size() == 1 &&
               driver->OnceReadQueue().first().address == old.address);
    const QList<VarItem> &blocks = driver->ReadList();
    if (!configured || info.maxBlockLength <= 0) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(blocks.size() == 1 && blocks.first().address == old.address);
        return 0;
    }
    if (vars.isEmpty()) {
        FUZZ_CHECK(result == 0 && blocks.isEmpty());
        return 0;
    }
    FUZZ_CHECK(result == (info.multiStation ? blocks.size() : 0));
    FUZZ_CHECK(driver->scanCounter.load() == 0 && info.scanComplete == 0);
    CheckBlocks(blocks, vars, info);
    CheckCoverage(blocks, vars, info);
    return 0;
}
