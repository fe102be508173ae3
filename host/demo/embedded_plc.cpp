#include "demo/embedded_plc.h"

#include "sim/live_values.h"
#include "sim/paced_line.h"

namespace {

const std::vector<int> DemoStations = {1, 2};

// The simulated PLC behind a line that keeps a wire's time, so the demo
// shows a real line's rhythm and leaves the processor idle between bytes.
struct EmbeddedPlc {
    std::unique_ptr<orvexsim::PacedLine> line;
    std::unique_ptr<orvexsim::LiveValues> live;
};

} // namespace

bool OpenEmbeddedPlc(orvex::LineSettings *line, std::shared_ptr<void> *owner, QString *error)
{
    auto plc = std::make_shared<EmbeddedPlc>();
    QString why;
    plc->line = orvexsim::StartPacedLine(DemoStations, orvexsim::PacedLine::DemoBaud, &why);
    if (!plc->line) {
        *error = QStringLiteral("cannot start the embedded simulated PLC: %1").arg(why);
        return false;
    }
    plc->live = std::make_unique<orvexsim::LiveValues>(plc->line->server());
    line->kind = orvex::LineSettings::Kind::Descriptor;
    line->descriptor = plc->line->hostFd();
    line->baud = orvexsim::PacedLine::DemoBaud;
    line->silenceUs = SilenceOfTheBaud;
    orvexsim::LiveValues *live = plc->live.get();
    line->tick = [live] { live->tick(); };
    *owner = plc;
    return true;
}
