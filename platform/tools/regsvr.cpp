// orvalis-regsvr: registers component libraries in the classes hive, as regsvr32 does on
// Windows: each library's DllRegisterServer (or, with /u, DllUnregisterServer) runs.
//
//   orvalis-regsvr [/u] LIBRARY...

#include <strings.h>

#include <cstdio>
#include <string>

#include "platform/com/activation.h"
#include "platform/sink/message_sink.h"

int main(int argc, char** argv) {
    bool unregister = false;
    int libraries = 0;
    int failures = 0;
    orvalis::sink::SetHandler(
        [](const orvalis::sink::Message& m) { std::fprintf(stderr, "%s\n", m.text.c_str()); });
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (::strcasecmp(argument.c_str(), "/u") == 0 || argument == "-u") {
            unregister = true;
            continue;
        }
        ++libraries;
        const HRESULT hr = RegisterLibrary(argument, unregister);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: %s failed: %s\n", argument.c_str(),
                         unregister ? "DllUnregisterServer" : "DllRegisterServer", HResultName(hr).c_str());
            ++failures;
        }
    }
    if (libraries == 0) {
        std::fprintf(stderr, "usage: orvalis-regsvr [/u] LIBRARY...\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
