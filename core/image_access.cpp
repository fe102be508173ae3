// The driver's doors to the register store: the station mode read from the
// settings decides where values live, and the host's address text becomes
// the first index.
#include "core/driver.h"

#include "core/host_address.h"
#include "core/settings_access.h"

namespace {

ValueStore StoreOf(const ComInfo &info)
{
    return Load(info.multiStation) != 0 ? ValueStore::StationCells : ValueStore::FixedImage;
}

} // namespace

qint32 Orvex::GetRegisterData(qint32 area, const QString &address, qint32 station, QByteArray &data,
                              qint32 count)
{
    const ComInfo *info = Settings();
    const qint32 start = HostStartIndex(info, area, address);
    if (start < 0)
        return 0; // also when info is null: from here on it is not
    store.Read(StoreOf(*info), area, station, start, count, data);
    return 1;
}

void Orvex::WriteVarToRegister(const VarItem &item)
{
    if (const ComInfo *info = Settings())
        store.Write(StoreOf(*info), item);
}

// The head of the send queue is the request the reply answers.
void Orvex::CopyReplyToRegister(const QByteArray &reply)
{
    const ComInfo *info = Settings();
    if (!info || sendQueue.isEmpty())
        return;
    const CommFrame &head = sendQueue.constFirst();
    store.StoreReplyLocked(StoreOf(*info), head.item, reply, head.replyDataOffset,
                           head.replyDataLength);
}

qint32 Orvex::FindStationCell(qint32 station, qint32 area, qint32 cellAddress)
{
    return store.FindCellLocked(station, area, cellAddress);
}

const StationCell *Orvex::ExistingStationCell(qint32 station, qint32 area, qint32 cellAddress) const
{
    return store.ExistingCellLocked(station, area, cellAddress);
}
