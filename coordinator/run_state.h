// Where the download run stands. The coordinator writes it; the windows read it.
#pragma once

// Why the list loaded nothing; the window says so.
enum class ListProblem {
    None,
    NotDownloaded,      // the transfer failed
    NotSigned,          // no signature, or one by no pinned key
    SignatureMismatch,  // malformed, or not over these bytes
    OtherGame,          // signed for another game
    Expired,            // more than a day past its expiry
    Older,              // lower seq than one accepted before
    TooLarge,           // more than the list's bound
};

struct RunState {
    bool listLoaded = false;  // the list has been loaded; clicks on the list are ignored before
    bool allDone = false;     // no transfer is left: no exit question, no install reminder
    bool leaving = false;     // the clean-up has begun: nothing new starts or asks
    ListProblem listProblem = ListProblem::None;
};
