/*
 * Registers the options for demoting silent stations, for a failing line and for late replies,
 * then turns a parsed command line into a HealthOptions. The numeric options run through ReadInt
 * from one table whose entries point straight into that struct, and the two switches follow. A
 * number not given keeps the value the struct came with, so the caller passes in one that already
 * holds the defaults.
 */
#include "app/health_options.h"

#include "app/int_option.h"

#include <QtCore/QCommandLineParser>

namespace {

constexpr int MaxGiveUps = 1000;
constexpr int MaxPeriodMs = 24 * 3600 * 1000; // a day
constexpr int MaxGuardMs = 60000;

} // namespace

void AddHealthOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("demote-after"),
        QStringLiteral("Take a station off scan after N exchanges given up in a row (default 2)."),
        QStringLiteral("N")));
    p.addOption(
        QCommandLineOption(QStringLiteral("demote-for"),
                           QStringLiteral("Time off scan before the first probe, in ms (default "
                                          "10000); doubles while the station stays dead."),
                           QStringLiteral("MS")));
    p.addOption(QCommandLineOption(
        QStringLiteral("demote-max"),
        QStringLiteral("Longest time off scan between probes, in ms (default 60000)."),
        QStringLiteral("MS")));
    p.addOption(
        QCommandLineOption(QStringLiteral("no-demote"),
                           QStringLiteral("Poll every station on every scan, answering or not.")));
    p.addOption(QCommandLineOption(
        QStringLiteral("exit-on-line-error"),
        QStringLiteral(
            "End the run when the line fails (default: reopen it after 1 s, doubling to 30 s).")));
    p.addOption(QCommandLineOption(
        QStringLiteral("late-guard"),
        QStringLiteral(
            "After a timeout, drop what arrives for MS before the next request (default 100)."),
        QStringLiteral("MS")));
}

bool ReadHealthOptions(const QCommandLineParser &p, HealthOptions *o, QString *error)
{
    // Zero is allowed only for the guard, which it turns down to no wait; the count and both
    // periods start at 1.
    const IntRange ranges[] = {
        {"demote-after", 1, MaxGiveUps, &o->policy.demoteAfter},
        {"demote-for", 1, MaxPeriodMs, &o->policy.demoteForMs},
        {"demote-max", 1, MaxPeriodMs, &o->policy.demoteMaxMs},
        {"late-guard", 0, MaxGuardMs, &o->lateGuardMs},
    };
    for (const IntRange &r : ranges) {
        if (!ReadInt(p, r, error))
            return false;
    }
    // Both periods can be in range and still contradict each other. Only a --demote-max that was
    // given is refused; otherwise the ceiling follows, so --demote-for 90000 alone lifts a ceiling
    // of 60000 to 90000.
    if (o->policy.demoteMaxMs < o->policy.demoteForMs) {
        if (p.isSet(QStringLiteral("demote-max"))) {
            *error = QStringLiteral("--demote-max: at least --demote-for (%1 ms) is expected")
                         .arg(o->policy.demoteForMs);
            return false;
        }
        o->policy.demoteMaxMs = o->policy.demoteForMs;
    }
    o->policy.demote = !p.isSet(QStringLiteral("no-demote"));
    o->exitOnLineError = p.isSet(QStringLiteral("exit-on-line-error"));
    return true;
}
