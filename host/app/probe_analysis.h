// The commissioning probe's reading of a range of registers: every decoding
// at every offset, ranked by how plausible a plant value it is.
//
// A decoding is implausible when it is not finite or a denormal float; among
// the rest the one that uses the smallest share of the significant digits its
// type carries, with a magnitude nearest 1, ranks first (a wrong order
// scatters the bytes of 12.5 into 197632 or 1.8e-41), and one whose neighbour of the same type and
// order is plausible and of like magnitude ranks higher still (arrays are kept in one order). Zero
// registers tell nothing: an offset whose best decoding is 0 names no likely one. Across the range
// the probe then chooses the decodings that do not overlap and explain the most registers that hold
// something.
#ifndef ORVEX_HOST_APP_PROBE_ANALYSIS_H
#define ORVEX_HOST_APP_PROBE_ANALYSIS_H

#include "model/point_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

struct ProbeDecoding {
    DisplayType type = DisplayType::UInt16;
    QString order; // empty for the 16-bit types
    double value = 0;
    QString text;
    double score = 0;    // lower is more plausible; infinite: implausible
    bool ranked = false; // a 32- or 64-bit decoding, which the ranking weighs
};

struct ProbePoint {
    int offset = 0; // registers from the start of the range
    QList<ProbeDecoding> decodings;
    std::optional<ProbeDecoding> likely; // the most plausible decoding from this offset
    // The decoding this offset starts in the set of non-overlapping ones that
    // explain the most registers of the range (what --emit writes).
    std::optional<ProbeDecoding> chosen;
};

// registers: the driver's bytes of the range (two per register, low byte first).
QList<ProbePoint> AnalyseRegisters(const QByteArray &registers);

// Significant digits of a decimal text ("12.50" 3, "100000" 1, "0.0025" 2).
int SignificantDigits(const QString &text);
// The shortest text that reads back as the same float32.
QString ShortestFloat32(float value);

#endif // ORVEX_HOST_APP_PROBE_ANALYSIS_H
