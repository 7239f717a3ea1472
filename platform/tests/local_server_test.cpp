// Local-server calls between real processes: the test is the client and starts the helper program as the
// server through its LocalServer32 registration (or serves the class itself where a test needs to see
// inside the server), in private hives and a private runtime folder.
#include "platform/com/local_server.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/call_codec.h"
#include "platform/com/safearray.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"
#include "platform/tests/sample/sample_calls.h"

// posix_spawn takes an explicit environment array, which SpawnHelper builds from this process's
// environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvalis::com;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The class's description for registration; the registration test reads kInfo.appId and
// kInfo.typeLib back from the registry as the AppID and TypeLib values.
const LocalServerClassInfo kInfo{CLSID_SampleCalls,
                                 "Orvalis.SampleCalls.1",
                                 "Orvalis.SampleCalls",
                                 "Orvalis sample calls",
                                 GuidFromString("{1E592CDE-9BCE-4391-8D89-98BEB4EE5592}").value(),
                                 GuidFromString("{0F3A5D21-8C4B-4A6E-B7D2-91E0C3A48F57}").value(),
                                 true};

// Waits for a condition that another process or thread brings about.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    // Polls every 10 ms; the deadline is checked only after the condition fails, so a condition
    // that already holds returns true even with a zero limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct Facts {
    std::string tag;
    // objects and holding start at -1 so that a failed Facts call is never read as a count of
    // zero.
    LONG pid = 0, objects = -1, holding = -1;
};

Facts FactsOf(ISampleCalls* calls) {
    Facts f;
    Bstr tag;
    // Facts returns the server's tag and process id, the number of live sample objects, and a
    // holding count that becomes 1 while a Hold call is in progress.
    EXPECT_EQ(calls->Facts(&tag, &f.pid, &f.objects, &f.holding), S_OK);
    f.tag = tag.Str();
    return f;
}

// Starts the helper as a client with `args`; `env` entries replace the inherited ones of the same name.
pid_t SpawnHelper(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // The helper's path becomes argv[0] and is also the program that posix_spawn runs.
    args.insert(args.begin(), LOCAL_SERVER_HELPER_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(env);
    // An inherited entry is dropped when some entry of env begins with its name followed by '=';
    // for example, env {"ORVALIS_RUNTIME_DIR=/x"} replaces an inherited ORVALIS_RUNTIME_DIR=/y,
    // while other names pass through unchanged.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || mine.rfind(name + "=", 0) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    // The wait is retried while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A process ended by a signal is reported in shell style as 128 plus the signal number, so
    // SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LocalServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sample interface description is registered before anything else so that calls on
        // that interface can be encoded and decoded.
        RegisterDispatchInterface(SampleCallsDescription());
        // The user runtime variable is pointed at a private 0700 folder and the system one at a
        // folder that the server code creates. The old values are saved so TearDown can restore
        // them, and ORVALIS_RUNTIME_DIR is unset and given only to the spawned client that needs
        // it.
        run_ = hives_.Dir() / "run";
        system_ = hives_.Dir() / "system";
        fs::create_directory(run_);
        ::chmod(run_.c_str(), 0700);
        for (const char* name : {"XDG_RUNTIME_DIR", "ORVALIS_SYSTEM_RUNTIME_DIR", "ORVALIS_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
        ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", system_.c_str(), 1);
        ::unsetenv("ORVALIS_RUNTIME_DIR");
        // A 10 s start limit for most tests; the start-failure test lowers it to 1.5 s.
        SetLocalServerStartTimeout(10s);
    }

    void TearDown() override {
        // Class objects still registered are revoked first, then every recorded helper gets
        // SIGTERM, up to 10 s to vanish, and SIGKILL after that.
        for (DWORD cookie : cookies_)
            CoRevokeClassObject(cookie);
        // The helper servers started for the test end with it.
        for (pid_t pid : helpers_) {
            ::kill(pid, SIGTERM);
            // kill with signal 0 sends nothing and fails only once the process no longer exists.
            if (!WaitFor([pid] { return ::kill(pid, 0) != 0; }, 10s)) {
                ::kill(pid, SIGKILL);
                WaitFor([pid] { return ::kill(pid, 0) != 0; }, 10s);
            }
        }
        // Each saved variable is restored, and those that were unset before SetUp are unset again.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Registers the helper program as the class's local server, so activation can start it.
    void RegisterHelper() { ASSERT_EQ(RegisterLocalServer(kInfo, LOCAL_SERVER_HELPER_PATH), S_OK); }

    void SetLocalServer32(const std::string& command) {
        // Writes the LocalServer32 default value directly, so a test can make the start command
        // any text, including a program that does not exist.
        auto key = orvalis::registry::Key::Create(
            HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_SampleCalls) + "\\LocalServer32");
        ASSERT_TRUE(key);
        ASSERT_EQ(key->SetString("", command), ERROR_SUCCESS);
    }

    // Serves the class from this process.
    DWORD ServeHere(const char* tag, LocalServerScope scope = LocalServerScope::User) {
        // Objects from this factory report tag in Facts. The factory is released after
        // registration, and the cookie is recorded so TearDown revokes it if the test does not.
        IClassFactory* factory = NewSampleCallsFactory(tag);
        DWORD cookie = 0;
        EXPECT_EQ(RegisterLocalClassObject(CLSID_SampleCalls, factory, {scope}, &cookie), S_OK);
        factory->Release();
        cookies_.push_back(cookie);
        return cookie;
    }
    void Revoke(DWORD cookie) {
        ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
        // Removing the cookie keeps TearDown from revoking it a second time.
        std::erase(cookies_, cookie);
    }

    // Creates an object out of process and records its server's pid unless that is this process or
    // already recorded, so TearDown stops every helper that activation started.
    ComPtr<ISampleCalls> Create(HRESULT expected = S_OK) {
        ComPtr<ISampleCalls> calls;
        EXPECT_EQ(CoCreateInstance(CLSID_SampleCalls, CLSCTX_LOCAL_SERVER, IID_ISampleCalls, &calls),
                  expected);
        if (calls) {
            const Facts facts = FactsOf(calls.Get());
            // The mutex is needed because the concurrency test calls Create from several threads
            // at once.
            std::lock_guard lock(helpersMutex_);
            if (facts.pid != ::getpid() &&
                std::find(helpers_.begin(), helpers_.end(), facts.pid) == helpers_.end())
                helpers_.push_back(facts.pid);
        }
        return calls;
    }

    std::string UserSocket() const {
        // The socket path of the user-scope server for the sample class; RawClient connects there
        // directly.
        return LocalServerSocketPath(CLSID_SampleCalls, LocalServerScope::User);
    }

    orvalis::testing::TempHives hives_{"orvalis-local-server"};
    fs::path run_, system_;
    // The environment values as they were before SetUp, with nullopt for variables that were
    // unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::vector<DWORD> cookies_;
    std::mutex helpersMutex_;
    std::vector<pid_t> helpers_;  // helper servers started, to be stopped at the end
};

TEST_F(LocalServerTest, RegistrationWritesTheClassesKeysAndRemovesThem) {
    using orvalis::registry::Key;
    // The path contains a space, and the LocalServer32 row below expects it stored inside double
    // quotes.
    ASSERT_EQ(RegisterLocalServer(kInfo, "/opt/orvalis/bin/sample server"), S_OK);
    // The last argument names a key under AppID whose AppID value points back at the AppID GUID.
    ASSERT_EQ(RegisterAppId(kInfo.appId, "Orvalis samples", "local_server_helper"), S_OK);
    const std::string base = "CLSID\\" + GuidToString(CLSID_SampleCalls);
    struct Expected {
        std::string key, value, text;
    };
    const Expected rows[] = {
        {base, "", "Orvalis sample calls"},
        {base, "AppID", GuidToString(kInfo.appId)},
        {base + "\\LocalServer32", "", "\"/opt/orvalis/bin/sample server\""},
        {base + "\\ProgID", "", "Orvalis.SampleCalls.1"},
        {base + "\\VersionIndependentProgID", "", "Orvalis.SampleCalls"},
        {base + "\\TypeLib", "", GuidToString(kInfo.typeLib)},
        {"Orvalis.SampleCalls.1\\CLSID", "", GuidToString(CLSID_SampleCalls)},
        {"Orvalis.SampleCalls\\CurVer", "", "Orvalis.SampleCalls.1"},
        {"AppID\\" + GuidToString(kInfo.appId), "", "Orvalis samples"},
        {"AppID\\local_server_helper", "AppID", GuidToString(kInfo.appId)},
    };
    // Each row is a key under HKEY_CLASSES_ROOT, a value name ("" for the default value) and the
    // expected text.
    for (const Expected& row : rows) {
        auto key = Key::Open(HKEY_CLASSES_ROOT, row.key);
        ASSERT_TRUE(key) << row.key;
        EXPECT_EQ(key->GetString(row.value), row.text) << row.key << " " << row.value;
    }
    EXPECT_TRUE(Key::Open(HKEY_CLASSES_ROOT, base + "\\Programmable"));
    CLSID clsid{};
    // A lookup by the version-independent ProgID must give back the class's CLSID.
    ASSERT_EQ(CLSIDFromProgID("Orvalis.SampleCalls", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SampleCalls);

    ASSERT_EQ(UnregisterLocalServer(kInfo), S_OK);
    ASSERT_EQ(UnregisterAppId(kInfo.appId, "local_server_helper"), S_OK);
    // After unregistering, none of the listed keys may remain.
    for (const Expected& row : rows)
        EXPECT_FALSE(Key::Open(HKEY_CLASSES_ROOT, row.key)) << row.key;
    EXPECT_EQ(UnregisterLocalServer(kInfo), S_OK);  // twice is no error
}

TEST_F(LocalServerTest, StartsTheRegisteredServerAndCarriesEveryArgumentKind) {
    RegisterHelper();
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("Orvalis.SampleCalls", &clsid), S_OK);
    ComPtr<ISampleCalls> calls;
    // Nothing is served in this process, so activation has to start the registered helper.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ISampleCalls, calls.OutVoid()), S_OK);
    const Facts facts = FactsOf(calls.Get());
    // Recorded by hand because this test does not create through Create.
    helpers_.push_back(facts.pid);
    EXPECT_EQ(facts.tag, "helper");
    EXPECT_NE(facts.pid, ::getpid());

    // A 200 KiB text shows that large arguments cross intact in both directions.
    const std::string big(200 * 1024, 'q');
    struct TextCase {
        std::string in;
        std::optional<std::string> inOut;  // nullopt: a null BSTR
    };
    // The cases are plain text, empty input with a null in-out, text with an embedded zero and a
    // non-ASCII in-out, and the big text on both sides.
    for (const TextCase& c : {TextCase{"a", "b"}, TextCase{"", std::nullopt},
                              TextCase{std::string("z\0y", 3), "ü"}, TextCase{big, big}}) {
        // In-out: the old text is freed by the proxy and replaced. Out: the old pointer is written over,
        // not freed (the sanitizer build would see a double free).
        BSTR inOut = c.inOut ? SysAllocStringView(*c.inOut) : nullptr;
        // out starts as a live string so that writing over it, rather than freeing it, can be
        // observed; before is still freed here afterwards.
        BSTR before = SysAllocString("before");
        BSTR out = before;
        ASSERT_EQ(calls->Texts(Bstr(c.in), &inOut, &out), S_OK);
        const Bstr joined = Bstr::Attach(inOut), enclosed = Bstr::Attach(out);
        // Texts joins in and in-out with '+' into the in-out and puts in between angle brackets in
        // the out; a null in-out counts as empty, so the second case gives "+" and "<>".
        EXPECT_TRUE(joined.View() == c.in + "+" + c.inOut.value_or("")) << joined.Length();
        EXPECT_TRUE(enclosed.View() == "<" + c.in + ">") << enclosed.Length();
        SysFreeString(before);
    }

    // Builds a one-dimensional array of two VARIANTs with lower bound 1, holding the text "x" and
    // the integer 9.
    auto array = [] {
        Variant v;
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = SafeArrayCreateVector(VT_VARIANT, 1, 2);
        Variant a("x"), b(std::int32_t{9});
        LONG i = 1;
        SafeArrayPutElement(v.parray, &i, &a);
        i = 2;
        SafeArrayPutElement(v.parray, &i, &b);
        return v;
    };
    // 45000.25 converted to a date, so the VT_DATE type must survive the round trip.
    Variant date(45000.25);
    date.ChangeType(VT_DATE);
    Variant null;
    null.vt = VT_NULL;
    struct VariantCase {
        Variant in;
        Variant inOut;
        std::string inOutAfter;  // as text, "" for values without one
    };
    // inOutAfter is what the server leaves in the in-out: 21 becomes 42, "abc" becomes "cba", and
    // true reads back as -1, the numeric value of VARIANT_TRUE.
    const VariantCase variantCases[] = {
        {Variant(std::int32_t{5}), Variant(std::int32_t{21}), "42"},
        {Variant("abc"), Variant("abc"), "cba"},
        {Variant(2.5), Variant(true), "-1"},
        {date, Variant(), ""},
        {null, null, ""},
        {array(), array(), ""},
    };
    for (const VariantCase& c : variantCases) {
        // out starts as an integer, so an out value that was never written fails the type check
        // for the other cases.
        Variant inOut(c.inOut), out(std::int32_t{-1});
        ASSERT_EQ(calls->Variants(c.in, &inOut, &out), S_OK);
        // The out copies the type of the in argument, and the in-out keeps its own type.
        EXPECT_EQ(out.vt, c.in.vt);
        EXPECT_EQ(inOut.vt, c.inOut.vt);
        std::string a, b;
        // Where the in value has a text form, the out must read the same.
        if (VariantToText(c.in, &a, LOCALE_INVARIANT) == S_OK) {
            EXPECT_EQ(VariantToText(out, &b, LOCALE_INVARIANT), S_OK);
            EXPECT_EQ(a, b);
        }
        if (!c.inOutAfter.empty()) {
            ASSERT_EQ(VariantToText(inOut, &a, LOCALE_INVARIANT), S_OK);
            EXPECT_EQ(a, c.inOutAfter);
        }
        // For arrays, the element at index 1 must still be the text "x".
        if (c.in.vt & VT_ARRAY) {
            Variant element;
            LONG i = 1;
            ASSERT_EQ(SafeArrayGetElement(out.parray, &i, &element), S_OK);
            EXPECT_EQ(BstrView(element.bstrVal), "x");
        }
    }

    // Numbers adds in to the in-out, returns -in as out, gives back the opposite of the flag
    // passed (true only for 0 here) and twice in as unsigned; for example, in = -7 gives in-out 93
    // and out 7.
    for (LONG in : {21, -7, 0, 123456789}) {
        LONG inOut = 100, out = 1;
        VARIANT_BOOL flag = VARIANT_TRUE;
        ULONG twice = 0;
        ASSERT_EQ(calls->Numbers(in, &inOut, &out, in == 0 ? VARIANT_TRUE : VARIANT_FALSE, &flag, &twice),
                  S_OK);
        EXPECT_EQ(inOut, 100 + in);
        EXPECT_EQ(out, -in);
        EXPECT_EQ(flag, in == 0 ? VARIANT_FALSE : VARIANT_TRUE);
        EXPECT_EQ(twice, static_cast<ULONG>(in) * 2u);
    }

    for (HRESULT wanted : {S_OK, S_FALSE, E_FAIL, OPC_E_UNKNOWNITEMID, DISP_E_EXCEPTION}) {
        Bstr ran;
        // Result answers with the HRESULT it is asked for, success or failure alike.
        EXPECT_EQ(calls->Result(wanted, &ran), wanted);
        EXPECT_EQ(ran.View(), "ran");  // out values come back with a failure too
    }

    // objId is in-out, so it starts as a live string; the server replaces it, and the final string
    // is freed at the end.
    BSTR objId = SysAllocString("1.3.6");
    LONG dataType = 0, error = 0;
    VARIANT_BOOL bError = VARIANT_FALSE;
    Variant value;
    // Mixes in, in-out and out arguments of several types in one call; for example, "base", objId
    // "1.3.6" and 3 combine into "base.1.3.6.3".
    EXPECT_EQ(calls->ReadNext(1, Bstr("127.0.0.1"), Bstr("public"), Bstr("base"), &objId, &dataType, 3,
                              &value, &error, &bError, 2, Bstr("Switch1")),
              S_OK);
    EXPECT_EQ(BstrView(objId), "base.1.3.6.3");
    EXPECT_EQ(dataType, 12);
    EXPECT_EQ(BstrView(value.bstrVal), "127.0.0.1/public/Switch1");
    EXPECT_EQ(error, 2);
    EXPECT_EQ(bError, VARIANT_TRUE);
    // With 0 as first argument and empty texts, the call answers S_FALSE.
    EXPECT_EQ(calls->ReadNext(0, Bstr(""), Bstr(""), Bstr("b"), &objId, &dataType, 0, &value, &error, &bError,
                              0, Bstr("")),
              S_FALSE);
    SysFreeString(objId);
}

TEST_F(LocalServerTest, GenericCallsConvertTheirArgumentsAndCheckTheirShape) {
    ServeHere("here");
    ComPtr<ISampleCalls> calls = Create();
    ASSERT_TRUE(calls);
    ComPtr<ILocalDispatch> dispatch;
    // The proxy also offers the generic dispatch interface, which takes its arguments as an array
    // of VARIANTs.
    ASSERT_EQ(calls.As(IID_ILocalDispatch, &dispatch), S_OK);

    Variant args[6];
    args[0] = Variant("7");  // text for VT_I4: converted as IDispatch::Invoke would
    args[1] = Variant(std::int32_t{1});
    args[2] = Variant("anything");  // out: replaced
    Variant shortFlag(std::int32_t{0});
    ASSERT_EQ(shortFlag.ChangeType(VT_I2), S_OK);
    args[3] = shortFlag;
    // Dispatch id 3 takes Numbers' six arguments in order. The text "7" is converted to 7, so
    // in-out 1 becomes 8, out is -7, the false VT_I2 flag comes back as VARIANT_TRUE, and twice is
    // 14.
    ASSERT_EQ(dispatch->Invoke(3, args, 6), S_OK);
    EXPECT_EQ(args[0].vt, VT_BSTR);  // in arguments stay as the caller gave them
    EXPECT_EQ(args[1].lVal, 8);
    EXPECT_EQ(args[2].vt, VT_I4);
    EXPECT_EQ(args[2].lVal, -7);
    EXPECT_EQ(args[4].vt, VT_BOOL);
    EXPECT_EQ(args[4].boolVal, VARIANT_TRUE);
    EXPECT_EQ(args[5].vt, VT_UI4);
    EXPECT_EQ(args[5].ulVal, 14u);

    args[0] = Variant("seven");
    // Text that cannot be converted, a wrong count and an unknown id each produce their own
    // dispatch error.
    EXPECT_EQ(dispatch->Invoke(3, args, 6), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dispatch->Invoke(3, args, 5), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(dispatch->Invoke(42, args, 6), DISP_E_MEMBERNOTFOUND);
    LONG value = 0;
    EXPECT_EQ(calls->Next(&value), S_OK);  // the connection is still in order
    EXPECT_EQ(value, 1);
}

TEST_F(LocalServerTest, StartFailuresAreClearAndTheWaitIsBounded) {
    // 1.5 s for this test only, so every failing start ends quickly.
    SetLocalServerStartTimeout(1500ms);
    const std::string helper = LOCAL_SERVER_HELPER_PATH;
    struct Case {
        const char* name;
        std::optional<std::string> command;
        HRESULT expected;
        const char* reportMentions;
    };
    // Each case gives the LocalServer32 command (nullopt: none written), the expected HRESULT, and
    // the text that the single captured report must contain.
    const Case cases[] = {
        {"program missing", (hives_.Dir() / "no-such-program").string(), CO_E_SERVER_EXEC_FAILURE,
         "no-such-program"},
        {"program ends without serving", helper + " --exit", CO_E_SERVER_EXEC_FAILURE, "exit code 3"},
        {"program never serves", helper + " --hang", CO_E_SERVER_EXEC_FAILURE, "did not serve"},
        {"nothing registered", std::nullopt, REGDB_E_CLASSNOTREG, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no registration at all.
        UnregisterLocalServer(kInfo);
        if (c.command)
            SetLocalServer32(*c.command);
        // Collects what activation reports while this object is in scope.
        orvalis::sink::Capture capture;
        const auto start = std::chrono::steady_clock::now();
        ComPtr<ISampleCalls> calls;
        EXPECT_EQ(CoCreateInstance(CLSID_SampleCalls, CLSCTX_LOCAL_SERVER, IID_ISampleCalls, &calls),
                  c.expected);
        EXPECT_FALSE(calls);
        // Bounded: the time-out plus slack for a loaded machine, far below the default 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        if (c.reportMentions) {
            ASSERT_EQ(capture.Texts().size(), 1u);
            EXPECT_NE(capture.Texts()[0].find(c.reportMentions), std::string::npos) << capture.Texts()[0];
        }
    }
    // What the client started and gave up on is gone, not left running.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries without a status file give a failed stream, so the read loop skips them.
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                // The line holds "PPid:", whitespace and the parent's pid; stoi skips the leading
                // whitespace.
                EXPECT_NE(std::stoi(line.substr(5)), ::getpid()) << "a child is left: " << entry.path();
            }
        }
    }
}

TEST_F(LocalServerTest, EachClientHasItsOwnObjectReleasedWhenItLeaves) {
    ServeHere("here");
    // Two creations through one class object give two independent objects, each with its own
    // counter.
    ComPtr<ISampleCalls> first = Create(), second = Create();
    ASSERT_TRUE(first && second);
    LONG value = 0;
    for (LONG expected : {1, 2, 3}) {
        ASSERT_EQ(first->Next(&value), S_OK);
        EXPECT_EQ(value, expected);
    }
    ASSERT_EQ(second->Next(&value), S_OK);
    EXPECT_EQ(value, 1);
    // The objects live in this process, so the count can be read directly.
    EXPECT_EQ(SampleCallsObjects(), 2);
    first.Reset();
    // The server-side object goes away some time after the proxy is released, hence the wait.
    EXPECT_TRUE(WaitFor([] { return SampleCallsObjects() == 1; }));
    ASSERT_EQ(second->Next(&value), S_OK);
    EXPECT_EQ(value, 2);
}

enum class ServerAt { ThisProcess, HelperProcess };

// Runs the same test against a class object served in this process and against the helper program.
class ConcurrentCallsTest : public LocalServerTest, public ::testing::WithParamInterface<ServerAt> {};

TEST_P(ConcurrentCallsTest, CallsRunInParallelAndKeepTheirResultsApart) {
    if (GetParam() == ServerAt::ThisProcess)
        ServeHere("here");
    else
        RegisterHelper();
    // In the second phase, several threads use this proxy at once.
    ComPtr<ISampleCalls> shared = Create();
    ASSERT_TRUE(shared);

    // Each proxy has its own connection and server thread: four calls meet inside the server at once,
    // which a server that served one call at a time would never let happen.
    constexpr int kParties = 4;
    // Counts the threads whose Meet returned S_OK, and all four must succeed.
    std::atomic<int> met{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kParties; ++i) {
        threads.emplace_back([&] {
            ComPtr<ISampleCalls> own = Create();
            if (own && own->Meet(kParties, 20000) == S_OK)
                ++met;
        });
    }
    for (auto& t : threads)
        t.join();
    threads.clear();
    EXPECT_EQ(met.load(), kParties);

    // Threads sharing one proxy and threads with their own interleave their calls.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Even t uses the shared proxy and odd t creates its own, so three threads share one
            // proxy while three have their own.
            ComPtr<ISampleCalls> calls = t % 2 ? Create() : shared;
            for (LONG k = 0; k < 150 && calls; ++k) {
                // inOut starts at t, so each result carries the thread and k: thread 3 at k = 10
                // expects 13, out -10 and twice 20, and a reply delivered to the wrong thread
                // fails.
                LONG inOut = t, out = 0;
                VARIANT_BOOL flag = VARIANT_FALSE;
                ULONG twice = 0;
                ASSERT_EQ(calls->Numbers(k, &inOut, &out, VARIANT_TRUE, &flag, &twice), S_OK);
                ASSERT_EQ(inOut, t + k);
                ASSERT_EQ(out, -k);
                ASSERT_EQ(twice, static_cast<ULONG>(2 * k));
                // The tag, for example "3:10", is both the in and the in-out argument, so the
                // in-out must come back as "3:10+3:10".
                const std::string tag = std::to_string(t) + ":" + std::to_string(k);
                BSTR text = SysAllocStringView(tag);
                Bstr result;
                ASSERT_EQ(calls->Texts(Bstr(tag), &text, &result), S_OK);
                const Bstr joined = Bstr::Attach(text);
                ASSERT_EQ(joined.Str(), tag + "+" + tag);
            }
        });
    }
    for (auto& t : threads)
        t.join();
}

// Names the two instances ThisProcess and HelperProcess in the test names.
INSTANTIATE_TEST_SUITE_P(Servers, ConcurrentCallsTest,
                         ::testing::Values(ServerAt::ThisProcess, ServerAt::HelperProcess),
                         [](const auto& info) {
                             return info.param == ServerAt::ThisProcess ? "ThisProcess" : "HelperProcess";
                         });

TEST_F(LocalServerTest, AClientKilledInTheMiddleOfACallCostsTheServerOnlyItsConnection) {
    RegisterHelper();
    ComPtr<ISampleCalls> calls = Create();
    ASSERT_TRUE(calls);
    // A second helper acts as a client that enters a held call; the wait below lasts until the
    // server's holding count shows it.
    const pid_t client = SpawnHelper({"--client-hold", "3000"});
    ASSERT_TRUE(WaitFor([&] { return FactsOf(calls.Get()).holding == 1; }))
        << "the client's call never arrived";
    // Killed while its call is still running in the server.
    ASSERT_EQ(::kill(client, SIGKILL), 0);
    EXPECT_EQ(ExitCodeOf(client), 128 + SIGKILL);

    LONG inOut = 1, out = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    ULONG twice = 0;
    // The surviving client is served while the dead client's call may still be held.
    EXPECT_EQ(calls->Numbers(5, &inOut, &out, VARIANT_FALSE, &flag, &twice), S_OK);
    EXPECT_EQ(inOut, 6);
    // Once the dead client's call has run out, its object goes and only ours is left.
    EXPECT_TRUE(WaitFor([&] {
        const Facts f = FactsOf(calls.Get());
        return f.objects == 1 && f.holding == 0;
    }));
}

// A client that writes bytes of its own choosing.
class RawClient {
  public:
    // Connects to the server's socket; the path is cut to fit sun_path while keeping its
    // terminating zero.
    explicit RawClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
    }
    ~RawClient() { ::close(fd_); }

    void Send(const Bytes& bytes) {
        // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
        // SIGPIPE.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // A half-close: the server sees end of input while this side can still read the reply.
    void EndWriting() { ::shutdown(fd_, SHUT_WR); }

    // The next message's body; nullopt when the server closed the connection.
    std::optional<Bytes> Receive() {
        // Each message is a 4-byte length in host byte order followed by the body; bytes past one
        // message stay in buffer_ for the next call.
        while (true) {
            std::uint32_t length = 0;
            if (buffer_.size() >= 4) {
                std::memcpy(&length, buffer_.data(), 4);
                if (buffer_.size() >= 4 + length) {
                    Bytes body(buffer_.begin() + 4, buffer_.begin() + 4 + length);
                    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
                    return body;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            // Waits up to 20 s for data, and a time-out or poll error counts as a test failure.
            if (::poll(&p, 1, 20000) != 1) {
                ADD_FAILURE() << "the server neither answered nor closed";
                return std::nullopt;
            }
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // 0 means the server closed the connection, and an error is treated the same way.
            if (n <= 0)
                return std::nullopt;
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
    }

    HRESULT Handshake(REFIID iid) {
        // The server speaks first, with a hello that carries an HRESULT; the client then asks to
        // open iid, and the HRESULT in the opened message is the result.
        auto hello = Receive();
        HRESULT hr = E_FAIL;
        if (!hello)
            return hr;
        wire::Reader r(hello->data(), hello->size());
        EXPECT_TRUE(wire::GetHello(r, &hr));
        Bytes open;
        wire::Writer w(open);
        wire::PutOpen(w, iid);
        Send(open);
        auto opened = Receive();
        // A close instead of an answer is reported as a disconnect.
        if (!opened)
            return RPC_E_DISCONNECTED;
        wire::Reader r2(opened->data(), opened->size());
        EXPECT_TRUE(wire::GetOpened(r2, &hr));
        return hr;
    }

  private:
    int fd_ = -1;
    Bytes buffer_;
};

// keep cuts the encoded message short, to build truncated input; the default leaves it whole.
Bytes Message(const std::function<void(wire::Writer&)>& body, std::size_t keep = SIZE_MAX) {
    Bytes out;
    wire::Writer w(out);
    body(w);
    out.resize(std::min(out.size(), keep));
    return out;
}

// A Call message with the given raw arguments.
Bytes CallMessage(DISPID dispid, std::uint16_t count, const Bytes& args = {}) {
    // A Call holds the kind, the dispatch id, the argument count and then the argument bytes
    // exactly as given, which need not match the count.
    return Message([&](wire::Writer& w) {
        w.Begin(wire::Kind::Call);
        w.I32(dispid);
        w.U16(count);
        w.Raw(args.data(), args.size());
        w.Finish();
    });
}

// One encoded VARIANT, to be joined with others as the raw arguments of a call.
Bytes Value(const VARIANT& v) {
    Bytes out;
    wire::Writer w(out);
    EXPECT_TRUE(wire::PutVariant(w, v));
    return out;
}

TEST_F(LocalServerTest, MalformedMessagesCloseOnlyTheirOwnConnection) {
    RegisterHelper();
    ComPtr<ISampleCalls> calls = Create();
    ASSERT_TRUE(calls);

    // A well-formed call with dispatch id 3 and three encoded arguments. It serves as the valid
    // follow-up after a refused call and, cut short, as truncated input.
    const Bytes numbers = CallMessage(3, 3, [] {
        Bytes a = Value(Variant(std::int32_t{2}));
        Bytes b = Value(Variant(std::int32_t{3}));
        Bytes c = Value(Variant(true));
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    }());
    const Bytes oversized = {0x01, 0x00, 0x10, 0x00,
                             static_cast<std::uint8_t>(wire::Kind::Call)};  // 1 MiB + 1
    const Bytes hugeArray = {0x03, 0x20, 0,    0,    0,
                             0,    0xFF, 0xFF, 0xFF, 0x0F};  // VT_ARRAY|VT_I4, 268 M elements
    struct Case {
        const char* name;
        bool open;  // handshake first
        Bytes bytes;
        bool endWriting;  // the client stops sending after the bytes
        HRESULT answer;   // S_OK: the server must close the connection without an answer
    };
    // Cases without the opening must be dropped right after the greeting. After the opening,
    // broken framing or encoding also drops the connection, and "a truncated call" sends only the
    // first nine bytes and then ends input. The last three are well-formed messages that the
    // server refuses with a dispatch error and then keeps serving.
    const Case cases[] = {
        {"length over the limit", false, oversized, false, S_OK},
        {"zero length", false, {0, 0, 0, 0}, false, S_OK},
        {"garbage in place of the opening", false, {3, 0, 0, 0, 0x77, 0x01, 0x02}, false, S_OK},
        {"a call before the opening", false, numbers, false, S_OK},
        {"a truncated call", true, Bytes(numbers.begin(), numbers.begin() + 9), true, S_OK},
        {"a call over the limit", true, oversized, false, S_OK},
        {"a value of unknown type", true, CallMessage(3, 1, {0xFF, 0x0F, 0, 0, 0, 0}), false, S_OK},
        {"an array longer than its message", true, CallMessage(2, 2, hugeArray), false, S_OK},
        {"bytes after the arguments", true, CallMessage(6, 0, {0}), false, S_OK},
        {"an unknown dispatch id", true, CallMessage(99, 0), false, DISP_E_MEMBERNOTFOUND},
        {"too few arguments", true, CallMessage(3, 0), false, DISP_E_BADPARAMCOUNT},
        {"an argument of the wrong type", true, CallMessage(7, 1, Value(Variant("100"))), false,
         DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own connection, so a dropped connection affects only that case.
        RawClient raw(UserSocket());
        if (c.open) {
            ASSERT_EQ(raw.Handshake(IID_ISampleCalls), S_OK);
        } else {
            ASSERT_TRUE(raw.Receive());  // the greeting
        }
        raw.Send(c.bytes);
        if (c.endWriting)
            raw.EndWriting();
        auto answer = raw.Receive();
        // S_OK marks the cases where the connection must close with no answer.
        if (c.answer == S_OK) {
            EXPECT_FALSE(answer) << "the server answered garbage";
        } else {
            ASSERT_TRUE(answer);
            wire::Reader r(answer->data(), answer->size());
            std::uint8_t kind = 0;
            HRESULT hr = S_OK;
            // An answer starts with a kind byte followed by the HRESULT.
            ASSERT_TRUE(r.U8(&kind) && r.I32(&hr));
            EXPECT_EQ(hr, c.answer) << HResultName(hr);
            // The connection is still in order after a mismatch.
            raw.Send(numbers);
            auto reply = raw.Receive();
            ASSERT_TRUE(reply);
            wire::Reader r2(reply->data(), reply->size());
            ASSERT_TRUE(r2.U8(&kind) && r2.I32(&hr));
            EXPECT_EQ(hr, S_OK);
        }
        // Meanwhile the server serves everyone else.
        LONG value = 0;
        // The proxy made at the start still works after every case.
        ASSERT_EQ(calls->Next(&value), S_OK);
    }
    {
        RawClient raw(UserSocket());
        // An interface the server lacks gives E_NOINTERFACE in the opened message, and then the
        // connection closes.
        EXPECT_EQ(raw.Handshake(NewGuid()), E_NOINTERFACE);
        EXPECT_FALSE(raw.Receive());
    }
    // Every connection above is gone with its object; only ours is left.
    EXPECT_TRUE(WaitFor([&] { return FactsOf(calls.Get()).objects == 1; }));
}

TEST_F(LocalServerTest, OnlyTheServersUserAndMembersOfItsGroupMayCall) {
    // The helper takes on the other identities given through --client-as, which needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    RegisterHelper();
    ComPtr<ISampleCalls> calls = Create();
    ASSERT_TRUE(calls);
    // Open the way through the folders and the socket's file mode, so that only the credential check
    // stands between the other user and the server.
    const fs::path folder = run_ / "orvalis";
    // 0711 lets others pass through the folders without listing them, and 0666 on the socket lets
    // anyone connect.
    for (const fs::path& p : {hives_.Dir(), run_, folder})
        ASSERT_EQ(::chmod(p.c_str(), 0711), 0) << p;
    ASSERT_EQ(::chmod(UserSocket().c_str(), 0666), 0);
    struct stat socket {};
    ASSERT_EQ(::stat(UserSocket().c_str(), &socket), 0);
    // The socket's group as a decimal string for the helper's identity list.
    const std::string group = std::to_string(socket.st_gid);

    struct Case {
        const char* name;
        std::vector<std::string> identity;  // uid, gid, supplementary groups
        int exitCode;                       // 0: the call worked; 10: refused
    };
    // The uid and primary gid stay the same apart from the last case; only the socket's group, as
    // a supplementary or primary group, must let the call through.
    const Case cases[] = {
        {"another user", {"65534", "65534"}, 10},
        {"another user in the socket's group", {"65534", "65534", group}, 0},
        {"another user with the socket's group as primary", {"65534", group}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--client-as"};
        args.insert(args.end(), c.identity.begin(), c.identity.end());
        // ORVALIS_RUNTIME_DIR points the client at this server's folder.
        const pid_t client = SpawnHelper(args, {"ORVALIS_RUNTIME_DIR=" + folder.string()});
        EXPECT_EQ(ExitCodeOf(client), c.exitCode) << c.name;
    }
    // Every refused or finished client's object is gone, and only this test's object remains.
    EXPECT_TRUE(WaitFor([&] { return FactsOf(calls.Get()).objects == 1; }));
}

TEST_F(LocalServerTest, TheSystemServiceIsFoundAfterTheUsersOwnServer) {
    // The system-scope server is registered first, while no user-scope server exists.
    const DWORD system = ServeHere("system", LocalServerScope::System);
    const std::string systemSocket = LocalServerSocketPath(CLSID_SampleCalls, LocalServerScope::System);
    struct stat st {};
    ASSERT_EQ(::stat(system_.c_str(), &st), 0);
    // The system folder is created 0755 and its socket 0660, owned by the orvalis group when that
    // group exists and otherwise by this process's group.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(systemSocket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    gid_t expectedGroup = ::getegid();
    if (const group* g = ::getgrnam("orvalis"))
        expectedGroup = g->gr_gid;
    EXPECT_EQ(st.st_gid, expectedGroup);

    ComPtr<ISampleCalls> fromSystem = Create();
    ASSERT_TRUE(fromSystem);
    EXPECT_EQ(FactsOf(fromSystem.Get()).tag, "system");

    // Once a user-scope server exists, new clients reach it instead of the system one.
    const DWORD user = ServeHere("user");
    ASSERT_EQ(::stat(UserSocket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(::stat((run_ / "orvalis").c_str(), &st), 0);
    // The user folder stays private at 0700 while the socket inside it is 0660.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ComPtr<ISampleCalls> fromUser = Create();
    ASSERT_TRUE(fromUser);
    EXPECT_EQ(FactsOf(fromUser.Get()).tag, "user");

    // Revoking the user server disconnects its proxies; new creations fall back to the system
    // server, whose existing proxy is unaffected.
    Revoke(user);
    LONG value = 0;
    EXPECT_EQ(fromUser->Next(&value), RPC_E_DISCONNECTED);
    EXPECT_EQ(FactsOf(Create().Get()).tag, "system");
    EXPECT_EQ(FactsOf(fromSystem.Get()).tag, "system");

    Revoke(system);
    // No file named after the CLSID may remain in either folder.
    for (const fs::path& folder : {run_ / "orvalis", system_}) {
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(GuidToString(CLSID_SampleCalls)),
                      std::string::npos)
                << "left behind: " << entry.path();
    }
    // With both servers revoked and no program registered to start, activation fails with
    // REGDB_E_CLASSNOTREG.
    Create(REGDB_E_CLASSNOTREG);
}

TEST_F(LocalServerTest, ASecondServerOfAClassIsRefusedAndADeadOnesSocketIsReplaced) {
    const DWORD first = ServeHere("first");
    IClassFactory* factory = NewSampleCallsFactory("second");
    DWORD cookie = 0;
    // A second registration of the class while the first one serves is refused with CO_E_OBJISREG,
    // and new clients still reach the first.
    EXPECT_EQ(
        CoRegisterClassObject(CLSID_SampleCalls, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        CO_E_OBJISREG);
    EXPECT_EQ(FactsOf(Create().Get()).tag, "first");
    Revoke(first);

    // A server that died left its socket behind: nobody answers there.
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, UserSocket().c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket file, and closing leaves the file with nobody listening on it.
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(dead);
    Create(REGDB_E_CLASSNOTREG);  // and no program is registered to start

    // The same factory can register now, and the leftover socket file does not stand in its way.
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_SampleCalls, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    cookies_.push_back(cookie);
    factory->Release();
    EXPECT_EQ(FactsOf(Create().Get()).tag, "second");
}

TEST_F(LocalServerTest, RevokingWaitsForRunningCallsAndReleasesEveryObject) {
    const DWORD cookie = ServeHere("here");
    ComPtr<ISampleCalls> idle = Create(), busy = Create();
    ASSERT_TRUE(idle && busy);
    // The Hold(500) call runs on another thread, so Revoke is called while that call is running.
    std::thread call([&] { busy->Hold(500); });
    ASSERT_TRUE(WaitFor([&] { return FactsOf(idle.Get()).holding == 1; }));
    // Revoke returns only after the held call has ended, so both objects are already gone on the
    // next line.
    Revoke(cookie);
    EXPECT_EQ(SampleCallsObjects(), 0);  // the held call ended and both objects were released
    call.join();
    LONG value = 0;
    // After revoking, every proxy of the class gets RPC_E_DISCONNECTED, and the socket file is
    // removed.
    EXPECT_EQ(idle->Next(&value), RPC_E_DISCONNECTED);
    EXPECT_EQ(busy->Next(&value), RPC_E_DISCONNECTED);
    EXPECT_FALSE(fs::exists(UserSocket()));
}

}  // namespace
