// PLC address text to bit or word index.
#ifndef ORVEX_VARS_ADDRESS_CONVERSION_H
#define ORVEX_VARS_ADDRESS_CONVERSION_H

#include <QtCore/QString>
#include <QtCore/QStringList>

// Areas 0, 1, 2 take "byte.bit" and give byte * 8 + bit; every other area
// type (taken unsigned, so a negative one too) takes a decimal number and
// gives number / 2. Negative results mean "cannot be converted".
qint32 ConvertPlcAddress(quint32 area, const QString &text);

#endif // ORVEX_VARS_ADDRESS_CONVERSION_H
