// The variables file: a JSON array of entries
//
//   {"name": "speed", "area": 3, "address": "20", "count": 1, "station": 1,
//    "type": "uint16", "word_order": "high-first"}
//
// name, area (0, 1, 2 bit areas; 3 word area) and address (the PLC address
// text: "byte.bit" in the bit areas, a decimal number in the word area, whose
// half is the word index) are required. count is the number of values of the
// type (default 1); station defaults to the --station option; type defaults
// to bit in the bit areas and uint16 in the word area. The point model's
// fields (byte_order, length, bit_of_word, scale, offset, unit, decimals) are
// read by point_fields.h; docs/variables-file.md is their reference. Unknown
// fields are refused, so that a misspelt field is not silently ignored.
//
// A device that keeps its data under another map than the driver's is named
// by the address its manual gives instead of area and address: "table"
// (holding, input, coil, discrete) with "register" (words) or "bit" (bits),
// the 0-based Modbus address, or the classic reference "ref" ("40001" is
// holding register 0). The station's map turns it into the driver's area and
// address text. The document is then an object that gives the maps too:
//
//   {"maps": {"3": "generic"},
//    "variables": [{"name": "speed", "station": 3, "table": "holding", "register": 10}]}
//
// Every address is checked strictly before the driver sees it (decimal
// digits only, even word texts, "byte.bit" with bit 0-7, nothing past the
// area, nothing the station's map cannot read in one request). Station 0, the
// broadcast address, takes write-only variables alone ("access": "write"):
// nothing answers a read there. Such a variable is never read cyclically.
// "access": "read" keeps a variable of a writable table from being written.
#ifndef ORVEX_HOST_VARIABLES_FILE_H
#define ORVEX_HOST_VARIABLES_FILE_H

#include "domain/map/map_json.h"
#include "model/station_rules.h"
#include "model/value_format.h"
#include "model/variable.h"

#include <orvex/orvex.h>

#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <functional>

// The driver's address conversion: area and text to an index, negative when
// the text cannot be converted.
using AddressConverter = std::function<int(int area, const QString &text)>;

// Larger files are refused before they are read.
constexpr qint64 MaxVariablesFileBytes = qint64(64) * 1024 * 1024;
// Longest piece of an offending text an error message quotes.
constexpr int MaxQuotedChars = 80;

// Parses the document; on failure returns false with a message naming the
// path, the entry (index and name) and the field at fault. Time grows with
// the number of entries, not its square. When *stop turns true the load ends
// with an error. The document may also be an object: {"variables": [...]}
// with the stations' device "maps" (see below) and read rules "stations"
// (see station_rules.h, read into *rules) beside them.
bool ParseVariables(const QByteArray &document, const QString &path, int defaultStation,
                    const AddressConverter &convert, QList<Variable> *variables, QString *error,
                    const std::atomic<bool> *stop = nullptr, StationRules *rules = nullptr);
bool LoadVariablesFile(const QString &path, int defaultStation, const AddressConverter &convert,
                       QList<Variable> *variables, QString *error,
                       const std::atomic<bool> *stop = nullptr, StationRules *rules = nullptr);
// The same under device maps: *maps holds the default map when called and
// the file's "maps" besides when it returns; every variable is placed and
// checked under its station's map.
bool ParseVariables(const QByteArray &document, const QString &path, int defaultStation,
                    const AddressConverter &convert, StationMaps *maps, QList<Variable> *variables,
                    QString *error, const std::atomic<bool> *stop = nullptr,
                    StationRules *rules = nullptr);
bool LoadVariablesFile(const QString &path, int defaultStation, const AddressConverter &convert,
                       StationMaps *maps, QList<Variable> *variables, QString *error,
                       const std::atomic<bool> *stop = nullptr, StationRules *rules = nullptr);

// The text, cut after MaxQuotedChars characters ("..." added).
QString Quoted(const QString &text);

// The area as the views name it: inputs, coils, bits, words.
QString AreaName(int area);

int FindVariable(const QList<Variable> &variables, const QString &name);

// The driver's descriptors of the polled variables, for ReCreatReadVarList.
QList<HostVar> ToHostVars(const QList<Variable> &variables);

#endif // ORVEX_HOST_VARIABLES_FILE_H
