// A declared variable as the kit's parser reads it, and back: the fields
// of a VariableSpec as a variables-file entry (each only where it differs
// from the default, so that the parser's checks see what the declared gives),
// and a parsed variable as the declared that declares it again.
#ifndef ORVEX_KIT_VARIABLE_FIELDS_JSON_H
#define ORVEX_KIT_VARIABLE_FIELDS_JSON_H

#include "model/variable.h"

#include <orvex/line.h>

#include <QtCore/QJsonObject>

namespace orvex {
namespace kit {

QJsonObject DeclaredJson(const VariableSpec &declared);
VariableSpec DeclaredOf(const Variable &variable);

} // namespace kit
} // namespace orvex

#endif // ORVEX_KIT_VARIABLE_FIELDS_JSON_H
