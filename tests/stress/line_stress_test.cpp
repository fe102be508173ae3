// Eight host threads against one driver while the communication thread runs
// the loop against the simulated PLC through a line that drops, corrupts,
// truncates, delays and duplicates replies.
//
// The host threads write (pairs of words x, ~x and single coils through
// SetRegisterData, single words through AddListWriteVar), read (every pair
// they read must be whole: never half of an old value beside half of a new
// one), queue one-shot reads, add cyclic blocks and rebuild the cyclic read
// list, all at once. Built under ThreadSanitizer, any race or lock-order
// inversion is reported; a watchdog aborts when the loop stops exchanging.
// Once the faults stop and the queues have drained, two scans later:
// - every polled variable in the image equals the PLC's memory;
// - every place written holds the last value offered to it, unless a give-up
//   was reported after that offer (a give-up purges pending writes), and then
//   still one of the values offered to it;
// - every notification carried the settings' tag and status 1 or 2.
//
// ORVEX_STRESS_SECONDS sets the length of the faulty phase (default 2, the
// quick run of a plain build; the thread-checking run uses 10),
// ORVEX_STRESS_SEED the base seed (default: from the clock, printed).
#include "core/driver.h"
#include "sim/host_line.h"
#include "sim/line_relay.h"
#include "sim/rtu_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int HostThreads = 8;
constexpr int Writers = 4;         // threads 0..3 write, 4..7 read and manage the lists
constexpr int Iterations = 200000; // per host thread; the time cap ends most runs first
constexpr qint32 Station = 1;
using orvex::CoilArea;
using orvex::WordArea;
constexpr qint32 WriteToPlc = 2;
constexpr int ReplyTimeoutMs = 40; // above the relay's 20 ms delay
constexpr auto StallLimit = std::chrono::seconds(10);
constexpr auto SettleLimit = std::chrono::seconds(60);
// Host threads pause between calls, as a host's threads do: the calls still
// overlap all the time, and the histories of offered values stay small.
constexpr auto HostPause = std::chrono::microseconds(50);

// Word pair k of writer k at word 300 + 2k, single word at 600 + k, coil at
// bit 96 + k: all inside the polled variables below.
constexpr int PairBase = 300;
constexpr int WordBase = 600;
constexpr int CoilBase = 96;

int EnvOr(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

QString Text(int number)
{
    return QString::number(number);
}
QString WordText(int word)
{
    return Text(2 * word);
} // a word's address text is twice its index
QString BitText(int bit)
{
    return Text(bit / 8) + QLatin1Char('.') + Text(bit % 8);
}

HostVar Var(quint8 area, const QString &address, qint32 count)
{
    HostVar v;
    v.areaType = area;
    v.station = Station;
    v.addressText = address;
    v.count = count;
    return v;
}

// The polled variables. Their reply lengths differ from each other and from
// the one-shot pieces' where the word pairs are concerned, so that even a
// reply that arrives late for the next request cannot land on the pairs.
QList<HostVar> PolledVars()
{
    return {Var(WordArea, WordText(100), 40),
            Var(WordArea, WordText(PairBase), 10),
            Var(WordArea, WordText(WordBase), 6),
            Var(CoilArea, BitText(0), 32),
            Var(CoilArea, BitText(CoilBase), 8),
            Var(orvex::InputBitArea, BitText(0), 16),
            Var(2, BitText(40), 24)};
}

bool IsGiveUp(qint32 code)
{
    return code != 0 && code != 1 && code != 100;
}

// A pair is whole when it was never written or holds x beside ~x.
bool Whole(quint16 a, quint16 b)
{
    return (a == 0 && b == 0) || b == quint16(~a);
}

quint16 WordOf(const QByteArray &bytes, int k)
{
    return quint16(quint8(bytes[2 * k]) | quint8(bytes[2 * k + 1]) << 8);
}

QByteArray Words(std::initializer_list<quint16> words)
{
    QByteArray bytes;
    for (quint16 w : words)
        bytes.append(char(w & 0xFF)).append(char(w >> 8));
    return bytes;
}

// What the notification callback saw; it runs with the list lock held, so
// it only counts.
std::atomic<qint64> g_notices{0};
std::atomic<qint64> g_badNotices{0};
constexpr qint32 NoticeTag = 4711;

void Notice(qint32 tag, qint32, qint32, qint32 status)
{
    g_notices.fetch_add(1);
    if (tag != NoticeTag || (status != 1 && status != 2))
        g_badNotices.fetch_add(1);
}

// One place a writer writes, with every value it offered there. An offer can
// be purged only by a give-up whose exchange had not ended when the offer
// began: one numbered at or above the count of exchanges begun just before
// the offer (an exchange is numbered before its reply is handed over, and the
// next one only after that has returned).
struct Written {
    std::vector<quint16> offered;
    qint64 epochBeforeLastOffer = -1;
};

class Stress : public ::testing::Test {
protected:
    void SetUp() override
    {
        seed_ = quint32(
            EnvOr("ORVEX_STRESS_SEED", int(Clock::now().time_since_epoch().count() & 0x7FFFFFFF)));
        seconds_ = EnvOr("ORVEX_STRESS_SECONDS", 2);
        std::printf("stress: base seed %u (host thread k uses base + k), %d s of faults\n", seed_,
                    seconds_);
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        relay_ = std::make_unique<orvexsim::LineRelay>(server_.hostFd(), seed_);
        ASSERT_TRUE(relay_->start(&error)) << error.toStdString();
        line_ = relay_->hostFd();
        PresetPlc();

        info_.maxBlockLength = 16;
        info_.defaultStation = Station;
        info_.retryLimit = 1;
        info_.writeMode = WriteToPlc;
        info_.notificationTag = NoticeTag;
        driver_->SetComInfo(&info_);
        driver_->RegistCallBackFuncIntf(Notice, 0);
        driver_->ReCreatReadVarList(PolledVars());
    }

    void PresetPlc()
    {
        orvexsim::PlcMemory &plc = server_.memory(Station);
        for (int w = 100; w < 140; ++w)
            plc.setWord(w, quint16(0x1000 + 7 * w));
        for (int b = 0; b < 32; b += 3)
            plc.setBit(CoilArea, b, true);
        for (int b = 0; b < 16; b += 5)
            plc.setBit(0, b, true);
        for (int b = 40; b < 64; b += 2)
            plc.setBit(2, b, true);
    }

    // The host's communication loop: send, read until the expected length
    // or the timeout, hand over what came.
    void CommunicationLoop()
    {
        while (!stopLoop_.load()) {
            const CommFrame *frame = driver_->ComCommunication();
            if (!frame) {
                std::this_thread::yield();
                continue;
            }
            orvexsim::Flush(line_);
            const QByteArray reply = orvexsim::Exchange(line_, frame->request,
                                                        frame->expectedReplyLength, ReplyTimeoutMs);
            const bool cyclic = driver_->requestSource == 0;
            const qint64 epoch = exchangesBegun_.fetch_add(1) + 1;
            const qint32 code = driver_->DataCom(reply, qint32(reply.size()))->resultCode;
            if (IsGiveUp(code))
                lastGiveUpEpoch_.store(epoch);
            if (cyclic && (code == 1 || code == 100))
                cyclicGood_.fetch_add(1);
            exchangesDone_.fetch_add(1);
        }
    }

    // Aborts the whole run when the loop makes no exchange for too long: a
    // lost lock or a stuck exchange shows as a hang, which no sanitizer sees.
    void Watchdog()
    {
        qint64 seen = exchangesDone_.load();
        Clock::time_point since = Clock::now();
        while (!stopWatchdog_.load()) {
            std::this_thread::sleep_for(milliseconds(50));
            const qint64 now = exchangesDone_.load();
            if (now != seen) {
                seen = now;
                since = Clock::now();
            } else if (Clock::now() - since > StallLimit) {
                std::fprintf(
                    stderr, "stress: no exchange for %lld s, seed %u: stalled\n",
                    qint64(std::chrono::duration_cast<std::chrono::seconds>(StallLimit).count()),
                    seed_);
                std::abort();
            }
        }
    }

    void Writer(int k, std::mt19937 &random, Clock::time_point end)
    {
        quint16 x = quint16(1 + k * 1000);
        for (int i = 0; i < Iterations && Clock::now() < end; ++i) {
            std::this_thread::sleep_for(HostPause);
            const qint64 epoch = exchangesBegun_.load();
            switch (random() % 4) {
            case 0: {                        // a pair, x beside ~x, in one request
                x = quint16(x % 0xFFFE + 1); // never 0 nor 0xFFFF, so ~x is never 0
                driver_->SetRegisterData(QStringLiteral("pair"), WordArea,
                                         WordText(PairBase + 2 * k), Station,
                                         Words({x, quint16(~x)}), 2, k, i);
                Offered(pairs_[k], x, epoch);
                break;
            }
            case 1: { // a coil
                const quint16 on = quint16(random() & 1);
                driver_->SetRegisterData(QStringLiteral("coil"), CoilArea, BitText(CoilBase + k),
                                         Station, QByteArray(1, char(on)), 1, k, i);
                Offered(coils_[k], on, epoch);
                break;
            }
            case 2: { // a word, through the write queue directly
                VarItem item;
                item.direction = orvex::WriteDirection;
                item.area = WordArea;
                item.address = WordBase + k;
                item.station = Station;
                item.count = 1;
                const quint16 w = quint16(random());
                item.value = Words({w});
                driver_->AddListWriteVar(item, 0);
                Offered(words_[k], w, epoch);
                break;
            }
            default:
                CheckPair(int(random() % Writers));
                break;
            }
        }
    }

    static void Offered(Written &place, quint16 value, qint64 epochBefore)
    {
        place.offered.push_back(value);
        place.epochBeforeLastOffer = epochBefore;
    }

    void CheckPair(int k)
    {
        QByteArray pair;
        driver_->GetRegisterData(WordArea, WordText(PairBase + 2 * k), Station, pair, 2);
        if (pair.size() != 4 || !Whole(WordOf(pair, 0), WordOf(pair, 1)))
            tornPairs_.fetch_add(1);
    }

    void ListUser(int t, std::mt19937 &random, Clock::time_point end)
    {
        for (int i = 0; i < Iterations && Clock::now() < end; ++i) {
            const unsigned op = random() % 100;
            if (op < 40) {
                CheckPair(int(random() % Writers));
            } else if (op < 70) {
                QByteArray bits;
                driver_->GetRegisterData(CoilArea, BitText(0), Station, bits, 40);
                for (char b : bits) {
                    if (b != 0 && b != 1)
                        badBits_.fetch_add(1);
                }
            } else if (op < 90) {
                VarItem once;
                once.hostKey = t;
                once.hostSubKey = i;
                once.area = op < 80 ? WordArea : CoilArea;
                once.addressText = op < 80 ? WordText(100) : BitText(8);
                once.count = op < 80 ? 40 : 12;
                driver_->AddListOnceReadVar(once, 0);
            } else if (op < 91) {
                VarItem block;
                block.area = WordArea;
                block.address = 700;
                block.station = Station;
                block.count = 4;
                block.hostSubKey = -1;
                driver_->AddListReadVar(block);
            } else {
                driver_->ReCreatReadVarList(PolledVars());
            }
            std::this_thread::sleep_for(HostPause);
        }
    }

    void RunHostThreads()
    {
        std::atomic<bool> go{false};
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds_);
        std::vector<std::thread> threads;
        for (int t = 0; t < HostThreads; ++t) {
            threads.emplace_back([this, t, &go, end] {
                std::mt19937 random(seed_ + quint32(t));
                while (!go.load())
                    std::this_thread::yield();
                if (t < Writers)
                    Writer(t, random, end);
                else
                    ListUser(t, random, end);
            });
        }
        go.store(true); // all start together
        for (std::thread &thread : threads)
            thread.join();
    }

    qsizetype Pending()
    {
        LockHolder lock(driver_->listLock);
        return driver_->WriteQueue().size() + driver_->OnceReadQueue().size();
    }

    qsizetype ListLength()
    {
        LockHolder lock(driver_->listLock);
        return driver_->ReadList().size();
    }

    // Waits for the queues to drain, then for two whole scans.
    bool Settle()
    {
        const Clock::time_point deadline = Clock::now() + SettleLimit;
        while (Pending() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        const qint64 target = cyclicGood_.load() + 2 * ListLength() + 1;
        while (cyclicGood_.load() < target && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        return Pending() == 0 && cyclicGood_.load() >= target;
    }

    void ExpectImageMatchesPlc()
    {
        orvexsim::PlcMemory &plc = server_.memory(Station);
        for (const HostVar &v : PolledVars()) {
            SCOPED_TRACE(v.addressText.toStdString());
            QByteArray data;
            ASSERT_EQ(driver_->GetRegisterData(v.areaType, v.addressText, Station, data, v.count),
                      1);
            const qint32 start = PLCAddressChangeIntef(v.areaType, v.addressText);
            for (int i = 0; i < v.count; ++i) {
                if (v.areaType == WordArea)
                    ASSERT_EQ(WordOf(data, i), plc.word(start + i)) << "word " << start + i;
                else
                    ASSERT_EQ(data.at(i) == 1, plc.bit(v.areaType, start + i))
                        << "bit " << start + i;
            }
        }
    }

    // The last value offered reached the PLC unless a give-up may have purged
    // it; whatever the PLC holds was offered there (or never written).
    void ExpectWritten(const char *what, const Written &place, quint16 onPlc, quint16 initial)
    {
        SCOPED_TRACE(what);
        if (place.offered.empty()) {
            EXPECT_EQ(onPlc, initial);
            return;
        }
        if (lastGiveUpEpoch_.load() < place.epochBeforeLastOffer) {
            EXPECT_EQ(onPlc, place.offered.back()) << "the last write offered was lost";
            return;
        }
        const bool offered =
            onPlc == initial ||
            std::find(place.offered.begin(), place.offered.end(), onPlc) != place.offered.end();
        EXPECT_TRUE(offered) << "the PLC holds " << onPlc << ", a value never offered there";
    }

    void ExpectWritesAccountedFor()
    {
        orvexsim::PlcMemory &plc = server_.memory(Station);
        for (int k = 0; k < Writers; ++k) {
            const quint16 x = plc.word(PairBase + 2 * k);
            EXPECT_TRUE(Whole(x, plc.word(PairBase + 2 * k + 1))) << "torn pair on the PLC";
            ExpectWritten("pair", pairs_[k], x, 0);
            ExpectWritten("word", words_[k], plc.word(WordBase + k), 0);
            ExpectWritten("coil", coils_[k], plc.bit(CoilArea, CoilBase + k) ? 1 : 0, 0);
        }
    }

    quint32 seed_ = 0;
    int seconds_ = 2;
    orvexsim::RtuServer server_{{Station}};
    std::unique_ptr<orvexsim::LineRelay> relay_;
    int line_ = -1;
    ComInfo info_;
    std::unique_ptr<Orvex> driver_ = std::make_unique<Orvex>();

    std::atomic<bool> stopLoop_{false};
    std::atomic<bool> stopWatchdog_{false};
    std::atomic<qint64> exchangesBegun_{0};
    std::atomic<qint64> exchangesDone_{0};
    std::atomic<qint64> lastGiveUpEpoch_{-1};
    std::atomic<qint64> cyclicGood_{0};
    std::atomic<qint64> tornPairs_{0};
    std::atomic<qint64> badBits_{0};
    Written pairs_[Writers], coils_[Writers], words_[Writers];
};

TEST_F(Stress, HostThreadsAndAFaultyLine)
{
    orvexsim::FaultRates faults;
    faults.drop = 0.03;
    faults.corrupt = 0.03;
    faults.truncate = 0.03;
    faults.duplicate = 0.03;
    faults.delay = 0.03;
    faults.delayMs = 20;
    relay_->setFaults(faults);

    std::thread loop([this] { CommunicationLoop(); });
    std::thread watchdog([this] { Watchdog(); });
    RunHostThreads();

    relay_->setFaults(orvexsim::FaultRates{});
    driver_->ReCreatReadVarList(PolledVars()); // drop the blocks the threads added
    const quint64 faulted = relay_->framesFaulted();
    const bool settled = Settle();
    stopLoop_.store(true);
    loop.join();
    stopWatchdog_.store(true);
    watchdog.join();

    std::printf("stress: %lld exchanges, %llu replies faulted, last give-up at exchange %lld, "
                "%lld notifications\n",
                qint64(exchangesDone_.load()), static_cast<unsigned long long>(faulted),
                qint64(lastGiveUpEpoch_.load()), qint64(g_notices.load()));
    ASSERT_TRUE(settled) << "the queues did not drain or the scans did not complete";
    EXPECT_GT(faulted, 0u) << "the line injected no fault: the run proves nothing";
    EXPECT_EQ(tornPairs_.load(), 0) << "a reader saw half of an old pair beside half of a new one";
    EXPECT_EQ(badBits_.load(), 0);
    EXPECT_EQ(g_badNotices.load(), 0);
    ExpectImageMatchesPlc();
    ExpectWritesAccountedFor();
    // Every lock was released.
    ASSERT_TRUE(driver_->listLock.tryLock());
    driver_->listLock.unlock();
    ASSERT_TRUE(driver_->imageLock.tryLock());
    driver_->imageLock.unlock();
}

} // namespace
