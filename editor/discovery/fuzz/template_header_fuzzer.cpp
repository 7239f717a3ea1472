// A template file's header read and indexed, and a device matched against it.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "editor/discovery/template_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto header = orvalis::editor::discovery::ReadTemplateHeader(in);
    orvalis::editor::discovery::CTemplateIndex index;
    index.Add("fuzz", header);
    index.Add("fuzz2", header);
    (void)index.Match(header.sysObjectId, header.sysObjectId, header.sysDescr + "x");
    (void)index.Image("fuzz");
    return 0;
}
