// The program's texts in the user's language. A text is marked where it is defined, so the
// translation tools find it, and translated where it is shown; without a loaded translation every
// text stays as written.
#pragma once

#include <initializer_list>
#include <string>

// The mark the translation tools look for; it leaves the text as it is.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

// The one scope of all the program's texts.
#define PLUMWICK_TEXTS "Plumwick"

// `text` in the user's language, or `text` itself; valid until the program ends.
const char* Translated(const char* text);

// `text` with %1, %2, ... replaced by `values` in one pass, so a value that itself holds "%2"
// stays as it is.
std::string Substituted(const char* text, std::initializer_list<std::string> values);

// Loads `<name>_<language>.qm` for the user's languages from `folder`, an absolute path; false
// when none is there, or `folder` is empty or relative (never the current folder). Once, after the
// Qt application exists.
bool LoadProgramTranslations(const char* folder, const char* name);

// Where a program at `program` (an absolute path) finds a file or folder of its own data: when it
// runs as `<prefix>/bin/<name>`, `<prefix>/share/<installed>` if that exists; else, when the
// program lies inside `buildTree` (the tree it was built in), `inBuildTree`. Empty otherwise: a
// copy put anywhere else finds no data at all, so nothing that lies beside it is ever read as
// its texts or its help. Links are resolved before the program's place is judged.
std::string ProgramDataPath(const std::string& program, const std::string& installed,
                            const std::string& buildTree, const std::string& inBuildTree);
// The same for the running program.
std::string RunningProgramDataPath(const std::string& installed, const std::string& buildTree,
                                   const std::string& inBuildTree);
