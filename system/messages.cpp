#include "system/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <unordered_map>

namespace {

const QEvent::Type kNoticeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class NoticeEvent : public QEvent {
  public:
    NoticeEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kNoticeEventType), message(message), wParam(wParam), lParam(lParam) {}
    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
};

// Lives on the attaching thread, so Qt delivers its events there. Deleting it drops the events
// still queued for it.
class NoticeSink : public QObject {
  public:
    explicit NoticeSink(CNoticeTarget* target) : m_target(target) {}
    bool event(QEvent* e) override {
        if (e->type() != kNoticeEventType) {
            return QObject::event(e);
        }
        auto* notice = static_cast<NoticeEvent*>(e);
        m_target->OnNotice(notice->message, notice->wParam, notice->lParam);
        return true;
    }

  private:
    CNoticeTarget* m_target;
};

// Leaked on purpose: a worker may still post while the process ends.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, NoticeSink*> sinks;
    std::uintptr_t nextId = 1;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::uintptr_t IdOf(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

}  // namespace

HWND AttachNoticeTarget(CNoticeTarget* target) {
    auto* sink = new NoticeSink(target);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    std::uintptr_t id = registry.nextId++;
    registry.sinks.emplace(id, sink);
    return reinterpret_cast<HWND>(id);
}

void DetachNoticeTarget(HWND hwnd) {
    NoticeSink* sink = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        auto it = registry.sinks.find(IdOf(hwnd));
        if (it == registry.sinks.end()) {
            return;
        }
        sink = it->second;
        registry.sinks.erase(it);
    }
    // No post can reach the sink any more; deleting it discards what is still queued.
    delete sink;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.sinks.find(IdOf(hwnd));
    if (it == registry.sinks.end()) {
        return FALSE;
    }
    // Under the lock, so the sink cannot be deleted between the look-up and the post.
    QCoreApplication::postEvent(it->second, new NoticeEvent(message, wParam, lParam));
    return TRUE;
}
