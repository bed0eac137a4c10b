/*
 * Checks how CCsvLine splits one line into text and number columns. Each table row pairs a raw
 * line with the five values expected from it; ReadColumns sends the line through a single SetLine
 * and read chain, and the result is compared as a whole. The reads share one position in the line,
 * so a misjudged quote or comma shows up in the columns after it as well. The tests at the end
 * reuse one reader to check how that position restarts and runs out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "catalogue/csv_line.h"

using namespace std::string_literals;

namespace {

struct Fields {
    std::string name, url;
    std::int32_t size;
    std::string installerFile, pattern;
    bool operator==(const Fields&) const = default;
};

// Used by the failure message; the bars make leading and trailing blanks in a field visible.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << '[' << f.name << "|" << f.url << "|" << f.size << "|" << f.installerFile << "|"
               << f.pattern << ']';
}

// The five columns of one line, read in one chain as the list reader does.
Fields ReadColumns(CCsvLine& csv, const std::string& line) {
    // Outputs start dirty: every reader must write its output, even on a used-up line.
    Fields f{"junk", "junk", 777, "junk", "junk"};
    // Each read continues where the one before stopped, so the order of the calls is the order of
    // the columns.
    csv.SetLine(line)
        .ReadText(f.name)
        .ReadText(f.url)
        .ReadInt(f.size)
        .ReadText(f.installerFile)
        .ReadText(f.pattern);
    return f;
}

// The line is a std::string so that it can hold a NUL. The row that does has the s suffix, which
// keeps the bytes after the NUL, and splits its literal so that the 2 is not taken into the octal
// escape.
struct LineCase {
    const char* label;
    std::string line;
    Fields expected;
};

// Found by GoogleTest through the argument's namespace; it shows the label where the parameter is
// printed.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.label;
}

class CsvColumns : public testing::TestWithParam<LineCase> {};

TEST_P(CsvColumns, ReadInOrder) {
    CCsvLine csv;
    EXPECT_EQ(ReadColumns(csv, GetParam().line), GetParam().expected) << GetParam().line;
}

constexpr std::int32_t kMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign would
// be applied only after that.
constexpr std::int32_t kMin = -2147483647 - 1;

// An opening quote is closed by a quote before a comma, by one that ends the line, or by one with
// a single character after it. So "moon.exe"X gives moon.exe and leaves X for the next column,
// while in "moon.exe"XY the quote is text and the column runs to the end. Numbers stop at the
// first character that does not fit, as 1536 KB gives 1536, and hold at the limits when too large.
INSTANTIATE_TEST_SUITE_P(
    Lines, CsvColumns,
    testing::Values(
        LineCase{"plain",
                 "Moon Garden,U1,1536,moongarden_setup.exe,Moon Garden",
                 {"Moon Garden", "U1", 1536, "moongarden_setup.exe", "Moon Garden"}},
        LineCase{"quoted_with_blanks",
                 "  \"Tide Pool, Deluxe\", U2 , 2048 ,\"tide pool setup.exe\",Tide Pool",
                 {"Tide Pool, Deluxe", "U2 ", 2048, "tide pool setup.exe", "Tide Pool"}},
        LineCase{"doubled_quotes_stay_doubled",
                 "\"Star \"\"Ace\"\" Pilot\",U,1,f,p",
                 {"Star \"\"Ace\"\" Pilot", "U", 1, "f", "p"}},
        LineCase{
            "doubled_quote_before_comma", "\"Ace\"\",B\",3,f,p", {"Ace\"", "B\"", 3, "f", "p"}},
        LineCase{"blank_before_closing_quote",
                 "\"Moon\" ,U1,1536,moon.exe,Moon",
                 {"Moon\" ,U1,1536,moon.exe,Moon", "", 0, "", ""}},
        LineCase{"quote_second_to_last_closes",
                 "Moon,U1,1536,\"moon.exe\"X",
                 {"Moon", "U1", 1536, "moon.exe", "X"}},
        LineCase{"quote_followed_by_two_is_text",
                 "Moon,U1,1536,\"moon.exe\"XY",
                 {"Moon", "U1", 1536, "moon.exe\"XY", ""}},
        LineCase{"quote_last_closes", "\"a,b\"", {"a,b", "", 0, "", ""}},
        LineCase{"unterminated_quote_runs_to_end", "\"a,b", {"a,b", "", 0, "", ""}},
        LineCase{"lone_quote", "\"", {"", "", 0, "", ""}},
        LineCase{"empty_quoted", "\"\",\"\",5", {"", "", 5, "", ""}},
        LineCase{
            "unquoted_keeps_trailing_blanks_and_quotes", " ab\"c ,x", {"ab\"c ", "x", 0, "", ""}},
        LineCase{"tab_kept_in_text_skipped_in_size",
                 "\tMoon,U1,\t750,f,p",
                 {"\tMoon", "U1", 750, "f", "p"}},
        LineCase{"size_with_unit", "M,U,1536 KB,f,p", {"M", "U", 1536, "f", "p"}},
        LineCase{"size_with_comma_shifts_columns", "M,U,1,536,f,p", {"M", "U", 1, "536", "f"}},
        LineCase{"quoted_size_is_zero", "M,U,\"1536\",f,p", {"M", "U", 0, "f", "p"}},
        LineCase{"size_signs", "M,U,-12,f,p", {"M", "U", -12, "f", "p"}},
        LineCase{"size_plus_sign", "M,U,+7x,f,p", {"M", "U", 7, "f", "p"}},
        LineCase{"size_sign_alone", "M,U,-,f,p", {"M", "U", 0, "f", "p"}},
        LineCase{"size_double_sign", "M,U,--5,f,p", {"M", "U", 0, "f", "p"}},
        LineCase{"size_limits", "M,U,2147483647,f,p", {"M", "U", kMax, "f", "p"}},
        LineCase{"size_min", "M,U,-2147483648,f,p", {"M", "U", kMin, "f", "p"}},
        LineCase{"size_overflow_saturates", "M,U,2147483648,f,p", {"M", "U", kMax, "f", "p"}},
        LineCase{"size_huge_saturates",
                 "M,U,000099999999999999999999999999,f,p",
                 {"M", "U", kMax, "f", "p"}},
        LineCase{"size_huge_negative_saturates",
                 "M,U,-99999999999999999999,f,p",
                 {"M", "U", kMin, "f", "p"}},
        LineCase{
            "header_line", "Title,URL,Size,File,Pattern", {"Title", "URL", 0, "File", "Pattern"}},
        LineCase{"short_line", "Moon", {"Moon", "", 0, "", ""}},
        LineCase{"empty_line", "", {"", "", 0, "", ""}},
        LineCase{"blanks_only", "     ", {"", "", 0, "", ""}},
        LineCase{"extra_columns_ignored", "a,b,1,c,d,e,f", {"a", "b", 1, "c", "d"}},
        LineCase{"nul_is_an_ordinary_byte",
                 "M\0o,U,1\0"
                 "2,f,p"s,
                 {"M\0o"s, "U", 1, "f", "p"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// The first line leaves the position far beyond the length of the second, so a position carried
// over would make every column of "x,y,2,z,w" empty or zero.
TEST(CsvLine, SetLineRestartsForEachLine) {
    CCsvLine csv;
    ReadColumns(csv, "a long first line,with,1,several,columns,and more");
    EXPECT_EQ(ReadColumns(csv, "x,y,2,z,w"), (Fields{"x", "y", 2, "z", "w"}));
}

TEST(CsvLine, ReadIntStepsPastTheEndOnce) {
    CCsvLine csv;
    std::int32_t value = 0;
    csv.SetLine("12").ReadInt(value);
    EXPECT_EQ(value, 12);
    // The two digits end at position 2, and the step over the expected comma is taken all the
    // same.
    EXPECT_EQ(csv.pos, 3u);  // one past the line, though no comma was there
    std::string text = "junk";
    // Position 3 is already greater than the length 2, where std::string::substr would throw; the
    // reads must give empty text and 0, replacing the old "junk" and 12.
    csv.ReadText(text).ReadInt(value);
    EXPECT_EQ(text, "");
    EXPECT_EQ(value, 0);
}

}  // namespace
