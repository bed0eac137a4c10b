/*
 * Turns the times gathered per client into printed text: one block per target and protocol, then a
 * closing table across all of them. Both printers share a helper that shows a dash where no ratio
 * was recorded. The block needs cat's series, since its median is the yardstick for the other
 * rows.
 */
#include "bench/transfer/summary.h"

#include <cstdio>

#include "bench/common/process.h"

namespace {

std::string Ratio(const std::vector<double>& values) {
    return values.empty() ? std::string("-") : Spread(values, "%.2f");
}

// Zero or less means no goal and adds no text; 1.3 gives " (goal <= 1.3)".
std::string Goal(double goal) {
    if (goal <= 0) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, " (goal <= %.1f)", goal);
    return text;
}

}  // namespace

void PrintSummary(const Measured& m, double mib, const Goals& goals) {
    // at() throws when cat has no series, so cat must have run before this is called.
    const double limit = Median(m.series.at("cat").wall);
    std::printf("\n%s, %s: min / median / max over %zu rounds; the limit is cat's median, %.3f s\n",
                m.target.c_str(), m.protocol.c_str(), m.series.at("cat").wall.size(), limit);
    for (const std::string& client : m.clients) {
        // A client without a recorded run has no entry here and gets no row.
        const auto found = m.series.find(client);
        if (found == m.series.end() || found->second.wall.empty()) {
            continue;
        }
        const Series& s = found->second;
        // With a limit of 0.4 s, a median of 0.5 s over 1024 MiB prints 1.25 x the limit and 2048
        // MiB/s.
        std::printf("  %-8s wall %s s  = %.2f x the limit  %5.0f MiB/s  cpu %s s", client.c_str(),
                    Spread(s.wall, "%.3f").c_str(), Median(s.wall) / limit, mib / Median(s.wall),
                    Spread(s.cpu, "%.3f").c_str());
        if (client != "program") {
            std::printf("  server cpu %s s", Spread(s.serverCpu, "%.3f").c_str());
        }
        std::printf("\n");
    }
    if (!m.programLeftOut.empty()) {
        std::printf("  program  left out: %s\n", m.programLeftOut.c_str());
    }
    std::printf("  within each round: program ÷ curl %s%s, program ÷ cat %s%s, worker ÷ curl %s\n",
                Ratio(m.programToCurl).c_str(), Goal(goals.programToCurl).c_str(),
                Ratio(m.programToCat).c_str(), Goal(goals.programToCat).c_str(),
                Ratio(m.workerToCurl).c_str());
    // Peak memory is recorded only when positive, so timed runs alone do not guarantee this line.
    const auto program = m.series.find("program");
    if (program != m.series.end() && !program->second.peakRss.empty()) {
        std::printf("  peak RSS: the program %s MiB (goal <= 45), the worker alone %s MiB\n",
                    Spread(program->second.peakRss, "%.1f").c_str(),
                    Spread(m.series.at("worker").peakRss, "%.1f").c_str());
    }
}

void PrintTable(const std::vector<Measured>& all) {
    std::printf(
        "\n| target | protocol | program ÷ curl | program ÷ cat | worker ÷ curl |\n"
        "| --- | --- | --- | --- | --- |\n");
    for (const Measured& m : all) {
        std::printf("| %s | %s | %s | %s | %s |\n", m.target.c_str(), m.protocol.c_str(),
                    Ratio(m.programToCurl).c_str(), Ratio(m.programToCat).c_str(),
                    Ratio(m.workerToCurl).c_str());
    }
}
