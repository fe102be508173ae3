// What the MQTT publisher makes once per list of variables rather than once
// per message: each variable's topic and the constant pieces of its payload
// (the device place, the unit). They are made again for a variable whose
// place in the list holds another one (a reload, a rename, another station,
// unit or device place), so that no message goes out under the topic or
// with the unit of what stood there before. Checking the list costs a few
// comparisons per variable and allocates nothing.
#ifndef ORVEX_HOST_APP_MQTT_VALUE_SLOTS_H
#define ORVEX_HOST_APP_MQTT_VALUE_SLOTS_H

#include "publish/mqtt_payloads.h"

#include <orvex/line_types.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <limits>
#include <vector>

class MqttValueSlots {
public:
    struct Slot {
        // What the slot was made for.
        bool made = false;
        int station = 0;
        QString name;
        QString unit;
        orvex::DevicePlace device;
        // What was made of it.
        QString topic;
        ValuePayloadParts parts;
        bool publishable = false; // a station of 0..255 and a name
    };

    explicit MqttValueSlots(QString prefix = QString()) : prefix_(std::move(prefix)) {}

    // Makes anew the slots whose variable is not the one they were made for.
    void follow(const orvex::Snapshot &snapshot);
    const Slot &at(int index) const { return slots_[size_t(index)]; }

    // The value's payload as ValuePayload writes it, from the slot's pieces;
    // times is where the times written for one snapshot are kept. Its
    // variables were read in a few blocks, but in the order declared they
    // come from one station's block and the next one's in turn: the times
    // are kept in a small table indexed by the time, each written once.
    struct Times {
        static constexpr size_t Slots = 256;
        Times() { wallMs.fill(std::numeric_limits<qint64>::min()); }
        std::array<qint64, Slots> wallMs;
        std::array<QByteArray, Slots> json;
    };
    QByteArray payload(int index, const orvex::VariableSnapshot &variable, Times *times) const;

private:
    static bool madeFor(const Slot &slot, const orvex::VariableSnapshot &variable);
    void make(Slot *slot, const orvex::VariableSnapshot &variable) const;

    QString prefix_;
    std::vector<Slot> slots_;
};

#endif // ORVEX_HOST_APP_MQTT_VALUE_SLOTS_H
