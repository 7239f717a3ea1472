// The other process of the local-server tests.
//   (no arguments, or -Embedding)   serves the sample class in the user's folder until SIGTERM, or until
//                                   it has had no object for 30 s (so a test that dies leaves nothing)
//   --hang                          starts but never serves (killed by the client that waits for it)
//   --exit                          ends at once with exit code 3
//   --client-hold MS                creates the class and calls Hold(MS), to be killed in the middle
//   --client-as UID GID [GROUP...]  takes that identity, creates the class and calls Texts; exit code 0
//                                   when the call worked, 10 when the server refused, 1 otherwise
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/tests/sample/sample_calls.h"

namespace {

int Serve() {
    // Blocked before any thread starts, so every thread leaves the stop signals to sigtimedwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    orvalis::com::RegisterDispatchInterface(SampleCallsDescription());
    IClassFactory* factory = NewSampleCallsFactory("helper");
    DWORD cookie = 0;
    const HRESULT hr =
        CoRegisterClassObject(CLSID_SampleCalls, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    if (FAILED(hr)) {
        std::fprintf(stderr, "local_server_helper: registration failed: %s\n", HResultName(hr).c_str());
        return 2;
    }
    const timespec second{1, 0};
    int idleSeconds = 0;
    while (idleSeconds < 30) {
        if (sigtimedwait(&stop, nullptr, &second) > 0)
            break;
        idleSeconds = SampleCallsObjects() == 0 ? idleSeconds + 1 : 0;
    }
    CoRevokeClassObject(cookie);
    return 0;
}

ISampleCalls* Create(HRESULT* hr) {
    orvalis::com::RegisterDispatchInterface(SampleCallsDescription());
    ComPtr<ISampleCalls> calls;
    *hr = CoCreateInstance(CLSID_SampleCalls, CLSCTX_LOCAL_SERVER, IID_ISampleCalls, &calls);
    return calls.Detach();
}

int ClientAs(int argc, char** argv) {
    std::vector<gid_t> groups;
    for (int i = 4; i < argc; ++i)
        groups.push_back(static_cast<gid_t>(std::atoi(argv[i])));
    if (::setgroups(groups.size(), groups.data()) != 0 ||
        ::setgid(static_cast<gid_t>(std::atoi(argv[3]))) != 0 ||
        ::setuid(static_cast<uid_t>(std::atoi(argv[2]))) != 0) {
        std::perror("local_server_helper: cannot take the identity");
        return 1;
    }
    HRESULT hr = S_OK;
    ComPtr<ISampleCalls> calls = ComPtr<ISampleCalls>::Attach(Create(&hr));
    if (hr == E_ACCESSDENIED)
        return 10;
    if (FAILED(hr)) {
        std::fprintf(stderr, "local_server_helper: CoCreateInstance: %s\n", HResultName(hr).c_str());
        return 1;
    }
    BSTR text = SysAllocString("b");
    Bstr out;
    hr = calls->Texts(Bstr("a"), &text, &out);
    const Bstr inOut = Bstr::Attach(text);
    if (hr != S_OK || inOut.View() != "a+b" || out.View() != "<a>") {
        std::fprintf(stderr, "local_server_helper: Texts: %s\n", HResultName(hr).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty() || mode == "-Embedding")
        return Serve();
    if (mode == "--hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "--exit")
        return 3;
    if (mode == "--client-hold" && argc > 2) {
        HRESULT hr = S_OK;
        ComPtr<ISampleCalls> calls = ComPtr<ISampleCalls>::Attach(Create(&hr));
        return calls && SUCCEEDED(calls->Hold(std::atoi(argv[2]))) ? 0 : 1;
    }
    if (mode == "--client-as" && argc > 3)
        return ClientAs(argc, argv);
    std::fprintf(stderr, "local_server_helper: unknown mode %s\n", mode.c_str());
    return 2;
}
