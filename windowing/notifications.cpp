// Notifications on the session bus, taken back by the key the program gave them: the server's id
// arrives only with its answer, so what is asked before (a close, a replacement) waits for it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <utility>

#include "system/module.h"
#include "windowing/desktop.h"

namespace {

const char* const kNotifyService = "org.freedesktop.Notifications";
const char* const kNotifyPath = "/org/freedesktop/Notifications";
const char* const kNotifyInterface = "org.freedesktop.Notifications";
const char* const kActionKey = "default";
constexpr int kAnswerWaitMs = 2000;

// Servers take markup in the body, and some in the summary: a title is shown as written.
QString PlainText(const std::string& text) {
    // Escaping turns <, > and & into entities; double quotes are turned back, as they need no
    // escape outside a tag. So "a" < b is sent as "a" &lt; b.
    return QString::fromUtf8(text.c_str())
        .toHtmlEscaped()
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

QString AppIcon() {
    return QString::fromStdString(DesktopEntryId());
}

// What is known of one notification, from its Show until it is closed or its first call fails.
struct Sent {
    uint id = 0;  // 0 until the server answers
    std::optional<QDBusPendingCall> answer;
    std::function<void(const std::string&)> action;
    bool closeOnAnswer = false;
    std::optional<DesktopNotice> replacement;  // waits for the id it replaces
};

// Maps the program's keys to the server's ids. Show sends a Notify call and returns the key at
// once; Answered later fills in the id and carries out what was asked meanwhile. The server's
// signals carry only ids, so their slots search the entries for the one that holds the id.
class CNotifications : public QObject {
    Q_OBJECT

  public:
    CNotifications() : QObject(QCoreApplication::instance()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, "ActionInvoked", this,
                    SLOT(Invoked(uint, QString)));
        bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, "NotificationClosed", this,
                    SLOT(Closed(uint, uint)));
        bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, "ActivationToken", this,
                    SLOT(Token(uint, QString)));
    }

    NotificationKey Show(DesktopNotice notice, NotificationKey replaces) {
        auto found = m_sent.find(replaces);
        // Keys start at 1, so a `replaces` of 0 lands here, as does the key of a notification
        // already closed: both get a new key.
        if (found == m_sent.end()) {
            const NotificationKey key = m_next++;
            Notify(key, m_sent[key], std::move(notice));
            return key;
        }
        if (found->second.id == 0) {
            // Only the latest replacement is kept; one that was already waiting is overwritten and
            // never sent.
            found->second.replacement = std::move(notice);
        } else {
            Notify(replaces, found->second, std::move(notice));
        }
        return replaces;
    }

    void Close(NotificationKey key) {
        auto found = m_sent.find(key);
        if (found == m_sent.end()) {
            return;
        }
        // There is no id to close by yet, so the entry stays until Answered can send the close.
        if (found->second.id == 0) {
            found->second.closeOnAnswer = true;
            found->second.replacement.reset();
            return;
        }
        SendClose(found->second.id, false);
        m_sent.erase(found);
    }

    void CloseAll() {
        // Answers still on their way are awaited (each within its bound), so none stays up.
        for (auto& [key, sent] : m_sent) {
            if (sent.id == 0 && sent.answer) {
                // The call's own timeout ends this wait; an error or a timeout leaves the id at 0,
                // and nothing is closed for it.
                sent.answer->waitForFinished();
                QDBusPendingReply<uint> reply = *sent.answer;
                sent.id = reply.isValid() ? reply.value() : 0;
            }
        }
        // Each close is sent one step late, so that the final one can be the blocking call. With
        // ids 4, 7 and 9, those for 4 and 7 go out without waiting and 9 waits.
        uint last = 0;
        for (const auto& [key, sent] : m_sent) {
            if (sent.id != 0) {
                if (last != 0) {
                    SendClose(last, false);
                }
                last = sent.id;
            }
        }
        if (last != 0) {
            SendClose(last, true);  // the bus keeps order: all are out once this is answered
        }
        // Watchers that finish after this find no entry in Answered and do nothing.
        m_sent.clear();
    }

  public slots:
    void Invoked(uint id, const QString&) {
        for (auto& [key, sent] : m_sent) {
            if (sent.id == id && sent.action) {
                const std::string token = m_tokens[id].toStdString();
                m_tokens.erase(id);
                // The copy keeps the callable alive if the action erases this entry. The loop must
                // not go on after the call either, as its iterator may be gone.
                std::function<void(const std::string&)> action = sent.action;  // it may close
                action(token);
                return;
            }
        }
    }
    // Once the server reports a notification closed, its key is forgotten: Close with it does
    // nothing, and Show with it starts a new one.
    void Closed(uint id, uint) {
        m_tokens.erase(id);
        for (auto it = m_sent.begin(); it != m_sent.end(); ++it) {
            if (it->second.id == id) {
                m_sent.erase(it);
                return;
            }
        }
    }
    void Token(uint id, const QString& token) { m_tokens[id] = token; }

  private:
    void Notify(NotificationKey key, Sent& sent, DesktopNotice notice) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QStringList actions;
        // This test has to come before onAction is moved out below.
        if (!notice.actionLabel.empty() && notice.onAction) {
            actions << QString::fromLatin1(kActionKey) << QString::fromUtf8(notice.actionLabel);
        }
        sent.action = std::move(notice.onAction);
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), AppIcon());
        QDBusMessage call =
            QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, "Notify");
        // An id of 0 asks for a new notification, any other replaces the one that has it. The
        // final -1 leaves the display time to the server.
        call << QString::fromUtf8(AfxGetAppName()) << sent.id << AppIcon()
             << PlainText(notice.summary) << PlainText(notice.body) << actions << hints << int(-1);
        // Kept in the entry so that CloseAll can wait for it.
        sent.answer = bus.asyncCall(call, kAnswerWaitMs);
        // Never waited for: a desktop without a server answers with an error, which changes
        // nothing.
        auto* watcher = new QDBusPendingCallWatcher(*sent.answer, this);
        // The lambda takes the key, not the entry, which may be erased before the answer comes.
        // The watcher is emitting this signal, so it is deleted later rather than here.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, key](QDBusPendingCallWatcher* done) {
                    QDBusPendingReply<uint> reply = *done;
                    Answered(key, reply.isValid() ? reply.value() : 0);
                    done->deleteLater();
                });
    }

    void Answered(NotificationKey key, uint id) {
        auto found = m_sent.find(key);
        if (found == m_sent.end() || found->second.id != 0) {
            return;  // gone already, or a replacement's answer for a known id
        }
        Sent& sent = found->second;
        sent.id = id;
        // No notification came up, so the entry goes, along with any replacement waiting in it.
        if (id == 0) {
            m_sent.erase(found);
        } else if (sent.closeOnAnswer) {
            SendClose(id, false);
            m_sent.erase(found);
        } else if (sent.replacement) {
            // The id is set by now, so the waiting notice goes out as a true replacement. If key 1
            // was shown, then replaced before its answer, and the answer is 42, the second call
            // carries 42. It is moved out first because Notify works on the same entry.
            DesktopNotice next = std::move(*sent.replacement);
            sent.replacement.reset();
            Notify(key, sent, std::move(next));
        }
    }

    static void SendClose(uint id, bool wait) {
        QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath,
                                                           kNotifyInterface, "CloseNotification");
        call << id;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (wait) {
            bus.call(call, QDBus::Block, kAnswerWaitMs);
        } else {
            bus.asyncCall(call, kAnswerWaitMs);
        }
    }

    std::map<NotificationKey, Sent> m_sent;
    std::map<uint, QString> m_tokens;  // ActivationToken comes just before ActionInvoked
    NotificationKey m_next = 1;
};

CNotifications* Notifications() {
    // The bus is tested on each call, while the object is made once, at the first call that finds
    // the bus there.
    if (!SessionBusThere() || !QDBusConnection::sessionBus().isConnected()) {
        return nullptr;
    }
    static CNotifications* notifications = new CNotifications;
    return notifications;
}

}  // namespace

NotificationKey ShowDesktopNotification(DesktopNotice notice, NotificationKey replaces) {
    CNotifications* notifications = Notifications();
    // 0 is never a real key, so it tells the caller that nothing was shown.
    return notifications != nullptr ? notifications->Show(std::move(notice), replaces) : 0;
}

void CloseDesktopNotification(NotificationKey key) {
    // A key of 0 is settled before the bus is looked at.
    if (CNotifications* notifications = key != 0 ? Notifications() : nullptr) {
        notifications->Close(key);
    }
}

void CloseAllDesktopNotifications() {
    if (CNotifications* notifications = Notifications()) {
        notifications->CloseAll();
    }
}

#include "notifications.moc"
