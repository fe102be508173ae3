/*
 * Turns a VariableSpec into a JSON entry for the parser, and a parsed Variable back into a
 * VariableSpec. Nothing is refused here: text that makes no sense is passed on for the parser to
 * judge. No state is kept and no lock taken, so a caller reading variables shared between threads
 * holds their lock itself, as VariableSet::declarations() does.
 */
#include "kit/variable_fields_json.h"

#include "model/publish_rule.h"

namespace orvex {
namespace kit {

namespace {

// The device's address fields of a declared that gives one.
void PutDeviceAddress(const VariableSpec &v, QJsonObject *o)
{
    // A ref stands alone: when it is given, table and number are not written.
    if (!v.ref.isEmpty()) {
        (*o)[QLatin1String("ref")] = v.ref;
        return;
    }
    (*o)[QLatin1String("table")] = v.table;
    // Any other table name, even an unknown one, gets "register"; a coil with number 5 gives
    // "bit": 5.
    const bool bits = v.table == QLatin1String("coil") || v.table == QLatin1String("discrete");
    (*o)[QLatin1String(bits ? "bit" : "register")] = v.number;
}

// The point model's fields, each only where it differs from the default, so
// that the parser's checks see what the declared gives.
void PutPointFields(const VariableSpec &v, QJsonObject *o)
{
    const auto text = [o](const char *field, const QString &value) {
        if (!value.isEmpty())
            (*o)[QLatin1String(field)] = value;
    };
    text("type", v.type);
    // byte_order names every order word_order did: it wins when both are set.
    text(v.byteOrder.isEmpty() ? "word_order" : "byte_order",
         v.byteOrder.isEmpty() ? v.wordOrder : v.byteOrder);
    text("unit", v.unit);
    text("access", v.access);
    if (v.length != 0)
        (*o)[QLatin1String("length")] = v.length;
    // Zero is a real bit number, so the unset value is negative; the same goes for decimals below.
    if (v.bitOfWord >= 0)
        (*o)[QLatin1String("bit_of_word")] = v.bitOfWord;
    if (v.scale != 1)
        (*o)[QLatin1String("scale")] = v.scale;
    if (v.offset != 0)
        (*o)[QLatin1String("offset")] = v.offset;
    if (v.decimals >= 0)
        (*o)[QLatin1String("decimals")] = v.decimals;
    // Parsed only to choose the JSON type: a plain number goes out as a number, not as text.
    PublishRule deadband;
    if (ParseDeadbandText(v.deadband, &deadband) && !deadband.percent)
        (*o)[QLatin1String("deadband")] = deadband.deadband;
    else
        text("deadband", v.deadband); // a percentage, or what the parser is to refuse
    if (v.minIntervalMs != 0)
        (*o)[QLatin1String("min_interval")] = v.minIntervalMs;
    if (v.maxIntervalMs != 0)
        (*o)[QLatin1String("max_interval")] = v.maxIntervalMs;
}

} // namespace

QJsonObject DeclaredJson(const VariableSpec &v)
{
    QJsonObject o;
    o[QLatin1String("name")] = v.name;
    if (!v.ref.isEmpty() || !v.table.isEmpty()) {
        PutDeviceAddress(v, &o);
    } else {
        o[QLatin1String("area")] = v.area;
        o[QLatin1String("address")] = v.address;
    }
    o[QLatin1String("count")] = v.count;
    // Station 0 is written; only a negative station counts as not given.
    if (v.station >= 0)
        o[QLatin1String("station")] = v.station;
    PutPointFields(v, &o);
    return o;
}

VariableSpec DeclaredOf(const Variable &v)
{
    VariableSpec s;
    s.name = v.name;
    // ref and table are left unset, so DeclaredJson() writes the result with its area and address.
    s.area = v.area;
    s.address = v.addressText;
    s.count = v.count;
    s.station = v.station;
    s.type = DisplayTypeName(v.type);
    const int width = ValueBytes(v.type);
    // Four-byte values get both orders; PutPointFields() then prefers the byte order.
    if (width == 4)
        s.wordOrder = v.order.swaps == SwapRegisters ? QStringLiteral("low-first")
                                                     : QStringLiteral("high-first");
    if (width > 0)
        s.byteOrder = ByteOrderName(v.order, width);
    else if (v.type == DisplayType::String)
        s.byteOrder = ByteOrderName(v.order, 2);
    s.length = v.length;
    s.bitOfWord = v.bitOfWord;
    s.scale = v.engineering.scale;
    s.offset = v.engineering.offset;
    s.unit = v.engineering.unit;
    s.decimals = v.engineering.decimals;
    s.deadband = DeadbandText(v.publish);
    s.minIntervalMs = qint32(v.publish.minIntervalMs);
    s.maxIntervalMs = qint32(v.publish.maxIntervalMs);
    // Polling is tested first: a variable that is not polled becomes "write" whatever its writable
    // flag says.
    s.access = !v.polled    ? QStringLiteral("write")
               : v.writable ? QStringLiteral("read-write")
                            : QStringLiteral("read");
    s.device = v.device;
    return s;
}

} // namespace kit
} // namespace orvex
