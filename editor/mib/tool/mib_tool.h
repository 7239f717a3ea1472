#pragma once
// orvalis-mib, the MIB compiler's command line: "scan" lists the modules of MIB files and their
// imports, "generate" writes the private-MIB part of a device template. The program's main is
// a thin wrapper; this is what the tests drive.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "editor/mib/compiler.h"

namespace orvalis::mib {

struct DeviceTarget {
    std::string address;
    std::string community = "public";
    int version = 2;  // 1 or 2 (v2c)
};

// Opens the device queries for --address (through the OPC server's control interface); null
// with *error set when that is not possible.
using DeviceOpener = std::function<std::unique_ptr<DeviceQueries>(const DeviceTarget&, std::string* error)>;

// Runs the command line (arguments without the program name). Exit status: 0 done, 1 a file
// could not be read or scanned, dependencies were unsatisfied or the output could not be written,
// 2 a usage error.
int RunMibTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const DeviceOpener& openDevice = {});

}  // namespace orvalis::mib
