// The MIB compiler on all of net-snmp's installed MIB files (no device), beside net-snmp's own
// parser loading the same files (snmptranslate -m ALL -Tz). Both sides run as processes and are
// measured by their CPU time (user + system, from wait4), so start-up counts on both; the
// in-process run adds the compiler's memory per MIB object.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/snmp/ratio_reporter.h"
#include "editor/mib/compiler.h"
#include "editor/mib/scan.h"

namespace {

using namespace orvalis::mib;

const std::string kMibDir = "/usr/share/snmp/mibs";

std::vector<std::string> MibFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kMibDir))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs a program with its output thrown away; its CPU time in seconds.
double ChildCpuSeconds(std::vector<std::string> argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::string home = "HOME=/nonexistent", conf = "SNMPCONFPATH=/nonexistent", mibs = "MIBS=";
    char* env[] = {home.data(), conf.data(), mibs.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunChild(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        const double seconds = ChildCpuSeconds(argv);
        if (seconds < 0) {
            state.SkipWithError(("cannot run " + argv[0]).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// orvalis-mib generate over every file, as a process.
void Ours_OrvalisMib(benchmark::State& state) {
    char pattern[] = "/tmp/mib-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string dir = pattern;
    std::vector<std::string> argv = {ORVALIS_MIB_PATH, "generate", "--quiet", "-o", dir + "/out.csv"};
    for (const auto& f : MibFiles())
        argv.push_back(f);
    RunChild(state, argv);
    std::filesystem::remove_all(dir);
}

void NetSnmp_Snmptranslate(benchmark::State& state) {
    RunChild(state, {"/usr/bin/snmptranslate", "-M", kMibDir, "-m", "ALL", "-Tz"});
}

// In the process: the same generation, with the memory it holds per MIB object once done
// (symbol and type tables, row sets and the template's lines).
void Ours_InProcess(benchmark::State& state) {
    const auto files = MibFiles();
    double bytesPerObject = 0;
    std::size_t objects = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        std::vector<ModuleRecord> records;
        for (const auto& f : files) {
            ScanResult scan = ScanMibFile(f);
            for (auto& m : scan.modules)
                records.push_back(std::move(m));
        }
        ModuleIndex index;
        AddToIndex(&index, records);
        const ModuleOrder order = OrderModules(records);
        TemplateLines out;
        CompileOptions options;
        options.quiet = true;
        MibCompiler compiler(&out, options);
        for (const auto* list : {&order.order, &order.unsatisfied})
            for (const ModuleRecord* m : *list)
                compiler.CompileModule(index.at(m->name));
        const std::size_t after = mallinfo2().uordblks;
        objects = compiler.Symbols().Size() - 15 + compiler.Types().Size() - 32;
        lines = out.Lines().size();
        bytesPerObject = static_cast<double>(after - before) / static_cast<double>(objects);
        benchmark::DoNotOptimize(out.Lines().data());
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["bytes_per_object"] = bytesPerObject;
}

}  // namespace

BENCHMARK(Ours_OrvalisMib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NetSnmp_Snmptranslate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_InProcess)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return orvalis::bench::runWithRatios(argc, argv, {{"Ours_OrvalisMib", "NetSnmp_Snmptranslate"}}, false);
}
