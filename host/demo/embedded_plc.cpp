#include "demo/embedded_plc.h"

#include "sim/live_values.h"
#include "sim/rtu_server.h"

namespace {

const std::vector<int> DemoStations = {1, 2};

struct EmbeddedPlc {
    orvexsim::RtuServer server{DemoStations};
    std::unique_ptr<orvexsim::LiveValues> live;
};

} // namespace

bool OpenEmbeddedPlc(const Options &, orvex::LineSettings *line, std::shared_ptr<void> *owner, QString *error)
{
    auto plc = std::make_shared<EmbeddedPlc>();
    QString why;
    if (!plc->server.start(&why)) {
        *error = QStringLiteral("cannot start the embedded simulated PLC: %1").arg(why);
        return false;
    }
    plc->live = std::make_unique<orvexsim::LiveValues>(plc->server);
    line->kind = orvex::LineSettings::Kind::Descriptor;
    line->descriptor = plc->server.hostFd();
    orvexsim::LiveValues *live = plc->live.get();
    line->tick = [live] { live->tick(); };
    *owner = plc;
    return true;
}
