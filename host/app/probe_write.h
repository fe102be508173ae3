// --probe-write: which write functions a device takes, tried on one
// register the user names. The register is written with function 6 (one
// register), then with function 16 (the register and the next, the next
// given its own value back), read back after each, and restored to the value
// first read.
#ifndef ORVEX_HOST_APP_PROBE_WRITE_H
#define ORVEX_HOST_APP_PROBE_WRITE_H

#include <orvex/line.h>

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include <functional>

// The probe's variables of the register: one of one register, one of two.
extern const char ProbeWriteOne[];
extern const char ProbeWriteTwo[];

class ProbeWriter {
public:
    // original: the register and the next as read before.
    ProbeWriter(orvex::LineHost &host, quint16 original, quint16 next, std::function<void()> done);
    void start();
    void finished(const orvex::RequestOutcome &outcome);

    QJsonObject json() const;
    QStringList lines() const;

private:
    struct Step {
        bool write = true;
        const char *variable = "";
        QString value;        // writes: the text written
        quint16 expected = 0; // reads: what the register must hold
        QString function;     // what the step tries: "function 6", "function 16", "restore"
    };
    void next();
    void settle(const Step &step, const orvex::RequestOutcome &outcome);

    orvex::LineHost &host_;
    quint16 original_;
    std::function<void()> done_;
    QList<Step> steps_;
    quint64 waiting_ = 0;
    QList<QPair<QString, QString>> verdicts_; // function, what became of it
    bool restored_ = false;
};

#endif // ORVEX_HOST_APP_PROBE_WRITE_H
