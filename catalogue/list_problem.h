// Why a list loaded nothing, from its transfer or its check up to the window, which says so.
#pragma once

enum class ListProblem {
    None,               // the list is read
    NotDownloaded,      // the transfer failed
    NotSigned,          // no signature, or one by no pinned key
    SignatureMismatch,  // malformed, legacy, not over these bytes, or no list signature
    OtherGame,          // signed for another game
    Expired,            // more than a day past its expiry date
    Older,              // a lower seq than one this user accepted
    TooLarge,           // more than the list's bound
    RecordUnreadable,   // the record of seqs accepted before exists but cannot be read
};
