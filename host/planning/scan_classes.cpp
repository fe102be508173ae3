/*
 * Groups variables by period, moves a slower class's variables into a faster class where pricing
 * shows the line gains, then plans, prices and, over capacity, stretches the classes. PlanClasses
 * runs these steps in that order: blocks can be planned only once membership is settled, and the
 * load summed only once the classes have their wire times. Ids are indices into the caller's full
 * variable list, and PlanSubset translates the planner's local indices back to them.
 * FreeRunningPlan and the capacity functions only read the finished ClassPlan.
 */
#include "planning/scan_classes.h"

#include "model/scan_period.h"
#include "planning/planner/wire_cost.h"
#include "planning/planner/wire_planner.h"

#include <QtCore/QJsonArray>
#include <QtCore/QMap>

#include <algorithm>

namespace orvex {
namespace planner {

namespace {

constexpr double UsPerMs = 1000.0;

// Plans the ids as a set of their own and prices the resulting blocks, so the time reflects
// whatever the planner merges among them. BestHost makes two such planning runs for each candidate
// it compares.
double WireUsOf(const QList<PlannedVariable> &variables, const QList<int> &ids,
                const PlanLimits &limits, const CostModel &cost)
{
    if (ids.isEmpty())
        return 0;
    return PriceBlocks(PlanSubset(variables, ids, limits, cost).blocks, cost).wireTimeUs;
}

// The ids of one class that belong to the station.
QList<int> OfStation(const QList<PlannedVariable> &variables, const QList<int> &ids, int station)
{
    QList<int> out;
    for (int id : ids) {
        if (variables[id].station == station)
            out.append(id);
    }
    return out;
}

// Sorted because PlanSubset recognises the complete set only in ascending order. Duplicates are
// kept, so the two lists must be disjoint.
QList<int> Joined(QList<int> a, const QList<int> &b)
{
    a.append(b);
    std::sort(a.begin(), a.end());
    return a;
}

// The faster class whose blocks read the station's variables of class slow
// at the least load, when that is less than reading them apart; -1 if none.
int BestHost(const QList<ScanClass> &classes, int slow, const QList<PlannedVariable> &variables,
             int station, const PlanLimits &limits, const CostModel &cost)
{
    const QList<int> moving = OfStation(variables, classes[slow].variables, station);
    // Loads here are microseconds of wire per millisecond of period: 10000 us every 1000 ms is 10.
    // The caller has already ruled out a period of 0 for the slow class.
    const double apart = WireUsOf(variables, moving, limits, cost) / double(classes[slow].everyMs);
    int best = -1;
    double bestGain = 0;
    // Lower indexes are faster classes only because PlanClasses builds the list in ascending order
    // of period.
    for (int fast = 0; fast < slow; ++fast) {
        if (classes[fast].everyMs == 0)
            continue; // a class without a period has no load to compare
        const QList<int> own = OfStation(variables, classes[fast].variables, station);
        // With no block of this station in the faster class there is nothing to read along with.
        if (own.isEmpty())
            continue;
        const double period = double(classes[fast].everyMs);
        const double before = WireUsOf(variables, own, limits, cost) / period + apart;
        const double after = WireUsOf(variables, Joined(own, moving), limits, cost) / period;
        // Say own blocks take 8000 us every 100 ms (80) and the moving ones apart add 10: before
        // is 90. If the joined plan takes 8500 us, after is 85 and the gain is 5; at 9500 us it is
        // 95 and they stay apart. The strict comparison also leaves them apart on a tie, and keeps
        // the faster of two hosts with equal gain.
        if (before - after > bestGain) {
            bestGain = before - after;
            best = fast;
        }
    }
    return best;
}

// Going from faster to slower means a class gives variables away before it can host any from
// slower ones. What it gives away is therefore its own, and its readAlong list is still empty at
// that point.
void ReadAlongWhereCheaper(QList<ScanClass> *classes, const QList<PlannedVariable> &variables,
                           const PlanLimits &limits, const CostModel &cost)
{
    for (int slow = 1; slow < classes->size(); ++slow) {
        if ((*classes)[slow].everyMs == 0)
            continue;
        // Collected before anything moves, since the loop below removes entries from the list the
        // stations are taken from.
        QList<int> stations;
        for (int id : (*classes)[slow].variables) {
            if (!stations.contains(variables[id].station))
                stations.append(variables[id].station);
        }
        for (int station : stations) {
            const int host = BestHost(*classes, slow, variables, station, limits, cost);
            if (host < 0)
                continue;
            // A separate copy, because the removal below tests membership in it while the class's
            // own list shrinks.
            const QList<int> moving = OfStation(variables, (*classes)[slow].variables, station);
            ScanClass &to = (*classes)[host];
            to.variables = Joined(to.variables, moving);
            to.readAlong = Joined(to.readAlong, moving);
            QList<int> &from = (*classes)[slow].variables;
            from.erase(std::remove_if(from.begin(), from.end(),
                                      [&](int id) { return moving.contains(id); }),
                       from.end());
        }
    }
    // Emptied classes are dropped only after the loop, as slow and host are indexes into this
    // list. Their variables live on in the readAlong lists of their hosts.
    classes->erase(std::remove_if(classes->begin(), classes->end(),
                                  [](const ScanClass &c) { return c.variables.isEmpty(); }),
                   classes->end());
}

// Needs wireUs of the classes filled in, and adds to plan->utilisation, so it must run once per
// plan. Example: one class of 100 ms with a 120000 us round gives a utilisation of 1.2; against a
// limit of 0.9 the stretch is 1.33, the class runs about every 133 ms and its own utilisation
// becomes 0.9.
void PriceAndStretch(ClassPlan *plan)
{
    bool free = false;
    for (const ScanClass &c : plan->classes) {
        if (c.everyMs > 0)
            plan->utilisation += c.wireUs / (double(c.everyMs) * UsPerMs);
        else
            free = true;
    }
    const double limit = CarriedShare(free);
    plan->stretch = plan->utilisation > limit ? plan->utilisation / limit : 1.0;
    // Capped so that the division for the class without a period cannot reach zero: beside such a
    // class the limit is 0.8, leaving at least 0.2 of the line. A 50000 us round beside a periodic
    // share of 0.5 comes to 100 ms.
    const double periodicShare = qMin(plan->utilisation, limit);
    for (ScanClass &c : plan->classes) {
        if (c.everyMs > 0) {
            c.stretchedMs = double(c.everyMs) * plan->stretch;
            c.utilisation = c.wireUs / (c.stretchedMs * UsPerMs);
            // Read just after one round began and last in the round after.
            c.worstAgeMs = 2 * c.stretchedMs;
        } else {
            // One round in the time the classes with a period leave over.
            c.stretchedMs = c.wireUs / UsPerMs / (1.0 - periodicShare);
            c.worstAgeMs = 2 * c.stretchedMs;
        }
    }
}

QJsonArray NamesOf(const QList<int> &ids, const QList<PlannedVariable> &variables)
{
    QJsonArray names;
    for (int id : ids)
        names.append(variables[id].name);
    return names;
}

QString Percent(double share)
{
    return QString::number(share * 100.0, 'f', 1) + QLatin1Char('%');
}

} // namespace

// The planner numbers variables by their position in the list it is given, so blocks of a
// shortened list come back with local indices. These are mapped through ids: with ids {2, 5, 7}, a
// block naming 0 and 2 ends up naming 2 and 7.
Plan PlanSubset(const QList<PlannedVariable> &variables, const QList<int> &ids,
                const PlanLimits &limits, const CostModel &cost)
{
    // Every variable, in order (one class for all): planned as they are.
    bool all = ids.size() == variables.size();
    // Only the ascending full set passes this test; any other order takes the copying path below,
    // which maps indices correctly too.
    for (int i = 0; all && i < int(ids.size()); ++i)
        all = ids[i] == i;
    if (all)
        return PlanWireTime(variables, limits, cost);
    QList<PlannedVariable> some;
    some.reserve(ids.size());
    for (int id : ids)
        some.append(variables[id]);
    Plan plan = PlanWireTime(some, limits, cost);
    for (Block &b : plan.blocks) {
        for (int &id : b.variables)
            id = ids[id];
    }
    return plan;
}

ClassPlan PlanClasses(const QList<PlannedVariable> &variables, const QList<qint64> &periods,
                      const PlanLimits &limits, const CostModel &cost)
{
    QMap<qint64, QList<int>> byPeriod;
    // A missing period reads as 0 and a negative one is raised to 0, so both join the class
    // without a period. Ids are appended in ascending order, and the map's key order puts that
    // class first and faster ones before slower.
    for (int id = 0; id < variables.size(); ++id)
        byPeriod[qMax<qint64>(0, periods.value(id))].append(id);
    ClassPlan plan;
    for (auto it = byPeriod.constBegin(); it != byPeriod.constEnd(); ++it) {
        ScanClass c;
        c.everyMs = it.key();
        c.variables = it.value();
        plan.classes.append(c);
    }
    ReadAlongWhereCheaper(&plan.classes, variables, limits, cost);
    // Planned after the moves, so a host's blocks cover what it reads along as well.
    for (ScanClass &c : plan.classes) {
        const Plan blocks = PlanSubset(variables, c.variables, limits, cost);
        c.blocks = blocks.blocks;
        plan.problems.append(blocks.problems);
        c.wireUs = PriceBlocks(c.blocks, cost).wireTimeUs;
    }
    PriceAndStretch(&plan);
    return plan;
}

std::optional<Plan> FreeRunningPlan(const ClassPlan &plan, int variableCount)
{
    // The first test guarantees exactly one class, which makes first() valid in the second. No
    // variables means no classes, and so no plan.
    if (!plan.freeRunningOnly() || plan.classes.first().variables.size() != variableCount)
        return std::nullopt;
    Plan whole;
    whole.blocks = plan.classes.first().blocks;
    whole.problems = plan.problems;
    return whole;
}

// Names in read_along also appear in variables of the same class; they mark a subset, not further
// reads.
QJsonObject CapacityJson(const ClassPlan &plan, const QList<PlannedVariable> &variables)
{
    QJsonArray classes;
    for (const ScanClass &c : plan.classes) {
        QJsonObject o;
        o[QLatin1String("every")] = PeriodText(c.everyMs);
        o[QLatin1String("every_ms")] = double(c.everyMs);
        o[QLatin1String("run_ms")] = c.stretchedMs;
        o[QLatin1String("wire_ms")] = c.wireUs / UsPerMs;
        o[QLatin1String("utilisation")] = c.utilisation;
        o[QLatin1String("worst_age_ms")] = c.worstAgeMs;
        o[QLatin1String("requests")] = int(c.blocks.size());
        o[QLatin1String("variables")] = NamesOf(c.variables, variables);
        o[QLatin1String("read_along")] = NamesOf(c.readAlong, variables);
        classes.append(o);
    }
    QJsonObject o;
    o[QLatin1String("utilisation")] = plan.utilisation;
    o[QLatin1String("stretch")] = plan.stretch;
    o[QLatin1String("over_capacity")] = plan.overCapacity();
    o[QLatin1String("classes")] = classes;
    return o;
}

QStringList CapacityText(const ClassPlan &plan)
{
    QStringList lines{QStringLiteral("scan classes: line utilisation %1 of the classes with a "
                                     "period")
                          .arg(Percent(plan.utilisation))};
    for (const ScanClass &c : plan.classes) {
        QString line = QStringLiteral("  every %1: %2 request(s), %3 ms on the wire per round, ")
                           .arg(PeriodText(c.everyMs))
                           .arg(c.blocks.size())
                           .arg(c.wireUs / UsPerMs, 0, 'f', 2);
        // A class without a period keeps a utilisation of 0, so a percentage would mislead here.
        line += c.everyMs > 0 ? QStringLiteral("%1 of the line").arg(Percent(c.utilisation))
                              : QStringLiteral("in the time left over");
        line += QStringLiteral(", values at most %1 ms old").arg(c.worstAgeMs, 0, 'f', 0);
        if (!c.readAlong.isEmpty())
            line += QStringLiteral(" (%1 variable(s) of slower classes read along)")
                        .arg(c.readAlong.size());
        lines.append(line);
    }
    if (plan.overCapacity())
        lines.append(QStringLiteral("  ") + OverCapacityWarning(plan));
    return lines;
}

QString OverCapacityWarning(const ClassPlan &plan)
{
    return QStringLiteral("warning: the scan classes need %1 of the line, more than it can "
                          "carry; every period is stretched by %2 (a class of 100ms runs every "
                          "%3 ms)")
        .arg(Percent(plan.utilisation))
        .arg(plan.stretch, 0, 'f', 2)
        .arg(100.0 * plan.stretch, 0, 'f', 0);
}

} // namespace planner
} // namespace orvex
