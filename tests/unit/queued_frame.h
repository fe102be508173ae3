// What the frame-builder tests of both framings share: a driver with settings
// whose exchange counts are preset, and the check of the one frame a builder
// queued (or of the queue it left alone).
#ifndef ORVEX_TESTS_UNIT_QUEUED_FRAME_H
#define ORVEX_TESTS_UNIT_QUEUED_FRAME_H

#include "core/driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Counts no builder writes, so a builder that queues nothing must leave them.
constexpr qint32 PresetFramesInExchange = 7;
constexpr qint32 PresetFramesAnswered = 5;

class BuilderFixture {
protected:
    explicit BuilderFixture(qint32 framing = 0)
    {
        info.framing = framing;
        info.framesInExchange = PresetFramesInExchange;
        info.framesAnswered = PresetFramesAnswered;
        driver->SetComInfo(&info);
    }
    std::unique_ptr<Orvex> driver = std::make_unique<Orvex>();
    ComInfo info;
};

inline QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

inline std::string Repeat(const std::string &hex, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex;
    return out;
}

// The request bytes (hex; empty when no frame may be built) and the reply the
// frame must expect.
struct Expected {
    std::string request;
    qint32 replyLength, dataOffset, dataLength;
};

inline void ExpectQueued(const Orvex &driver, const ComInfo &info, const Expected &e)
{
    const QByteArray request = QByteArray::fromHex(QByteArray(e.request.data()));
    if (request.isEmpty()) {
        EXPECT_TRUE(driver.sendQueue.isEmpty());
        EXPECT_EQ(info.framesInExchange, PresetFramesInExchange);
        EXPECT_EQ(info.framesAnswered, PresetFramesAnswered);
        return;
    }
    ASSERT_EQ(driver.sendQueue.size(), 1);
    const CommFrame &frame = driver.sendQueue.first();
    EXPECT_EQ(frame.request.toHex(' ').toStdString(), request.toHex(' ').toStdString());
    EXPECT_EQ(frame.requestLength, request.size());
    EXPECT_EQ(frame.expectedReplyLength, e.replyLength);
    EXPECT_EQ(frame.replyDataOffset, e.dataOffset);
    EXPECT_EQ(frame.replyDataLength, e.dataLength);
    EXPECT_EQ(info.framesInExchange, 1);
    EXPECT_EQ(info.framesAnswered, 0);
}

#endif // ORVEX_TESTS_UNIT_QUEUED_FRAME_H
