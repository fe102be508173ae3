/*
 * Brings the driver up once: parses the map, loads the library, fills ComInfo and hands it over.
 * The steps that can fail come first, so a refused load() leaves settings_, info_ and loaded_ as
 * they were.
 */
#include "kit/driver_session.h"

#include <QtCore/QCoreApplication>

namespace orvex {
namespace kit {

namespace {
constexpr qint32 NotificationTag = 0x4F52; // tells the kit's notifications from stray ones
constexpr qint32 OriginMark = 0;
} // namespace

bool DriverSession::ready(QString *error) const
{
    if (!loaded_)
        *error = QStringLiteral("the driver is not loaded; call loadDriver() first");
    return loaded_;
}

bool DriverSession::load(const DriverSettings &settings, QString *error, Remedy *remedy)
{
    if (loaded_) {
        *error = QStringLiteral("the driver is loaded already");
        return false;
    }
    // An empty map setting means the native map. Parsing comes before loading, so a bad map is
    // refused without touching the library.
    std::optional<DeviceMap> map =
        ParseDeviceMap(QJsonValue(settings.map.isEmpty() ? QStringLiteral("native") : settings.map),
                       QStringLiteral("map"), error);
    if (!map)
        return false;
    QString path = settings.library;
    // applicationDirPath() needs an application object; without one the directory stays empty.
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const bool searched = path.isEmpty();
    if (searched)
        path = FindDefaultLibrary(exeDir);
    if (!library_.load(path, error)) {
        // None on disk: the library path was tried last.
        if (searched && !path.contains(QLatin1Char('/'))) {
            *error += QStringLiteral("; looked for %1, then %2 in the library path")
                          .arg(DefaultLibraryCandidates(exeDir).join(QStringLiteral(", ")), path);
            *remedy = Remedy{Remedy::Kind::LibraryPath, 0};
        }
        return false;
    }
    settingsMaps_ = StationMaps(*map);
    settings_ = settings;
    info_.maxBlockLength = settings.maxBlock;
    info_.defaultStation = settings.station;
    info_.retryLimit = settings.retries;
    info_.framing = settings.sumFraming ? SumFraming : CrcFraming;
    info_.originMark = OriginMark;
    info_.writeMode = settings.writeMode;
    info_.notificationTag = NotificationTag;
    // The driver receives the address of this member, so the fields are filled beforehand and the
    // session must stay where it is in memory afterwards.
    library_.api().SetComInfo(&info_);
    loaded_ = true;
    return true;
}

} // namespace kit
} // namespace orvex
