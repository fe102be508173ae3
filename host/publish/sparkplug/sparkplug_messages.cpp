/*
 * Converts between Qt values and protobuf Sparkplug B payloads, in both directions. Outgoing,
 * EncodePayload has Encode fill one protobuf metric per MetricOut, choosing the value field by
 * datatype and packing arrays with ArrayBytes. Incoming, DecodeCommand only records which field
 * the sender filled, and WriteValueOf later judges that against the datatype its caller passes in,
 * not the one the command claims. ArrayBytes and ArrayValues are two halves of one layout and have
 * to change together.
 */
#include "publish/sparkplug/sparkplug_messages.h"

#include "sparkplug_payload.pb.h"

#include <QtCore/QJsonArray>
#include <QtCore/QtEndian>

#include <cmath>
#include <cstring>
#include <string>

namespace sparkplug {

namespace {

using Payload = orvex::sparkplug::Payload;
using Metric = orvex::sparkplug::Payload_Metric;

constexpr int BooleanCountBytes = 4;
constexpr int BitsPerByte = 8;

// The length goes along so that a zero character inside the text does not cut it short.
std::string Utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

double Number(const QJsonValue &v)
{
    return v.isBool() ? (v.toBool() ? 1 : 0) : v.toDouble();
}

bool Truth(const QJsonValue &v)
{
    return v.isBool() ? v.toBool() : v.toDouble() != 0;
}

// Gives an element's 32-bit pattern: a float bit for bit, an integer cut towards zero in two's
// complement. Going through qint64 matters for negative numbers, because converting a negative
// double straight to an unsigned type is undefined in C++. So -2 becomes 0xFFFFFFFE, and a 16-bit
// array element later keeps the lower half, 0xFFFE.
quint32 ElementBits(DataType element, const QJsonValue &v)
{
    if (element == DataType::Float) {
        const float f = float(Number(v));
        quint32 bits = 0;
        // Copying the bytes is the permitted way to see a float's bits; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    if (element == DataType::Int16 || element == DataType::Int32)
        return quint32(qint32(qint64(Number(v))));
    return quint32(qint64(Number(v)));
}

void SetScalar(Metric *m, DataType type, const QJsonValue &v)
{
    switch (type) {
    case DataType::Boolean:
        m->set_boolean_value(Truth(v));
        break;
    case DataType::Float:
        m->set_float_value(float(Number(v)));
        break;
    case DataType::Double:
        m->set_double_value(Number(v));
        break;
    case DataType::String:
        m->set_string_value(Utf8(v.toString()));
        break;
    // Both 64-bit types share long_value. The number passes through a double, so integers are
    // exact up to 2^53 in size.
    case DataType::UInt64:
    case DataType::Int64:
        m->set_long_value(quint64(qint64(Number(v))));
        break;
    default: // the 8-, 16- and 32-bit integers: int_value, signed ones as their 32-bit pattern
        m->set_int_value(ElementBits(type, v));
        break;
    }
}

void Encode(const MetricOut &in, Metric *m)
{
    if (!in.name.isEmpty())
        m->set_name(Utf8(in.name));
    if (in.withAlias)
        m->set_alias(in.alias);
    if (in.timeMs > 0)
        m->set_timestamp(quint64(in.timeMs));
    if (in.withType)
        m->set_datatype(quint32(in.type));
    if (in.historical)
        m->set_is_historical(true);
    if (in.quality >= 0) {
        // keys and values are parallel lists: the first key belongs to the first value, and so on.
        // Each add_keys therefore needs its add_values in the same order.
        auto *props = m->mutable_properties();
        props->add_keys(QualityProperty);
        auto *q = props->add_values();
        q->set_type(quint32(DataType::Int32));
        q->set_int_value(quint32(in.quality));
    }
    if (!in.unit.isEmpty()) {
        // This is the same property set if a quality was written above, so the unit then becomes
        // its second pair.
        auto *props = m->mutable_properties();
        props->add_keys(UnitProperty);
        auto *u = props->add_values();
        u->set_type(quint32(DataType::String));
        u->set_string_value(Utf8(in.unit));
    }
    // Tested before the array case, because ArrayBytes would turn a null into an empty array and
    // the host could not tell the two apart.
    if (in.value.isNull() || in.value.isUndefined())
        m->set_is_null(true);
    else if (IsArray(in.type)) {
        const QByteArray bytes = ArrayBytes(in.type, in.value);
        m->set_bytes_value(bytes.constData(), size_t(bytes.size()));
    } else
        SetScalar(m, in.type, in.value);
}

CommandValue ValueOf(const Metric &m)
{
    CommandValue v;
    // The flag wins over a value field that is set alongside it.
    if (m.is_null()) {
        v.kind = CommandValue::Kind::Null;
        return v;
    }
    switch (m.value_case()) {
    // The field is unsigned and is kept as raw bits; NumberOf applies the sign once the metric's
    // type is known.
    case Metric::kIntValue:
        v.kind = CommandValue::Kind::Int32Field;
        v.integer = m.int_value();
        break;
    case Metric::kLongValue:
        v.kind = CommandValue::Kind::Int64Field;
        v.integer = m.long_value();
        break;
    case Metric::kFloatValue:
        v.kind = CommandValue::Kind::Float;
        v.real = double(m.float_value());
        break;
    case Metric::kDoubleValue:
        v.kind = CommandValue::Kind::Double;
        v.real = m.double_value();
        break;
    case Metric::kBooleanValue:
        v.kind = CommandValue::Kind::Boolean;
        v.boolean = m.boolean_value();
        break;
    case Metric::kStringValue:
        v.kind = CommandValue::Kind::String;
        v.text = QString::fromStdString(m.string_value());
        break;
    case Metric::kBytesValue:
        v.kind = CommandValue::Kind::Bytes;
        v.bytes = QByteArray::fromStdString(m.bytes_value());
        break;
    default:
        v.kind = CommandValue::Kind::None; // no value, or a kind a Modbus variable never is
        break;
    }
    return v;
}

// The number a command gives for an integer or float metric.
bool NumberOf(const CommandValue &v, DataType type, double *out)
{
    // The sign comes from the metric's type, not from the command: an Int32Field of 0xFFFFFFFF is
    // -1 for Int16 or Int32 and 4294967295 for UInt32.
    const bool signedType = type == DataType::Int16 || type == DataType::Int32;
    switch (v.kind) {
    case CommandValue::Kind::Int32Field:
        *out = signedType ? double(qint32(quint32(v.integer))) : double(quint32(v.integer));
        return true;
    case CommandValue::Kind::Int64Field:
        *out = signedType ? double(qint64(v.integer)) : double(v.integer);
        return true;
    case CommandValue::Kind::Float:
    case CommandValue::Kind::Double:
        *out = v.real;
        // *out is already written when an infinity or NaN is turned down, so callers have to go by
        // the return value.
        return std::isfinite(v.real);
    default:
        return false;
    }
}

} // namespace

QByteArray EncodePayload(qint64 timeMs, std::optional<quint64> seq, const QList<MetricOut> &metrics)
{
    Payload p;
    if (timeMs > 0)
        p.set_timestamp(quint64(timeMs));
    // This tests whether a number was given, not whether it is zero: sequence number 0 is written,
    // std::nullopt leaves the field out.
    if (seq)
        p.set_seq(*seq);
    for (const MetricOut &m : metrics)
        Encode(m, p.add_metrics());
    const std::string bytes = p.SerializeAsString();
    // The payload is binary and may contain zero bytes, so the length is passed explicitly.
    return QByteArray(bytes.data(), int(bytes.size()));
}

bool DecodeCommand(const QByteArray &payload, QList<CommandMetric> *metrics, QString *error)
{
    Payload p;
    if (!p.ParseFromArray(payload.constData(), int(payload.size()))) {
        *error = QStringLiteral("the payload is not a Sparkplug B payload");
        return false;
    }
    // A command over the limit is refused whole, not cut short: 1024 metrics pass, 1025 do not.
    // Both refusals come before the list is cleared, so the caller's list is then unchanged.
    if (p.metrics_size() > MaxCommandMetrics) {
        *error = QStringLiteral("a command of %1 metrics, more than the %2 taken")
                     .arg(p.metrics_size())
                     .arg(MaxCommandMetrics);
        return false;
    }
    metrics->clear();
    for (const Metric &m : p.metrics()) {
        CommandMetric c;
        c.name = QString::fromStdString(m.name());
        // Presence is kept separately because an alias that was not sent reads as 0.
        c.withAlias = m.has_alias();
        c.alias = m.alias();
        c.datatype = m.datatype();
        c.value = ValueOf(m);
        metrics->append(c);
    }
    return true;
}

bool WriteValueOf(const CommandValue &v, DataType type, int count, QJsonValue *out, QString *why)
{
    if (v.kind == CommandValue::Kind::Null || v.kind == CommandValue::Kind::None) {
        *why = QStringLiteral("the command gives no value");
        return false;
    }
    if (IsArray(type)) {
        if (v.kind != CommandValue::Kind::Bytes) {
            *why = QStringLiteral("an array metric takes its values as bytes");
            return false;
        }
        return ArrayValues(type, v.bytes, count, out, why);
    }
    if (type == DataType::Boolean) {
        // Hosts may send a Boolean as an integer field, but only 0 and 1 count. The field is
        // unsigned, so a negative number shows up as a huge one and is refused, as is a float 1.0.
        const bool integer =
            v.kind == CommandValue::Kind::Int32Field || v.kind == CommandValue::Kind::Int64Field;
        if (v.kind == CommandValue::Kind::Boolean || (integer && v.integer <= 1)) {
            *out = v.kind == CommandValue::Kind::Boolean ? v.boolean : v.integer == 1;
            return true;
        }
        *why = QStringLiteral("a Boolean metric takes true or false");
        return false;
    }
    double number = 0;
    if (!NumberOf(v, type, &number)) {
        *why = QStringLiteral("a numeric metric takes a finite number");
        return false;
    }
    *out = number;
    return true;
}

QByteArray ArrayBytes(DataType type, const QJsonValue &values)
{
    // A value that is not an array gives an empty one, and so no elements.
    const QJsonArray items = values.toArray();
    const DataType element = ElementOf(type);
    QByteArray bytes;
    if (element == DataType::Boolean) {
        // The bit bytes are rounded up: 10 booleans take 4 + (10 + 7) / 8 = 6 bytes.
        bytes.resize(BooleanCountBytes + (items.size() + BitsPerByte - 1) / BitsPerByte);
        // The loop only sets bits, so the bytes have to start at zero; this also leaves the unused
        // bits of the last byte at zero.
        bytes.fill('\0');
        qToLittleEndian<quint32>(quint32(items.size()), bytes.data());
        for (int i = 0; i < items.size(); ++i) {
            // Element 9, for example, is bit 0x80 >> 1 = 0x40 of byte 4 + 1 = 5.
            if (Truth(items[i]))
                bytes[BooleanCountBytes + i / BitsPerByte] =
                    char(bytes[BooleanCountBytes + i / BitsPerByte] | (0x80 >> (i % BitsPerByte)));
        }
        return bytes;
    }
    const int size = ElementBytes(type);
    bytes.resize(items.size() * size);
    for (int i = 0; i < items.size(); ++i) {
        const quint32 bits = ElementBits(element, items[i]);
        if (size == 2)
            qToLittleEndian<quint16>(quint16(bits), bytes.data() + i * size);
        else
            qToLittleEndian<quint32>(bits, bytes.data() + i * size);
    }
    return bytes;
}

bool ArrayValues(DataType type, const QByteArray &bytes, int count, QJsonValue *out, QString *why)
{
    const DataType element = ElementOf(type);
    QJsonArray items;
    if (element == DataType::Boolean) {
        const int need = BooleanCountBytes + (count + BitsPerByte - 1) / BitsPerByte;
        // The length is compared first so that the count is read only when its four bytes exist.
        // The count is needed as well: 9 and 10 booleans both pack into 6 bytes, and only the
        // count tells them apart.
        if (bytes.size() != need ||
            qFromLittleEndian<quint32>(bytes.constData()) != quint32(count)) {
            *why =
                QStringLiteral("a Boolean array of %1 values takes %2 bytes with that count first")
                    .arg(count)
                    .arg(need);
            return false;
        }
        for (int i = 0; i < count; ++i)
            items.append(
                (bytes[BooleanCountBytes + i / BitsPerByte] & (0x80 >> (i % BitsPerByte))) != 0);
        *out = items;
        return true;
    }
    const int size = ElementBytes(type);
    // A size of 0 has to be refused explicitly, since an empty payload would otherwise match any
    // count. The qint64 product keeps a large count from overflowing int.
    if (size == 0 || bytes.size() != qint64(count) * size) {
        *why = QStringLiteral("an array of %1 values takes %2 bytes, not %3")
                   .arg(count)
                   .arg(qint64(count) * size)
                   .arg(bytes.size());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const char *at = bytes.constData() + i * size;
        const quint32 bits =
            size == 2 ? qFromLittleEndian<quint16>(at) : qFromLittleEndian<quint32>(at);
        double v = 0;
        if (element == DataType::Float) {
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            v = double(f);
        } else if (element == DataType::Int16) {
            // The 16 bits were widened without a sign, so they are narrowed again first: 0xFFFE
            // arrives as 65534 and becomes -2.
            v = double(qint16(quint16(bits)));
        } else if (element == DataType::Int32) {
            v = double(qint32(bits));
        } else {
            v = double(bits);
        }
        // Only a float element can fail here; JSON has no form for NaN or infinity. *out is
        // assigned after the loop, so a refused array leaves it alone.
        if (!std::isfinite(v)) {
            *why = QStringLiteral("an array value that is not a finite number");
            return false;
        }
        items.append(v);
    }
    *out = items;
    return true;
}

} // namespace sparkplug
