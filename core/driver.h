// The driver instance: every piece of state the entry points act on.
//
// One static instance lives in the library (entry_points.cpp); the exported
// functions forward to it. Tests construct instances of their own. Its parts:
// core/ (the instance, the scheduler, reply intake, the host's image access
// and writes, the loop's own state), vars/ (lists and queues), image/ (the
// register store, knowing nothing of the driver) and protocol/ (pure
// functions: request frames from an item, the verdict on a reply). Lock
// order: the list lock before the image lock, taken in core/ only, except
// that the register store takes its own lock for host reads and writes.
#ifndef ORVEX_CORE_DRIVER_H
#define ORVEX_CORE_DRIVER_H

#include "core/loop_state.h"
#include "image/register_store.h"
#include "orvex.h"

#include <QtCore/QHash>

#include <atomic>

class Orvex {
public:
    ORVEX_API Orvex();
    ~Orvex();
    Orvex(const Orvex &) = delete;
    Orvex &operator=(const Orvex &) = delete;

    // --- core/driver.cpp: settings and callback --------------------------
    void SetComInfo(ComInfo *info);
    void RegistCallBackFuncIntf(OrvexNotifyCallback cb, qint32 userValue);
    // The settings record, or null before SetComInfo.
    ComInfo *Settings() const { return settings.load(std::memory_order_acquire); }

    // --- core/scheduler.cpp ---------------------------------------------
    const CommFrame *ComCommunication();
    void ScheduleNextRequest(ComInfo &info) ORVEX_REQUIRES(listLock);
    void BuildReadFrame(const VarItem &item, bool sumFraming);
    void RetireUnbuiltHead(const ComInfo &info) ORVEX_REQUIRES(listLock);

    // --- core/reply_intake.cpp ------------------------------------------
    const VarItem *DataCom(const QByteArray &reply, qint32 received);
    const VarItem *GoodReply(ComInfo &info, qint32 code, bool matching);
    const VarItem *FailedReply(ComInfo &info, qint32 code, bool matching);
    qint32 MatchingOriginIntake(const QByteArray &reply, qint32 received);
    qint32 ForeignOriginIntake(const QByteArray &reply, qint32 received, const ComInfo &info);
    const VarItem *EndExchange(const ComInfo &info, qint32 code, bool matching,
                               qint32 failedStation) ORVEX_REQUIRES(listLock);
    void RetireServedEntry(const ComInfo &info, bool matching) ORVEX_REQUIRES(listLock);
    void PurgeAfterGiveUp(const ComInfo &info, qint32 failedStation) ORVEX_REQUIRES(listLock);

    // --- vars/read_list.cpp, vars/block_merge.cpp ------------------------
    qint32 AddListReadVar(const VarItem &item);
    qint32 ReCreatReadVarList(const QList<HostVar> &vars);
    static void SplitVarItem(qint32 length, qint32 limit, const VarItem &item,
                             QList<VarItem> &target);
    static void SortByAddress(QList<VarItem> &list);
    // The merges append to the cyclic read list; the caller holds the list lock.
    qint32 MergeBitBlocks(const QList<VarItem> &pieces, qint32 bitLimit, qint32 n)
        ORVEX_REQUIRES(listLock);
    qint32 MergeWordBlocks(const QList<VarItem> &pieces, qint32 limit, qint32 n)
        ORVEX_REQUIRES(listLock);
    // Multi-station bit groups: pieces already byte-aligned and counted in bytes.
    qint32 MergeByteBlocks(const QList<VarItem> &pieces, qint32 byteLimit, qint32 n)
        ORVEX_REQUIRES(listLock);

    // --- vars/write_queue.cpp, vars/once_read.cpp ------------------------
    qint32 AddListWriteVar(const VarItem &item, qint32 mode);
    qint32 AddListOnceReadVar(VarItem &item, qint32 mode);

    // --- image/ -----------------------------------------------------------
    // Caller holds the image lock.
    qint32 FindStationCell(qint32 station, qint32 area, qint32 cellAddress)
        ORVEX_REQUIRES(store.lock);
    // The cell with that key, or null: looks up without creating.
    const StationCell *ExistingStationCell(qint32 station, qint32 area, qint32 cellAddress) const
        ORVEX_REQUIRES(store.lock);
    void WriteVarToRegister(const VarItem &item);
    qint32 GetRegisterData(qint32 area, const QString &address, qint32 station, QByteArray &data,
                           qint32 count);
    // Caller holds the image lock; the head of the send queue describes the reply.
    void CopyReplyToRegister(const QByteArray &reply) ORVEX_REQUIRES(store.lock);
    qint32 SetRegisterData(const QString &name, qint32 area, const QString &address, qint32 station,
                           const QByteArray &data, qint32 count, qint32 hostKey, qint32 hostSubKey);

    // --- protocol/ ----------------------------------------------------------
    void MakeReadFrame(const VarItem &item);
    void MakeWriteFrame(const VarItem &item);
    void MakeBitReadFrame(const VarItem &item);
    void MakeRegReadFrame(const VarItem &item);
    void MakeCoilWriteFrame(const VarItem &item);
    void MakeRegWriteFrame(const VarItem &item);
    void MakeSumReadFrame(const VarItem &item);
    void MakeSumWriteFrame(const VarItem &item);
    // Appends a finished frame to the send queue and opens its exchange.
    void QueueFrame(CommFrame &&frame);
    qint32 CheckReply(const QByteArray &reply, qint32 received) const;

    // The lists, for the caller that holds the list lock (a test on one
    // thread may reach them without it).
    QList<VarItem> &ReadList() ORVEX_REQUIRES(listLock) { return readList; }
    QList<VarItem> &WriteQueue() ORVEX_REQUIRES(listLock) { return writeQueue; }
    QList<VarItem> &OnceReadQueue() ORVEX_REQUIRES(listLock) { return onceReadQueue; }
    const QList<VarItem> &ReadList() const ORVEX_REQUIRES(listLock) { return readList; }
    const QList<VarItem> &WriteQueue() const ORVEX_REQUIRES(listLock) { return writeQueue; }
    const QList<VarItem> &OnceReadQueue() const ORVEX_REQUIRES(listLock) { return onceReadQueue; }

    // --- state, in the order the driver documents it ------------------------
    std::atomic<ComInfo *> settings{nullptr};
    // The communication loop's own state (core/loop_state.h); the names
    // below are its parts, for the tests that look inside.
    LoopState loop;
    QList<CommFrame> &sendQueue = loop.sendQueue;
    qint32 &requestSource = loop.requestSource;
    qint32 &writeTurns = loop.writeTurns;
    qint32 &onceTurns = loop.onceTurns;
    std::atomic<bool> &loopInUse = loop.inUse;

private:
    // Declared here, among the public members, for the order of construction.
    QList<VarItem> readList ORVEX_GUARDED_BY(listLock); // cyclic read list
    QList<VarItem> writeQueue ORVEX_GUARDED_BY(listLock);
    QList<VarItem> onceReadQueue ORVEX_GUARDED_BY(listLock); // one-shot read queue

public:
    std::atomic<OrvexNotifyCallback> callback{nullptr};
    std::atomic<qint32> callbackUserValue{0}; // kept, never read
    GuardLock listLock;
    VarItem result; // the record DataCom returns
    std::atomic<qint32> scanCounter{0};
    std::atomic<bool> faultFlag{false};
    // The fixed image, the station cells, their index and the image lock,
    // with the operations on them (image/register_store.h); the names below
    // are its parts, for the tests that look inside.
    RegisterStore store;
    RegisterImage &image = store.image;
    QList<StationCell> &stationCells = store.cells;
    QHash<StationCellKey, qint32> &cellIndex = store.index;
    GuardLock &imageLock = store.lock; // image, stationCells, cellIndex
};

#endif // ORVEX_CORE_DRIVER_H
