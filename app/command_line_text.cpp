#include "app/command_line_text.h"

#include "catalogue/stored_files.h"

std::string HelpText(const std::string& appName) {
    const std::string folder = std::string("${TMPDIR:-") + kDefaultTempBase + "}/" +
                               std::string(kPrivateDirPrefix) + "<uid>/";
    return "Usage: " + appName +
           " [--help | --version]\n\n"
           "Opens the download window; any other argument is ignored.\n"
           "Installers and the game list are downloaded into " +
           folder +
           ".\n\n"
           "Options:\n"
           "  -h, --help      Show this help and exit.\n"
           "  -v, --version   Show the version and the list server, and exit.\n";
}

std::string VersionText(const std::string& appName, const std::string& version,
                        const std::string& listHost) {
    // The closing newline matters: CDownloaderApp::VersionText appends the key lines straight
    // after it.
    return appName + " " + version + "\nList server: " + listHost + "\n";
}

std::string UsageErrorText(const std::string& appName, const std::string& reason) {
    return appName + ": " + reason + "\nTry '" + appName + " --help' for more information.\n";
}
