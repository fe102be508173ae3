// MQTT set commands as a broker delivers them: a topic and a payload, both
// from any client allowed to publish under the prefix.
//
// The input is a topic, a NUL, then the payload. Every topic is classified
// without a fault; one taken as canonical must be exactly the topic the
// gateway publishes the variable under (plus /set), and every name escapes
// to a level that reads back as the same name. A payload taken as a write
// holds only true/false and finite numbers (or a non-empty array of them).
#include "fuzz_check.h"

#include "publish/mqtt_payloads.h"
#include "publish/mqtt_topics.h"

#include <QtCore/QJsonArray>

#include <cmath>
#include <cstring>

namespace {

const QString Prefix = QStringLiteral("orvex/line");

bool Writable(const QJsonValue &v)
{
    return v.isBool() || (v.isDouble() && std::isfinite(v.toDouble()));
}

void CheckTopic(const QString &topic)
{
    int station = -1;
    QString name;
    const SetTopicKind kind = ClassifySetTopic(Prefix, topic, &station, &name);
    if (kind == SetTopicKind::Canonical) {
        FUZZ_CHECK(station >= mqtt::MinStation && station <= mqtt::MaxStation);
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(ValueTopic(Prefix, station, name) + QStringLiteral("/set") == topic);
    }
    // Whatever text the topic holds, taken as a name, escapes reversibly into
    // one level.
    QString back;
    const QString level = EscapeTopicLevel(topic);
    FUZZ_CHECK(!level.contains(QLatin1Char('/')) && !level.contains(QLatin1Char('+')) &&
               !level.contains(QLatin1Char('#')));
    FUZZ_CHECK(UnescapeTopicLevel(level, &back));
    FUZZ_CHECK(back == topic);
}

void CheckPayload(const QByteArray &payload)
{
    QJsonValue value;
    QString reason;
    if (!ParseWritePayload(payload, &value, &reason)) {
        FUZZ_CHECK(!reason.isEmpty());
        return;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        FUZZ_CHECK(!array.isEmpty());
        for (const QJsonValue &item : array)
            FUZZ_CHECK(Writable(item));
    } else {
        FUZZ_CHECK(Writable(value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(bytes, 0, size);
    const size_t topicBytes = nul ? size_t(static_cast<const char *>(nul) - bytes) : size;
    // Valid UTF-8 only: the broker refuses any other topic.
    const QByteArray topicUtf8(bytes, int(topicBytes));
    const QString topic = QString::fromUtf8(topicUtf8);
    if (topic.toUtf8() == topicUtf8)
        CheckTopic(topic);
    if (nul)
        CheckPayload(QByteArray(bytes + topicBytes + 1, int(size - topicBytes - 1)));
    return 0;
}
