// Lets a callback that any thread may call at any time reach its owner only
// while the owner exists: the owner releases the guard as it goes, and a
// callback uses the owner under the guard's lock.
#ifndef ORVEX_HOST_PUBLISH_LIVE_GUARD_H
#define ORVEX_HOST_PUBLISH_LIVE_GUARD_H

#include <mutex>

template <typename T> class LiveGuard {
public:
    explicit LiveGuard(T *owner) : owner_(owner) {}

    // From the owner's destructor: no callback reaches it from now on.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = nullptr;
    }
    // Calls use(owner) under the lock, when the owner still exists.
    template <typename Use> void withOwner(Use &&use)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_)
            use(owner_);
    }

private:
    std::mutex mutex_;
    T *owner_;
};

#endif // ORVEX_HOST_PUBLISH_LIVE_GUARD_H
