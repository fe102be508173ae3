// How the map's messages quote what a user wrote: whole when short, else
// its first 80 characters and its length, so one bad line cannot flood a
// terminal.
#ifndef ORVEX_HOST_TRANSPORT_MAP_QUOTED_TEXT_H
#define ORVEX_HOST_TRANSPORT_MAP_QUOTED_TEXT_H

#include <QtCore/QString>

constexpr int QuoteLimit = 80;

inline QString Quote(const QString &text)
{
    if (text.size() <= QuoteLimit)
        return QStringLiteral("\"%1\"").arg(text);
    return QStringLiteral("\"%1...\" (%2 characters)").arg(text.left(QuoteLimit)).arg(text.size());
}

// "field "name": problem", the form every refusal of a variables-file field takes.
inline QString FieldError(const char *field, const QString &problem)
{
    return QStringLiteral("field \"%1\": %2").arg(QLatin1String(field), problem);
}

#endif // ORVEX_HOST_TRANSPORT_MAP_QUOTED_TEXT_H
