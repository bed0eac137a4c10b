// The system kept awake while a run lasts: the real program against a recording desktop portal on
// its session bus and a recording logind on a private bus standing in for the system's.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>

#include "tests/app/desktop_bus_fixture.h"

namespace {

// A lock logind handed out: a pipe's far end, released once no process holds it any more.
struct HeldLock {
    QString what;
    QString mode;
    // The read end stays with the test and nothing is ever written to the pipe, so its only event
    // is the hang-up. Copies of the struct share this descriptor; the recorder's destructor closes
    // it.
    int readEnd;
    // Polls with a zero timeout, so it never blocks. While a write end is open anywhere, poll
    // returns 0 and the lock counts as held; once the last one closes, poll returns 1 with
    // POLLHUP, which is reported without being asked for.
    bool Released() const {
        pollfd end{readEnd, POLLIN, 0};
        return poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
    }
};

class CRecordingLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    // The object is exported before the name is claimed, so whoever sees the name finds the object
    // behind it.
    explicit CRecordingLogind(QDBusConnection bus) : m_bus(bus) {
        m_bus.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService("org.freedesktop.login1");
    }
    ~CRecordingLogind() override {
        for (const HeldLock& lock : locks) {
            close(lock.readEnd);
        }
    }
    bool Registered() const { return m_registered; }
    void PrepareForSleep(bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << sleeping;
        m_bus.send(signal);
    }
    // Counts by exact match on `what`. Released locks stay in the list, so after a release and a
    // retake there are two entries but the count is 1.
    int Held(const QString& what) const {
        int held = 0;
        for (const HeldLock& lock : locks) {
            held += lock.what == what && !lock.Released() ? 1 : 0;
        }
        return held;
    }

    // In the order handed out and never shortened, so its size tells how many locks were ever
    // taken.
    std::vector<HeldLock> locks;

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&,
                                    const QString& mode) {
        int ends[2];
        // Without a pipe the caller gets an invalid descriptor and no lock is recorded.
        if (pipe(ends) != 0) {
            return {};
        }
        QDBusUnixFileDescriptor handed(ends[1]);  // a copy goes to the caller
        // QDBusUnixFileDescriptor duplicates what it is given, so this original must be closed
        // here. Left open, it would keep the pipe's write side alive in the test itself, and the
        // lock would never read as released.
        close(ends[1]);
        locks.push_back({what, mode, ends[0]});
        return handed;
    }

  private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

class CRecordingRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

  public:
    int closes = 0;
  public slots:
    void Close() { ++closes; }
};

class CRecordingPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

  public:
    explicit CRecordingPortal(QDBusConnection bus) : m_bus(bus) {
        m_bus.registerObject("/org/freedesktop/portal/desktop", this,
                             QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService("org.freedesktop.portal.Desktop");
    }
    bool Registered() const { return m_registered; }

    std::vector<uint> flags;
    // Held by pointer, so the addresses registered on the bus stay valid when the vector grows.
    std::vector<std::unique_ptr<CRecordingRequest>> requests;

  public slots:
    QDBusObjectPath Inhibit(const QString&, uint flag, const QVariantMap&) {
        flags.push_back(flag);
        // The flag is already stored, so the size numbers the request: the first path ends in t1,
        // the second in t2.
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(flags.size());
        requests.push_back(std::make_unique<CRecordingRequest>());
        m_bus.registerObject(path, requests.back().get(), QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

  private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

class DesktopPower : public DesktopBus {
  protected:
    void SetUp() override {
        DesktopBus::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        systemAddress = StartBus(m_system);
        ASSERT_FALSE(systemAddress.isEmpty());
        QDBusConnection bus = QDBusConnection::connectToBus(systemAddress, "recording-system");
        ASSERT_TRUE(bus.isConnected());
        logind = std::make_unique<CRecordingLogind>(bus);
        ASSERT_TRUE(logind->Registered());
    }
    // Also runs after a skipped or failed SetUp, when the recorders may be null. They go before
    // their connections close; the portal's connection belongs to the base, whose TearDown
    // therefore comes last.
    void TearDown() override {
        portal.reset();
        logind.reset();
        QDBusConnection::disconnectFromBus("recording-system");
        m_system.kill();
        m_system.waitForFinished();
        DesktopBus::TearDown();
    }
    void AddPortal() {
        // Picks up by name the connection the base opened, so this works only after SetUp.
        portal = std::make_unique<CRecordingPortal>(
            QDBusConnection(QStringLiteral("recording-desktop")));
        ASSERT_TRUE(portal->Registered());
    }
    void StartWithSystemBus(CProgramRun& run) {
        StartProgram(run, [&](QProcessEnvironment& environment) {
            environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemAddress);
        });
    }
    // The check for an empty list guards back(), and keeps a run that has not yet reported to the
    // taskbar from passing as finished.
    bool RunOver(std::size_t prompts = 1) {
        return VisibleWindows(xvfb.Display(), kPromptTitle).size() == prompts &&
               !desktop->updates.empty() && !desktop->updates.back().progressVisible;
    }

    QString systemAddress;
    std::unique_ptr<CRecordingLogind> logind;
    std::unique_ptr<CRecordingPortal> portal;

  private:
    QProcess m_system;
};

TEST_F(DesktopPower, WithAPortalOneSuspendInhibitionSpansTheRunAndASleepWaitsOnlyAMoment) {
    AddPortal();
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 8}});
    catalogue.Hold("moon.sh");
    CProgramRun run;
    StartWithSystemBus(run);
    ASSERT_FALSE(MainWindow(run).empty()) << run.Stderr();

    // The transfer runs: suspend is held off through the portal, and a sleep is delayed.
    ASSERT_TRUE(PumpWhile([&] { return !portal->flags.empty() && logind->Held("sleep") == 1; }))
        << run.Stderr();
    // Comparing the whole list also fails on a second request.
    EXPECT_EQ(portal->flags, std::vector<uint>{4u});
    EXPECT_EQ(logind->Held("idle"), 0);
    EXPECT_EQ(logind->locks.back().mode, "delay");

    // The user suspends: the program lets go after a moment, and takes a new delay on waking.
    logind->PrepareForSleep(true);
    ASSERT_TRUE(PumpWhile([&] { return logind->Held("sleep") == 0; }));
    logind->PrepareForSleep(false);
    // This is a new entry in the list; the lock given up for the sleep stays released.
    ASSERT_TRUE(PumpWhile([&] { return logind->Held("sleep") == 1; }));
    EXPECT_EQ(portal->requests[0]->closes, 0);

    catalogue.Release();
    ASSERT_TRUE(PumpWhile([&] { return RunOver() && portal->requests[0]->closes == 1; }))
        << run.Stderr();
    EXPECT_TRUE(PumpWhile([&] { return logind->Held("sleep") == 0; }));
    EXPECT_EQ(portal->flags.size(), 1u);
    EXPECT_TRUE(run.Running());
}

TEST_F(DesktopPower, WithoutAPortalLogindsIdleLockIsHeldFromTheFirstFileToTheRunsEnd) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 8}, {"Tide Pool", "tide.sh", 8}});
    // The first file can finish while the second is held back, which keeps the run going between
    // the two.
    catalogue.Hold("tide.sh");
    CProgramRun run;
    StartWithSystemBus(run);
    ASSERT_FALSE(MainWindow(run).empty()) << run.Stderr();
    ASSERT_TRUE(PumpWhile([&] { return logind->Held("idle") == 1; })) << run.Stderr();
    EXPECT_EQ(logind->locks.front().mode, "block");
    // Between the two files and through the second, the one lock stays.
    PumpFor(500);
    EXPECT_EQ(logind->Held("idle"), 1);
    // One idle and one sleep lock. Letting go and retaking would still give a held count of 1, but
    // would add a third entry here.
    EXPECT_EQ(logind->locks.size(), 2u);

    // The run's end lets both go while the program stays.
    catalogue.Release();
    ASSERT_TRUE(PumpWhile([&] { return RunOver(2); })) << run.Stderr();
    EXPECT_TRUE(PumpWhile([&] { return logind->Held("idle") == 0 && logind->Held("sleep") == 0; }));
    EXPECT_TRUE(run.Running());
}

}  // namespace

#include "desktop_power_test.moc"
