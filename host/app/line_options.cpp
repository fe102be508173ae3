/*
 * Registers and reads the options that choose Modbus TCP or tune a serial line. ReadLineOptions
 * works in a fixed order: Modbus TCP first, since it may change o->line, then the check that
 * serial-only options have a serial line, then low latency and the RS-485 direction with its
 * delays. Whether any other line is serial is taken from o->line as the caller left it, so that
 * must be settled beforehand. On failure *error holds the message and the options may be partly
 * filled.
 */
#include "app/line_options.h"

#include "app/add_option.h"
#include "app/modbus_tcp_address.h"
#include "app/options.h"

#include <QtCore/QCommandLineParser>

namespace {

// A transceiver settles in microseconds to a few milliseconds; a second is
// past any real need and still fits the kernel's millisecond field.
constexpr qint64 MaxRtsDelayUs = 1000000;

const char ModbusTcpOption[] = "modbus-tcp";
const char Rs485Option[] = "rs485";
const char RtsOption[] = "rts";
const char DelayBeforeOption[] = "rts-delay-before";
const char DelayAfterOption[] = "rts-delay-after";
const char NoLowLatencyOption[] = "no-low-latency";

bool IsSet(const QCommandLineParser &p, const char *name)
{
    return p.isSet(QLatin1String(name));
}

// The first of names that is set, for a message; empty when none is.
QString FirstSet(const QCommandLineParser &p, std::initializer_list<const char *> names)
{
    // The order of names decides which option a message mentions when several are set.
    for (const char *name : names) {
        if (IsSet(p, name))
            return QStringLiteral("--%1").arg(QLatin1String(name));
    }
    return QString();
}

bool ReadModbusTcp(const QCommandLineParser &p, Options *o, QString *error)
{
    if (!IsSet(p, ModbusTcpOption))
        return true;
    // Each of these belongs to a byte line, which Modbus TCP is not; sum
    // framing has no Modbus TCP form at all.
    const QString other = FirstSet(p, {"port", "tcp", "echo", Rs485Option, RtsOption,
                                       DelayBeforeOption, DelayAfterOption, NoLowLatencyOption});
    if (!other.isEmpty()) {
        *error = QStringLiteral("--modbus-tcp and %1 exclude each other").arg(other);
        return false;
    }
    // Framing is checked by value, not by presence, because only sum conflicts; naming the CRC
    // framing beside --modbus-tcp is fine.
    if (p.value(QStringLiteral("framing")) == QLatin1String("sum")) {
        *error = QStringLiteral("--modbus-tcp carries CRC-framed requests only, not --framing sum");
        return false;
    }
    QString reason;
    if (!ParseModbusTcpAddress(p.value(QLatin1String(ModbusTcpOption)), &o->tcpHost, &o->tcpPort,
                               &reason)) {
        *error = QStringLiteral("--modbus-tcp: %1").arg(reason);
        return false;
    }
    // Set only once the address has parsed; the serial-only check in ReadLineOptions goes by this
    // value.
    o->line = LineKind::ModbusTcp;
    return true;
}

bool ReadDelay(const QCommandLineParser &p, const char *name, qint64 *target, QString *error)
{
    if (!IsSet(p, name))
        return true;
    bool ok = false;
    const qint64 us = p.value(QLatin1String(name)).toLongLong(&ok);
    // Both ends are allowed: 1000000 passes and 1000001 is refused. The target changes only after
    // this test, so an unset or refused delay leaves it as it was.
    if (!ok || us < 0 || us > MaxRtsDelayUs) {
        *error = QStringLiteral("--%1: microseconds from 0 to %2 are expected, not \"%3\"")
                     .arg(QLatin1String(name))
                     .arg(MaxRtsDelayUs)
                     .arg(p.value(QLatin1String(name)));
        return false;
    }
    *target = us;
    return true;
}

bool ReadDirection(const QCommandLineParser &p, SerialTuning *t, QString *error)
{
    // --rts is looked at first and --rs485 only in its absence, so --rts software given with
    // --rs485 selects software switching. With neither, the direction stays as the caller set it.
    if (IsSet(p, RtsOption)) {
        const QString how = p.value(QLatin1String(RtsOption));
        if (how != QLatin1String("software") && how != QLatin1String("kernel")) {
            *error = QStringLiteral("--rts: software or kernel expected, not \"%1\"").arg(how);
            return false;
        }
        t->direction = how == QLatin1String("software")
                           ? orvex::LineSettings::Direction::SoftwareRts
                           : orvex::LineSettings::Direction::KernelRs485;
    } else if (IsSet(p, Rs485Option)) {
        t->direction = orvex::LineSettings::Direction::KernelRs485;
    }
    const QString delay = FirstSet(p, {DelayBeforeOption, DelayAfterOption});
    // The delays are tied to the direction chosen above, not to --rs485 itself, so --rts kernel
    // accepts them too. In the other modes a delay is refused even at 0, because the test is
    // whether it was given.
    if (!delay.isEmpty() && t->direction != orvex::LineSettings::Direction::KernelRs485) {
        *error = t->direction == orvex::LineSettings::Direction::SoftwareRts
                     ? QStringLiteral(
                           "%1 is for the kernel's RS-485 mode; with --rts software RTS comes down "
                           "when the transmitter is empty")
                           .arg(delay)
                     : QStringLiteral("%1 needs --rs485").arg(delay);
        return false;
    }
    // The second delay is read only if the first succeeded, so the message of the first failure is
    // kept.
    return ReadDelay(p, DelayBeforeOption, &t->rtsDelayBeforeUs, error) &&
           ReadDelay(p, DelayAfterOption, &t->rtsDelayAfterUs, error);
}

} // namespace

void AddLineOptions(QCommandLineParser &p)
{
    AddOption(p, ModbusTcpOption,
              "Modbus TCP (MBAP) to a device or gateway, port 502 by default; no broadcasts.",
              "HOST:PORT");
    AddOption(p, Rs485Option, "Ask the kernel's RS-485 mode of --port: RTS up while sending.");
    AddOption(
        p, RtsOption,
        "RS-485 direction by RTS: kernel (as --rs485) or software (switched around each request).",
        "HOW");
    AddOption(p, DelayBeforeOption,
              "With --rs485: RTS up this long before the first bit (rounded up to ms).", "US");
    AddOption(p, DelayAfterOption,
              "With --rs485: RTS held this long after the last bit (rounded up to ms).", "US");
    AddOption(p, NoLowLatencyOption, "Leave the serial driver's low-latency setting alone.");
}

bool ReadLineOptions(const QCommandLineParser &p, Options *o, QString *error)
{
    // Must come before the serial-only check: a clash such as --modbus-tcp with --rts is then
    // reported as two options excluding each other, not as a missing --port.
    if (!ReadModbusTcp(p, o, error))
        return false;
    const QString serialOnly = FirstSet(
        p, {Rs485Option, RtsOption, DelayBeforeOption, DelayAfterOption, NoLowLatencyOption});
    // With a line of another kind these options would have nothing to act on, so --rts beside
    // --tcp ends here with a message.
    if (!serialOnly.isEmpty() && o->line != LineKind::Serial) {
        *error = QStringLiteral("%1 acts on a serial device: give --port DEVICE").arg(serialOnly);
        return false;
    }
    // The option is a negative, so low latency is asked for unless it is given.
    o->tuning.lowLatency = !IsSet(p, NoLowLatencyOption);
    return ReadDirection(p, &o->tuning, error);
}
