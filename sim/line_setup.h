// Opening the two kinds of line the simulator serves: a private pseudo-terminal
// pair, and an existing device path (a socat pty end or a real serial port).
// Both are put in raw mode: no echo, no line editing, no character mapping, so
// every byte written at one end arrives unchanged at the other.
#ifndef ORVEX_SIM_LINE_SETUP_H
#define ORVEX_SIM_LINE_SETUP_H

#include <QString>

namespace orvexsim {

struct RawPty {
    int master = -1; // the host's end
    int slave = -1;  // the served end
    QString slavePath;
};

// Opens a linked pair with both ends raw.
bool OpenRawPty(RawPty *pty, QString *error);
void CloseRawPty(RawPty *pty);

// Opens path read-write as a raw 8N1 line at baud (blocking, no controlling tty).
// Returns the fd, or -1 with the reason in *error.
int OpenRawDevice(const QString &path, int baud, QString *error);

// Puts an open terminal fd into raw mode.
bool MakeRaw(int fd, QString *error);

// Stores "what: <errno text>" in *error (when given) and returns false.
bool FailWithErrno(QString *error, const char *what);

// Closes fd if it is open and sets it to -1.
void CloseFd(int *fd);

} // namespace orvexsim

#endif // ORVEX_SIM_LINE_SETUP_H
