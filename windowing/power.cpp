/*
 * Talks to two D-Bus services to hold off sleep: the desktop portal on the session bus and logind
 * on the system bus. KeepSystemAwake drives one guard object, whose Hold sends asynchronous
 * requests and whose Release gives back what has arrived. Each change between held and released
 * moves a generation counter on, and a reply is kept only if the counter still has the value it
 * had when the request was sent. While held, logind's PrepareForSleep signal lets go of the delay
 * lock before sleep, then takes a new one and runs the wake callback afterwards.
 */
#include "windowing/power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>
#include <QVariantMap>
#include <utility>

#include "system/module.h"
#include "windowing/desktop.h"

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";
// Typed uint because the portal's Inhibit method takes its flags as an unsigned D-Bus integer; a
// plain int would be sent with another signature.
constexpr uint kPortalSuspend = 4;
constexpr int kCallWaitMs = 5000;
// Gathered bytes reach the part file once the network goes quiet; the sleep waits a moment.
constexpr int kSleepDelayMs = 400;

std::function<void()> g_afterWake;

QString Reason() {
    return QCoreApplication::translate("Plumwick", "Downloading installers");
}

// The holds the program has, each released by its own means; the answers to take one arrive
// later, and one that comes after its hold was let go is released at once.
class CSleepGuard : public QObject {
    Q_OBJECT

  public:
    CSleepGuard() : QObject(QCoreApplication::instance()), m_systemBus(SystemBusThere()) {
        if (!m_systemBus) {
            return;
        }
        QDBusConnection::systemBus().connect(kLogindService, kLogindPath, kLogindManager,
                                             "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
    }

    // Repeated calls do nothing, so holds do not nest: one Release ends them however often Hold
    // was called.
    void Hold() {
        if (m_held) {
            return;
        }
        m_held = true;
        ++m_generation;
        // The portal replaces only the idle lock. The delay lock below comes from logind in either
        // case, so a session with a portal can hold both.
        if (SessionBusThere() && QDBusConnection::sessionBus().isConnected() &&
            QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortalService)) {
            AskPortal();
        } else if (m_systemBus) {
            AskLogind(QStringLiteral("idle"), QStringLiteral("block"), &m_idleLock);
        }
        if (m_systemBus) {
            AskLogind(QStringLiteral("sleep"), QStringLiteral("delay"), &m_sleepLock);
        }
    }

    // From the first Hold (generation 1), a Release moves to 2, so an answer still on its way for
    // 1 no longer matches and is not stored.
    void Release() {
        if (!m_held) {
            return;
        }
        m_held = false;
        ++m_generation;
        // logind ends an inhibitor when its descriptor is closed, so overwriting with an empty one
        // is the release.
        m_idleLock = QDBusUnixFileDescriptor();
        m_sleepLock = QDBusUnixFileDescriptor();
        if (!m_portalRequest.isEmpty()) {
            ClosePortalRequest(m_portalRequest);
            m_portalRequest.clear();
        }
    }

  public slots:
    void PrepareForSleep(bool sleeping) {
        if (!m_held) {
            return;
        }
        if (sleeping) {
            // Captured so that a Release and new Hold within the 400 ms do not cost the new hold
            // its lock.
            const unsigned generation = m_generation;
            QTimer::singleShot(kSleepDelayMs, this, [this, generation] {
                if (generation == m_generation) {
                    m_sleepLock = QDBusUnixFileDescriptor();  // the system may sleep now
                }
            });
            return;
        }
        // The lock was given up to let the system sleep, so the next suspend needs a fresh one.
        // The generation is unchanged, and the reply is accepted.
        AskLogind(QStringLiteral("sleep"), QStringLiteral("delay"), &m_sleepLock);
        if (g_afterWake) {
            g_afterWake();
        }
    }

  private:
    void AskPortal() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit");
        QVariantMap options;
        options.insert(QStringLiteral("reason"), Reason());
        call << QString() << kPortalSuspend << options;
        const unsigned generation = m_generation;
        Watch(QDBusConnection::sessionBus().asyncCall(call, kCallWaitMs),
              [this, generation](QDBusPendingCallWatcher* done) {
                  QDBusPendingReply<QDBusObjectPath> reply = *done;
                  if (!reply.isValid()) {
                      return;
                  }
                  if (generation != m_generation) {  // let go while it was on its way
                      ClosePortalRequest(reply.value().path());
                  } else {
                      m_portalRequest = reply.value().path();
                  }
              });
    }

    // `lock` points at a member of this guard, which also owns the watcher, so it is valid
    // whenever the reply comes. A dropped reply closes its descriptor, and with it the inhibitor.
    void AskLogind(const QString& what, const QString& mode, QDBusUnixFileDescriptor* lock) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "Inhibit");
        call << what << QString::fromUtf8(AfxGetAppName()) << Reason() << mode;
        const unsigned generation = m_generation;
        Watch(QDBusConnection::systemBus().asyncCall(call, kCallWaitMs),
              [this, generation, lock](QDBusPendingCallWatcher* done) {
                  QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                  if (reply.isValid() && generation == m_generation && m_held) {
                      *lock = reply.value();  // held until this copy goes
                  }
              });
    }

    // Waited for: the program may be about to end, and the hold must not outlive it.
    static void ClosePortalRequest(const QString& path) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kPortalService, path, "org.freedesktop.portal.Request", "Close");
        QDBusConnection::sessionBus().call(close, QDBus::Block, kCallWaitMs);
    }

    template <typename Done>
    void Watch(const QDBusPendingCall& call, Done done) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        // The watcher is still emitting its signal here, hence deleteLater rather than delete.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, watcher] {
            done(watcher);
            watcher->deleteLater();
        });
    }

    const bool m_systemBus;
    bool m_held = false;
    unsigned m_generation = 0;
    QString m_portalRequest;
    QDBusUnixFileDescriptor m_idleLock;
    QDBusUnixFileDescriptor m_sleepLock;
};

}  // namespace

void WhenSystemWakes(std::function<void()> afterWake) {
    g_afterWake = std::move(afterWake);
}

// The guard is made on the first true, so a false before that touches no bus.
void KeepSystemAwake(bool awake) {
    static CSleepGuard* guard = nullptr;
    if (guard == nullptr) {
        if (!awake) {
            return;
        }
        guard = new CSleepGuard;
    }
    if (awake) {
        guard->Hold();
    } else {
        guard->Release();
    }
}

#include "power.moc"
