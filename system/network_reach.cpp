/*
 * Follows NetworkManager's state over the system bus and tells a callback when the reach of the
 * network changes. FollowNetworkReach reports Unknown at once and, if the bus is connected,
 * creates a CReachWatch that lives as long as the application. The watch learns the state from its
 * own question at the start, from property signals, and from a new question whenever the service
 * gains an owner. NetworkReachFor turns each number into a reach, and Tell passes it on only if it
 * differs from the last.
 */
#include "system/network_reach.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "system/buses.h"

namespace {

const char* const kService = "org.freedesktop.NetworkManager";
const char* const kPath = "/org/freedesktop/NetworkManager";
const char* const kProperties = "org.freedesktop.DBus.Properties";
constexpr int kAskWaitMs = 5000;

// NetworkManager's states that the word depends on.
constexpr std::uint32_t kDisconnected = 20;
constexpr std::uint32_t kDisconnecting = 30;
constexpr std::uint32_t kConnectedGlobal = 70;

// Asked straight on the bus rather than through Qt's network information: its loader brings in
// every backend it has (GLib's with GIO), a few MiB for one number.
class CReachWatch : public QObject {
    Q_OBJECT

  public:
    explicit CReachWatch(std::function<void(NetworkReach)> onChange)
        : QObject(QCoreApplication::instance()),
          m_onChange(std::move(onChange)),
          m_bus(QDBusConnection::systemBus()),
          m_service(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this) {
        // The signal is connected before the first question goes out, so a change that happens
        // while the answer is on its way is not missed.
        m_bus.connect(kService, kPath, kProperties, "PropertiesChanged", this,
                      SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        connect(&m_service, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // An empty new owner means the service's name has left the bus. After a
                    // restart the name has a new owner, whose state has to be asked for afresh.
                    if (owner.isEmpty()) {
                        Tell(NetworkReach::Unknown);  // NetworkManager left
                    } else {
                        AskState();
                    }
                });
        AskState();
    }

  public slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        // The signal lists only the properties that changed, and it comes for other interfaces on
        // the same path too, hence both checks.
        const auto state = changed.find(QStringLiteral("State"));
        if (interface == QLatin1String(kService) && state != changed.end()) {
            Tell(NetworkReachFor(state->toUInt()));
        }
    }

  private:
    void AskState() {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kProperties, "Get");
        ask << QString::fromLatin1(kService) << QStringLiteral("State");
        // The call is asynchronous, so a slow service does not block the thread for up to
        // kAskWaitMs.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kAskWaitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            // An error, a timeout included, leaves the last reach standing.
            if (!reply.isError()) {
                Tell(NetworkReachFor(reply.value().variant().toUInt()));
            }
        });
    }

    void Tell(NetworkReach reach) {
        // States 70, 60, 50 in turn tell Up and then Unknown once, since 60 and 50 both map to
        // Unknown.
        if (reach != m_last) {
            m_last = reach;
            m_onChange(reach);
        }
    }

    std::function<void(NetworkReach)> m_onChange;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_service;
    // Starts at the value FollowNetworkReach has already reported, so a first answer of Unknown is
    // not told twice.
    NetworkReach m_last = NetworkReach::Unknown;
};

}  // namespace

NetworkReach NetworkReachFor(std::uint32_t managerState) {
    switch (managerState) {
        case kDisconnected:
        case kDisconnecting:
            return NetworkReach::Down;
        case kConnectedGlobal:
            return NetworkReach::Up;
        default:
            // Asleep, connecting, or a link to the local network or a site: the server may be
            // reached, or not.
            return NetworkReach::Unknown;
    }
}

void FollowNetworkReach(std::function<void(NetworkReach)> onChange) {
    if (!onChange) {
        return;
    }
    // Called before this function returns, so the caller has a value even when there is no bus to
    // ask.
    onChange(NetworkReach::Unknown);
    if (!SystemBusThere() || !QDBusConnection::systemBus().isConnected()) {
        return;
    }
    new CReachWatch(std::move(onChange));  // owned by the application
}

#include "network_reach.moc"
