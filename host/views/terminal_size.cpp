/*
 * Asks the terminal for its size through ioctl, and turns SIGWINCH into a flag that the next query
 * reads and clears in one step.
 */
#include "views/terminal_size.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>

namespace {

std::atomic<bool> g_resized{false};
std::atomic<bool> g_watching{false};

void OnResize(int)
{
    g_resized.store(true);
}

} // namespace

TerminalSize TerminalSizeOf(int fd)
{
    TerminalSize size;
    winsize w{};
    if (::ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
        size.columns = w.ws_col;
        size.rows = w.ws_row;
    }
    return size;
}

void WatchTerminalResizes()
{
    if (g_watching.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    // A system call that the signal interrupts is restarted where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool TerminalWasResized()
{
    return g_resized.exchange(false);
}
