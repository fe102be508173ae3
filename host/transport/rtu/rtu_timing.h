// Timing of an RTU line: the character time, the 3.5-character silence that
// separates frames, wire times, and the reading of one reply against its
// deadlines. Time comes from a Clock so that tests can run it on a fake one.
//
// A character on the wire is 11 bits (start, 8 data, parity or a second stop,
// stop). Modbus over Serial Line V1.02, 2.5.1.1: frames are separated by at
// least 3.5 character times, 38.5 / baud seconds; above 19200 baud a fixed
// 1.750 ms is used instead.
#ifndef ORVEX_HOST_RTU_TIMING_H
#define ORVEX_HOST_RTU_TIMING_H

#include "line/clock.h"

#include <QtCore/QtGlobal>

class Line;

constexpr int BitsPerCharacter = 11;
constexpr int FixedSilenceAboveBaud = 19200;
constexpr qint64 FixedSilenceUs = 1750;

// Time of one character at baud, in whole microseconds.
qint64 CharacterTimeUs(int baud);
// Time of the shortest character a line can carry (start, 8 data bits, one
// stop bit, no parity: 10 bits), rounded down: no real character is faster.
qint64 ShortestCharacterTimeUs(int baud);
// The silence that must separate two frames, in whole microseconds.
qint64 FrameSilenceUs(int baud);
// Time the bytes take on the wire, in whole microseconds.
qint64 WireTimeUs(qint64 bytes, int baud);

struct ReplyTiming {
    qint64 responseTimeoutUs = 1000 * MicrosecondsPerMs; // wait for the first byte
    qint64 interCharacterUs = 20 * MicrosecondsPerMs;    // silence that ends a short reply
    // Time of one character on the wire, where the line has wire timing (a
    // serial port); 0 where it has none (a pty, TCP).
    qint64 characterUs = 0;
};

struct ReplyRead {
    int received = 0;        // bytes stored
    bool lineFailed = false; // the line broke while waiting
};

// Reads one reply of expected bytes into buffer. Stops at the expected length,
// when nothing came within the response timeout, when the line stayed silent
// for the inter-character time after some bytes (a short reply), or as soon
// as a complete Modbus exception reply is in. On a line with a character
// time, once a reply has begun the rest is waited for in one sleep of the
// time its bytes take on the wire, rather than a wake for every byte.
ReplyRead ReadReply(Line &line, Clock &clock, char *buffer, int expected,
                    const ReplyTiming &timing);

// A silence setting of this value means the frame silence of the baud rate.
constexpr qint64 SilenceFromBaud = -1;

// Keeps the silence between frames: remembers when the line last carried a
// byte and holds a new request back until the silence has passed.
//
// The silence is a setting because not every line has wire timing: a
// pseudo-terminal carries bytes at memory speed, and behind RTU over TCP the
// serial device server keeps the silence on its own serial side. There the
// silence is 0; on a serial port it is the one of the baud rate.
class LinePacer {
public:
    // silenceUs: the silence in microseconds, or SilenceFromBaud.
    LinePacer(Clock &clock, int baud, qint64 silenceUs = SilenceFromBaud);
    // Sleeps until the line has been quiet for the frame silence.
    void waitForSilence();
    // The request has been handed to the line: it occupies the wire until its
    // last byte is out.
    void requestSent(int bytes);
    // A byte was just received.
    void replyReceived();
    // Time the bytes take on the wire at this line's baud rate.
    qint64 wireTimeUs(int bytes) const { return WireTimeUs(bytes, baud_); }

private:
    Clock &clock_;
    int baud_;
    qint64 silenceUs_;
    qint64 quietSinceUs_;
};

#endif // ORVEX_HOST_RTU_TIMING_H
