#include "app/planner_wiring.h"

#include "app/exchange_settings.h"
#include "views/view_text.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdio>

void SetUpPlanner(orvex::LineHost &host, const Options &o)
{
    host.setPlanner(o.planner);
    // The JSON view has them in its scan objects ("notices").
    host.onNotice([](const QString &text) { Say(stderr, text); });
}

void ShowPlans(orvex::LineHost &host, const Options &o)
{
    const orvex::LineSettings line = LineSettingsFor(o);
    if (o.json) {
        Say(stdout, QString::fromUtf8(host.planJson(line)));
        return;
    }
    for (const QString &text : host.plan(line))
        Say(stdout, text);
    for (const QString &text : host.comparePlans(line))
        Say(stdout, text);
}
