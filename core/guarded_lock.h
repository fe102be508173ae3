// The driver's two locks, with what each guards stated in the types.
//
// Members that a lock guards are declared ORVEX_GUARDED_BY(that lock) and
// functions that expect their caller to hold one ORVEX_REQUIRES(it). Clang
// checks both at compile time (-Wthread-safety, on in the clang builds): a
// read or write of a guarded member without its lock, or a call of such a
// function without it, does not compile there. Other compilers see plain
// members and a plain mutex.
#ifndef ORVEX_CORE_GUARDED_LOCK_H
#define ORVEX_CORE_GUARDED_LOCK_H

#include <QtCore/QMutex>

#if defined(__clang__)
#define ORVEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVEX_THREAD_ANNOTATION(x)
#endif

#define ORVEX_CAPABILITY(name) ORVEX_THREAD_ANNOTATION(capability(name))
#define ORVEX_SCOPED_CAPABILITY ORVEX_THREAD_ANNOTATION(scoped_lockable)
#define ORVEX_GUARDED_BY(lock) ORVEX_THREAD_ANNOTATION(guarded_by(lock))
#define ORVEX_REQUIRES(...) ORVEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORVEX_ACQUIRE(...) ORVEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORVEX_RELEASE(...) ORVEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORVEX_TRY_ACQUIRE(...) ORVEX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ORVEX_NO_THREAD_ANALYSIS ORVEX_THREAD_ANNOTATION(no_thread_safety_analysis)

// A QMutex the analysis knows as a lock.
class ORVEX_CAPABILITY("mutex") GuardLock {
public:
    void lock() ORVEX_ACQUIRE() { mutex_.lock(); }
    void unlock() ORVEX_RELEASE() { mutex_.unlock(); }
    bool tryLock() ORVEX_TRY_ACQUIRE(true) { return mutex_.tryLock(); }

private:
    QMutex mutex_;
};

// Holds a GuardLock for its own lifetime.
class ORVEX_SCOPED_CAPABILITY LockHolder {
public:
    explicit LockHolder(GuardLock &lock) ORVEX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~LockHolder() ORVEX_RELEASE() { lock_.unlock(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

private:
    GuardLock &lock_;
};

#endif // ORVEX_CORE_GUARDED_LOCK_H
