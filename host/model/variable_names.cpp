/*
 * Rebuilds the index from scratch; without the contains check, insert would let a later duplicate
 * replace the first.
 */
#include "model/variable_names.h"

void VariableNames::index(const QList<Variable> &variables)
{
    at_.clear();
    at_.reserve(variables.size());
    for (int i = 0; i < variables.size(); ++i) {
        if (!at_.contains(variables[i].name))
            at_.insert(variables[i].name, i);
    }
}
