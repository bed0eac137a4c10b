// Whether the list on disk is the one the publisher signed for this game, not older than one
// this user took before and not long expired. Checked over the file's bytes before the reader
// reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/list_problem.h"

struct ListCheck {
    ListProblem problem = ListProblem::NotSigned;
    std::uint64_t seq = 0;  // the signed seq, when accepted
};

// Days since 1970-01-01 of the UTC date now.
std::int64_t TodayUtc();

// The whole judgement on given bytes. `game` is the program's game name, without ".exe";
// `highestSeq` the highest this user accepted for it, if any.
ListCheck JudgeListSignature(std::string_view signatureText, std::string_view listBytes,
                             std::string_view game, std::int64_t todayDays,
                             std::optional<std::uint64_t> highestSeq,
                             const std::vector<std::string>& keys);

// The list and its signature from the private directory, this user's seq for the game and the
// pinned keys. A record of seqs that exists but cannot be read refuses the list: judging without
// it would let an older list in.
ListCheck CheckListFile(const std::string& game);

// Where the highest accepted seq of a game is kept; empty when the user has no state folder or
// the name cannot be a file's.
std::string SeqStatePath(const std::string& game);
// What the record holds: no seq when there is none yet (or no state folder); unreadable when a
// file or folder stands there that is no record of ours.
struct SeqRecord {
    bool readable = true;
    std::optional<std::uint64_t> seq;
};
SeqRecord ReadSeqRecord(const std::string& game);
// Keeps `seq` as the game's highest unless a higher one is kept; a failure costs a stderr line.
void RememberAcceptedSeq(const std::string& game, std::uint64_t seq);
