// The stderr line: the program's name first, and one line whatever the message holds.
#include <gtest/gtest.h>

#include <string>

#include "system/report.h"

TEST(ReportLine, OneLineAfterTheProgramsName) {
    const struct {
        std::string message;
        std::string line;
    } cases[] = {
        {"list line 3 skipped", "list line 3 skipped"},
        {"a\nforged: line", "a%0Aforged: line"},
        {"bell\a, escape\x1b[31m, delete\x7f", "bell%07, escape%1B[31m, delete%7F"},
        {"http://h/moon%20garden.sh: HTTP 404", "http://h/moon%20garden.sh: HTTP 404"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        ReportLine(c.message);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "system_report_test: " + c.line + "\n") << c.message;
    }
}
