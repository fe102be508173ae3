// JSON bodies of the web API's writes and reads, from the body to the bytes
// a write would put on the line.
//
// The first byte says write or read; the rest is the body. Any body is
// judged without a fault. A body taken as a write becomes the --write text
// of its value, and each comma-separated part is encoded for every display
// type: what an encoding gives has the type's size, a bit is 0 or 1, and a
// float32 is never NaN or infinite.
#include "fuzz_check.h"

#include "app/web_value_text.h"
#include "model/value_format.h"
#include "views/web/request_body.h"

#include <QtCore/QStringList>

#include <cmath>
#include <cstring>

namespace {

constexpr int MaxPartsChecked = 8;

constexpr DisplayType Types[] = {DisplayType::Bit,    DisplayType::UInt16, DisplayType::Int16,
                                 DisplayType::UInt32, DisplayType::Int32,  DisplayType::Float32};

void CheckEncoding(const QString &part)
{
    for (DisplayType type : Types) {
        QByteArray bytes;
        QString error;
        if (!EncodeValue(type, WordOrder::HighFirst, part, &bytes, &error)) {
            FUZZ_CHECK(!error.isEmpty());
            FUZZ_CHECK(bytes.isEmpty());
            continue;
        }
        if (type == DisplayType::Bit) {
            FUZZ_CHECK(bytes.size() == 1 && (bytes[0] == 0 || bytes[0] == 1));
            continue;
        }
        FUZZ_CHECK(bytes.size() == 2 * UnitsPerValue(type));
        if (type == DisplayType::Float32)
            FUZZ_CHECK(std::isfinite(ValueAt(type, WordOrder::HighFirst, bytes, 0)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool isWrite = (data[0] & 1) != 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    web::RequestBody parsed;
    QString why;
    if (!web::ParseRequestBody(body, isWrite, &parsed, &why)) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!parsed.name.isEmpty());
    if (!isWrite)
        return 0;
    QString text;
    if (!WriteTextOf(parsed.value, &text, &why)) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    // The kit splits the text at commas, one value per part. Parts beyond
    // the first few add time, not cases: each is judged on its own.
    const QStringList parts = text.split(QLatin1Char(','));
    for (int i = 0; i < parts.size() && i < MaxPartsChecked; ++i)
        CheckEncoding(parts[i]);
    return 0;
}
