// Whether a reply belongs to the request it came after. The driver judges a
// reply by its length and checksum alone, so another station's reply of the
// right length, a late reply to an earlier request or a stray valid frame
// would pass; the transport asks this first and drops what does not belong.
#ifndef ORVEX_HOST_TRANSPORT_RTU_REPLY_MATCH_H
#define ORVEX_HOST_TRANSPORT_RTU_REPLY_MATCH_H

// True when the reply's station byte is the request's, its function is the
// request's or that function's exception form, and for a read the byte count
// is the one the request's quantity asks for. A reply too short to show
// those fields is left to the driver's length check, and so is the reply to
// a request that is no CRC-framed RTU frame.
bool ReplyBelongsTo(const char *request, int requestSize, const char *reply, int received);

#endif // ORVEX_HOST_TRANSPORT_RTU_REPLY_MATCH_H
