// The network's reach as the desktop tells it: a recording NetworkManager on a private bus that
// stands in for the system's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <vector>

#include "system/network_reach.h"
#include "tests/support/pump.h"

namespace {

constexpr uint kDisconnected = 20;
constexpr uint kConnectedGlobal = 70;

class CNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ State)
    Q_PROPERTY(uint Connectivity READ Connectivity)

  public:
    // Answers on its own thread, apart from the test's, as the service does from its process.
    explicit CNetworkManager(QDBusConnection bus, QThread* thread) : m_bus(bus) {
        moveToThread(thread);
        m_bus.registerObject("/org/freedesktop/NetworkManager", this,
                             QDBusConnection::ExportAllProperties);
        m_registered = m_bus.registerService("org.freedesktop.NetworkManager");
    }
    bool Registered() const { return m_registered; }
    uint State() const { return m_state; }
    uint Connectivity() const { return m_state == kConnectedGlobal ? 4 : 1; }

    void SetState(uint state) {
        m_state = state;
        QDBusMessage changed =
            QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                       "org.freedesktop.DBus.Properties", "PropertiesChanged");
        QVariantMap properties;
        properties.insert("State", m_state.load());
        properties.insert("Connectivity", Connectivity());
        changed << QString("org.freedesktop.NetworkManager") << properties << QStringList();
        m_bus.send(changed);
    }

  private:
    QDBusConnection m_bus;
    bool m_registered = false;
    std::atomic<uint> m_state{kConnectedGlobal};
};

TEST(NetworkReach, OnlyTheInternetCountsAsUpAndOnlyNoLinkAsDown) {
    // NetworkManager's states: unknown, asleep, disconnected, disconnecting, connecting, local,
    // site, global, and one it may add.
    const std::pair<uint, NetworkReach> cases[] = {
        {0, NetworkReach::Unknown},  {10, NetworkReach::Unknown}, {20, NetworkReach::Down},
        {30, NetworkReach::Down},    {40, NetworkReach::Unknown}, {50, NetworkReach::Unknown},
        {60, NetworkReach::Unknown}, {70, NetworkReach::Up},      {80, NetworkReach::Unknown}};
    for (const auto& [state, word] : cases) {
        EXPECT_EQ(NetworkReachFor(state), word) << state;
    }
}

TEST(NetworkReach, TheDesktopsWordAndEachChangeOfItArrive) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QByteArray address = daemon.readLine().trimmed();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), "nm");
        QThread answering;
        answering.start();
        CNetworkManager manager(bus, &answering);
        ASSERT_TRUE(manager.Registered());

        // Unknown until NetworkManager answers, then its word and each change of it.
        std::vector<NetworkReach> heard;
        FollowNetworkReach([&](NetworkReach word) { heard.push_back(word); });
        EXPECT_EQ(heard, std::vector<NetworkReach>{NetworkReach::Unknown});
        EXPECT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
        manager.SetState(kDisconnected);
        EXPECT_TRUE(PumpUntil([&] { return heard.size() == 3; }));
        manager.SetState(kConnectedGlobal);
        EXPECT_TRUE(PumpUntil([&] { return heard.size() == 4; }));
        // NetworkManager leaving the bus leaves nothing known.
        bus.unregisterService("org.freedesktop.NetworkManager");
        EXPECT_TRUE(PumpUntil([&] { return heard.size() == 5; }));
        EXPECT_EQ(heard, (std::vector<NetworkReach>{NetworkReach::Unknown, NetworkReach::Up,
                                                    NetworkReach::Down, NetworkReach::Up,
                                                    NetworkReach::Unknown}));
        bus.unregisterObject("/org/freedesktop/NetworkManager");
        answering.quit();
        answering.wait();
    }
    QDBusConnection::disconnectFromBus("nm");
    daemon.kill();
    daemon.waitForFinished();
}

}  // namespace

#include "network_reach_test.moc"
