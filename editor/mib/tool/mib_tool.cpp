/*
 * Implements the orvalis-mib command line. RunMibTool picks the command from the first argument
 * and hands the remaining arguments to Scan or Generate. Scan reads each file on its own and
 * prints its modules. Generate first parses its options and opens the device when an address is
 * given. It then compiles every file together through GeneratePrivateMibs and writes the template
 * only when no file failed. Every diagnostic goes through Say to the error stream, so each message
 * ends in exactly one newline.
 */
#include "editor/mib/tool/mib_tool.h"

#include <ostream>

#include "editor/mib/mib_texts.h"
#include "editor/mib/scan.h"
#include "editor/mib/template_file.h"

namespace orvalis::mib {

namespace {

constexpr const char* kUsage =
    "usage: orvalis-mib scan FILE...\n"
    "       orvalis-mib generate [--address A] [--community C] [--version 1|2] [--quiet] -o OUT.csv FILE...\n"
    "\n"
    "scan      prints each module a MIB file defines and the modules it imports\n"
    "generate  writes the private-MIB part of a device template (module sections and point lines)\n"
    "          for the MIB files, in dependency order; with --address, table columns are walked\n"
    "          on the device through the running OPC server\n";

// Takes the text by value so that a missing final newline can be added to the copy. A message that
// already ends in '\n' is printed unchanged, and an empty one prints a blank line.
void Say(std::ostream& stream, std::string text) {
    if (text.empty() || text.back() != '\n')
        text += '\n';
    stream << text;
}

// A file that cannot be read or scanned is reported, and the loop carries on with the next one.
// The status becomes 1 if any file failed, but the files that do scan are still printed, in
// argument order.
int Scan(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (const std::string& file : files) {
        const ScanResult scan = ScanMibFile(file);
        if (!scan.ok) {
            Say(err, std::string(texts::kFileFailed) + " " + file + "\n" + scan.error);
            status = 1;
            continue;
        }
        out << file << '\n';
        for (const ModuleRecord& m : scan.modules) {
            out << "  " << m.name << " imports";
            // A module with no imports prints "imports nothing" rather than a line ending in
            // "imports".
            if (m.imports.empty())
                out << " nothing";
            for (const auto& i : m.imports)
                out << ' ' << i;
            out << '\n';
        }
    }
    return status;
}

int Generate(const std::vector<std::string>& args, std::ostream& err, const DeviceOpener& openDevice) {
    DeviceTarget target;
    bool quiet = false;
    std::string output;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the argument after an option by advancing the loop index, so that the value is
        // not read again as a file. It returns false when the option is the last argument.
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size())
                return false;
            *into = args[++i];
            return true;
        };
        std::string version;
        if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (a == "--address" || a == "-a") {
            // The comma expression prints the message and then returns 2, the usage-error status.
            if (!value(&target.address))
                return Say(err, "orvalis-mib: --address needs a value"), 2;
        } else if (a == "--community" || a == "-c") {
            if (!value(&target.community))
                return Say(err, "orvalis-mib: --community needs a value"), 2;
        } else if (a == "--version" || a == "-v") {
            // Only "1" and "2" are accepted: "--version 3" and a trailing "--version" both give
            // status 2.
            if (!value(&version) || (version != "1" && version != "2"))
                return Say(err, "orvalis-mib: --version is 1 or 2"), 2;
            target.version = version == "1" ? 1 : 2;
        } else if (a == "-o" || a == "--output") {
            if (!value(&output))
                return Say(err, "orvalis-mib: -o needs a file name"), 2;
        } else if (a.starts_with("-") && a != "-") {
            return Say(err, "orvalis-mib: unknown option " + a + "\n" + kUsage), 2;
        } else {
            files.push_back(a);
        }
    }
    // Both an output file and at least one MIB file are required; otherwise the full usage text is
    // printed with status 2.
    if (output.empty() || files.empty())
        return Say(err, kUsage), 2;

    std::unique_ptr<DeviceQueries> device;
    if (!target.address.empty()) {
        std::string error;
        // With no opener supplied, device stays null and error stays empty, which selects the "no
        // device access in this build" message.
        device = openDevice ? openDevice(target, &error) : nullptr;
        if (!device) {
            Say(err, error.empty() ? "orvalis-mib: no device access in this build" : error);
            return 1;
        }
    }
    TemplateLines lines;
    CompileOptions options;
    options.quiet = quiet;
    // The raw pointer stays valid because device outlives the GeneratePrivateMibs call below.
    options.device = device.get();
    options.message = [&err](const std::string& m) { Say(err, m); };
    const PrivateResult result = GeneratePrivateMibs(files, &lines, options);
    // Returning before WriteTemplateFile leaves an existing output file exactly as it was.
    if (!result.failedFiles.empty())
        return 1;  // nothing written: the messages above say which files
    std::string error;
    if (!WriteTemplateFile(output, lines.Text(), &error)) {
        Say(err, "Couldn't open output file " + output + "\n" + error);
        return 1;
    }
    // Unsatisfied dependencies still write what could be compiled, yet exit with 1.
    return result.unsatisfied.empty() ? 0 : 1;
}

}  // namespace

int RunMibTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const DeviceOpener& openDevice) {
    // With no arguments the usage is an error, printed to err with status 2. An explicit --help or
    // -h prints it to out with status 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    // Strips the command word, so that Scan and Generate see only their own arguments.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "scan") {
        if (rest.empty())
            return Say(err, kUsage), 2;
        return Scan(rest, out, err);
    }
    if (args[0] == "generate")
        return Generate(rest, err, openDevice);
    Say(err, "orvalis-mib: unknown command " + args[0] + "\n" + kUsage);
    return 2;
}

}  // namespace orvalis::mib
