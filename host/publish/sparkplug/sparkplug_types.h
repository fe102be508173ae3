// The Sparkplug B vocabulary the edge node uses: datatypes, the Quality
// property's codes, the namespace and the names of the node's own metrics.
#ifndef ORVEX_SPARKPLUG_TYPES_H
#define ORVEX_SPARKPLUG_TYPES_H

#include <QtCore/QString>

namespace sparkplug {

// Datatype codes of a metric (the payload's `datatype` field).
enum class DataType : quint32 {
    Unknown = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
    Int16Array = 23,
    Int32Array = 24,
    UInt16Array = 27,
    UInt32Array = 28,
    FloatArray = 30,
    BooleanArray = 32,
};

// The datatype of a line variable of that type ("bit", "uint16", "int16",
// "uint32", "int32", "float32") and count; Unknown for any other type.
DataType DataTypeOf(const QString &type, int count);
bool IsArray(DataType type);
// The element type of an array type, the type itself for a scalar.
DataType ElementOf(DataType type);
// Bytes of one element in an array's bytes (0 for BooleanArray, packed).
int ElementBytes(DataType type);

// The property every metric value carries, and its codes.
constexpr char QualityProperty[] = "Quality";
// The engineering unit of a metric's value, in its birth.
constexpr char UnitProperty[] = "engUnit";
constexpr qint32 QualityBad = 0;
constexpr qint32 QualityGood = 192;
constexpr qint32 QualityStale = 500;
// "good", "stale", "bad" as the line says them.
qint32 QualityCode(const QString &quality);

constexpr char Namespace[] = "spBv1.0";
constexpr char BdSeqMetric[] = "bdSeq";
constexpr char RebirthMetric[] = "Node Control/Rebirth";
constexpr char SpoolDroppedMetric[] = "Spool/Dropped";
constexpr char SpoolPendingMetric[] = "Spool/Pending";
constexpr char WriteResultMetric[] = "Device Control/Write Result";
constexpr int SeqModulo = 256;

// Aliases: the node's own metrics first, the write result of station n at
// WriteResultAliasBase + n, the variables from VariableAliasBase on.
constexpr quint64 BdSeqAlias = 0;
constexpr quint64 RebirthAlias = 1;
constexpr quint64 DroppedAlias = 2;
constexpr quint64 PendingAlias = 3;
constexpr quint64 WriteResultAliasBase = 100;
constexpr quint64 VariableAliasBase = 1000; // seq and bdSeq run 0..255, then 0 again

} // namespace sparkplug

#endif // ORVEX_SPARKPLUG_TYPES_H
