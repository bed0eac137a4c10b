// Arbitrary bytes as one list file line through the tokenizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/csv_line.h"
#include "catalogue/installer_name.h"
#include "fuzz/name_rules.h"
#include "system/text_forms.h"

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::size_t AfterBlanks(const std::string& line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
    }
    return pos;
}

// One text field: the output is a run of the line right after the blanks (and an opening quote),
// and the tokenizer never moves back or past the line's end.
std::string CheckedReadText(CCsvLine& csv) {
    const std::string& line = csv.line;
    const unsigned before = csv.pos;
    const std::size_t start = AfterBlanks(line, before);
    const bool quoted = start < line.size() && line[start] == '"';
    std::string out = "junk";
    csv.ReadText(out);
    if (before >= line.size()) {
        Check(out.empty() && csv.pos == before, "a used-up line yields an empty text");
        return out;
    }
    const std::size_t first = start + (quoted ? 1 : 0);
    Check(csv.pos > before, "a text read on a non-empty rest advances");
    Check(csv.pos <= line.size(), "a text read stays within the line");
    Check(first + out.size() <= csv.pos, "the position is past the field");
    Check(line.compare(first, out.size(), out) == 0, "the text is a run of the line");
    if (!quoted) {
        Check(out.find(',') == std::string::npos, "an unquoted field holds no comma");
    }
    return out;
}

// One integer field: the same number strtoll finds in it, held to the 32-bit range.
void CheckedReadInt(CCsvLine& csv) {
    const std::string& line = csv.line;
    const unsigned before = csv.pos;
    const std::size_t start = AfterBlanks(line, before);
    std::string text;
    if (start < line.size()) {
        text = line.substr(start, line.find(',', start) - start);
    }
    std::int32_t value = 12345;
    csv.ReadInt(value);
    long long expected = std::strtoll(text.c_str(), nullptr, 10);
    expected = expected > INT32_MAX ? INT32_MAX : expected < INT32_MIN ? INT32_MIN : expected;
    Check(value == expected, "the size converts as atoi does, saturated");
    Check(csv.pos == start + text.size() + 1, "the size read steps one past its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One tokenizer for all inputs, as the reader keeps one for all lines.
    static CCsvLine csv;
    csv.SetLine(std::string(reinterpret_cast<const char*>(data), size));
    Check(csv.pos == 0 && csv.line.size() == size, "SetLine starts over");

    CheckedReadText(csv);
    CheckedReadText(csv);
    CheckedReadInt(csv);
    // The fourth field names the installer; the reader takes it only when the rules allow.
    const std::string stored = CheckedReadText(csv).c_str();
    Check(IsUsableInstallerName(stored) == fuzz::UsableName(stored, IsComposedText(stored)),
          "the installer name rules agree with their second account");
    Check(IsCleanText(stored) == fuzz::DecodesAsCleanText(stored),
          "UTF-8 and control characters are judged alike");
    CheckedReadText(csv);

    // Every further read makes progress, so the rest of any line is used up in bounded steps.
    std::size_t reads = 0;
    while (csv.pos < csv.line.size()) {
        CheckedReadText(csv);
        Check(++reads <= size, "reading ends");
    }
    CheckedReadText(csv);
    CheckedReadInt(csv);
    return 0;
}
