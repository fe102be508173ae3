/*
 * Keeps an ordered list of segments with an append end and two replay positions, handed out and
 * committed. append() writes through fd_ to the last segment; next() moves the handed position on
 * and closes the active segment before reading it. commit() brings the committed position up to
 * the handed one and deletes finished segments, while rewind() takes the handed one back. Both
 * positions count from the front segment, so removing the front shifts what they point at. open()
 * must succeed before append() accepts a record, and tick() or flush() writes the committed
 * position to disk.
 */
#include "publish/spool/spool.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char CursorName[] = "cursor";
const QString SegmentPrefix = QStringLiteral("segment-");
const QString SegmentSuffix = QStringLiteral(".journal");
constexpr int SegmentNumberDigits = 16;
constexpr qint64 MinSegmentBytes = 4096;
constexpr int SegmentsPerLimit = 8;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file size limit (ulimit -f) must show as a failed write, which the
// spool survives, not as the signal that ends the process by default.
void IgnoreFileSizeSignal()
{
    // The static initialiser runs once per process, however many spools are opened. With the
    // signal ignored, write() fails with an error that append() can report.
    static const bool once = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)once;
}

// write() may take only part of the bytes, so the loop goes on from what is done and retries after
// an interrupting signal. A result of 0 is reported as a full disk, since errno says nothing then.
// On failure part of the bytes may already be in the file; append() cuts them off.
bool WriteAll(int fd, const QByteArray &bytes, int *error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

Spool::Spool(Notice notice) : notice_(std::move(notice)) {}

Spool::~Spool()
{
    if (open_)
        flush();
    closeActive();
}

void Spool::say(const QString &text) const
{
    if (notice_)
        notice_(text);
}

// Zero padding to 16 digits makes the order of names the order of numbers, and loadSegments()
// accepts no other width. Number 7 gives segment-0000000000000007.journal.
QString Spool::pathOf(quint64 number) const
{
    return QDir(settings_.dir)
        .filePath(SegmentPrefix +
                  QStringLiteral("%1").arg(number, SegmentNumberDigits, 10, QLatin1Char('0')) +
                  SegmentSuffix);
}

bool Spool::open(const SpoolSettings &settings, QString *error)
{
    IgnoreFileSizeSignal();
    settings_ = settings;
    if (settings_.maxBytes <= 0) {
        *error = QStringLiteral("the spool size limit must be above zero");
        return false;
    }
    // The default limit of 256 MB gives segments of 32 MB. A limit of 16 KB would give 2048 bytes,
    // which is raised to 4096.
    if (settings_.segmentBytes <= 0)
        settings_.segmentBytes = std::clamp(settings_.maxBytes / SegmentsPerLimit, MinSegmentBytes,
                                            spool::MaxSegmentBytes);
    if (!QDir().mkpath(settings_.dir)) {
        *error = QStringLiteral("cannot create the spool folder %1").arg(settings_.dir);
        return false;
    }
    if (!QFileInfo(settings_.dir).isWritable()) {
        *error = QStringLiteral("the spool folder %1 is not writable").arg(settings_.dir);
        return false;
    }
    if (!loadSegments(error))
        return false;
    readCursor();
    open_ = true;
    return true;
}

bool Spool::loadSegments(QString *error)
{
    // The pattern is anchored at both ends, so the cursor and foreign files in the folder are left
    // alone.
    const QRegularExpression name(
        QStringLiteral("^segment-(\\d{%1})\\.journal$").arg(SegmentNumberDigits));
    QList<quint64> numbers;
    const QStringList files = QDir(settings_.dir).entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QRegularExpressionMatch m = name.match(file);
        if (m.hasMatch())
            numbers.append(m.captured(1).toULongLong());
    }
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < numbers.size(); ++i) {
        Segment s;
        s.number = numbers[i];
        if (!readSegment(&s, i + 1 == numbers.size())) {
            *error = QStringLiteral("cannot read the spool segment %1").arg(pathOf(s.number));
            return false;
        }
        if (s.records.isEmpty()) {
            QFile::remove(pathOf(s.number));
            continue;
        }
        stats_.pending += quint64(s.records.size());
        segments_.append(s);
    }
    return true;
}

// Damage is said and skipped; a torn end of the last segment (the write a
// kill cut short) is cut off, so that no later reader sees it again.
bool Spool::readSegment(Segment *segment, bool last)
{
    QFile file(pathOf(segment->number));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    const spool::SegmentScan scan = spool::ScanSegment(bytes);
    for (const QString &d : scan.damage) {
        say(QStringLiteral("spool: %1: %2; the records there are lost")
                .arg(QDir(settings_.dir).relativeFilePath(file.fileName()), d));
        ++stats_.damaged;
    }
    if (scan.tornAt >= 0) {
        // Only the segment with the highest number is shortened; in an earlier one the torn end
        // stays in the file and is merely not replayed.
        const bool cut = last && QFile::resize(file.fileName(), scan.tornAt);
        say(QStringLiteral("spool: %1 ends in a record cut short at byte %2 (the last write "
                           "before the tool was stopped); %3")
                .arg(QDir(settings_.dir).relativeFilePath(file.fileName()))
                .arg(scan.tornAt)
                .arg(QLatin1String(cut ? "it is cut off" : "it is not replayed")));
        ++stats_.damaged;
    }
    segment->records = scan.records;
    segment->bytes = scan.tornAt >= 0 && last ? scan.tornAt : bytes.size();
    stats_.bytes += segment->bytes;
    return true;
}

void Spool::readCursor()
{
    QFile file(QDir(settings_.dir).filePath(QLatin1String(CursorName)));
    if (segments_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    bool numberOk = false, indexOk = false;
    const quint64 number = fields.value(0).toULongLong(&numberOk);
    // The file holds the front segment's number and how many of its records are committed,
    // separated by a space.
    const int index = fields.value(1).toInt(&indexOk);
    if (fields.size() != 2 || !numberOk || !indexOk || index < 0) {
        say(QStringLiteral("spool: the replay position is unreadable; replaying from the oldest "
                           "record kept"));
        return;
    }
    // Segments before the cursor's were replayed and their removal did not
    // happen (the tool was stopped in between): they go now.
    while (!segments_.isEmpty() && segments_.front().number < number)
        removeFront();
    if (!segments_.isEmpty() && segments_.front().number == number) {
        // The scan may find fewer records than the cursor counted, so the index is capped. With "3
        // 40" and 100 records in segment 3, replay goes on at index 40; with only 30 found, the
        // index becomes 30.
        committed_ = std::min(index, int(segments_.front().records.size()));
        handedRecord_ = committed_;
        stats_.pending -= quint64(committed_);
        if (committed_ == segments_.front().records.size())
            removeFront();
    }
}

void Spool::saveCursor()
{
    if (!cursorDirty_)
        return;
    cursorDirty_ = false;
    const QString path = QDir(settings_.dir).filePath(QLatin1String(CursorName));
    // An empty journal starts numbering at 1 again, and an old cursor with a higher number would
    // make readCursor() discard the new segments.
    if (segments_.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // QSaveFile writes a temporary file and renames it on commit(), so a stop midway leaves the
    // former cursor whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::number(segments_.front().number) + ' ' +
                   QByteArray::number(committed_) + '\n') < 0 ||
        !file.commit())
        say(QStringLiteral("spool: cannot save the replay position: %1").arg(file.errorString()));
}

bool Spool::openActive()
{
    const quint64 number = segments_.isEmpty() ? 1 : segments_.back().number + 1;
    // O_EXCL refuses a file that already exists, so a new segment never continues an old one.
    // O_APPEND puts each write at the current end, also after append() has cut the file back.
    fd_ = ::open(QFile::encodeName(pathOf(number)).constData(),
                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0640);
    if (fd_ < 0)
        return false;
    Segment s;
    s.number = number;
    segments_.append(s);
    activeBytes_ = 0;
    syncDirectory();
    return true;
}

// Syncs before closing, because tick() can no longer reach the file once fd_ is gone. A segment
// that never took a record is removed from disk and list, so the list may be one shorter
// afterwards.
void Spool::closeActive()
{
    if (fd_ < 0)
        return;
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    dirty_ = false;
    if (!segments_.isEmpty() && segments_.back().records.isEmpty()) {
        QFile::remove(pathOf(segments_.back().number));
        segments_.removeLast();
    }
}

// Syncing a file does not secure its name; the folder needs its own sync for a new segment to be
// found after a power loss.
void Spool::syncDirectory()
{
    const int dir = ::open(QFile::encodeName(settings_.dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool Spool::append(const QByteArray &payload)
{
    if (!open_)
        return false;
    const QByteArray record = spool::EncodeRecord(payload);
    // A record larger than segmentBytes still gets written: an empty active segment takes it
    // whatever its size, which avoids closing segments endlessly.
    if (fd_ >= 0 && activeBytes_ > 0 && activeBytes_ + record.size() > settings_.segmentBytes)
        closeActive();
    int error = 0;
    bool written = false;
    if (fd_ >= 0 || openActive()) {
        // activeBytes_ advances only after a complete write, so on failure it still marks the end
        // of the last whole record, the length to cut back to.
        written = WriteAll(fd_, record, &error);
        // A partial record must not stay behind for later records to follow.
        if (!written && ::ftruncate(fd_, activeBytes_) != 0)
            closeActive();
    } else {
        error = errno;
    }
    if (!written) {
        ++stats_.dropped;
        ++refusedSince_;
        // Only the first refusal in a row is announced; refusedSince_ counts them all for the
        // message that follows the next successful write.
        if (!refusing_)
            say(QStringLiteral("spool: cannot write to %1 (%2): what the journal would hold is "
                               "lost until it can")
                    .arg(settings_.dir, ErrnoText(error)));
        refusing_ = true;
        return false;
    }
    if (refusing_)
        say(QStringLiteral("spool: writing again; %1 records were lost meanwhile")
                .arg(refusedSince_));
    refusing_ = false;
    refusedSince_ = 0;
    Segment &active = segments_.back();
    // The span must be taken before activeBytes_ moves. With payloads of 100 bytes the first span
    // starts at 12, activeBytes_ becomes 112, and the second span starts at 124.
    active.records.append(spool::RecordSpan{activeBytes_ + spool::HeaderBytes, payload.size()});
    activeBytes_ += record.size();
    active.bytes = activeBytes_;
    stats_.bytes += record.size();
    ++stats_.pending;
    ++stats_.written;
    dirty_ = true;
    dropOldest();
    tick();
    return true;
}

// Whole segments go, oldest first, until the journal fits; the active one
// always stays.
void Spool::dropOldest()
{
    while (stats_.bytes > settings_.maxBytes && segments_.size() > 1) {
        const Segment &front = segments_.front();
        // Committed records have reached their destination and are not lost: a front segment of
        // 500 records with 120 committed counts 380 as dropped.
        const quint64 lost = quint64(front.records.size() - committed_);
        stats_.dropped += lost;
        stats_.pending -= lost;
        say(QStringLiteral("spool: above its limit of %1 bytes: the oldest %2 records dropped "
                           "(%3 dropped in all)")
                .arg(settings_.maxBytes)
                .arg(lost)
                .arg(stats_.dropped));
        removeFront();
        handedSegment_ = 0;
        handedRecord_ = 0;
    }
}

// Needs a non-empty list. What describes the old front goes with it: its committed count and the
// cached bytes. The cursor on disk now names a segment that is gone, hence the dirty mark.
void Spool::removeFront()
{
    QFile::remove(pathOf(segments_.front().number));
    stats_.bytes -= segments_.front().bytes;
    segments_.removeFirst();
    committed_ = 0;
    replayBytes_.clear();
    replayNumber_ = 0;
    cursorDirty_ = true;
}

bool Spool::hasPending() const
{
    return stats_.pending > 0;
}

bool Spool::loadReplayBytes()
{
    const Segment &s = segments_[handedSegment_];
    // One segment is cached whole, so handing out its records one after another reads the file
    // once.
    if (replayNumber_ == s.number)
        return true;
    QFile file(pathOf(s.number));
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("spool: cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    replayBytes_ = file.readAll();
    replayNumber_ = s.number;
    return true;
}

// Failing to read a segment returns false without moving the position, so the same record is tried
// again on the next call. Records appended after the active segment was closed go to a new one,
// which is reached in its turn.
bool Spool::next(QByteArray *payload)
{
    while (handedSegment_ < segments_.size()) {
        // The active segment is closed before it is read: what the reader
        // holds never grows under it.
        if (handedSegment_ + 1 == segments_.size() && fd_ >= 0)
            closeActive();
        // closeActive() may just have removed an empty last segment, leaving this index past the
        // end.
        if (handedSegment_ >= segments_.size())
            return false;
        const Segment &s = segments_[handedSegment_];
        if (handedRecord_ < s.records.size()) {
            if (!loadReplayBytes())
                return false;
            const spool::RecordSpan span = s.records[handedRecord_];
            if (span.offset + span.length > replayBytes_.size())
                return false; // the file shrank under the spool: nothing to trust
            *payload = replayBytes_.mid(span.offset, span.length);
            ++handedRecord_;
            return true;
        }
        ++handedSegment_;
        handedRecord_ = 0;
    }
    return false;
}

// Counts first, because removeFront() shortens the list and clears committed_. With 10 records in
// the front segment, 4 of them committed, and 3 handed out from the second, done is 6 + 3 = 9; the
// front goes and committed_ becomes 3.
void Spool::commit()
{
    int done = 0;
    for (int i = 0; i < handedSegment_; ++i)
        done += int(segments_[i].records.size()) - (i == 0 ? committed_ : 0);
    done += handedRecord_ - (handedSegment_ == 0 ? committed_ : 0);
    if (done == 0)
        return;
    for (int i = 0; i < handedSegment_; ++i)
        removeFront();
    committed_ = handedRecord_;
    handedSegment_ = 0;
    // A finished front segment goes at once, except the active one while its file is open. That
    // one can be empty after a refused write, when 0 committed of 0 records would look finished.
    if (!segments_.isEmpty() && committed_ == segments_.front().records.size() &&
        !(segments_.size() == 1 && fd_ >= 0)) {
        removeFront();
        handedRecord_ = 0;
    }
    stats_.pending -= quint64(done);
    stats_.replayed += quint64(done);
    cursorDirty_ = true;
}

void Spool::rewind()
{
    handedSegment_ = 0;
    handedRecord_ = committed_;
}

void Spool::tick()
{
    if (!open_)
        return;
    const qint64 now = NowMs();
    // Callers may come as often as they like, and append() calls this for each record written; the
    // interval limits the syncs. Records committed after the last save may be handed out again if
    // the process is killed.
    if (now - lastSyncMs_ < spool::SyncIntervalMs)
        return;
    lastSyncMs_ = now;
    if (dirty_ && fd_ >= 0)
        ::fdatasync(fd_);
    dirty_ = false;
    saveCursor();
}

void Spool::flush()
{
    // Makes the last sync look long past, so that tick() does not return early.
    lastSyncMs_ = 0;
    tick();
}

SpoolStatistics Spool::statistics() const
{
    SpoolStatistics s = stats_;
    // The segment count is not kept up to date in stats_, only filled into the copy.
    s.segments = int(segments_.size());
    return s;
}
