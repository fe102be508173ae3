// How the map's messages quote and judge what a user wrote. A text is
// quoted whole when short, else by its first 80 characters and its length,
// so one bad line cannot flood a terminal.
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

// True for a non-empty run of the decimal digits 0-9 and nothing else: no
// sign, no blank, no other script's digits.
inline bool AllDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

#endif // ORVEX_HOST_TRANSPORT_MAP_QUOTED_TEXT_H
