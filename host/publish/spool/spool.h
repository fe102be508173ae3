// Store-and-forward: an append-only journal on disk of the messages a
// publisher could not send, replayed in order once it can.
//
// The journal is a folder of segment files (segment-<number>.journal), each
// a run of checksummed records (journal_format.h). Records are written with
// write(2) as they come, so a killed process loses none of them; the disk is
// synced at most once a second, so a power loss loses at most the last
// second. A segment is never appended to once another one follows it, nor
// after a restart: a torn last record is cut once, at open, and no write
// ever lands behind damage.
//
// Replay hands records out in order (next()); the owner commits those that
// reached their destination, or rewinds to send them again after a lost
// connection. The position of the replay is kept in the folder's "cursor"
// file, so a restart goes on where it stopped. Past the size limit the
// oldest segment goes, its records counted as dropped: the only records
// ever dropped, besides those a full disk refuses (counted too).
//
// Not thread-safe: one owner, on one thread.
#ifndef ORVEX_SPOOL_SPOOL_H
#define ORVEX_SPOOL_SPOOL_H

#include "publish/spool/journal_format.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace spool {
constexpr qint64 DefaultMaxMegabytes = 256;
constexpr qint64 MaxSegmentBytes = 32 * 1024 * 1024;
constexpr int SyncIntervalMs = 1000;
} // namespace spool

struct SpoolSettings {
    QString dir;
    qint64 maxBytes = spool::DefaultMaxMegabytes * 1024 * 1024;
    qint64 segmentBytes = 0; // 0: an eighth of maxBytes, at most MaxSegmentBytes
};

struct SpoolStatistics {
    quint64 pending = 0;  // records not replayed yet
    quint64 written = 0;  // records appended since open
    quint64 replayed = 0; // records committed since open
    quint64 dropped = 0;  // records lost to the size limit or a full disk since open
    quint64 damaged = 0;  // damaged stretches skipped at open
    qint64 bytes = 0;     // on disk
    int segments = 0;
};

class Spool {
public:
    // Said once per event: damage found, a torn record cut, segments
    // dropped, a disk that refuses writes and takes them again.
    using Notice = std::function<void(const QString &)>;

    explicit Spool(Notice notice = {});
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Creates the folder when missing, reads what a former run left there.
    bool open(const SpoolSettings &settings, QString *error);
    bool isOpen() const { return open_; }

    // false when the disk refused the record (counted, said once).
    bool append(const QByteArray &payload);

    bool hasPending() const;
    // The next record not handed out yet; false when there is none.
    bool next(QByteArray *payload);
    // Everything handed out so far has reached its destination.
    void commit();
    // What was handed out and not committed goes out again.
    void rewind();

    // Syncs the disk and saves the replay position when the last sync is a
    // second old; the owner calls it about once a second.
    void tick();
    // Syncs and saves now (a clean stop).
    void flush();

    SpoolStatistics statistics() const;
    QString dir() const { return settings_.dir; }

private:
    struct Segment {
        quint64 number = 0;
        qint64 bytes = 0;
        QList<spool::RecordSpan> records; // known once the segment is closed
    };

    void say(const QString &text) const;
    QString pathOf(quint64 number) const;
    bool loadSegments(QString *error);
    bool readSegment(Segment *segment, bool last);
    void readCursor();
    void saveCursor();
    bool openActive();
    void closeActive();
    void dropOldest();
    void removeFront();
    bool loadReplayBytes();
    void syncDirectory();

    Notice notice_;
    SpoolSettings settings_;
    bool open_ = false;
    QList<Segment> segments_; // oldest first; the last is the active one while fd_ is open
    int fd_ = -1;
    qint64 activeBytes_ = 0;
    int activeRecords_ = 0;
    bool dirty_ = false;
    qint64 lastSyncMs_ = 0;
    bool refusing_ = false; // the disk refused the last write
    quint64 refusedSince_ = 0;

    // Replay: the front segment's bytes, what of it is committed, and how
    // far the records handed out reach (segment index, record index).
    QByteArray replayBytes_;
    quint64 replayNumber_ = 0; // the segment replayBytes_ holds; 0: none
    int committed_ = 0;        // records of the front segment done with
    int handedSegment_ = 0;
    int handedRecord_ = 0;
    bool cursorDirty_ = false;

    SpoolStatistics stats_;
};

#endif // ORVEX_SPOOL_SPOOL_H
