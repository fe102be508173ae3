// The plain values a publisher is fed with. The host tool turns each scan's
// snapshot into these; nothing here knows about the loop or the driver.
#ifndef ORVEX_PUBLISH_PUBLISHED_H
#define ORVEX_PUBLISH_PUBLISHED_H

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

// One variable as the last scan left it. value is the decoded value in the
// form of the --json line (a number, true/false, an array for a count above
// one, null before the first good read); quality is "good", "stale" or "bad";
// time is the wall-clock time of the last good read (invalid: never read);
// unit the variables file's engineering unit.
struct PublishedValue {
    int station = 0;
    QString name;
    QJsonValue value;
    QString quality;
    QDateTime time;
    QString unit; // the engineering unit; empty: none
    // Its place as the device's manual names it, {"table","register"|"bit",
    // "ref"}, under a device map; empty otherwise (and left out of payloads).
    QJsonObject device;
};

// One station's state: "unknown", "online" or "offline".
struct PublishedStation {
    int station = 0;
    QString state;
};

#endif // ORVEX_PUBLISH_PUBLISHED_H
