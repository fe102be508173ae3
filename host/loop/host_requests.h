// The writes (--write NAME=VALUE) and one-shot reads (--read-once NAME) of a
// run, and what became of each.
//
// Writes go through SetRegisterData, which cuts them into write items (one
// per bit, or blocks of at most the maximum block length of words); a write
// is done when every item's exchange has ended well. One-shot reads go
// through AddListOnceReadVar and end with the driver's notification (status 1
// read, 2 given up). When the driver gives any exchange up it drops the
// pending writes and one-shot reads (of that station in multi-station mode)
// without a word; the tool reports those as dropped.
#ifndef ORVEX_HOST_HOST_REQUESTS_H
#define ORVEX_HOST_HOST_REQUESTS_H

#include "loop/exchange_loop.h"
#include "model/variables_file.h"

#include <QtCore/QList>
#include <QtCore/QString>

enum class RequestKind { Write, ReadOnce };

struct HostRequest {
    RequestKind kind = RequestKind::Write;
    int variable = -1;
    QString valueText;   // writes: the value as given
    QByteArray bytes;    // writes: the value bytes
    int pendingItems = 0;
    int exchanges = 0;   // good exchanges it took
    bool done = false;
    bool failed = false;
    bool reported = false;
    QString outcome;     // in words, once done
};

class HostRequests {
public:
    // Host keys of the tool's own requests; the sub-key is the request's index.
    static constexpr qint32 ReadOnceKey = 1;
    static constexpr qint32 WriteKey = 2;

    // "NAME=VALUE"; a later write to the same variable replaces an earlier one.
    bool addWrite(const QString &assignment, const QList<Variable> &variables, QString *error);
    bool addReadOnce(const QString &name, const QList<Variable> &variables, QString *error);

    // Hands every request to the driver.
    void submit(const DriverApi &api, const ComInfo &info, const QList<Variable> &variables);
    // The driver's notification callback, forwarded.
    void notify(qint32 hostKey, qint32 hostSubKey, qint32 status);
    // After every exchange: counts finished items, settles notified reads,
    // marks requests the driver dropped after a give-up.
    void record(const ExchangeRecord &record, const DriverApi &api, const QList<Variable> &variables,
                bool multiStation);

    bool empty() const { return requests_.isEmpty(); }
    bool allDone() const;
    bool anyFailed() const;
    // Finished requests not reported yet, marked reported.
    QList<const HostRequest *> takeFinished();
    const QList<HostRequest> &requests() const { return requests_; }

private:
    struct Notification {
        qint32 subKey;
        qint32 status;
    };
    void submitWrite(HostRequest &r, int index, const DriverApi &api, const ComInfo &info, const Variable &v);
    void submitReadOnce(HostRequest &r, int index, const DriverApi &api, const ComInfo &info, const Variable &v);
    void finish(HostRequest &r, bool failed, const QString &outcome);

    QList<HostRequest> requests_;
    QList<Notification> notifications_;
};

#endif // ORVEX_HOST_HOST_REQUESTS_H
