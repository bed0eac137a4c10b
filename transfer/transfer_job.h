// What one transfer needs, built on the window's thread and handed to the worker by value, so a
// worker never reads the shared record table.
#pragma once

#include <cstdint>
#include <string>

struct GameRecord;

struct TransferJob {
    int index = 0;            // the record's index, or LIST_INDEX for the list
    std::string url;          // the source
    std::string target;       // the file it becomes; empty when no path could be built
    std::int32_t sizeKb = 0;  // the expected size; 0 or less when unknown (the list)
    std::string part;  // where it is written until complete; empty when no path could be built
    // The SHA-256 the bytes must have, 64 lowercase hex digits; empty when none is known.
    std::string sha256;
    // The most decoded bytes the answer may bring; -1 for none from the list (then the answer's
    // announced length bounds it, and the room on the file system always does).
    std::int64_t maxBytes = -1;
    // The list only, with a key pinned: its detached signature, fetched after the list into
    // signatureTarget (empty when none is fetched).
    std::string signatureUrl;
    std::string signatureTarget;
};

// A size column gives a byte count only above 0 and below 2,097,152 KB (from there on the count
// overflows 32 bits).
constexpr bool IsUsableSizeKb(std::int32_t sizeKb) {
    return sizeKb > 0 && sizeKb < 2097152;
}
// The bytes a size column gives; 0 when it gives none.
constexpr std::int64_t ListedBytes(std::int32_t sizeKb) {
    return IsUsableSizeKb(sizeKb) ? std::int64_t{sizeKb} * 1024 : 0;
}

// The list server's address for a path and query ("/games_csv.asp?game=..."), on the scheme and
// host the build was given.
std::string ListServerUrl(const std::string& pathAndQuery);

// The name a file has while it is being downloaded.
std::string PartFileName(const std::string& name);

// The list of this program's game, from the list server into the list file; with its signature
// when the build pins the publisher's keys.
TransferJob ListTransferJob(bool withSignature);
TransferJob ListTransferJob();
// One record's installer, from its address into its file name.
TransferJob InstallerTransferJob(const GameRecord& record);

// This program's game: DeriveGameName of the program file; empty when its path cannot be read.
std::string ThisGameName();
// The program file's name after the last '/', cut before its first '[', '(' or '.'; a path without
// '/' is the name unchanged.
std::string DeriveGameName(const std::string& programPath);
