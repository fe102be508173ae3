// A snapshot's JSON text, written once however many outputs show it. The
// --json view, the JSON-lines log and the web feed each want the same object
// (the one SnapshotJson builds), differing only in the requests that ended
// since each last wrote: the line without requests is written once and
// shared, and a line with requests is that text with them in their place.
//
// Written by a streaming writer, with the keys in the order QJsonDocument
// gives them, so the text reads back as SnapshotJson's object.
#ifndef ORVEX_HOST_MODEL_SNAPSHOT_TEXT_H
#define ORVEX_HOST_MODEL_SNAPSHOT_TEXT_H

#include <orvex/line_types.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>

class SnapshotText {
public:
    SnapshotText() = default;
    explicit SnapshotText(const orvex::Snapshot &snapshot);

    // The object, compact, without a newline.
    QByteArray json(const QList<orvex::RequestOutcome> &finished = {}) const;
    // The same with the newline of a JSON line.
    QByteArray line(const QList<orvex::RequestOutcome> &finished = {}) const;
    bool isNull() const { return plainLine_.isEmpty(); }

private:
    QByteArray compose(const QList<orvex::RequestOutcome> &finished, bool newline) const;

    // The line with no requests, newline included: the one copy of the text.
    // The requests of another line go in place of its "[]" at requestsAt_.
    QByteArray plainLine_;
    int requestsAt_ = 0;
};

// The text of this snapshot: written on the first call, then the same
// (shared) bytes for every later call with the same snapshot on this thread.
SnapshotText SnapshotTextOf(const orvex::Snapshot &snapshot);

// The streaming forms of the snapshot's parts, appended to out.
void AppendVariableJson(QByteArray *out, const orvex::Snapshot &snapshot,
                        const orvex::VariableSnapshot &variable);
void AppendRequestsJson(QByteArray *out, const QList<orvex::RequestOutcome> &finished);
// The variable's "value" alone, the text of VariableValueJson.
void AppendValueJson(QByteArray *out, const orvex::VariableSnapshot &variable);
// An ISO 8601 UTC time with milliseconds, as IsoTime writes it.
void AppendIsoTime(QByteArray *out, qint64 wallMs);

#endif // ORVEX_HOST_MODEL_SNAPSHOT_TEXT_H
