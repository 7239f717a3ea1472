// A call to a local server (four VARIANT arguments: two in, one in-out, one out) made through the typed
// proxy and through ILocalDispatch::Invoke, beside a plain Unix-socket ping-pong that sends the very
// same request bytes and gets the very same reply bytes back. Server and client are threads of this
// process, each side blocking on its socket, as in the ping-pong; the ratio is the cost of the proxy,
// the codec, the stub and the object's call on top of the two system calls and thread wake-ups per
// direction that any local call pays.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/snmp/ratio_reporter.h"
#include "platform/com/activation.h"
#include "platform/com/call_codec.h"
#include "platform/com/local_server.h"
#include "platform/testing/temp_hives.h"

using namespace orvalis::com;

namespace {

// {5A4B3C2D-1E0F-4A9B-8C7D-6E5F4A3B2C1D}
constexpr CLSID CLSID_BenchCalls{
    0x5A4B3C2D, 0x1E0F, 0x4A9B, {0x8C, 0x7D, 0x6E, 0x5F, 0x4A, 0x3B, 0x2C, 0x1D}};
// {6B5C4D3E-2F10-4B8A-9D6E-7F605B4C3D2E}
constexpr IID IID_IBenchCalls{0x6B5C4D3E, 0x2F10, 0x4B8A, {0x9D, 0x6E, 0x7F, 0x60, 0x5B, 0x4C, 0x3D, 0x2E}};

struct IBenchCalls : IUnknown {
    // Shaped like a one-shot read: device type and object id in, the value in-out, the error out.
    virtual HRESULT Read(VARIANT devType, VARIANT objId, VARIANT* value, VARIANT* error) = 0;
};

class BenchProxy final : public LocalProxy<IBenchCalls> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT Read(VARIANT devType, VARIANT objId, VARIANT* value, VARIANT* error) override {
        return Call(1, devType, objId, value, error);
    }
};

const InterfaceDesc& Description() {
    static const InterfaceDesc desc = DescribeInterface<IBenchCalls, BenchProxy>(
        "IBenchCalls", IID_IBenchCalls,
        {Method<&IBenchCalls::Read>(1, "Read",
                                    {In(VT_VARIANT, "devType"), In(VT_VARIANT, "objId"),
                                     InOut(VT_VARIANT, "value"), Out(VT_VARIANT, "error")})});
    return desc;
}

class BenchObject final : public IBenchCalls {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IBenchCalls) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IBenchCalls*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        const ULONG left = refs_.Sub();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(VARIANT, VARIANT, VARIANT* value, VARIANT* error) override {
        VariantClear(value);
        value->vt = VT_UI4;
        value->ulVal = 123456789u;
        error->vt = VT_I4;
        error->lVal = 0;
        return S_OK;
    }

  private:
    RefCount refs_;
};

class Factory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* object = new BenchObject;
        object->AddRef();
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

struct Arguments {
    Variant devType{std::int32_t{1}};
    Variant objId{"1.3.6.1.2.1.2.2.1.10.1"};
    Variant value{12.5};
    Variant error;
};

// The server of this run in a private runtime folder, and the exact bytes one call puts on the wire.
struct Environment {
    Environment() {
        run = hives.Dir() / "run";
        std::filesystem::create_directory(run);
        ::chmod(run.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", (hives.Dir() / "system").c_str(), 1);
        ::unsetenv("ORVALIS_RUNTIME_DIR");
        RegisterDispatchInterface(Description());
        if (FAILED(RegisterLocalClassObject(CLSID_BenchCalls, &factory, {}, &cookie))) {
            std::fprintf(stderr, "cannot serve the benchmark class\n");
            std::exit(1);
        }
        const MethodDesc& m = *Description().Find(1);
        Arguments args;
        VARIANT views[4] = {args.devType, args.objId, args.value, args.error};
        wire::Writer w(request);
        wire::PutCall(w, m, views);
        BenchObject* object = new BenchObject;
        object->AddRef();
        wire::ServeCall(std::span(request).subspan(wire::kLengthBytes), Description(),
                        static_cast<IBenchCalls*>(object), nullptr, &reply);
        object->Release();
    }
    ~Environment() { CoRevokeClassObject(cookie); }

    orvalis::testing::TempHives hives{"orvalis-call-bench"};
    std::filesystem::path run;
    Factory factory;
    DWORD cookie = 0;
    std::vector<std::uint8_t> request, reply;
};

Environment* g_env = nullptr;

void Ours_TypedCall(benchmark::State& state) {
    ComPtr<IBenchCalls> calls;
    if (FAILED(CoCreateInstance(CLSID_BenchCalls, CLSCTX_LOCAL_SERVER, IID_IBenchCalls, &calls))) {
        state.SkipWithError("no proxy");
        return;
    }
    Arguments args;
    for (auto _ : state) {
        args.value = Variant(12.5);
        if (calls->Read(args.devType, args.objId, &args.value, &args.error) != S_OK) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.counters["request_bytes"] = static_cast<double>(g_env->request.size());
    state.counters["reply_bytes"] = static_cast<double>(g_env->reply.size());
}

void Ours_GenericInvoke(benchmark::State& state) {
    ComPtr<IUnknown> object;
    ComPtr<ILocalDispatch> dispatch;
    if (FAILED(CoCreateInstance(CLSID_BenchCalls, CLSCTX_LOCAL_SERVER, IID_IBenchCalls, &object)) ||
        FAILED(object.As(IID_ILocalDispatch, &dispatch))) {
        state.SkipWithError("no proxy");
        return;
    }
    Arguments args;
    for (auto _ : state) {
        args.value = Variant(12.5);
        VARIANT call[4] = {args.devType, args.objId, args.value, args.error};
        if (dispatch->Invoke(1, call, 4) != S_OK) {
            state.SkipWithError("call failed");
            break;
        }
        args.value.Clear();
        args.error.Clear();
        static_cast<VARIANT&>(args.value) = call[2];
        static_cast<VARIANT&>(args.error) = call[3];
    }
}

bool ReadExactly(int fd, std::uint8_t* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The same exchange with nothing but a Unix-domain stream socket and a thread that answers.
void Plain_UnixPingPong(benchmark::State& state) {
    const std::string path = (g_env->run / "plain.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    std::thread server([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<std::uint8_t> buffer(g_env->request.size());
        while (ReadExactly(fd, buffer.data(), buffer.size()))
            ::send(fd, g_env->reply.data(), g_env->reply.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    std::vector<std::uint8_t> buffer(g_env->reply.size());
    for (auto _ : state) {
        ::send(fd, g_env->request.data(), g_env->request.size(), MSG_NOSIGNAL);
        if (!ReadExactly(fd, buffer.data(), buffer.size())) {
            state.SkipWithError("the echo ended");
            break;
        }
    }
    ::close(fd);
    server.join();
    ::close(listener);
    ::unlink(path.c_str());
}

}  // namespace

BENCHMARK(Ours_TypedCall)->UseRealTime();
BENCHMARK(Ours_GenericInvoke)->UseRealTime();
BENCHMARK(Plain_UnixPingPong)->UseRealTime();

int main(int argc, char** argv) {
    Environment env;
    g_env = &env;
    // Each pair prints the local call's time over the plain ping-pong's: the goal is at most 2.
    // Wall time: both sides spend most of it waiting for the other thread.
    return orvalis::bench::runWithRatios(
        argc, argv, {{"Plain_UnixPingPong", "Ours_TypedCall"}, {"Plain_UnixPingPong", "Ours_GenericInvoke"}},
        false);
}
