/*
 * Carries the options that concern the line into the line kit, and turns the kit's exchange events
 * into printed notes. WatchLineFaults builds the watcher, switches the events on and registers the
 * callback; onExchange boils each event down for the diagnosis, prints what that returns, and
 * switches the events off once nobody needs them.
 */
#include "app/line_wiring.h"

#include "app/line_fault_diagnosis.h"
#include "modbus/modbus_codes.h"
#include "views/view_text.h"

#include <cstdio>

// The delays narrow from 64 to 32 bits without a check, so they must already be at most 2147483647
// microseconds, about 35 minutes.
void ApplySerialTuning(const SerialTuning &t, orvex::LineSettings *s)
{
    s->direction = t.direction;
    s->rtsDelayBeforeUs = qint32(t.rtsDelayBeforeUs);
    s->rtsDelayAfterUs = qint32(t.rtsDelayAfterUs);
    s->lowLatency = t.lowLatency;
}

bool RefuseModbusTcpBroadcasts(const Options &o, const orvex::LineHost &host, QString *error)
{
    if (o.line != LineKind::ModbusTcp)
        return true;
    for (const QString &w : o.writes) {
        // "pump=5" gives "pump"; without a '=' indexOf returns -1 and left(-1) keeps the whole
        // text.
        const QString name = w.left(int(w.indexOf(QLatin1Char('='))));
        // The search goes on after a match, since one name may stand at several stations and a
        // single one at station 0 is enough to refuse. A name that matches no variable passes
        // here.
        for (const orvex::VariableSpec &v : host.variables()) {
            // In single-station mode every request goes to --station.
            const int station = host.multiStation() ? v.station : o.station;
            if (v.name == name && station == BroadcastStation) {
                *error =
                    QStringLiteral(
                        "--write %1: station 0 is the broadcast, which Modbus TCP does not carry "
                        "(a server answers unit 0 like any other); write to the device's own unit "
                        "id")
                        .arg(w);
                return false;
            }
        }
    }
    return true;
}

LineFaultNotices::LineFaultNotices(const Options &o, orvex::LineHost &host)
    : host_(host), eventsWantedElsewhere_(o.trace || o.http.enabled), echo_(o.echo)
{
    LineFaultSettings settings;
    settings.echoExpected = o.echo;
    settings.sumFraming = o.sumFraming;
    settings.tcp = o.line == LineKind::Tcp         ? LineFaultSettings::Tcp::Rtu
                   : o.line == LineKind::ModbusTcp ? LineFaultSettings::Tcp::ModbusTcp
                                                   : LineFaultSettings::Tcp::None;
    diagnosis_ = std::make_unique<LineFaultDiagnosis>(settings);
}

// Defined here, where LineFaultDiagnosis is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
LineFaultNotices::~LineFaultNotices() = default;

void LineFaultNotices::onExchange(const orvex::ExchangeEvent &e)
{
    if (e.skipped)
        return; // nothing went on the wire
    ExchangeSeen seen;
    // On a line without an echo the echo read either waits out its timeout
    // or takes the reply's first bytes: both show as a mismatch.
    if (echo_)
        seen.echo = e.echoMismatch ? EchoRead::TimedOut : EchoRead::Received;
    seen.replyBytes = !e.reply.isEmpty();
    // An expected length of 0 means that no reply is due, so silence after such a request is no
    // sign of a fault.
    seen.broadcast = e.expectedLength == 0;
    seen.mbapShaped = orvex::IsModbusTcpFrame(e.reply);
    for (const QString &notice : diagnosis_->record(seen))
        Say(stderr, QStringLiteral("note: %1").arg(notice));
    // Judged: the loop need not build an event per exchange for this any more.
    if (!diagnosis_->watching() && !eventsWantedElsewhere_)
        host_.setExchangeEvents(false);
}

std::unique_ptr<LineFaultNotices> WatchLineFaults(const Options &o, orvex::LineHost &host)
{
    // Both TCP kinds are watched even without an echo or sum framing.
    const bool tcp = o.line == LineKind::Tcp || o.line == LineKind::ModbusTcp;
    if (!o.echo && !o.sumFraming && !tcp)
        return nullptr;
    auto notices = std::make_unique<LineFaultNotices>(o, host);
    // The callback keeps a bare pointer. It stays valid when the unique_ptr moves to the caller,
    // who must hold the watcher for as long as the host can deliver events.
    LineFaultNotices *watcher = notices.get();
    host.setExchangeEvents(true);
    host.onExchange([watcher](const orvex::ExchangeEvent &e) { watcher->onExchange(e); });
    return notices;
}
