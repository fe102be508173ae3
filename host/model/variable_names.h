// Variables found by name. Requests name their variable, and a host with
// 100 000 of them asks for many at once (a broker's discovery, a flood of
// commands): a search of the list per request made those quadratic. The
// index is made once per list; names are unique in a list the checks took,
// and of two alike the first is the one found, as a search would.
#ifndef ORVEX_HOST_MODEL_VARIABLE_NAMES_H
#define ORVEX_HOST_MODEL_VARIABLE_NAMES_H

#include "model/variable.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

class VariableNames {
public:
    void index(const QList<Variable> &variables);
    // The variable's place in the list indexed, or -1.
    int find(const QString &name) const { return at_.value(name, -1); }

private:
    QHash<QString, int> at_;
};

#endif // ORVEX_HOST_MODEL_VARIABLE_NAMES_H
