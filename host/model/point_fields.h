// The fields of a variables-file entry that say what its registers or bits
// mean: "type", "bit_of_word", "byte_order" (and its old alias
// "word_order"), "length", "scale", "offset", "unit" and "decimals".
//
// Each is checked against the others and the table: an order must be one of
// the type's own forms, a string needs its length, a scale is a number other
// than 0 and only numbers are scaled, a bit of a register lies in a register
// table.
#ifndef ORVEX_HOST_MODEL_POINT_FIELDS_H
#define ORVEX_HOST_MODEL_POINT_FIELDS_H

#include "model/engineering_value.h"
#include "model/entry_fields.h"
#include "model/point_types.h"

#include <QtCore/QString>

// Longest string a variable holds: what one read of 125 registers carries.
constexpr int MaxStringLength = 250;
// Longest unit text.
constexpr int MaxUnitLength = 32;

struct FieldProblem {
    const char *field = "";
    QString problem;
};

// wordArea: the entry lies in a register table (or the driver's word area).
bool ReadPointFields(const EntryFields &entry, bool wordArea, PointFormat *format,
                     Engineering *engineering, FieldProblem *problem);

#endif // ORVEX_HOST_MODEL_POINT_FIELDS_H
