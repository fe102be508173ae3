// The write queue: writes wait here until the scheduler sends them, ahead of
// every read.
#include "core/driver.h"
#include "vars/request_pieces.h"

#include <QtCore/QMutexLocker>

namespace {

// Two writes to the same place: the newer value makes the older one moot.
bool SameWrite(const VarItem &x, const VarItem &y)
{
    return x.station == y.station && x.area == y.area && x.address == y.address &&
           x.count == y.count;
}

} // namespace

qint32 Orvex::AddListWriteVar(const VarItem &item, qint32 mode)
{
    LockHolder lock(listLock);
    if (mode == AppendMode || writeQueue.size() < 2) {
        writeQueue.append(item);
        return qint32(writeQueue.size());
    }
    // The head is never folded into: it is the write in flight (or sent
    // next), so a newer value for its place must follow it on the wire.
    for (qsizetype i = 1; i < writeQueue.size(); ++i) {
        if (SameWrite(writeQueue.at(i), item)) {
            writeQueue[i] = item; // the newest value, keys and all
            return qint32(writeQueue.size());
        }
    }
    if (writeQueue.size() < QueueLimit)
        writeQueue.append(item);
    return qint32(writeQueue.size());
}
