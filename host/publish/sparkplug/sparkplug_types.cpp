/*
 * Maps the line's type and quality words to Sparkplug codes. One table serves the datatype,
 * element and size lookups, so a new type is a new row there.
 */
#include "publish/sparkplug/sparkplug_types.h"

namespace sparkplug {

namespace {

struct TypePair {
    const char *name;
    DataType scalar;
    DataType array;
    int elementBytes;
};

const TypePair Types[] = {
    {"bit", DataType::Boolean, DataType::BooleanArray, 0},
    {"uint16", DataType::UInt16, DataType::UInt16Array, 2},
    {"int16", DataType::Int16, DataType::Int16Array, 2},
    {"uint32", DataType::UInt32, DataType::UInt32Array, 4},
    {"int32", DataType::Int32, DataType::Int32Array, 4},
    {"float32", DataType::Float, DataType::FloatArray, 4},
};

} // namespace

DataType DataTypeOf(const QString &type, int count)
{
    // "uint16" with count 3 gives UInt16Array, with count 1 or less UInt16.
    for (const TypePair &t : Types) {
        if (type == QLatin1String(t.name))
            return count > 1 ? t.array : t.scalar;
    }
    return DataType::Unknown;
}

bool IsArray(DataType type)
{
    // Only a type in the table's array column changes here; Unknown and String come back as
    // themselves, thus no arrays.
    return ElementOf(type) != type;
}

DataType ElementOf(DataType type)
{
    for (const TypePair &t : Types) {
        if (t.array == type)
            return t.scalar;
    }
    return type;
}

int ElementBytes(DataType type)
{
    for (const TypePair &t : Types) {
        if (t.array == type || t.scalar == type)
            return t.elementBytes;
    }
    return 0;
}

qint32 QualityCode(const QString &quality)
{
    if (quality == QLatin1String("good"))
        return QualityGood;
    // Any word but "good" and "stale", an empty one too, counts as bad.
    return quality == QLatin1String("stale") ? QualityStale : QualityBad;
}

} // namespace sparkplug
