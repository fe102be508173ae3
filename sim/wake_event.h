// Wakes a thread that is waiting in poll(): the stop request of the server and
// relay threads, so stop() ends them at once instead of at the next timeout.
#ifndef ORVEX_SIM_WAKE_EVENT_H
#define ORVEX_SIM_WAKE_EVENT_H

namespace orvexsim {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    bool valid() const { return fd_ >= 0; }
    // Readable (POLLIN) once signal() was called, until reset().
    int fd() const { return fd_; }
    void signal();
    void reset();

private:
    int fd_;
};

} // namespace orvexsim

#endif // ORVEX_SIM_WAKE_EVENT_H
