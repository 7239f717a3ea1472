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
        // With repetitions the median (reported after the single runs) replaces them.
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median) {
                m_nsPerIteration[run.run_name.function_name] =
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

// Runs the benchmarks with the reporter. Unless told otherwise, repeats every benchmark in random
// interleaved order and reports medians, so that load from other processes falls on both sides of a
// comparison alike.
inline int runRepeated(int argc, char** argv, benchmark::BenchmarkReporter& reporter, int repetitions = 7) {
    std::vector<char*> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregatesOnly = "--benchmark_display_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    if (!given) {
        args.push_back(repeat.data());
        args.push_back(interleave.data());
        args.push_back(aggregatesOnly.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs,
                         bool cpuTime) {
    RatioReporter reporter(std::move(pairs), cpuTime);
    return runRepeated(argc, argv, reporter);
}

}  // namespace orvalis::bench
