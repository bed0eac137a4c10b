/*
 * Decides whether a stored list may be used for a given game. CheckListFile gathers the list, its
 * signature, today's date and the highest sequence number accepted so far, and JudgeListSignature
 * reaches the verdict from those values alone. The game, sequence number and expiry date come from
 * the signature's trusted comment, which is parsed only after the signature has verified.
 * RememberAcceptedSeq raises the stored number, which later checks use as their lower bound.
 */
#include "catalogue/list_signature.h"

#include <charconv>
#include <chrono>

#include "catalogue/game_list.h"
#include "catalogue/installer_name.h"
#include "catalogue/pinned_keys.h"
#include "catalogue/stored_files.h"
#include "system/report.h"
#include "system/signature.h"
#include "system/small_files.h"

namespace {

constexpr std::string_view kCommentStart = "plumwick-list game=";
constexpr std::string_view kSeqField = " seq=";
constexpr std::string_view kExpiresField = " expires=";
// A signed list stays good through its expiry day and one more, for clocks a little off.
constexpr std::int64_t kGraceDays = 1;

// Digits only, so signs, blanks and empty text fail. A number too big for 64 bits fails in
// from_chars instead of wrapping; leading zeros are accepted.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// YYYY-MM-DD, a date that exists.
bool ParseDate(std::string_view text, std::int64_t& days) {
    std::uint64_t year = 0, month = 0, day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !ParseNumber(text.substr(0, 4), year) || !ParseNumber(text.substr(5, 2), month) ||
        !ParseNumber(text.substr(8, 2), day)) {
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The digit checks let 2030-02-30 through; ok() refuses it, since the conversion to days needs
    // a real date.
    if (!date.ok()) {
        return false;
    }
    // Days since 1970-01-01, the same count TodayUtc returns, so the two compare directly:
    // 1970-01-02 gives 1.
    days = std::chrono::sys_days(date).time_since_epoch().count();
    return true;
}

struct ListComment {
    // A view into the text given to ParseComment, valid only as long as that text is.
    std::string_view game;  // with ".exe"
    std::uint64_t seq = 0;
    std::int64_t expiresDays = 0;
};

// "plumwick-list game=<name>.exe seq=<N> expires=<YYYY-MM-DD>"; a name may hold blanks, so
// the fields are found from the right.
std::optional<ListComment> ParseComment(std::string_view comment) {
    if (comment.substr(0, kCommentStart.size()) != kCommentStart) {
        return std::nullopt;
    }
    const std::size_t expires = comment.rfind(kExpiresField);
    if (expires == std::string_view::npos) {
        return std::nullopt;
    }
    // Searching backwards from the expiry field leaves an earlier " seq=" to the game name. In
    // "plumwick-list game=My Game.exe seq=12 expires=2030-01-31" seq is 30 and expires is 37, so
    // the name is the 11 characters from 19 and the number the 37 - 30 - 5 = 2 characters from 35.
    const std::size_t seq = comment.rfind(kSeqField, expires);
    if (seq == std::string_view::npos || seq < kCommentStart.size()) {
        return std::nullopt;
    }
    ListComment parsed;
    parsed.game = comment.substr(kCommentStart.size(), seq - kCommentStart.size());
    const std::string_view seqText =
        comment.substr(seq + kSeqField.size(), expires - seq - kSeqField.size());
    if (parsed.game.empty() || !ParseNumber(seqText, parsed.seq) ||
        !ParseDate(comment.substr(expires + kExpiresField.size()), parsed.expiresDays)) {
        return std::nullopt;
    }
    return parsed;
}

std::string GameFileName(const std::string& game) {
    return game + ".seq";
}

}  // namespace

std::int64_t TodayUtc() {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return today.time_since_epoch().count();
}

// The first failed test decides the problem, and check.seq is set only when all of them pass.
// Nothing here reads the clock or the disk, so the same arguments give the same verdict.
ListCheck JudgeListSignature(std::string_view signatureText, std::string_view listBytes,
                             std::string_view game, std::int64_t todayDays,
                             std::optional<std::uint64_t> highestSeq,
                             const std::vector<std::string>& keys) {
    ListCheck check;
    if (signatureText.empty()) {
        check.problem = ListProblem::NotSigned;
        return check;
    }
    const SignatureResult signature = VerifyMinisign(signatureText, listBytes, keys);
    switch (signature.check) {
        case SignatureCheck::Verified:
            break;
        case SignatureCheck::UnknownKey:
            check.problem = ListProblem::NotSigned;
            return check;
        case SignatureCheck::Malformed:
        case SignatureCheck::Mismatch:
            check.problem = ListProblem::SignatureMismatch;
            return check;
    }
    const auto comment = ParseComment(signature.trustedComment);
    if (!comment) {
        // Signed by the publisher, but not as a list: some other file's signature.
        check.problem = ListProblem::SignatureMismatch;
        return check;
    }
    if (comment->game != std::string(game) + ".exe") {
        check.problem = ListProblem::OtherGame;
        return check;
    }
    // With an expiry of 2030-01-31 the list is still taken on 1 February and refused from 2
    // February, by UTC days.
    if (todayDays > comment->expiresDays + kGraceDays) {
        check.problem = ListProblem::Expired;
        return check;
    }
    // An equal number passes, so the list accepted last time can be loaded again: after 7, a 6 is
    // refused and a 7 is not. Without a stored number the test is skipped.
    if (highestSeq && comment->seq < *highestSeq) {
        check.problem = ListProblem::Older;
        return check;
    }
    check.problem = ListProblem::None;
    check.seq = comment->seq;
    return check;
}

ListCheck CheckListFile(const std::string& game) {
    ListCheck check;
    const std::string listPath = StoredFilePath(kListFileName);
    const std::string signaturePath = StoredFilePath(kListSignatureFileName);
    std::string list, signature;
    const SmallFileRead listRead = listPath.empty()
                                       ? SmallFileRead::Failed
                                       : ReadSmallFile(listPath.c_str(), kMaxListBytes, list);
    if (listRead == SmallFileRead::TooLarge) {
        check.problem = ListProblem::TooLarge;
        return check;
    }
    // An answer past the bound is no signature of ours either.
    if (listRead != SmallFileRead::Read || signaturePath.empty() ||
        ReadSmallFile(signaturePath.c_str(), kMaxListSignatureBytes, signature) !=
            SmallFileRead::Read) {
        check.problem = ListProblem::NotSigned;
        return check;
    }
    const SeqRecord record = ReadSeqRecord(game);
    check = JudgeListSignature(signature, list, game, TodayUtc(), record.seq, PinnedListKeys());
    // What the signature says of itself comes first; only a list that would be taken needs the
    // record.
    if (check.problem == ListProblem::None && !record.readable) {
        check.problem = ListProblem::RecordUnreadable;
        // The number is cleared along with the verdict, so a refused list hands none to the
        // caller.
        check.seq = 0;
    }
    return check;
}

// Empty when there is no state home or the game's name would not give a plain file name; a name
// with a slash would lead out of the folder.
std::string SeqStatePath(const std::string& game) {
    const std::string home = UserStateHome();
    if (home.empty() || !IsPlainFileName(GameFileName(game))) {
        return {};
    }
    return home + "/Plumwick/" + GameFileName(game);
}

SeqRecord ReadSeqRecord(const std::string& game) {
    SeqRecord record;
    const std::string path = SeqStatePath(game);
    std::string text;
    const SmallFileRead read =
        path.empty() ? SmallFileRead::Missing : ReadSmallFile(path.c_str(), 64, text);
    if (read == SmallFileRead::Missing) {
        return record;
    }
    // RememberAcceptedSeq ends the number with a newline, which ParseNumber would refuse.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::uint64_t seq = 0;
    // A file that exists but is empty, too long or not a number is reported as unreadable, not as
    // missing; otherwise a damaged record would silently drop the lower bound.
    if (read != SmallFileRead::Read || !ParseNumber(text, seq)) {
        record.readable = false;
        return record;
    }
    record.seq = seq;
    return record;
}

void RememberAcceptedSeq(const std::string& game, std::uint64_t seq) {
    const std::optional<std::uint64_t> kept = ReadSeqRecord(game).seq;
    // The stored number only ever rises over a readable one: with 7 kept, 7 or less writes nothing
    // and 8 replaces it.
    if (kept && *kept >= seq) {
        return;
    }
    const std::string path = SeqStatePath(game);
    const std::string error = path.empty() ? std::string("no state folder")
                                           : ReplaceFileContents(path, std::to_string(seq) + "\n");
    if (!error.empty()) {
        // The list is still used; only an older one could be taken again later.
        ReportLine("cannot keep the list's sequence number: " + error);
    }
}
