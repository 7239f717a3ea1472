#pragma once

// Console output plus, at the end, how many times faster one benchmark ran than another of the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvalis::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Each pair: (ours, theirs); the ratio printed is theirs' time per iteration over ours.
    // cpuTime: compare CPU time (for single-threaded work on a busy machine) rather than wall time.
    RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, bool cpuTime)
        : m_pairs(std::move(pairs)), m_cpuTime(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_nsPerIteration[run.benchmark_name()] =
                    m_cpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [ours, theirs] : m_pairs) {
            const auto a = m_nsPerIteration.find(ours);
            const auto b = m_nsPerIteration.find(theirs);
            if (a != m_nsPerIteration.end() && b != m_nsPerIteration.end() && a->second > 0) {
                std::printf("ratio %s / %s: %.2f (%s time of %s over %s)\n", theirs.c_str(), ours.c_str(),
                            b->second / a->second, m_cpuTime ? "CPU" : "wall", theirs.c_str(), ours.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    bool m_cpuTime;
    std::map<std::string, double> m_nsPerIteration;
};

inline int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs,
                         bool cpuTime) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs), cpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvalis::bench
