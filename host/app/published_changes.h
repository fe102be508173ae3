// Which variables of a snapshot a publisher sends: the ones whose value
// bytes, quality or reason differ from what it last sent, and, of the rest,
// the ones whose periodic resend is due. A scan that changed nothing costs
// one comparison per variable and builds nothing. The resends are spread
// over the period (each variable has its own turn), so a large plant does
// not send every topic in the same second.
#ifndef ORVEX_HOST_APP_PUBLISHED_CHANGES_H
#define ORVEX_HOST_APP_PUBLISHED_CHANGES_H

#include <orvex/line_types.h>

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <vector>

class PublishedChanges {
public:
    enum class Send { Nothing, Change, Resend };

    explicit PublishedChanges(qint64 everyMs) : everyMs_(everyMs) {}

    // Calls send(index, Send::Change or Send::Resend) for each variable of
    // the snapshot to send now, in order, and notes them as sent. A variable
    // marked in *due (when given, one per variable) is sent again now. Another list of variables
    // (another count) starts afresh: everything is sent.
    template <typename F>
    void forEach(const orvex::Snapshot &snapshot, const QVector<bool> *due, F &&send)
    {
        begin(snapshot);
        const qint64 nowMs = snapshot.monotonicUs / 1000;
        for (int i = 0; i < int(snapshot.variables.size()); ++i) {
            const bool forced = due && i < due->size() && due->at(i);
            const Send what = judge(i, snapshot.variables.at(i), nowMs, forced);
            if (what != Send::Nothing)
                send(i, what);
        }
    }

private:
    struct Last {
        QString name; // a reload may put another variable at this place
        QByteArray bytes;
        orvex::Quality quality = orvex::Quality::Stale;
        bool everRead = false;
        QString reason;
        qint64 nextResendMs = 0;
        bool sent = false;
    };
    void begin(const orvex::Snapshot &snapshot);
    Send judge(int index, const orvex::VariableSnapshot &variable, qint64 nowMs, bool forced);

    qint64 everyMs_;
    std::vector<Last> last_;
};

#endif // ORVEX_HOST_APP_PUBLISHED_CHANGES_H
