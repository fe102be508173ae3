/*
 * Keeps one prepared slot per variable of a snapshot and builds each value's message from it.
 * follow() must have run on the snapshot before payload() is asked about it, since the index is
 * the variable's place in that list and is not checked. The work that is left per message is the
 * quality, the time and the value.
 */
#include "app/mqtt_value_slots.h"

#include "app/same_text.h"
#include "model/snapshot.h"
#include "model/snapshot_text.h"
#include "model/state_names.h"
#include "publish/mqtt_topics.h"

#include <iterator>

namespace {

const QByteArray Null("null");

// The model's name of the quality (bad for a value outside the enumeration),
// without a string made for it.
QLatin1String QualityText(orvex::Quality q)
{
    // A negative value turns into a very large size_t, so the one comparison below catches both
    // ends.
    const size_t i = size_t(q);
    return QLatin1String(i < std::size(QualityNames) ? QualityNames[i]
                                                     : QualityNames[size_t(orvex::Quality::Bad)]);
}

} // namespace

bool MqttValueSlots::madeFor(const Slot &s, const orvex::VariableSnapshot &v)
{
    return s.station == v.station && SameText(s.name, v.name) && SameText(s.unit, v.unit) &&
           SameText(s.device.table, v.device.table) && s.device.number == v.device.number &&
           SameText(s.device.ref, v.device.ref);
}

void MqttValueSlots::make(Slot *s, const orvex::VariableSnapshot &v) const
{
    s->made = true;
    s->station = v.station;
    s->name = v.name;
    s->unit = v.unit;
    s->device = v.device;
    // A slot without a valid topic is still marked made, so it is not built again on every
    // snapshot.
    s->publishable =
        v.station >= mqtt::MinStation && v.station <= mqtt::MaxStation && !v.name.isEmpty();
    s->topic = s->publishable ? ValueTopic(prefix_, v.station, v.name) : QString();
    s->parts = ValuePayloadPartsOf(v.unit, DevicePlaceJson(v.device));
}

void MqttValueSlots::follow(const orvex::Snapshot &snapshot)
{
    const size_t count = size_t(snapshot.variables.size());
    if (slots_.size() != count)
        slots_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const orvex::VariableSnapshot &v = snapshot.variables[qsizetype(i)];
        Slot &s = slots_[i];
        if (!s.made || !madeFor(s, v))
            make(&s, v);
    }
}

QByteArray MqttValueSlots::payload(int index, const orvex::VariableSnapshot &v, Times *times) const
{
    // The cast to unsigned keeps the remainder within 0..255 for a time before 1970 too.
    const size_t slot = size_t(quint64(v.lastGoodWallMs) % Times::Slots);
    // Times 256 ms apart share an entry: 1000 and 1256 both give 232. The full time is therefore
    // compared, and the later one overwrites the entry.
    if (v.everRead && v.lastGoodWallMs != times->wallMs[slot]) {
        // As TimeJsonText writes it, without going through a QDateTime.
        QByteArray &json = times->json[slot];
        json.truncate(0);
        json.append('"');
        AppendIsoTime(&json, v.lastGoodWallMs);
        json.append('"');
        times->wallMs[slot] = v.lastGoodWallMs;
    }
    // Streamed as the snapshot text writes it, not built as a document.
    QByteArray value;
    AppendValueJson(&value, v);
    return ValuePayloadOf(at(index).parts, QualityText(v.quality),
                          v.everRead ? times->json[slot] : Null, value);
}
