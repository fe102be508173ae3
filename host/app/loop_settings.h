// The loop's exchange settings of a command line, for the tests and the
// benchmarks that run the loop's parts directly (orvex-host itself hands
// the line settings to the line kit).
#ifndef ORVEX_HOST_APP_LOOP_SETTINGS_H
#define ORVEX_HOST_APP_LOOP_SETTINGS_H

#include "app/exchange_settings.h"
#include "loop/line_settings.h"

inline ExchangeSettings ExchangeSettingsFor(const Options &options)
{
    return ExchangeSettingsOf(LineSettingsFor(options));
}

#endif // ORVEX_HOST_APP_LOOP_SETTINGS_H
