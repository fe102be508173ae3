// The line kit's refusals in the tool's terms: the kit says what is wrong,
// and the tool adds the command-line option that gets past it.
#ifndef ORVEX_HOST_APP_REMEDY_TEXT_H
#define ORVEX_HOST_APP_REMEDY_TEXT_H

#include <orvex/line.h>

#include <QtCore/QString>

// "; use --framing crc", "; give --max-block 60 or less"...; empty for none.
QString RemedyText(const orvex::Remedy &remedy);
// The error with the remedy of the kit's last refusal after it.
QString WithRemedy(const QString &error, const orvex::LineHost &host);

#endif // ORVEX_HOST_APP_REMEDY_TEXT_H
