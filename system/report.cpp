#include "system/report.h"

#include <cstdio>
#include <string>

#include "system/module.h"
#include "system/text.h"

namespace {

bool IsNoControl(unsigned char c) {
    return c >= 0x20 && c != 0x7F;
}

}  // namespace

void ReportLine(std::string_view message) {
    const std::string line = std::string(AfxGetAppName()) + ": " + HexEscape(message, IsNoControl);
    // One write, so lines of two threads never interleave.
    std::fprintf(stderr, "%s\n", line.c_str());
}
