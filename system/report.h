// The one way the program says something on stderr: a line that starts with the program's name
// and cannot become more than one line, whatever text from outside it carries.
#pragma once

#include <string_view>

// "<program>: <message>\n", with every control byte of the message shown as %XX.
void ReportLine(std::string_view message);
