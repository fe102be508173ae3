/*
 * Declares the publishing options and reads them into Options::publish, leaving each publisher's
 * own options to its helper. The line name is settled first, since the MQTT and Sparkplug readers
 * take it as input. Reading stops at the first error.
 */
#include "app/publish_options.h"

#include "app/options.h"
#include "publish/log_command_line.h"
#include "publish/mqtt_command_line.h"
#include "publish/sparkplug/sparkplug_command_line.h"
#include "publish/spool/spool_command_line.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>

void AddPublishOptions(QCommandLineParser &p)
{
    p.addOption(QCommandLineOption(
        QStringLiteral("line-name"),
        QStringLiteral("Name of the line in MQTT topics (default: the device's name, "
                       "the --tcp or --modbus-tcp HOST:PORT, or this machine's name)."),
        QStringLiteral("name")));
    AddMqttOptions(p);
    AddLogOptions(p);
    AddSparkplugOptions(p);
    AddSpoolOptions(p);
}

QString DefaultLineName(const Options &o)
{
    switch (o.line) {
    case LineKind::Serial:
        // Only the last part of the path is kept: "/dev/ttyUSB0" gives "ttyUSB0".
        return QFileInfo(o.serial.device).fileName();
    case LineKind::Tcp:
    case LineKind::ModbusTcp:
        return QStringLiteral("%1:%2").arg(o.tcpHost).arg(o.tcpPort);
    case LineKind::Embedded:
        break;
    }
    return QSysInfo::machineHostName();
}

bool ReadPublishOptions(const QCommandLineParser &p, Options *o, QString *error)
{
    PublishOptions &publish = o->publish;
    publish.lineName = p.isSet(QStringLiteral("line-name")) ? p.value(QStringLiteral("line-name"))
                                                            : DefaultLineName(*o);
    // Catches an empty --line-name as well as an empty default, such as a serial line without a
    // device.
    if (publish.lineName.isEmpty()) {
        *error = QStringLiteral("--line-name: a name is expected");
        return false;
    }
    // The || chain ends at the first reader that fails, so its message in *error is not
    // overwritten by a later one.
    if (!ReadMqttOptions(p, publish.lineName, &publish.mqttOptions, &publish.mqtt, error) ||
        !ReadLogOptions(p, &publish.logOptions, &publish.log, error) ||
        !ReadSparkplugOptions(p, publish.lineName, &publish.sparkplugOptions, &publish.sparkplug,
                              error) ||
        !ReadSpoolOptions(p, &publish.spoolSettings, &publish.spool, error))
        return false;
    // Checked last, as the readers above set these flags. --log alone does not count, for the scan
    // log keeps no journal.
    if (publish.spool && !publish.sparkplug && !publish.mqtt) {
        *error = QStringLiteral("--spool needs --sparkplug or --mqtt");
        return false;
    }
    return true;
}
