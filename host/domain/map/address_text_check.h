// Strict reading of the driver's address texts, before the driver sees them.
//
// The driver's own conversion is lenient by design ("abc" names word 0, "3"
// word 1, a sign or blanks are taken); a loader calls this first so that no
// text it accepts names anything but what it says:
// - word area: decimal digits only, even (text 2n names word n), below
//   2 x 65536;
// - bit areas: "byte.bit", decimal digits with exactly one '.', bit 0-7,
//   byte within the 8193 bytes the driver's image holds per area;
// - the variable's range (its first index plus its units) ends within the
//   area.
#ifndef ORVEX_HOST_TRANSPORT_MAP_ADDRESS_TEXT_CHECK_H
#define ORVEX_HOST_TRANSPORT_MAP_ADDRESS_TEXT_CHECK_H

#include <QtCore/QString>

#include <optional>

// The index the text names in area (a bit index or word index), nullopt
// with a message naming the field ("area", "address" or "count") and why,
// quoting at most 80 characters of the text.
std::optional<qint32> CheckAddressText(qint32 area, const QString &text, qint64 units,
                                       QString *error);

#endif // ORVEX_HOST_TRANSPORT_MAP_ADDRESS_TEXT_CHECK_H
