// The notices a worker posts, as the window decodes them: what was posted comes back, and a word
// no poster writes reads as a failure rather than as a completed transfer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"

namespace {

// Follows a notice from poster to reader: PostTransferDone packs an outcome into two words, Qt's
// event queue hands them to a Recorder attached as the window, and the decoder must rebuild the
// same index and outcome. Words that no poster makes go straight to the decoders. The last test
// stands apart and covers WaitBeforeRetry, which must end early when another thread wakes it or
// reports a change of network reach.
struct Posted {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class Recorder : public CNoticeTarget {
  public:
    LRESULT OnNotice(UINT message, WPARAM wParam, LPARAM lParam) override {
        last = {message, wParam, lParam};
        return 0;
    }
    Posted last;
};

}  // namespace

TEST(TransferNotices, OutcomesComeBackAsPosted) {
    const TransferOutcome outcomes[] = {
        TransferOutcome::Completed(),
        TransferOutcome::Failed(FailureCause::Network),
        TransferOutcome::Failed(FailureCause::ServerAnswer, 404),
        TransferOutcome::Failed(FailureCause::ServerAnswer, 503),
        TransferOutcome::Failed(FailureCause::TooLarge),
        TransferOutcome::Failed(FailureCause::HashMismatch),
        TransferOutcome::Failed(FailureCause::NoRoom),
        TransferOutcome::Failed(FailureCause::Stopped),
    };
    for (const TransferOutcome& outcome : outcomes) {
        // The low byte alone still reads as the original's 0 completed, 1 failed.
        Recorder recorder;
        HWND window = AttachNoticeTarget(&recorder);
        ASSERT_TRUE(PostTransferDone(window, 7, outcome));
        // Posting only queues the notice. It is delivered here, on this thread, and must be before
        // the recorder is detached.
        QCoreApplication::sendPostedEvents();
        DetachNoticeTarget(window);
        EXPECT_EQ(recorder.last.lParam & 0xFF, outcome.IsCompleted() ? 0 : 1);
        const TransferDoneNotice notice =
            DecodeTransferDone(recorder.last.wParam, recorder.last.lParam);
        EXPECT_EQ(notice.index, 7);
        EXPECT_EQ(notice.outcome, outcome);
    }
}

TEST(TransferNotices, AWordNoPosterWritesIsAFailure) {
    // None has a low byte of 0, so none may read as completed. The last sets bit 40, which a
    // decoder that cut the word to 32 bits would overlook.
    const LPARAM words[] = {1, 2, 0xFF, 1 | (0xEE << 8), LPARAM{1} << 40 | 1 | (1 << 8)};
    for (LPARAM word : words) {
        const TransferDoneNotice notice = DecodeTransferDone(LIST_INDEX, word);
        EXPECT_FALSE(notice.outcome.IsCompleted()) << word;
        EXPECT_EQ(notice.index, LIST_INDEX);
    }
}

TEST(TransferNotices, WaitsReadAsPostedAndNeverBelowZero) {
    EXPECT_EQ(DecodeTransferWaiting(3, 20000).waitMs, 20000);
    EXPECT_EQ(DecodeTransferWaiting(3, 0).waitMs, 0);
    EXPECT_EQ(DecodeTransferWaiting(3, -5).waitMs, 0);
    // As an unsigned WPARAM, -1 becomes a huge number; it must come back as the list's index.
    EXPECT_EQ(DecodeTransferWaiting(static_cast<WPARAM>(-1), 10).index, LIST_INDEX);
}

TEST(RetryWait, EndsAtOnceOnAWakeOrAChangeOfReach) {
    using namespace std::chrono;
    EXPECT_EQ(WaitBeforeRetry(20), RetryWaitEnd::Elapsed);
    for (int round = 0; round < 2; ++round) {
        const auto start = steady_clock::now();
        std::thread waker([round] {
            // Gives the main thread time to be inside its wait when the wake comes.
            std::this_thread::sleep_for(milliseconds(50));
            if (round == 0) {
                WakeWaitingTransfers();
            } else {
                // This wakes the waiter only as a change, so the reach must not have been Up
                // before the second round.
                ReportNetworkReach(NetworkReach::Up);
            }
        });
        EXPECT_EQ(WaitBeforeRetry(10000), RetryWaitEnd::Woken);
        waker.join();
        // Half of the 10 seconds asked for, so a wait that ran its full time cannot pass as woken.
        EXPECT_LT(steady_clock::now() - start, seconds(5));
    }
    EXPECT_EQ(CurrentNetworkReach(), NetworkReach::Up);
    ReportNetworkReach(NetworkReach::Up);  // no change: no wake
    EXPECT_EQ(WaitBeforeRetry(20), RetryWaitEnd::Elapsed);
}
