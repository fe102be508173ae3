// The fields of one variables-file entry, found in one pass over its keys.
//
// A file of 100 000 entries is read at every start: looking each field up
// by name in the entry, once per check that needs it, cost several searches
// of the object (and a text made for each name) per field. Here the keys are
// walked once, each matched to the known field it names, and every later
// look is an index.
#ifndef ORVEX_HOST_MODEL_ENTRY_FIELDS_H
#define ORVEX_HOST_MODEL_ENTRY_FIELDS_H

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <array>

enum class EntryField {
    Name,
    Area,
    Address,
    Count,
    Station,
    Type,
    Table,
    Register,
    Bit,
    Ref,
    Access,
    WordOrder,
    Length,
    BitOfWord,
    Scale,
    ByteOrder,
    Offset,
    Unit,
    Decimals,
    Deadband,
    MinInterval,
    MaxInterval,
    Every,
};
constexpr int EntryFieldCount = int(EntryField::Every) + 1;

// The field's name in the file ("word_order"), as messages give it.
const char *EntryFieldName(EntryField field);
// The field a key of size bytes names, or -1 for none.
int EntryFieldOf(const char *key, int size);

class EntryFields {
public:
    EntryFields();
    // The entry's known fields; false with *unknown set to the first key (in
    // the object's order) that names none of them, the known ones read all
    // the same.
    bool read(const QJsonObject &entry, QString *unknown);
    // For a reader of its own: no field, then each field as found.
    void clear();
    void set(EntryField field, QJsonValue value);
    bool has(EntryField field) const { return present_[size_t(field)]; }
    // Undefined when the entry does not have it.
    const QJsonValue &value(EntryField field) const { return values_[size_t(field)]; }

private:
    std::array<QJsonValue, EntryFieldCount> values_;
    std::array<bool, EntryFieldCount> present_{};
    // The fields set, so that clearing touches only them.
    std::array<EntryField, EntryFieldCount> set_{};
    int setCount_ = 0;
};

#endif // ORVEX_HOST_MODEL_ENTRY_FIELDS_H
