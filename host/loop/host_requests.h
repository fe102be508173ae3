// Writes and one-shot reads, from whichever thread asks, to the driver on the
// loop thread, and what became of each.
//
// A request is checked where it is made (the variable exists, the value fits
// its type) and then queued; the loop thread hands it to the driver on its
// next turn. Writes go through SetRegisterData with the host key WriteKey and
// the request's number as sub-key, so every write item the driver makes of it
// comes back in a result record carrying both: a write is done when the
// items answered well cover all of its units, failed when one is given up.
// One-shot reads go through AddListOnceReadVar with ReadOnceKey and end with
// the driver's notification. When the driver gives an exchange up it purges
// its pending writes and one-shot reads (of that station in multi-station
// mode) without a word; those are reported as dropped.
//
// A bit of a register is written by reading the register (a one-shot read),
// changing the one bit and writing the register back. Between the two the
// device may change the register's other bits: that write is not atomic.
//
// The driver's write queue folds a newer write into a waiting one for the
// same place, keys and all, and drops what does not fit: either would end a
// request without a word. So the host hands the driver one write per place at
// a time. A later write to a place whose write is still at the driver waits
// here, in order; one more that comes while it waits supersedes it (and says
// so). A write that would not fit the driver's queue is refused with the
// bound.
//
// When the line fails, every write at the driver and not yet confirmed, and
// every write waiting its turn here, is given up at once, in order: the line
// may stay down for a minute, and a write carried out then would set a value
// its requester was long told had failed. The driver keeps the withdrawn
// ones queued; their frames are ended inside the host when it hands them out
// (see WithdrawnWrites), and each holds its place until then.
#ifndef ORVEX_HOST_LOOP_HOST_REQUESTS_H
#define ORVEX_HOST_LOOP_HOST_REQUESTS_H

#include "loop/exchange_loop.h"
#include "loop/withdrawn_writes.h"
#include "model/variable_names.h"
#include "model/variables_file.h"

#include <orvex/line_types.h>

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

struct HostRequest {
    quint64 id = 0;
    orvex::RequestKind kind = orvex::RequestKind::Write;
    int variable = -1;
    QString name;           // the variable's, to find it again in a replaced list
    quint64 generation = 0; // of the variable list it was checked against
    QString valueText;      // writes: the value as given
    QByteArray bytes;       // writes: the value bytes
    qint64 unitsDone = 0;   // writes: units of good write items so far
    int exchanges = 0;      // good exchanges it took
    // Writes of a bit of a register: the register is read first, the bit
    // changed in what came and the whole register written back.
    bool readingFirst = false;
    qint64 postedUs = 0; // when it was asked for, on the loop's clock; 0: when the loop took it
    int items = 0;       // writes: items it makes in the driver's queue
};

// Checks a request against the variables; false with the reason in words.
// names, when given, is the index of these variables (else they are
// searched).
bool PrepareWrite(const QString &name, const QString &valueText, const QList<Variable> &variables,
                  HostRequest *request, QString *why, const VariableNames *names = nullptr);
bool PrepareReadOnce(const QString &name, const QList<Variable> &variables, HostRequest *request,
                     QString *why, const VariableNames *names = nullptr);

// The hand-over from any thread to the loop thread.
class RequestQueue {
public:
    quint64 nextId() { return ++lastId_; }
    void post(const HostRequest &request);
    // Posts unless limit() requests are open already; false (and counted)
    // when the queue is full.
    bool tryPost(const HostRequest &request);
    // The most requests open at once; 0: no limit. Before requests are posted.
    void setLimit(int limit) { limit_ = limit; }
    int limit() const { return limit_.load(); }
    orvex::QueueState state() const;
    QList<HostRequest> takeAll();
    // Requests posted and not yet finished, queued or at the driver.
    int open() const { return open_.load(); }
    bool anyPosted() const { return posted_.load(); }
    void finished() { --open_; }

private:
    QMutex mutex_;
    QList<HostRequest> incoming_;
    std::atomic<quint64> lastId_{0};
    std::atomic<int> open_{0};
    std::atomic<int> limit_{0};
    std::atomic<quint64> refused_{0};
    // Set after open_ counts the first request, so that a loop that sees a
    // request posted never sees it finished before it was counted.
    std::atomic<bool> posted_{false};
};

class HostRequests {
public:
    static constexpr qint32 ReadOnceKey = 1;
    static constexpr qint32 WriteKey = 2;

    // Hands a request to the driver (on the loop thread).
    void submit(const HostRequest &request, const DriverApi &api, const ComInfo &info,
                const QList<Variable> &variables);
    // The driver's notification callback, forwarded.
    void notify(qint32 hostKey, qint32 hostSubKey, qint32 status);
    // After every exchange: counts finished write items, settles notified
    // reads, marks requests the driver dropped after a give-up.
    void record(const ExchangeRecord &record, const DriverApi &api,
                const QList<Variable> &variables, bool multiStation);
    // Ends a request without handing it to the driver (the line is down, its
    // station is off scan).
    void giveUpAtOnce(const HostRequest &request, const QString &why,
                      const QList<Variable> &variables);
    // The line failed: every write not yet confirmed is given up with why, its
    // frames at the driver are withdrawn.
    void withdrawWrites(const QString &why, const DriverApi &api, const QList<Variable> &variables);
    FrameWithdrawal &withdrawal() { return *withdrawn_; }
    // Where the withdrawn writes are kept: by whoever holds the driver, which
    // hands their frames out in a later run too. Before the first request.
    void keepWithdrawnIn(WithdrawnWrites *kept) { withdrawn_ = kept ? kept : &ownWithdrawn_; }
    // After a withdrawn frame ended: its place may have come free.
    void withdrawnEnded(const DriverApi &api, const QList<Variable> &variables)
    {
        sendWaiting(api, variables);
    }
    bool empty() const { return pending_.isEmpty() && waiting_.isEmpty() && withdrawn_->empty(); }
    // A write asked before request id is still at the driver (or waits its turn).
    bool writePendingBefore(quint64 id) const;
    // A request that never reached the driver, refused with the reason.
    void refuse(const HostRequest &request, const QString &text);
    // Outcomes since the last call.
    QList<orvex::RequestOutcome> takeFinished();
    // Writes handed to the driver since the start: each put its value into
    // the driver's image at once, before (or instead of) any frame.
    quint64 imageWrites() const { return imageWrites_; }

private:
    struct Notification {
        qint32 subKey;
        qint32 status;
    };
    int find(qint32 subKey) const;
    void finish(int index, orvex::RequestStatus status, const QString &text,
                const QString &valueText = QString());
    void recordWrite(const ExchangeRecord &record, const QList<Variable> &variables);
    void sendWrite(int index, const DriverApi &api, const Variable &variable);
    void writeBitBack(int index, const DriverApi &api, const Variable &variable);
    void settleReads(const ExchangeRecord &record, const DriverApi &api,
                     const QList<Variable> &variables);
    // Hands a request to the driver now: its place is free.
    void dispatch(const HostRequest &request, const DriverApi &api,
                  const QList<Variable> &variables);
    // The last request waiting before index `before` for the place of v, or -1.
    int lastWaitingAt(const Variable &v, int before, const QList<Variable> &variables) const;
    // A write at the driver for the place of this variable, or -1.
    int writeAtPlace(const Variable &v, const QList<Variable> &variables) const;
    // A write at the driver for the place, pending or withdrawn.
    bool placeBusy(const Variable &v, const QList<Variable> &variables) const;
    // Sends the waiting writes whose place has come free.
    void sendWaiting(const DriverApi &api, const QList<Variable> &variables);
    orvex::RequestOutcome outcomeOf(const HostRequest &request, orvex::RequestStatus status,
                                    const QString &text,
                                    const QString &valueText = QString()) const;
    void outcome(const HostRequest &request, orvex::RequestStatus status, const QString &text,
                 const QString &valueText = QString());
    struct Held {
        int variable;
        orvex::RequestOutcome outcome;
    };

    QList<HostRequest> pending_; // at the driver
    QList<HostRequest> waiting_; // requests waiting for their place to come free, in order
    QList<Held> held_;           // outcomes of superseded writes, until the one ahead ends
    WithdrawnWrites ownWithdrawn_;
    WithdrawnWrites *withdrawn_ = &ownWithdrawn_; // given up, still in the driver's queue
    int driverItems_ = 0;                         // write items of pending_ in the driver's queue
    qint32 blockLength_ = 125;                    // words per write item, from the settings
    qint32 originMark_ = 0;                       // the settings' origin mark, for reads sent later
    QList<Notification> notifications_;
    QList<orvex::RequestOutcome> finished_;
    QList<Variable> const *names_ = nullptr;
    qint32 writeMode_ = orvex::WriteToPlc;
    quint64 imageWrites_ = 0;
};

#endif // ORVEX_HOST_LOOP_HOST_REQUESTS_H
