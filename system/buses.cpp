#include "system/buses.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

namespace {

// An address the D-Bus library refuses at once; only an unset one makes it launch a bus.
const char* const kNoBus = "disabled:";

// The user's bus beside the runtime folder is found there without launching anything.
bool UserBusInRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

void LeaveAbsentSessionBusAlone() {
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && !UserBusInRuntimeFolder()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
    }
}

bool SessionBusThere() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? UserBusInRuntimeFolder() : address != kNoBus;
}

bool SystemBusThere() {
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return !address.startsWith(kNoBus);
    }
    return QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
           QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
}
