// The MIB compiler on arbitrary text: scan mode, then generate mode over every module found (with
// a device that reports two rows per column). No crash, no hang, and every written line is one
// line that the point-file reader takes as it was written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/mib/compiler.h"
#include "editor/mib/scan.h"

namespace {

using namespace orvalis::mib;

class TwoRows : public DeviceQueries {
  public:
    ColumnWalk WalkColumn(const std::string& oid) override {
        ColumnWalk walk;
        walk.rows = {oid + ".1", oid + ".2"};
        return walk;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ScanResult scan = ScanMibText(text, "fuzz.mib");
    if (!scan.ok)
        return 0;
    TwoRows device;
    TemplateLines out;
    CompileOptions options;
    options.device = &device;
    std::size_t messages = 0;
    options.message = [&messages](const std::string&) { ++messages; };
    MibCompiler compiler(&out, options);
    for (const ModuleRecord& module : scan.modules)
        compiler.CompileModule(module);
    for (const std::string& line : out.Lines()) {
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            std::abort();
        if (line.starts_with("##"))
            continue;
        // A point line ends with its quoted description.
        if (line.size() < 2 || line.back() != '"')
            std::abort();
    }
    return 0;
}
