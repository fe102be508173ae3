// The size of the terminal the live table is drawn on, and word of its
// changes: SIGWINCH sets a flag the table reads at its next redraw (a signal
// handler may do no more than that).
#ifndef ORVEX_HOST_VIEWS_TERMINAL_SIZE_H
#define ORVEX_HOST_VIEWS_TERMINAL_SIZE_H

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal behind the descriptor; 80 x 24 when it says none.
TerminalSize TerminalSizeOf(int fd);
// Installs the SIGWINCH handler (once; later calls do nothing).
void WatchTerminalResizes();
// True once after each resize since the last call.
bool TerminalWasResized();

#endif // ORVEX_HOST_VIEWS_TERMINAL_SIZE_H
