// The edge node's reading of NCMD and DCMD payloads: whatever bytes a broker
// delivers on a command topic, the decoder must give metrics or a reason,
// and a value is handed to a write only as the metric's type takes it.
//
// Invariants, on every input and for every datatype a variable can have:
// - a value taken for a scalar is a finite number, or true/false for a
//   Boolean;
// - a value taken for an array holds exactly the metric's count of finite
//   numbers (booleans for a Boolean array), and gives back the very bytes
//   it was read from (the padding bits of a Boolean array aside, and a
//   float -0 given back as 0);
// - a command never yields more metrics than are taken from one.
//
// The payload code and its generated schema are compiled in, so the target
// builds without the host tool.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "publish/sparkplug/sparkplug_messages.h"

#include "../host/publish/sparkplug/sparkplug_messages.cpp"
#include "../host/publish/sparkplug/sparkplug_types.cpp"

#include <QtCore/QJsonArray>

#include <cmath>

namespace {

using sparkplug::DataType;

const DataType Types[] = {DataType::Boolean,      DataType::UInt16,      DataType::Int16,
                          DataType::UInt32,       DataType::Int32,       DataType::Float,
                          DataType::BooleanArray, DataType::UInt16Array, DataType::Int16Array,
                          DataType::UInt32Array,  DataType::Int32Array,  DataType::FloatArray};
constexpr int MaxCount = 64;

// The bytes of an array as its values give them back: a float -0 is the
// number 0, and JSON keeps no sign on a zero.
QByteArray WithoutNegativeZeros(DataType type, QByteArray bytes)
{
    if (sparkplug::ElementOf(type) != DataType::Float)
        return bytes;
    constexpr int FloatBytes = 4;
    static const QByteArray negativeZero("\x00\x00\x00\x80", FloatBytes);
    for (int at = 0; at + FloatBytes <= bytes.size(); at += FloatBytes) {
        if (bytes.mid(at, FloatBytes) == negativeZero)
            bytes.replace(at, FloatBytes, QByteArray(FloatBytes, '\0'));
    }
    return bytes;
}

void CheckValue(const sparkplug::CommandValue &v, DataType type, int count)
{
    QJsonValue out;
    QString why;
    if (!sparkplug::WriteValueOf(v, type, count, &out, &why)) {
        FUZZ_CHECK(!why.isEmpty());
        return;
    }
    if (!sparkplug::IsArray(type)) {
        FUZZ_CHECK(type == DataType::Boolean ? out.isBool()
                                             : out.isDouble() && std::isfinite(out.toDouble()));
        return;
    }
    const QJsonArray items = out.toArray();
    FUZZ_CHECK(out.isArray() && items.size() == count);
    const bool booleans = sparkplug::ElementOf(type) == DataType::Boolean;
    for (const QJsonValue &item : items)
        FUZZ_CHECK(booleans ? item.isBool() : item.isDouble() && std::isfinite(item.toDouble()));
    if (!booleans)
        FUZZ_CHECK(sparkplug::ArrayBytes(type, out) == WithoutNegativeZeros(type, v.bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte draws the counts the arrays are judged against; the
    // rest is the payload as the broker delivered it.
    fuzz::FuzzInput in(data, size > 0 ? 1 : 0);
    const int count = in.InRange(0, MaxCount);
    const QByteArray payload(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0),
                             int(size > 0 ? size - 1 : 0));
    QList<sparkplug::CommandMetric> metrics;
    QString error;
    if (!sparkplug::DecodeCommand(payload, &metrics, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(metrics.size() <= sparkplug::MaxCommandMetrics);
    for (const sparkplug::CommandMetric &m : metrics) {
        for (DataType type : Types) {
            CheckValue(m.value, type, count);
            // The count the bytes themselves would give, so that sound arrays are reached.
            const int size = sparkplug::ElementBytes(type);
            if (size > 0 && m.value.kind == sparkplug::CommandValue::Kind::Bytes)
                CheckValue(m.value, type, int(m.value.bytes.size() / size));
        }
    }
    return 0;
}
