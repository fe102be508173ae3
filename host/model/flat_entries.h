// A quick reader for the common form of a variables file: an array of
// objects whose fields are all known ones and whose values are plain texts,
// numbers, true, false or null.
//
// Building the whole document as JSON objects costs more than every check
// of the entries together at 100 000 of them. This reader walks the bytes
// once instead and keeps where each field's value lies. It takes only what
// it is sure of: texts of printable ASCII without escapes, numbers as JSON
// writes them, each key once, whitespace as JSON has it. For anything else
// (an unknown field, an escape, a nested value, a syntax error, an object
// at the top) it answers nothing, and the document is parsed in full, so
// that every message, a syntax error's offset included, stays what the full
// parse gives.
#ifndef ORVEX_HOST_MODEL_FLAT_ENTRIES_H
#define ORVEX_HOST_MODEL_FLAT_ENTRIES_H

#include "model/entry_fields.h"

#include <QtCore/QByteArray>

#include <optional>
#include <vector>

class FlatEntries {
public:
    // nullopt when the document is not of the plain form.
    static std::optional<FlatEntries> read(const QByteArray &document);

    int size() const { return int(firstField_.size()) - 1; }
    // The fields of entry i, as the full parse would give them.
    void fill(int i, EntryFields *fields) const;

private:
    struct Field {
        EntryField field;
        QJsonValue::Type type;
        int begin = 0; // a text's characters, within the document
        int size = 0;
        double number = 0;
        qint64 integer = 0;
        bool isInteger = false; // written without fraction or exponent, and within 64 bits
        bool boolean = false;
    };
    class Scanner;

    QByteArray document_;
    std::vector<Field> fields_;
    std::vector<int> firstField_{0}; // entry i's fields: firstField_[i] .. firstField_[i + 1]
};

#endif // ORVEX_HOST_MODEL_FLAT_ENTRIES_H
