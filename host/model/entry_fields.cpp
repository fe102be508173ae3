#include "model/entry_fields.h"

#include <cstring>

namespace {

// In the order of EntryField.
const char *const FieldNames[EntryFieldCount] = {
    "name",     "area",        "address",      "count",        "station", "type",
    "table",    "register",    "bit",          "ref",          "access",  "word_order",
    "length",   "bit_of_word", "scale",        "byte_order",   "offset",  "unit",
    "decimals", "deadband",    "min_interval", "max_interval", "every"};

} // namespace

const char *EntryFieldName(EntryField field)
{
    return FieldNames[int(field)];
}

int EntryFieldOf(const char *key, int size)
{
    // The length first: most of the names are passed over at once.
    static const std::array<int, EntryFieldCount> sizes = [] {
        std::array<int, EntryFieldCount> all{};
        for (int f = 0; f < EntryFieldCount; ++f)
            all[size_t(f)] = int(qstrlen(FieldNames[f]));
        return all;
    }();
    for (int f = 0; f < EntryFieldCount; ++f) {
        if (sizes[size_t(f)] == size && memcmp(FieldNames[f], key, size_t(size)) == 0)
            return f;
    }
    return -1;
}

EntryFields::EntryFields()
{
    values_.fill(QJsonValue(QJsonValue::Undefined));
}

void EntryFields::clear()
{
    static const QJsonValue undefined(QJsonValue::Undefined);
    for (int i = 0; i < setCount_; ++i) {
        const size_t f = size_t(set_[size_t(i)]);
        values_[f] = undefined;
        present_[f] = false;
    }
    setCount_ = 0;
}

void EntryFields::set(EntryField field, QJsonValue value)
{
    if (!present_[size_t(field)])
        set_[size_t(setCount_++)] = field;
    present_[size_t(field)] = true;
    values_[size_t(field)] = std::move(value);
}

bool EntryFields::read(const QJsonObject &entry, QString *unknown)
{
    clear();
    bool allKnown = true;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const QString key = it.key();
        // Latin-1 holds every known name; a character outside it (made "?")
        // names none.
        const QByteArray latin = key.toLatin1();
        const int f = EntryFieldOf(latin.constData(), int(latin.size()));
        if (f < 0) {
            // The known fields are still read: the message names the entry.
            if (allKnown)
                *unknown = key;
            allKnown = false;
            continue;
        }
        // A key given twice counts as the object's own lookup finds it: the first.
        if (!has(EntryField(f)))
            set(EntryField(f), it.value());
    }
    return allKnown;
}
