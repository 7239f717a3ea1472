// A stand-in for the editor's automation server in the launcher's tests: it serves the class
// "Kiteform.SNMPExternal" as the editor does (a local server, started on demand with -Embedding),
// and each AutoDiscovery call appends "pid address mask" to the file named by FAKE_EDITOR_LOG.
//   fake_editor /RegServer | /UnregServer | [-Embedding]

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "editor/external/snmp_external.h"
#include "platform/com/class_factory.h"
#include "platform/com/local_server.h"
#include "platform/com/unknown_object.h"

namespace {

// {5A8C2E71-94B3-4D06-A1F2-3E6B7C8D9F01}: the stand-in's own class id.
constexpr CLSID CLSID_FakeSNMPExternal{
    0x5A8C2E71, 0x94B3, 0x4D06, {0xA1, 0xF2, 0x3E, 0x6B, 0x7C, 0x8D, 0x9F, 0x01}};

class FakeExternal final : public UnknownObject<Exposes<ISNMPExternal, IID_ISNMPExternal>> {
  public:
    HRESULT AutoDiscovery(BSTR address, BSTR mask) override {
        if (const char* log = std::getenv("FAKE_EDITOR_LOG"))
            std::ofstream(log, std::ios::app)
                << ::getpid() << ' ' << BstrView(address) << ' ' << BstrView(mask) << '\n';
        return S_OK;
    }
};

HRESULT CreateFake(REFIID riid, void** ppv) {
    auto* object = new FakeExternal;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

std::atomic<long> g_locks{0};
StaticClassFactory g_factory(&CreateFake, g_locks);
volatile sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
    LocalServerClassInfo info;
    info.clsid = CLSID_FakeSNMPExternal;
    info.progId = "Kiteform.SNMPExternal.1";
    info.versionIndependentProgId = "Kiteform.SNMPExternal";
    info.description = "SNMPExternal Class";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/RegServer") == 0) {
            char self[4096] = {};
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            return n > 0 && RegisterLocalServer(info, self) == S_OK ? 0 : 1;
        }
        if (std::strcmp(argv[i], "/UnregServer") == 0)
            return UnregisterLocalServer(info) == S_OK ? 0 : 1;
    }
    orvalis::editor::SNMPExternalDescription();
    DWORD cookie = 0;
    if (CoRegisterClassObject(CLSID_FakeSNMPExternal, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                              &cookie) != S_OK)
        return 2;
    ::signal(SIGTERM, [](int) { g_stop = 1; });
    // Ends by itself after a minute, should a test fail before stopping it.
    for (int i = 0; i < 600 && !g_stop; ++i)
        ::usleep(100000);
    CoRevokeClassObject(cookie);
    return 0;
}
