/*
 * Turns what each exchange showed into advice about a wrongly chosen option. Three
 * FirstExchangesWatch objects count exchanges that agree on a sign, while the MBAP check needs
 * just one reply and a flag to keep it from repeating. The caller feeds record() one exchange at a
 * time and can stop once watching() is false.
 */
#include "app/line_fault_diagnosis.h"

bool FirstExchangesWatch::fault(bool signSeen)
{
    if (settled_)
        return false;
    if (!signSeen) {
        settled_ = true; // the line behaves: nothing to say, ever
        return false;
    }
    // With needed_ at 3, the first two signs return false and the third settles the watch and
    // returns true. count_ then stays at 3, which is the number the notices print.
    if (++count_ < needed_)
        return false;
    settled_ = true;
    return true;
}

// A watch whose setting is off starts out settled, so record() can ask it without testing the
// setting again.
LineFaultDiagnosis::LineFaultDiagnosis(LineFaultSettings settings)
    : silentEcho_(settings.echoExpected, settings.exchangesToJudge),
      silentDevices_(settings.sumFraming, settings.exchangesToJudge), tcp_(settings.tcp),
      silentTcp_(settings.tcp != LineFaultSettings::Tcp::None, settings.exchangesToJudge)
{
}

QStringList LineFaultDiagnosis::record(const ExchangeSeen &exchange)
{
    QStringList notices;
    // The first test keeps an exchange without an expected echo away from the watch, which would
    // otherwise take it for a good echo and settle.
    if (exchange.echo != EchoRead::NotExpected &&
        silentEcho_.fault(exchange.echo == EchoRead::TimedOut))
        notices << QStringLiteral(
                       "--echo is set, but the line echoed none of the first %1 requests: "
                       "each echo read timed out. Leave out --echo unless the adapter hears its "
                       "own transmitter.")
                       .arg(silentEcho_.count());
    // A broadcast wants no reply, so its silence says nothing about the framing.
    if (!exchange.broadcast && silentDevices_.fault(!exchange.replyBytes))
        notices << QStringLiteral(
                       "no device has answered any of the first %1 requests in sum framing: "
                       "the framing may be wrong (devices that expect a CRC ignore sum-framed "
                       "requests; try --framing crc).")
                       .arg(silentDevices_.count());
    if (tcp_ == LineFaultSettings::Tcp::Rtu && exchange.mbapShaped && !mbapSaid_) {
        mbapSaid_ = true;
        notices << QStringLiteral(
            "the reply is a Modbus TCP frame (an MBAP header, no CRC): the peer is a Modbus TCP "
            "device or gateway; use --modbus-tcp instead of --tcp.");
    }
    // One watch serves both TCP framings, as a run has only one of them; the notice suggests the
    // other. A reply of any shape settles it.
    if (!exchange.broadcast && silentTcp_.fault(!exchange.replyBytes))
        notices << (tcp_ == LineFaultSettings::Tcp::Rtu
                        ? QStringLiteral(
                              "nothing answered the first %1 requests sent as RTU frames "
                              "over TCP: if the peer is a Modbus TCP device or gateway "
                              "(port 502 as a rule), use --modbus-tcp instead of --tcp.")
                        : QStringLiteral("nothing answered the first %1 requests sent as Modbus "
                                         "TCP: if the peer is a serial device server passing RTU "
                                         "frames through, use --tcp instead of --modbus-tcp."))
                       .arg(silentTcp_.count());
    return notices;
}

bool LineFaultDiagnosis::watching() const
{
    // An RTU-over-TCP peer may answer in MBAP shape at any exchange, not only the first.
    const bool mbapWatch = tcp_ == LineFaultSettings::Tcp::Rtu && !mbapSaid_;
    return mbapWatch || !silentEcho_.settled() || !silentDevices_.settled() ||
           !silentTcp_.settled();
}
