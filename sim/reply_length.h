// Where a reply that the simulated PLC sent ends, from its own bytes, so the
// paced line can hold a whole reply back for its turnaround without timing
// the server's writes.
#ifndef ORVEX_SIM_REPLY_LENGTH_H
#define ORVEX_SIM_REPLY_LENGTH_H

#include <QtCore/QtGlobal>

#include <cstddef>

namespace orvexsim {

// The length of the reply that starts at data[0] (station byte), 0 while more
// bytes are needed to tell, -1 for a function code no served request has.
int ReplyLength(const quint8 *data, size_t available);

} // namespace orvexsim

#endif // ORVEX_SIM_REPLY_LENGTH_H
