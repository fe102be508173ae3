// A stand-in for the host tool behind the web view: every tick it publishes a
// snapshot whose values move, and one exchange event per station; it answers
// writes and one-shot reads the way the tool does, after a short delay, so
// the view's asynchronous answers are exercised.
//
// Variables: "counter" (words, counts up), "wave" (words, a sine),
// "setpoint" (words, takes writes), "inputs" (discrete inputs, read only),
// "readings" (an input register, read only), "far_away" (words on station
// 2, whose writes are given up). In a cycle of 8 s station 2 goes off scan
// (its frames skipped but for probes), then every station goes offline, then
// the line goes down (no frames at all), then all is well again.
#ifndef ORVEX_TESTS_WEB_SYNTHETIC_SOURCE_H
#define ORVEX_TESTS_WEB_SYNTHETIC_SOURCE_H

#include "views/web/web_view.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QTimer>

struct ReceivedWrite {
    QString name;
    QJsonValue value;
};

class SyntheticSource : public QObject {
    Q_OBJECT
public:
    explicit SyntheticSource(web::WebView *view, int tickMs = 50, QObject *parent = nullptr);

    // One tick by hand, for tests that step the source themselves.
    void tick();

    const QList<ReceivedWrite> &writes() const { return writes_; }
    double setpoint() const { return setpoint_; }
    int scans() const { return scan_; }

signals:
    void writeReceived(const QString &name, const QJsonValue &value);

private:
    void write(const QString &name, const QJsonValue &value,
               std::function<void(web::RequestOutcome)> done);
    void read(const QString &name, std::function<void(web::RequestOutcome)> done);
    QJsonObject variable(const QString &name, int station, int area, const QJsonValue &value,
                         const QString &quality) const;

    web::WebView *view_;
    QTimer timer_;
    QDateTime started_ = QDateTime::currentDateTimeUtc();
    int scan_ = 0;
    int live_ = 0; // scans station 1 was read in
    double setpoint_ = 0;
    QList<ReceivedWrite> writes_;
};

#endif
