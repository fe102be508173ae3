/*
 * Turns the kit's remedy into a tail for an error message. Each tail opens with "; ", and no
 * remedy gives an empty one, so the error then stays as it was.
 */
#include "app/remedy_text.h"

QString RemedyText(const orvex::Remedy &remedy)
{
    using Kind = orvex::Remedy::Kind;
    switch (remedy.kind) {
    case Kind::None:
        break;
    case Kind::CrcFraming:
        return QStringLiteral("; use --framing crc");
    case Kind::SmallerBlock:
        // A limit of 60 gives "; give --max-block 60 or less"; zero or below leaves no figure to
        // name.
        return remedy.limit > 0 ? QStringLiteral("; give --max-block %1 or less").arg(remedy.limit)
                                : QStringLiteral("; lower --max-block");
    case Kind::LibraryPath:
        return QStringLiteral("; give --library PATH");
    case Kind::DeviceInUse:
        break; // the kit's text names the device and its holder: nothing to add
    case Kind::SoftwareRts:
        return QStringLiteral("; use --rts software to switch RTS around each request from the "
                              "host");
    }
    return QString();
}

QString WithRemedy(const QString &error, const orvex::LineHost &host)
{
    return error + RemedyText(host.remedy());
}
