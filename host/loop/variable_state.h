// What the tool knows of each variable: its last good value, when it was
// read, and why the last attempt failed. A failed read keeps the last good
// value on show; the status says why it is getting old.
#ifndef ORVEX_HOST_VARIABLE_STATE_H
#define ORVEX_HOST_VARIABLE_STATE_H

#include "loop/coverage_index.h"
#include "loop/exchange_loop.h"
#include "modbus/result_codes.h"
#include "model/variables_file.h"

#include <optional>

struct VariableState {
    bool everRead = false; // a good read has covered it since the run began
    bool ok = false;       // the last read that covered it was good
    bool givenUp = false;  // the driver gave the last read that covered it up
    bool refused = false;  // the last failed read was answered with an exception
    // The driver's image took the value of a write that was withdrawn, never
    // sent: the last value read stays on show until a read brings the PLC's.
    bool imageUntrue = false;
    // An exchange covered it (or the image was written) since its bytes were
    // last copied: the image may hold other values for it than bytes does.
    bool imageMoved = true;
    qint64 lastGoodUs = 0;
    QString status = QStringLiteral("waiting");
    QByteArray bytes; // values from the driver's image, host buffer format
};

class VariableMonitor {
public:
    VariableMonitor(const QList<Variable> &variables, bool multiStation);

    // The list it watches was replaced (at a scan boundary): a variable read
    // the same way as one of before keeps its state, any other starts anew.
    void adopt(const QList<Variable> &before, bool multiStation);
    void record(const ExchangeRecord &record);
    // A write withdrawn at the driver (ReplyKind::Withdrawn), whose value the
    // driver may have put into its image as it built the frame.
    void recordWithdrawn(const FrameFacts &write);
    // The line is gone: no value read before it may show good again until a
    // read after its return covers it, whatever the stations' state says.
    void lineLost();
    // The host wrote into the driver's image itself (a write handed to the
    // driver, which puts its value there before any frame goes): any
    // variable's values may have moved.
    void imageWritten();
    // Copies the values of every variable read so far out of the driver's
    // image, where they may have moved: only an exchange that covers a
    // variable, or a write into the image, changes what the image holds for
    // it, so a plant's worth of variables not read since the last copy is
    // not asked for again.
    void refreshValues(const DriverApi &api);
    const QList<VariableState> &states() const { return states_; }

private:
    void recordWrite(const FrameFacts &write, const ResultMeaning &result);
    // Each polled variable the write covers.
    template <typename F> void forEachWritten(const FrameFacts &write, F each);

    const QList<Variable> &variables_;
    std::optional<CoverageIndex> covered_; // made again with each list
    bool multiStation_ = false;
    QList<VariableState> states_;
};

#endif // ORVEX_HOST_VARIABLE_STATE_H
