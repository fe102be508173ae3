// Quick reads without a variables file: --read REF[xN][:type[:order]].
//
// REF is a classic reference ("40001" holding register 0, "30001" input
// register 0, "00001" coil 0, "10001" discrete input 0; six digits reach the
// whole table) or a table and its 0-based number ("holding:0"). xN reads N
// points from there, each of the type (registers: uint16 unless told; bits:
// bit) in the byte order given, one after the other. Each point becomes a
// variable named by its own reference, so that what is printed is what the
// device's manual lists.
#ifndef ORVEX_HOST_APP_QUICK_READ_H
#define ORVEX_HOST_APP_QUICK_READ_H

#include "domain/map/device_address.h"

#include <orvex/line.h>

#include <QtCore/QList>
#include <QtCore/QString>

// Points one range may hold.
constexpr int MaxRangePoints = 2000;

struct PointRange {
    DeviceAddress start;
    int count = 1;
    QString type;  // empty: the table's default
    QString order; // empty: the type's natural order
};

// false with the message (naming the text) when it is no range.
bool ParsePointRange(const QString &text, PointRange *range, QString *error);

// The variables of the range: one per point, named by its reference.
// Registers each point takes: from the type (string, scale and the like are
// for variables files).
bool QuickReadVariables(const PointRange &range, int station,
                        QList<orvex::VariableSpec> *declarations, QString *error);

// Every --read text's variables, in the order given; false with the message
// for the first that is wrong or a point read twice.
bool QuickReadVariables(const QStringList &texts, int station,
                        QList<orvex::VariableSpec> *declarations, QString *error);

#endif // ORVEX_HOST_APP_QUICK_READ_H
