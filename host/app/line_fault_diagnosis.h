// Two set-ups that look like a dead bus but are a wrong option, recognised
// from what the first exchanges of a run show:
//
// - echo expected on a line that echoes nothing: with a two-wire adapter that
//   hears its own transmitter the host reads the request back before the
//   reply; on a line without that echo every such read waits out its timeout
//   and the reply that did come is taken for the echo.
// - sum framing against devices that never answer: a device that expects a
//   CRC ignores a frame closed by a sum, so every request times out.
// - the other TCP framing: RTU frames over TCP sent to a Modbus TCP device
//   (which ignores them, or answers with an MBAP header), or MBAP frames to a
//   serial device server (whose devices see no valid CRC and stay silent).
//
// Fed once per exchange; each notice comes at most once per run, and only
// when the first exchanges all agree, so one lost echo or one silent station
// on a busy line says nothing.
#ifndef ORVEX_LINE_FAULT_DIAGNOSIS_H
#define ORVEX_LINE_FAULT_DIAGNOSIS_H

#include <QtCore/QString>
#include <QtCore/QStringList>

struct LineFaultSettings {
    bool echoExpected = false;                               // --echo
    bool sumFraming = false;                                 // --framing sum
    int exchangesToJudge = 3;                                // how many first exchanges must agree
    enum class Tcp { None, Rtu, ModbusTcp } tcp = Tcp::None; // --tcp, --modbus-tcp
};

enum class EchoRead {
    NotExpected, // the line was not asked to echo
    Received,    // the request came back
    TimedOut,    // nothing came back in time
};

struct ExchangeSeen {
    EchoRead echo = EchoRead::NotExpected;
    bool replyBytes = false; // any byte of a reply arrived
    bool broadcast = false;  // no reply was due: says nothing about the framing
    bool mbapShaped = false; // the reply bytes are an MBAP header and what it counts
};

// Watches the first exchanges for one sign of a fault: due once every one of
// the first `needed` shows it, settled for good by the first that does not.
class FirstExchangesWatch {
public:
    FirstExchangesWatch(bool watching, int needed) : settled_(!watching), needed_(needed) {}
    // True once, when the sign has been seen on each of the first exchanges.
    bool fault(bool signSeen);
    int count() const { return count_; }
    bool settled() const { return settled_; }

private:
    bool settled_;
    int needed_;
    int count_ = 0;
};

class LineFaultDiagnosis {
public:
    explicit LineFaultDiagnosis(LineFaultSettings settings);

    // Records one exchange; returns the notices it completes (usually none).
    QStringList record(const ExchangeSeen &exchange);
    // False once no exchange to come can add a notice.
    bool watching() const;

private:
    FirstExchangesWatch silentEcho_;
    FirstExchangesWatch silentDevices_;
    LineFaultSettings::Tcp tcp_;
    FirstExchangesWatch silentTcp_;
    bool mbapSaid_ = false;
};

#endif // ORVEX_LINE_FAULT_DIAGNOSIS_H
