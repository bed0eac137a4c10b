// The catalogue: a fixed table of 100 game records, their states and display texts.
#pragma once

#include <cassert>
#include <cstdint>

enum RecordState : std::int32_t {
    Empty = 0,
    Present = 1,
    Downloading = 2,
    Waiting = 3,
    Ready = 4,
    Launched = 5,
    Failed = 6,  // its transfer failed; tried again the next time the program runs
};

constexpr int MAX_GAMES = 100;

// The most the list may bring, decoded, and its signature.
constexpr std::int64_t kMaxListBytes = 1 << 20;
constexpr std::int64_t kMaxListSignatureBytes = 4 << 10;
// A transfer writes "<name>.part" beside it and gives the file its name once it is whole.
constexpr const char* kPartSuffix = ".part";

// Plain data, read and written directly by the rest of the program. Every text is NUL-terminated
// within its field.
struct GameRecord {
    char name[100];
    char url[100];
    char installerFile[100];
    char pattern[100];
    std::int32_t sizeKb;
    char displayText[200];
    std::int32_t index;
    std::int32_t reserved;
    std::int32_t state;  // a RecordState
    // The installer's SHA-256 from the list's sixth column, 64 lowercase hex digits; empty when
    // the line has none.
    char sha256[65];
};

// The suffix a state adds to a display text; every suffix begins with a blank. Empty text for a
// value that is no state.
const char* StateSuffix(std::int32_t state);

class CGameList {
  public:
    CGameList();

    // name + " - " + the state's suffix, into displayText.
    const char* UpdateDisplayText(int index);
    void RefreshAllTexts();
    // The lowest index of a Waiting record, or -1.
    int FindFirstWaiting() const;

    // Reads the list file from the temporary directory into the table.
    void LoadListFile();
    // True when an entry of one of the six special folders has a name containing `pattern`. Reads
    // the folders on every call; a list load reads them once, through CSystemFolders.
    bool IsOnSystem(const char* pattern);
    bool SearchFolder(int folder, const char* pattern);

    // Every index is the program's own (a loop over the table, a record's `index`), never input.
    GameRecord& operator[](int index) {
        assert(index >= 0 && index < MAX_GAMES);
        return records[index];
    }
    const GameRecord& operator[](int index) const {
        assert(index >= 0 && index < MAX_GAMES);
        return records[index];
    }

    GameRecord records[MAX_GAMES];
};

// The program's one catalogue.
extern CGameList g_gameList;
