// Checking planned variables and cutting long ones into pieces one read can
// carry; shared by the planners.
#ifndef ORVEX_PLANNER_VARIABLE_PIECES_H
#define ORVEX_PLANNER_VARIABLE_PIECES_H

#include "planning/planner/plan_types.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QVector>

namespace orvex {
namespace planner {

// A half-open range [start, end) of bits or words, of variable id.
struct Piece {
    int start = 0;
    int end = 0;
    int id = 0;
};

using GroupKey = QPair<int, int>; // (station, area)
using Groups = QMap<GroupKey, QVector<Piece>>;

// Empty when the variable can be read, else why not.
QString VariableProblem(const PlannedVariable &v);

int AlignDown(int area, int unit);
int AlignUp(int area, int unit);
// The request-form count of a read of [first, end): words, or bytes of bits.
int CountOf(int area, int first, int end);

// The variables' pieces grouped by station and area; ids are the variables'
// indices. take(id) says whether the variable takes part; problems collects
// the lines of variables refused.
template <typename Take>
Groups GroupPieces(const QList<PlannedVariable> &variables, const PlanLimits &limits, Take take,
                   QStringList *problems);

void AppendPieces(const PlannedVariable &v, int id, int countLimit, QVector<Piece> *pieces);

template <typename Take>
Groups GroupPieces(const QList<PlannedVariable> &variables, const PlanLimits &limits, Take take,
                   QStringList *problems)
{
    Groups groups;
    for (int id = 0; id < int(variables.size()); ++id) {
        if (!take(id))
            continue;
        const PlannedVariable &v = variables[id];
        const QString problem = VariableProblem(v);
        if (!problem.isEmpty()) {
            problems->append(problem);
            continue;
        }
        AppendPieces(v, id, limits.of(v.station).countLimit(v.area),
                     &groups[GroupKey(v.station, v.area)]);
    }
    return groups;
}

} // namespace planner
} // namespace orvex

#endif // ORVEX_PLANNER_VARIABLE_PIECES_H
