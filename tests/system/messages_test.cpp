#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>
#include <vector>

#include "system/messages.h"
#include "system/thread.h"
#include "tests/support/notice_receiver.h"
#include "tests/support/pump.h"

namespace {

// A notice as the handler saw it, with the thread the handler ran on.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
};

}  // namespace

TEST(PostedNotices, KeepOrderFromSeveralThreadsAndArriveOnTheWindowThread) {
    std::vector<Received> received;
    NoticeReceiver window([&](UINT m, WPARAM w, LPARAM l) {
        received.push_back({m, w, l, std::this_thread::get_id()});
        return 0;
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(PostMessageA(window.GetSafeHwnd(), WM_USER + t, i, t));
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(PumpUntil([&] { return received.size() == kThreads * kEach; }));
    std::vector<WPARAM> next(kThreads, 0);
    for (const Received& r : received) {
        ASSERT_EQ(r.thread, std::this_thread::get_id());
        int t = static_cast<int>(r.lParam);
        ASSERT_EQ(r.message, WM_USER + t);
        ASSERT_EQ(r.wParam, next[t]) << "out of order from thread " << t;
        ++next[t];
    }
}

TEST(PostedNotices, PostingOrderHoldsAcrossNestedLoops) {
    std::vector<WPARAM> order;
    HWND self = nullptr;
    NoticeReceiver window([&](UINT, WPARAM w, LPARAM) {
        order.push_back(w);
        if (w == 1) {
            // A notice posted while handling another waits its turn.
            PostMessageA(self, WM_USER, 3, 0);
            QCoreApplication::processEvents();  // a nested loop must keep the order too
        }
        return 0;
    });
    self = window.GetSafeHwnd();
    PostMessageA(self, WM_USER, 1, 0);
    PostMessageA(self, WM_USER, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
}

TEST(PostedNotices, LostOnceTheWindowIsGone) {
    int handled = 0;
    HWND stale = nullptr;
    {
        NoticeReceiver window([&](UINT, WPARAM, LPARAM) {
            ++handled;
            return 0;
        });
        stale = window.GetSafeHwnd();
        // Queued but not yet handled when the window goes.
        EXPECT_TRUE(PostMessageA(stale, WM_USER, 0, 0));
    }
    EXPECT_FALSE(PostMessageA(stale, WM_USER, 1, 0));

    // A new window never inherits the old handle or its notices.
    int newHandled = 0;
    NoticeReceiver other([&](UINT, WPARAM, LPARAM) {
        ++newHandled;
        return 0;
    });
    EXPECT_NE(other.GetSafeHwnd(), stale);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(newHandled, 0);
}

namespace {

class PostingThread : public CWinThread {
  public:
    PostingThread(HWND target, std::atomic<int>* destroyed)
        : m_target(target), m_destroyed(destroyed) {}
    // The count is how a test learns that the object was deleted without touching it.
    ~PostingThread() override { m_destroyed->fetch_add(1); }
    BOOL InitInstance() override { return TRUE; }
    int Run() override {
        PostMessageA(m_target, WM_USER + 1, 42, 7);
        return ExitInstance();
    }

  private:
    HWND m_target;
    std::atomic<int>* m_destroyed;
};

// Run adds 100 and ExitInstance adds 1, so the sum tells which of them ran: 1 for the exit alone,
// 101 for both, 0 for neither.
class RefusingThread : public CWinThread {
  public:
    // The tests keep this object on the stack, so it must not delete itself.
    explicit RefusingThread(std::atomic<int>* steps) : m_steps(steps) { m_bAutoDelete = FALSE; }
    BOOL InitInstance() override { return FALSE; }
    int Run() override {
        m_steps->fetch_add(100);
        return 0;
    }
    int ExitInstance() override {
        m_steps->fetch_add(1);
        return 0;
    }

  private:
    std::atomic<int>* m_steps;
};

}  // namespace

TEST(WorkerThreads, PostFromAWorkerReachesTheWindowThreadAndTheWorkerDeletesItself) {
    std::vector<Received> received;
    NoticeReceiver window([&](UINT m, WPARAM w, LPARAM l) {
        received.push_back({m, w, l, std::this_thread::get_id()});
        return 0;
    });
    std::atomic<int> destroyed{0};
    auto* worker = new PostingThread(window.GetSafeHwnd(), &destroyed);
    ASSERT_TRUE(worker->CreateThread(0, 0, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return !received.empty() && destroyed.load() == 1; }));
    EXPECT_EQ(received[0].message, WM_USER + 1u);
    EXPECT_EQ(received[0].wParam, 42u);
    EXPECT_EQ(received[0].lParam, 7);
    EXPECT_EQ(received[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }));
}

TEST(WorkerThreads, InitInstanceFalseSkipsRun) {
    std::atomic<int> steps{0};
    RefusingThread worker(&steps);
    ASSERT_TRUE(worker.CreateThread());
    // The worker is a local, so its thread must be finished before the scope ends.
    ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }));
    EXPECT_EQ(steps.load(), 1);
}
