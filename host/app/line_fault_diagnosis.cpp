#include "app/line_fault_diagnosis.h"

bool FirstExchangesWatch::fault(bool signSeen)
{
    if (settled_)
        return false;
    if (!signSeen) {
        settled_ = true; // the line behaves: nothing to say, ever
        return false;
    }
    if (++count_ < needed_)
        return false;
    settled_ = true;
    return true;
}

LineFaultDiagnosis::LineFaultDiagnosis(LineFaultSettings settings)
    : silentEcho_(settings.echoExpected, settings.exchangesToJudge),
      silentDevices_(settings.sumFraming, settings.exchangesToJudge)
{
}

QStringList LineFaultDiagnosis::record(const ExchangeSeen &exchange)
{
    QStringList notices;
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
    return notices;
}
