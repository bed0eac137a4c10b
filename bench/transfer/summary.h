// What the transfer benchmark measured for one target folder and one protocol, and its summary.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Series {
    std::vector<double> wall, cpu, serverCpu, peakRss;
};

struct Measured {
    std::string target;    // "tmpfs", "default folder"
    std::string protocol;  // "HTTP", "HTTPS/1.1", "HTTP/2"
    std::vector<std::string> clients;
    std::map<std::string, Series> series;
    // Within each round, so a change of the machine's load between rounds cancels out.
    std::vector<double> programToCurl, programToCat, workerToCurl;
    std::string programLeftOut;  // why the program has no rows, when it has none
};

struct Goals {
    double programToCurl = 0;  // 0: none
    double programToCat = 0;
};

void PrintSummary(const Measured& m, double mib, const Goals& goals);
// One line per target and protocol: the ratios' min / median / max.
void PrintTable(const std::vector<Measured>& all);
