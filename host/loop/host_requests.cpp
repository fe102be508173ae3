/*
 * Carries writes and one-shot reads from the asking threads to the driver and turns what the
 * driver does with them into outcomes. PrepareWrite and PrepareReadOnce check a request, and
 * RequestQueue passes it to the loop thread under a mutex. There submit either dispatches it at
 * once or parks it in waiting_ while its place is busy, and record, called after an exchange,
 * matches the result to pending_ by sub-key, ends what is decided and sends what has come free.
 * Outcomes gather in finished_ until takeFinished collects them. HostRequests takes no lock, so
 * its calls belong on one thread.
 */
#include "loop/host_requests.h"

#include "domain/map/mask_write.h"
#include "modbus/result_codes.h"
#include "model/engineering_value.h"

#include <algorithm>
#include <utility>

namespace {

// One-shot reads are keyed by a sub-key of 31 bits: the request number folded.
qint32 SubKeyOf(quint64 id)
{
    // Clearing the top bit keeps the key non-negative. Numbers 2^31 apart fold to the same key: 1
    // and 2147483649 both give 1. Writes use the same folding.
    return qint32(id & 0x7fffffff);
}

QString ValuesText(const Variable &v, const QByteArray &bytes, QChar separator)
{
    QStringList values;
    for (int i = 0; i < v.count; ++i)
        values.append(ReadPoint(v.format(), v.engineering, bytes, i).text);
    return values.join(separator);
}

// What the driver's write queue holds; an item past it would be dropped
// without a word.
constexpr int DriverWriteQueueItems = 1024;
// A write request carries at most this many registers (function 16).
constexpr qint32 RegistersPerWriteRequest = 123;

// The items the driver makes of a write: one per bit, one per block of words.
int WriteItems(const Variable &v, qint32 blockLength)
{
    const int units = v.units();
    if (orvex::IsBitArea(v.area))
        return units;
    // Rounds up, so a partly filled last block counts as an item: 130 registers in blocks of 123
    // give (130 + 122) / 123 = 2. The block length must be at least 1, which submit sees to.
    return (units + blockLength - 1) / blockLength;
}

// Start and length must both match, so two variables that merely overlap are different places. The
// bit number is not compared: two bits of one register, with equal units, share a place, and their
// writes take turns instead of overwriting each other's change.
bool SamePlace(const Variable &a, const Variable &b)
{
    return a.station == b.station && a.area == b.area && a.index == b.index &&
           a.units() == b.units();
}

// The host key a write's frames carry.
qint32 WriteKeyOf(const Variable &v)
{
    return v.maskWrite ? MaskWriteKey(v.bitOfWord) : HostRequests::WriteKey;
}

QString ExchangesText(int n)
{
    return QStringLiteral("%1 exchange%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Looks at requests still pending or waiting. Withdrawn and superseded writes have left both lists
// and do not count, and neither does request id itself.
bool HostRequests::writePendingBefore(quint64 id) const
{
    for (const QList<HostRequest> *list : {&pending_, &waiting_}) {
        for (const HostRequest &r : *list) {
            if (r.kind == orvex::RequestKind::Write && r.id < id)
                return true;
        }
    }
    return false;
}

// Fills the request as it checks, so after a false return it may be half filled, with some bytes
// already encoded, and must not be submitted. The id is left for the caller to set. The index
// stored in variable holds for this list alone.
bool PrepareWrite(const QString &name, const QString &valueText, const QList<Variable> &variables,
                  HostRequest *r, QString *why, const VariableNames *names)
{
    r->kind = orvex::RequestKind::Write;
    r->name = name;
    r->variable = names ? names->find(name) : FindVariable(variables, name);
    r->valueText = valueText;
    if (r->variable < 0) {
        *why = QStringLiteral("no variable named \"%1\"").arg(name);
        return false;
    }
    const Variable &v = variables[r->variable];
    if (v.area == orvex::InputBitArea) {
        *why =
            QStringLiteral("\"%1\" lies in area 0 (inputs), which cannot be written").arg(v.name);
        return false;
    }
    if (v.readOnly) {
        *why = QStringLiteral("\"%1\" is read-only (\"access\": \"read\")").arg(v.name);
        return false;
    }
    if (!v.writable) {
        *why = QStringLiteral("\"%1\" lies in a read-only table of station %2's device map, which "
                              "cannot be written")
                   .arg(v.name)
                   .arg(v.station);
        return false;
    }
    // Several values of a variable of count n are given separated by commas.
    const QStringList parts = valueText.split(QLatin1Char(','));
    // Empty parts are kept by the split, so the count is the number of commas plus one. For a
    // variable of count 1 the text "1,5" is therefore two values and is turned down, while an
    // empty text is one part and is left to WritePoint to judge.
    if (parts.size() != v.count) {
        *why = QStringLiteral("\"%1\" holds %2 value(s), %3 given")
                   .arg(v.name)
                   .arg(v.count)
                   .arg(parts.size());
        return false;
    }
    // The parts go through one shared buffer, so bytes left from an earlier use of the request
    // would end up in front of the new values.
    r->bytes.clear();
    for (const QString &part : parts) {
        QString problem;
        if (!WritePoint(v.format(), v.engineering, part, &r->bytes, &problem)) {
            *why = QStringLiteral("%1; variable \"%2\", nothing written").arg(problem, v.name);
            return false;
        }
    }
    return true;
}

bool PrepareReadOnce(const QString &name, const QList<Variable> &variables, HostRequest *r,
                     QString *why, const VariableNames *names)
{
    r->kind = orvex::RequestKind::ReadOnce;
    r->name = name;
    r->variable = names ? names->find(name) : FindVariable(variables, name);
    if (r->variable < 0) {
        *why = QStringLiteral("no variable of that name");
        return false;
    }
    if (variables[r->variable].station == 0) {
        *why = QStringLiteral(
                   "\"%1\" is at station 0, the broadcast address: nothing answers a read there")
                   .arg(name);
        return false;
    }
    return true;
}

// Applies no limit, unlike tryPost, but still counts towards it.
void RequestQueue::post(const HostRequest &request)
{
    // Counted before it is queued: once in incoming_ the loop thread may take it and call
    // finished(), which would bring the count below zero if this came later.
    ++open_;
    posted_ = true;
    QMutexLocker lock(&mutex_);
    incoming_.append(request);
}

bool RequestQueue::tryPost(const HostRequest &request)
{
    // Counted in before it is queued, so that two threads posting at once
    // cannot both take the last place.
    const int limit = limit_.load();
    int open = open_.load();
    do {
        // A failed exchange below reloads open, so the limit is tested again with the fresh count.
        // With a limit of 8 and 7 open, two threads may both see 7; one makes it 8, the other then
        // reads 8 and is refused.
        if (limit > 0 && open >= limit) {
            ++refused_;
            return false;
        }
    } while (!open_.compare_exchange_weak(open, open + 1));
    posted_ = true;
    QMutexLocker lock(&mutex_);
    incoming_.append(request);
    return true;
}

// Three separate loads without the mutex: the numbers may be from slightly different moments,
// which does for a display but not for a decision.
orvex::QueueState RequestQueue::state() const
{
    orvex::QueueState s;
    s.depth = open_.load();
    s.limit = limit_.load();
    s.refused = refused_.load();
    return s;
}

// Swapping the list out keeps the lock short, so posting threads do not wait while the loop works
// through the requests. The order of posting is kept.
QList<HostRequest> RequestQueue::takeAll()
{
    QMutexLocker lock(&mutex_);
    QList<HostRequest> taken;
    taken.swap(incoming_);
    return taken;
}

// Returns -1 for a request that has already ended. Callers rely on this to ignore a late frame or
// notification, such as one of a withdrawn write.
int HostRequests::find(qint32 subKey) const
{
    for (int i = 0; i < pending_.size(); ++i) {
        if (SubKeyOf(pending_[i].id) == subKey)
            return i;
    }
    return -1;
}

// A write reports the value as it was asked for, a read the value passed in. The name comes from
// names_, which points at the caller's list, so that list must still be alive and the index must
// belong to it.
orvex::RequestOutcome HostRequests::outcomeOf(const HostRequest &r, orvex::RequestStatus status,
                                              const QString &text, const QString &valueText) const
{
    orvex::RequestOutcome o;
    o.id = r.id;
    o.kind = r.kind;
    o.variable = names_ && r.variable >= 0 ? (*names_)[r.variable].name : QString();
    o.valueText = r.kind == orvex::RequestKind::Write ? r.valueText : valueText;
    o.status = status;
    o.text = text;
    return o;
}

void HostRequests::outcome(const HostRequest &r, orvex::RequestStatus status, const QString &text,
                           const QString &valueText)
{
    finished_.append(outcomeOf(r, status, text, valueText));
}

// Removes the entry, so later indexes move down by one and references into pending_ are no longer
// good. A loop that calls this must not advance its index afterwards.
void HostRequests::finish(int index, orvex::RequestStatus status, const QString &text,
                          const QString &valueText)
{
    // Taken as a copy, because the request is still needed for its outcome and its place after it
    // has left the list.
    const HostRequest r = pending_.takeAt(index);
    driverItems_ -= r.items;
    outcome(r, status, text, valueText);
    if (r.kind != orvex::RequestKind::Write || !names_)
        return;
    // Writes superseded behind this one end after it, in the order given.
    for (int i = 0; i < held_.size();) {
        if (SamePlace((*names_)[held_[i].variable], (*names_)[r.variable]))
            finished_.append(held_.takeAt(i).outcome);
        else
            ++i;
    }
}

// The request was never put in pending_, so there is no entry to remove and no item count to give
// back. The list is noted first because outcomeOf looks the name up in it.
void HostRequests::giveUpAtOnce(const HostRequest &request, const QString &why,
                                const QList<Variable> &variables)
{
    names_ = &variables;
    outcome(request, orvex::RequestStatus::GivenUp, why);
}

// Reads do not occupy a place. A bit write still waiting for its preceding read does, since it is
// already in pending_ as a write.
int HostRequests::writeAtPlace(const Variable &v, const QList<Variable> &variables) const
{
    for (int i = 0; i < pending_.size(); ++i) {
        const HostRequest &p = pending_[i];
        if (p.kind == orvex::RequestKind::Write && SamePlace(variables[p.variable], v))
            return i;
    }
    return -1;
}

bool HostRequests::placeBusy(const Variable &v, const QList<Variable> &variables) const
{
    return writeAtPlace(v, variables) >= 0 || withdrawn_->holds(v);
}

void HostRequests::withdrawWrites(const QString &why, const DriverApi &api,
                                  const QList<Variable> &variables)
{
    names_ = &variables;
    QList<orvex::RequestOutcome> earlier;
    // Outcomes from before this call are set aside so that the sort below touches just the ones
    // made here; they are put back in front afterwards.
    earlier.swap(finished_);
    for (int i = 0; i < pending_.size();) {
        const HostRequest &r = pending_[i];
        if (r.kind != orvex::RequestKind::Write) {
            ++i;
            continue;
        }
        // A bit of a register still being read has no write at the driver:
        // its read is harmless, and nothing follows it once the request ended.
        const Variable &v = variables[r.variable];
        // Registers what is still to come, and does so before finish removes the entry r refers
        // to. A write of 200 units with 123 confirmed leaves 77 to withdraw.
        if (!r.readingFirst)
            withdrawn_->add(WriteKeyOf(v), SubKeyOf(r.id), v, v.units() - r.unitsDone);
        finish(i, orvex::RequestStatus::GivenUp, why);
    }
    for (int i = 0; i < waiting_.size();) {
        if (waiting_[i].kind == orvex::RequestKind::Write)
            outcome(waiting_.takeAt(i), orvex::RequestStatus::GivenUp, why);
        else
            ++i;
    }
    // Places interleave: the outcomes go in the order the writes were asked.
    std::stable_sort(
        finished_.begin(), finished_.end(),
        [](const orvex::RequestOutcome &a, const orvex::RequestOutcome &b) { return a.id < b.id; });
    earlier.append(finished_);
    finished_.swap(earlier);
    // Reads were left in waiting_. Those whose place is now free can go; one behind a withdrawn
    // write stays until that write's frames have ended.
    sendWaiting(api, variables);
}

// Searches backwards from just before the given index. Passing the list's size searches the whole
// list.
int HostRequests::lastWaitingAt(const Variable &v, int before,
                                const QList<Variable> &variables) const
{
    for (int i = before - 1; i >= 0; --i) {
        if (SamePlace(variables[waiting_[i].variable], v))
            return i;
    }
    return -1;
}

void HostRequests::sendWaiting(const DriverApi &api, const QList<Variable> &variables)
{
    for (int i = 0; i < waiting_.size();) {
        const Variable &v = variables[waiting_[i].variable];
        // The second test keeps the order within a place, while other places are not held up. With
        // read, read, write, read waiting for one free place, the first three go in one pass, and
        // the last stays because the write now occupies it.
        if (placeBusy(v, variables) || lastWaitingAt(v, i, variables) >= 0) {
            ++i;
            continue;
        }
        // The entry leaves the list before it is sent, so index i already names the next one.
        dispatch(waiting_.takeAt(i), api, variables);
    }
}

void HostRequests::refuse(const HostRequest &r, const QString &text)
{
    orvex::RequestOutcome o;
    o.id = r.id;
    o.kind = r.kind;
    // Uses the name carried in the request, not the index, which may be -1 when the variable was
    // never found.
    o.variable = r.name;
    o.valueText = r.kind == orvex::RequestKind::Write ? r.valueText : QString();
    o.status = orvex::RequestStatus::Refused;
    o.text = text;
    finished_.append(o);
}

// Expects a request that passed its Prepare check: the variable index is used without a test.
void HostRequests::submit(const HostRequest &request, const DriverApi &api, const ComInfo &info,
                          const QList<Variable> &variables)
{
    names_ = &variables;
    // The settings are kept because a waiting request is dispatched later from record or
    // withdrawWrites, where no ComInfo is at hand.
    writeMode_ = info.writeMode;
    originMark_ = info.originMark;
    // A setting of 125 becomes 123 and one of 0 becomes 1, which also keeps the division in
    // WriteItems valid.
    blockLength_ = qBound<qint32>(1, info.maxBlockLength, RegistersPerWriteRequest);
    const Variable &v = variables[request.variable];
    const bool write = request.kind == orvex::RequestKind::Write;
    // Into the image only: nothing is queued, nothing waits.
    if (write && writeMode_ != orvex::WriteToPlc)
        return dispatch(request, api, variables);
    const int last = lastWaitingAt(v, int(waiting_.size()), variables);
    if (last < 0 && !placeBusy(v, variables))
        return dispatch(request, api, variables);
    // Its place is busy: it waits its turn. A write replaces the write that
    // waits last for the place (no read waits between them), which is told
    // once the write ahead of it has ended, so outcomes keep the order given.
    if (write && last >= 0 && waiting_[last].kind == orvex::RequestKind::Write) {
        // The new write takes over the slot, and with it the position, of the one it replaces. The
        // old outcome has to be built before the slot is overwritten.
        HostRequest &w = waiting_[last];
        held_.append({w.variable, outcomeOf(w, orvex::RequestStatus::Superseded,
                                            QStringLiteral("superseded by a later write to "
                                                           "\"%1\" before it was sent")
                                                .arg(v.name))});
        w = request;
        return;
    }
    waiting_.append(request);
}

void HostRequests::dispatch(const HostRequest &request, const DriverApi &api,
                            const QList<Variable> &variables)
{
    const Variable &v = variables[request.variable];
    HostRequest r = request;
    if (r.kind == orvex::RequestKind::Write && writeMode_ == orvex::WriteToPlc) {
        r.items = WriteItems(v, blockLength_);
        // Checked before the request enters pending_, so a refusal leaves the count as it was.
        // With 1000 items waiting, a write of 30 bits would make 1030 and is refused whole, not
        // cut short.
        if (driverItems_ + r.items > DriverWriteQueueItems)
            return outcome(r, orvex::RequestStatus::Refused,
                           QStringLiteral("the driver's write queue holds at most %1 items and %2 "
                                          "are waiting; this write needs %3")
                               .arg(DriverWriteQueueItems)
                               .arg(driverItems_)
                               .arg(r.items));
        driverItems_ += r.items;
    }
    // Entered before the driver is called, so that a refusal can be ended through finish, which
    // gives the counted items back.
    pending_.append(r);
    const int index = int(pending_.size()) - 1;
    const qint32 subKey = SubKeyOf(r.id);
    const bool bitOfRegister =
        r.kind == orvex::RequestKind::Write && v.bitOfWord >= 0 && !v.maskWrite;
    // Both cases start with the same one-shot read. The sub-key ties its notification to this
    // request, and readingFirst tells settleReads whether the value is the answer or the base for
    // a bit write.
    if (r.kind == orvex::RequestKind::ReadOnce || bitOfRegister) {
        VarItem item;
        item.hostKey = ReadOnceKey;
        item.hostSubKey = subKey;
        item.direction = orvex::ReadDirection;
        item.originMark = originMark_; // the matching-origin path notifies
        item.name = v.name;
        item.addressText = v.addressText;
        item.area = v.area;
        item.station = v.station;
        item.count = v.units();
        pending_[index].readingFirst = bitOfRegister;
        if (api.AddListOnceReadVar(item, orvex::QueueFolding) == 0)
            finish(index, orvex::RequestStatus::Refused, QStringLiteral("refused by the driver"));
        return;
    }
    if (r.kind == orvex::RequestKind::Write && v.maskWrite) {
        // The device sets the bit itself; the register as last read, with
        // the bit changed, is what the driver's image holds meanwhile.
        writeBitBack(index, api, v);
        return;
    }
    sendWrite(index, api, v);
}

// May end the request and remove it from pending_, so a caller must not use the index or a
// reference to the entry afterwards. When the mode is WriteToPlc a queued write stays pending
// until recordWrite has seen its frames; in other modes it is done here.
void HostRequests::sendWrite(int index, const DriverApi &api, const Variable &v)
{
    const HostRequest &request = pending_[index];
    const qint32 key = WriteKeyOf(v);
    ++imageWrites_;
    const qint32 queued = api.SetRegisterData(v.name, v.area, v.addressText, v.station,
                                              request.bytes, v.units(), key, SubKeyOf(request.id));
    if (queued == 0)
        finish(index, orvex::RequestStatus::Refused, QStringLiteral("refused by the driver"));
    else if (writeMode_ != orvex::WriteToPlc)
        finish(index, orvex::RequestStatus::Done,
               QStringLiteral("stored in the local image only (write mode %1)").arg(writeMode_));
}

// The register as read, with the one bit the request gives.
void HostRequests::writeBitBack(int index, const DriverApi &api, const Variable &v)
{
    HostRequest &w = pending_[index];
    QByteArray word;
    api.GetRegisterData(nullptr, v.area, v.addressText, v.station, word, v.units());
    const quint64 mask = quint64(1) << v.bitOfWord;
    // The wanted bit sits in the request's bytes at its own position in the word, and must be read
    // before the bytes are replaced below. For bit 3 the mask is 0x0008: a register read as 0x0011
    // is written as 0x0019 to set it, and 0x0019 as 0x0011 to clear it.
    const bool on = (ValueBitsAt(w.bytes, 0, 2, ByteOrder{}) & mask) != 0;
    const quint64 read = ValueBitsAt(word, 0, 2, ByteOrder{});
    w.bytes.clear();
    AppendValueBits(on ? (read | mask) : (read & ~mask), 2, ByteOrder{}, &w.bytes);
    // From here the request has a write at the driver: withdrawWrites must now withdraw its
    // frames, and a further read notification must not start the write again.
    w.readingFirst = false;
    sendWrite(index, api, v);
}

// Just stores the status. It is settled in record, where the exchange's record is there to explain
// a failure and the driver's data can be fetched.
void HostRequests::notify(qint32 hostKey, qint32 hostSubKey, qint32 status)
{
    if (hostKey == ReadOnceKey)
        notifications_.append({hostSubKey, status});
}

void HostRequests::recordWrite(const ExchangeRecord &rec, const QList<Variable> &variables)
{
    if (rec.frame.direction != orvex::WriteDirection ||
        (rec.frame.hostKey != WriteKey && !IsMaskWriteKey(rec.frame.hostKey)))
        return;
    const ResultMeaning result = ClassifyResult(rec.resultCode);
    const int index = find(rec.frame.hostSubKey);
    // A retry decides nothing, since the driver sends the frame again. An unknown sub-key belongs
    // to a request that has already ended.
    if (index < 0 || result.kind == ResultClass::Retry)
        return;
    HostRequest &w = pending_[index];
    // One failed item ends the whole request, even if earlier items of it have already been
    // written to the device.
    if (result.kind != ResultClass::Good) {
        finish(index, orvex::RequestStatus::GivenUp, FailureText(rec));
        return;
    }
    ++w.exchanges;
    // A frame that reports a count of 0 still counts as one unit. A write of 200 registers sent as
    // 123 and 77 stands at 123 after the first frame and is done at 200, with the text "written (2
    // exchanges)".
    w.unitsDone += qMax(1, rec.frame.count);
    if (w.unitsDone >= variables[w.variable].units())
        finish(index, orvex::RequestStatus::Done,
               QStringLiteral("written (%1)").arg(ExchangesText(w.exchanges)));
}

void HostRequests::settleReads(const ExchangeRecord &rec, const DriverApi &api,
                               const QList<Variable> &variables)
{
    for (const Notification &n : std::as_const(notifications_)) {
        // Looked up anew for each notification, because finish shifts the indexes. Statuses other
        // than ended or given up leave the request pending.
        const int index = find(n.subKey);
        if (index < 0)
            continue;
        const Variable &v = variables[pending_[index].variable];
        if (pending_[index].readingFirst) {
            if (n.status == orvex::OnceReadEnded)
                writeBitBack(index, api, v);
            else if (n.status == orvex::OnceReadGivenUp)
                finish(index, orvex::RequestStatus::GivenUp,
                       QStringLiteral("the read before the bit's write was given up: %1")
                           .arg(FailureText(rec)));
            continue;
        }
        if (pending_[index].kind != orvex::RequestKind::ReadOnce)
            continue;
        if (n.status == orvex::OnceReadEnded) {
            QByteArray bytes;
            api.GetRegisterData(nullptr, v.area, v.addressText, v.station, bytes, v.units());
            // The text for people separates the values with spaces; the value text uses commas,
            // the separator PrepareWrite expects.
            finish(index, orvex::RequestStatus::Done,
                   QStringLiteral("read: %1").arg(ValuesText(v, bytes, QLatin1Char(' '))),
                   ValuesText(v, bytes, QLatin1Char(',')));
        } else if (n.status == orvex::OnceReadGivenUp) {
            finish(index, orvex::RequestStatus::GivenUp, FailureText(rec));
        }
    }
    notifications_.clear();
}

// The order matters. The request whose own exchange failed is ended first, with its own reason,
// and the rest are then swept up as dropped. Places freed on the way are refilled last.
void HostRequests::record(const ExchangeRecord &rec, const DriverApi &api,
                          const QList<Variable> &variables, bool multiStation)
{
    names_ = &variables;
    recordWrite(rec, variables);
    settleReads(rec, api, variables);
    // Without a give-up the driver's queues are intact, so it is enough to send what the finished
    // requests have made room for.
    if (ClassifyResult(rec.resultCode).kind != ResultClass::GivenUp)
        return sendWaiting(api, variables);
    // The driver has purged its queues: whatever is still pending is gone,
    // and so are the withdrawn writes it held.
    withdrawn_->purged(!multiStation, rec.frame.station);
    // Covers what had reached the driver. Requests in waiting_ were never in its queues, so they
    // survive the purge and are sent below. In multi-station mode the other stations' requests
    // stay.
    for (int i = 0; i < pending_.size();) {
        const Variable &v = variables[pending_[i].variable];
        if (multiStation && v.station != rec.frame.station) {
            ++i;
            continue;
        }
        finish(i, orvex::RequestStatus::GivenUp,
               QStringLiteral(
                   "dropped by the driver after an exchange with station %1 was given up (%2)")
                   .arg(rec.frame.station)
                   .arg(FailureText(rec)));
    }
    sendWaiting(api, variables);
}

// Hands each outcome over once: the list is empty afterwards.
QList<orvex::RequestOutcome> HostRequests::takeFinished()
{
    QList<orvex::RequestOutcome> taken;
    taken.swap(finished_);
    return taken;
}
