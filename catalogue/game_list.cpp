/*
 * Holds the program's one record table and the texts shown for its states. The constructor gives
 * all 100 records placeholder values, so a slot the list never fills still has terminated strings.
 * Display texts are stored copies built from name and state, so code that changes either must call
 * UpdateDisplayText, or RefreshAllTexts for the whole table.
 */
#include "catalogue/game_list.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "system/translate.h"

namespace {

// Indexed by the RecordState value, so the order must follow the enum: entry 3 is the text for
// Waiting. The macro only marks the strings for translation; StateSuffix looks the translation up
// on each call.
constexpr const char* kSuffixes[] = {
    QT_TRANSLATE_NOOP("Plumwick", " Not Configured."),
    QT_TRANSLATE_NOOP("Plumwick", " Appears to be on your system, no download required."),
    QT_TRANSLATE_NOOP("Plumwick", " Downloading installer right now."),
    QT_TRANSLATE_NOOP("Plumwick", " Waiting for other software to download first."),
    QT_TRANSLATE_NOOP("Plumwick", " Installer downloaded, ready and waiting!"),
    QT_TRANSLATE_NOOP("Plumwick", " Installer was launched from here."),
    QT_TRANSLATE_NOOP("Plumwick", " Download failed."),
};

void SetText(char (&field)[100], const char* text) {
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

CGameList g_gameList;

const char* StateSuffix(std::int32_t state) {
    if (state < 0 || state >= static_cast<std::int32_t>(std::size(kSuffixes))) {
        return "";
    }
    return Translated(kSuffixes[state]);
}

CGameList::CGameList() {
    for (int i = 0; i < MAX_GAMES; ++i) {
        GameRecord& record = records[i];
        record.index = i;
        record.reserved = 0;
        record.state = Empty;
        SetText(record.name, "Empty");
        SetText(record.url, "Empty");
        SetText(record.installerFile, "Empty");
        SetText(record.pattern, "Empty");
        record.sizeKb = 1024;
        record.sha256[0] = '\0';
        // Comes last because it reads the name and state set above; untranslated, the result is
        // "Empty -  Not Configured."
        UpdateDisplayText(i);
    }
}

const char* CGameList::UpdateDisplayText(int index) {
    GameRecord& record = (*this)[index];
    // Longest: 99 + 3 + 52 characters, well inside the field; snprintf still guards it.
    char text[sizeof record.displayText];
    std::snprintf(text, sizeof text, "%s - %s", record.name, StateSuffix(record.state));
    std::memcpy(record.displayText, text, sizeof text);
    return record.displayText;
}

void CGameList::RefreshAllTexts() {
    for (int i = 0; i < MAX_GAMES; ++i) {
        UpdateDisplayText(i);
    }
}

int CGameList::FindFirstWaiting() const {
    for (int i = 0; i < MAX_GAMES; ++i) {
        if (records[i].state == Waiting) {
            return i;
        }
    }
    return -1;
}
