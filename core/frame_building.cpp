// The scheduler's side of request building: the protocol functions lay the
// frame out, and here it is queued and, for a write, the image updated.
//
// The frame is built first and queued as the last step that can fail for
// lack of memory: until the append has succeeded the send queue, the
// exchange counts and the image are exactly as they were. The image follows a
// write only after its frame is queued.
#include "core/driver.h"

#include "core/settings_access.h"
#include "protocol/reply_check.h"
#include "protocol/request_frames.h"

namespace {

void QueueIfBuilt(Orvex &d, std::optional<CommFrame> &&frame)
{
    if (frame)
        d.QueueFrame(std::move(*frame));
}

} // namespace

// Each exchange is one frame, and none of it has been answered yet.
void Orvex::QueueFrame(CommFrame &&frame)
{
    sendQueue.append(std::move(frame));
    if (ComInfo *info = Settings()) {
        Store(info->framesInExchange, 1);
        Store(info->framesAnswered, 0);
    }
}

void Orvex::MakeReadFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcReadFrame(item));
}
void Orvex::MakeBitReadFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcBitReadFrame(item));
}
void Orvex::MakeRegReadFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcRegisterReadFrame(item));
}
void Orvex::MakeCoilWriteFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcCoilWriteFrame(item));
}
void Orvex::MakeRegWriteFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcRegisterWriteFrame(item));
}
void Orvex::MakeSumReadFrame(const VarItem &item)
{
    QueueIfBuilt(*this, SumReadFrame(item));
}

void Orvex::MakeWriteFrame(const VarItem &item)
{
    QueueIfBuilt(*this, CrcWriteFrame(item));
    // After a failed exchange the image is left alone: it then reflects what
    // the PLC was last seen to hold rather than a write that may never land.
    if (!faultFlag.load())
        WriteVarToRegister(item);
}

// Unlike the CRC framing, the write reaches the image whatever the fault flag
// says, and also when the framing cannot carry it (a value over 2 GiB).
void Orvex::MakeSumWriteFrame(const VarItem &item)
{
    QueueIfBuilt(*this, SumWriteFrame(item));
    WriteVarToRegister(item);
}

qint32 Orvex::CheckReply(const QByteArray &reply, qint32 received) const
{
    if (sendQueue.isEmpty())
        return ReplyRejected;
    return JudgeReply(sendQueue.first(), reply, received);
}
