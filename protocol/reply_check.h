// Judging a reply against the request it answers.
#ifndef ORVEX_PROTOCOL_REPLY_CHECK_H
#define ORVEX_PROTOCOL_REPLY_CHECK_H

#include "orvex.h"

enum ReplyVerdict : qint32 {
    ReplyRejected = 0,
    ReplyWithData = 1,    // a read answered: its payload goes to the image
    ReplyWithoutData = 2, // a write acknowledged, or a broadcast left unanswered
};

// The verdict on the first `received` bytes of reply for the request frame.
// Reply intake has already matched the length.
ReplyVerdict JudgeReply(const CommFrame &request, const QByteArray &reply, qint32 received);

#endif // ORVEX_PROTOCOL_REPLY_CHECK_H
