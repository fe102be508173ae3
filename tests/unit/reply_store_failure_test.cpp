// A reply whose payload cannot be stored for lack of memory is not taken:
// DataCom answers result code 0 and the same frame comes again, and the next
// good reply stores the whole payload. This program replaces the global
// allocation functions so that allocations fail on demand while armed.
#include "loop_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Swaps in global allocation functions that fail on demand, then runs one exchange through them.
// The operators go through two helpers to malloc and aligned_alloc, and both helpers throw
// std::bad_alloc while a shared flag is set. The test sets that flag through a scoped object
// around a single DataCom call, so building the frame and the reply, the checks and the second
// DataCom call allocate as usual.
std::atomic<bool> g_failAllocations{false};

void *Allocate(std::size_t size)
{
    if (g_failAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    // malloc(0) may return null, which would be read here as out of memory, so a zero size asks
    // for one byte.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *AllocateAligned(std::size_t size, std::align_val_t align)
{
    if (g_failAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    const std::size_t a = std::size_t(align);
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 give (20 + 15) / 16 * 16 = 32.
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size)
{
    return Allocate(size);
}
void *operator new[](std::size_t size)
{
    return Allocate(size);
}
// The throw from Allocate has to end here: leaving a noexcept function it would call
// std::terminate instead of giving null.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size, std::nothrow);
}
void *operator new(std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void *operator new[](std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

using namespace looptest;

namespace {

class Armed {
public:
    Armed() { g_failAllocations.store(true); }
    // Clears the flag on every way out of the scope, an exception included, so no later allocation
    // fails by accident.
    ~Armed() { g_failAllocations.store(false); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
};

// Station cells are made as a reply's payload first reaches them; with no
// memory for them the exchange stays open.
TEST(ReplyStoreFailure, ReplyIsNotTakenAndTheFrameComesAgain)
{
    Loop loop;
    loop.info.multiStation = 1;
    loop.driver->AddListReadVar(Block(3, 40, 3, 5));
    const CommFrame *frame = loop.driver->ComCommunication();
    ASSERT_NE(frame, nullptr);
    const QByteArray reply = ReplyFor(*frame, QByteArray::fromHex("123456789ABC"));

    qint32 code = -1;
    bool threw = false;
    {
        Armed armed;
        // The exception is only noted here and judged after the scope, since a failing assertion
        // builds its message with allocations of its own.
        try {
            code = loop.driver->DataCom(reply, qint32(reply.size()))->resultCode;
        } catch (...) {
            threw = true;
        }
    }
    ASSERT_FALSE(threw) << "nothing is thrown out of DataCom";
    EXPECT_EQ(code, 0) << "a reply that was not stored is no success";
    EXPECT_EQ(loop.driver->sendQueue.size(), 1);
    EXPECT_EQ(loop.info.framesAnswered, 0);
    EXPECT_EQ(loop.info.failureCount, 0) << "the line did not fail";
    // A cell made without its index entry, or the reverse, would make these two sizes differ.
    EXPECT_EQ(loop.driver->stationCells.size(), loop.driver->cellIndex.size());
    // Compares pointers: the queued frame itself comes back, not a new one with equal bytes.
    EXPECT_EQ(loop.driver->ComCommunication(), frame);

    EXPECT_EQ(loop.driver->DataCom(reply, qint32(reply.size()))->resultCode, 1);
    EXPECT_TRUE(loop.driver->sendQueue.isEmpty());
    QByteArray data;
    loop.driver->GetRegisterData(3, QStringLiteral("80"), 5, data, 3);
    // Each register's two bytes come back swapped: 12 34 of the reply reads as 34 12.
    EXPECT_EQ(data, QByteArray::fromHex("34127856BC9A"));
}

} // namespace
