#include "transfer/download.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "system/disk_space.h"
#include "system/inet.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"

namespace {

constexpr const char* kHashMismatch = "the file does not match the list's SHA-256";
// At least this much of the file system stays free, or 1 % of it where that is less.
constexpr std::uint64_t kKeptFreeBytes = 64ull << 20;
// What the part file may still hold back unwritten, which the free space does not show yet.
constexpr std::uint64_t kUnwrittenBytes = 256 * 1024;
// With room to spare, the file system is asked again only after this much more: a question per
// write would cost more than the write.
constexpr std::uint64_t kRoomCheckStep = 1 << 20;

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

AttemptEnd AttemptEnd::AtOnce(std::string reason) {
    AttemptEnd end = Passing(std::move(reason));
    end.atOnce = true;
    return end;
}

AttemptEnd AttemptEnd::Of(const CInternetException& failure) {
    if (failure.m_kind == InternetError::Stopped) {
        return Stopped();
    }
    if (failure.m_kind == InternetError::TooLarge) {
        return ForGood(FailureCause::TooLarge, failure.What());
    }
    if (IsPassingFailure(failure.m_kind)) {
        return Passing(failure.What());
    }
    return ForGood(FailureCause::Network, failure.What());
}

CDownload::CDownload(const TransferJob& job, HWND progressWindow)
    : m_job(job), m_part(job.part, job.target), m_progress(progressWindow, job.sizeKb) {
    if (!job.sha256.empty()) {
        m_hash.emplace();
    }
}

void CDownload::FindResumablePart() {
    if (std::optional<CPartFile::Leftover> leftover = m_part.FindResumablePart(m_job.url)) {
        m_onDisk = m_mostEver = leftover->size;
        m_validator = std::move(leftover->validator);
        m_progress.StandAt(m_onDisk);
        m_hash.reset();  // its bytes are hashed from the disk once they are continued
    }
}

std::optional<ByteRange> CDownload::NextRange() const {
    if (!m_byRange || m_onDisk == 0) {
        return std::nullopt;
    }
    const std::uint64_t first = m_endCheck == EndCheck::AskLastByte ? m_onDisk - 1 : m_onDisk;
    return ByteRange{first, m_validator};
}

std::int64_t CDownload::BodyRoom() const {
    // Whatever was asked for, the answer may be the whole again; Write holds the rest to the bound.
    return m_job.maxBytes;
}

bool CDownload::WithinBound(std::uint64_t bytes) const {
    const std::int64_t bound = Bound();
    return bound < 0 || bytes <= static_cast<std::uint64_t>(bound);
}

AttemptEnd CDownload::BoundPassed(const std::string& what) {
    m_disproved = true;
    return AttemptEnd::ForGood(
        FailureCause::TooLarge,
        what + ", more than the " + std::to_string(Bound()) + " bytes allowed");
}

std::optional<AttemptEnd> CDownload::CheckRoom(std::uint64_t growth, std::uint64_t freed,
                                               std::uint64_t* spare) {
    const std::string folder = FolderOf(m_job.part);
    FileSystemRoom room;
    if (!GetFileSystemRoom(folder.c_str(), room)) {
        return std::nullopt;  // the writes then tell
    }
    const std::uint64_t keep = std::min(kKeptFreeBytes, room.total / 100);
    if (room.free + freed >= growth + keep + kUnwrittenBytes) {
        if (spare != nullptr) {
            *spare = room.free + freed - (growth + keep + kUnwrittenBytes);
        }
        return std::nullopt;
    }
    // Close to the edge, the figures must count what the part still holds back.
    m_part.Flush();
    if (GetFileSystemRoom(folder.c_str(), room) && room.free + freed >= growth + keep) {
        return std::nullopt;
    }
    return AttemptEnd::ForGood(FailureCause::NoRoom, "not enough room in " + folder + ": " +
                                                         std::to_string(growth) +
                                                         " bytes more would leave less than the " +
                                                         std::to_string(keep) + " bytes kept free");
}

void CDownload::StartFromZero() {
    m_part.StartFromZero();
    m_onDisk = 0;
    m_whole = -1;
    m_reserved = 0;
    m_roomKnownUntil = 0;
    m_endCheck = EndCheck::None;
    m_progress.StandAt(0);
    if (!m_job.sha256.empty()) {
        m_hash.emplace();
    }
}

void CDownload::ContinueAt(std::uint64_t size) {
    m_part.Continue(size);
    if (m_job.sha256.empty() || m_hash) {
        return;  // no hash, or every byte on disk went through it
    }
    // The whole file must have the list's hash, so the bytes in hand count too.
    m_hash.emplace();
    if (m_hash->AddFile(m_part.Path().c_str(), &g_stopRequested) !=
        static_cast<std::int64_t>(size)) {
        m_hash.reset();
        throw CFileException("cannot read back the " + std::to_string(size) + " bytes of " +
                             m_part.Path());
    }
}

void CDownload::ReserveWhole() {
    // Only where the list bounds the job, so a server's word alone never takes a disk.
    if (m_job.maxBytes >= 0 && m_whole > 0 && m_part.Reserve(static_cast<std::uint64_t>(m_whole))) {
        m_reserved = static_cast<std::uint64_t>(m_whole);
    }
}

bool CDownload::HashMatches() {
    return m_job.sha256.empty() || (m_hash && m_hash->FinishHex() == m_job.sha256);
}

AttemptEnd CDownload::Complete(const std::string& from, bool hashChecked) {
    if (!hashChecked && !HashMatches()) {
        m_disproved = true;
        return AttemptEnd::ForGood(FailureCause::HashMismatch, kHashMismatch);
    }
    m_part.Mark(from, "");  // where the bytes finally came from
    m_part.Complete(m_job.index != LIST_INDEX);
    return AttemptEnd::Completed();
}

std::optional<AttemptEnd> CDownload::Write(const char* data, UINT count) {
    if (count == 0) {
        m_part.Flush();  // the network has nothing more in hand: what the part gathered goes out
        return std::nullopt;
    }
    const std::uint64_t size = m_onDisk + count;
    if (!WithinBound(size)) {
        return BoundPassed("a body past " + std::to_string(m_onDisk) + " bytes");
    }
    if (size > m_reserved && size > m_roomKnownUntil) {
        std::uint64_t spare = 0;
        if (auto full = CheckRoom(count, 0, &spare)) {
            return full;
        }
        m_roomKnownUntil = size + std::min(spare, kRoomCheckStep);
    }
    // Counted chunk by chunk as they were read, so a stop takes at most one chunk more.
    UINT taken = 0;
    bool stop = false;
    while (taken < count && !stop) {
        const UINT chunk = std::min(kChunkBytes, count - taken);
        m_progress.Chunk(chunk);
        taken += chunk;
        stop = g_stopRequested.load();
    }
    m_part.Write(data, taken);
    if (m_hash) {
        m_hash->Add(data, taken);
    }
    m_onDisk += taken;
    assert(WithinBound(m_onDisk));
    if (stop) {
        return AttemptEnd::Stopped();
    }
    return std::nullopt;
}

AttemptEnd CDownload::FinishBody(const CHttpFile& remote, const std::string& answer) {
    if (m_whole >= 0 && m_onDisk != static_cast<std::uint64_t>(m_whole)) {
        const std::string piece = answer + " ended at byte " + std::to_string(m_onDisk) + " of " +
                                  std::to_string(m_whole);
        // A piece that stops short is no whole file: the rest is asked for again.
        if (m_onDisk < static_cast<std::uint64_t>(m_whole)) {
            return AttemptEnd::Passing(piece);
        }
        m_disproved = true;
        return AttemptEnd::ForGood(FailureCause::NotAFile, piece);
    }
    const std::int64_t listed = ListedBytes(m_job.sizeKb);
    if (m_whole < 0 && m_byRange && listed > 0 && m_onDisk < static_cast<std::uint64_t>(listed)) {
        // An end with no announced length proves nothing: the bytes after it are asked for, at
        // once the first time; an end that stays unproven is a cut like any other.
        m_endCheck = EndCheck::AskRest;
        const std::string cut = answer + " ended at byte " + std::to_string(m_onDisk) +
                                ", before the listed size, with no length announced";
        const bool first = !m_askedRest;
        m_askedRest = true;
        return first ? AttemptEnd::AtOnce(cut) : AttemptEnd::Passing(cut);
    }
    return Complete(remote.GetEffectiveUrl(), false);
}

std::uint64_t CDownload::TakeGain() {
    const std::uint64_t gained = m_onDisk > m_mostEver ? m_onDisk - m_mostEver : 0;
    m_mostEver = std::max(m_mostEver, m_onDisk);
    return gained;
}

void CDownload::KeepOrDiscard(FailureCause cause) {
    // Bytes an answer proved wrong, or that no later attempt could continue, are worth nothing.
    if (m_disproved || cause == FailureCause::TooLarge || cause == FailureCause::Stopped ||
        !m_byRange || m_validator.empty()) {
        m_part.Discard();
    } else {
        m_part.Keep();
    }
}
