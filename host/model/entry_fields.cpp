#include "model/entry_fields.h"

namespace {

// In the order of EntryField.
const char *const FieldNames[EntryFieldCount] = {
    "name",     "area",        "address",      "count",        "station", "type",
    "table",    "register",    "bit",          "ref",          "access",  "word_order",
    "length",   "bit_of_word", "scale",        "byte_order",   "offset",  "unit",
    "decimals", "deadband",    "min_interval", "max_interval", "every"};

// The known field the key names, or -1. A text compares its length first,
// so most of the names are passed over at once.
int FieldOf(const QString &key)
{
    static const std::array<QLatin1String, EntryFieldCount> names = [] {
        std::array<QLatin1String, EntryFieldCount> all{};
        for (int f = 0; f < EntryFieldCount; ++f)
            all[size_t(f)] = QLatin1String(FieldNames[f]);
        return all;
    }();
    for (int f = 0; f < EntryFieldCount; ++f) {
        if (key == names[size_t(f)])
            return f;
    }
    return -1;
}

} // namespace

const char *EntryFieldName(EntryField field)
{
    return FieldNames[int(field)];
}

EntryFields::EntryFields()
{
    values_.fill(QJsonValue(QJsonValue::Undefined));
}

bool EntryFields::read(const QJsonObject &entry, QString *unknown)
{
    for (int f = 0; f < EntryFieldCount; ++f) {
        if (present_[size_t(f)]) {
            values_[size_t(f)] = QJsonValue(QJsonValue::Undefined);
            present_[size_t(f)] = false;
        }
    }
    bool allKnown = true;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const QString key = it.key();
        const int f = FieldOf(key);
        if (f < 0) {
            // The known fields are still read: the message names the entry.
            if (allKnown)
                *unknown = key;
            allKnown = false;
            continue;
        }
        // A key given twice counts as the object's own lookup finds it: the first.
        if (present_[size_t(f)])
            continue;
        present_[size_t(f)] = true;
        values_[size_t(f)] = it.value();
    }
    return allKnown;
}
