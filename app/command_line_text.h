// What the program prints for its command line: the usage, the version, a usage error.
#pragma once

#include <string>

// --help.
std::string HelpText(const std::string& appName);
// --version: the one place it is built, so whatever else it comes to tell joins here.
std::string VersionText(const std::string& appName, const std::string& version,
                        const std::string& listHost);
// A command line the program cannot take (a Qt option without its value); `reason` says what was
// wrong with it.
std::string UsageErrorText(const std::string& appName, const std::string& reason);
