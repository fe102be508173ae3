// Whether two texts are the same, told without reading them when they are
// one shared copy: the names, types and units a snapshot carries share their
// bytes with the last snapshot's, so checking a list of 100 000 variables
// for a change touches none of their text.
#ifndef ORVEX_HOST_APP_SAME_TEXT_H
#define ORVEX_HOST_APP_SAME_TEXT_H

#include <QtCore/QString>

inline bool SameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

#endif // ORVEX_HOST_APP_SAME_TEXT_H
