/*
 * Serves two local-server classes from the editor process. SNMPExternal's AutoDiscovery records a
 * search range and hands it to the window. The private KiteformInstance class decides which
 * process is the editor: Start registers it first, and if another process already holds it, this
 * process calls Activate on that one instead. Incoming calls reach the window only through the
 * process-wide Hooks record; each call copies its hook out under the mutex and runs it after
 * unlocking. Registration writes the SNMPExternal class, the AppID and the type library key, and
 * unregistration removes them.
 */
#include "editor/external/editor_instance.h"

#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "editor/discovery/search_fields.h"
#include "editor/external/snmp_external.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/local_server.h"
#include "platform/com/unknown_object.h"
#include "platform/registry/registry.h"

// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A05}: the running editor's private class (not registered).
constexpr CLSID CLSID_KiteformInstance{
    0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x05}};
// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A06}
constexpr IID IID_IKiteformInstance{
    0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x06}};

// Activate and DescribeDialog are dispatch ids 1 and 2, the same ids the proxy sends and
// InstanceDescription declares.
struct IKiteformInstance : IUnknown {
    virtual HRESULT Activate() = 0;                        // dispid 1
    virtual HRESULT DescribeDialog(BSTR* bstrDialog) = 0;  // dispid 2
};

namespace orvalis::editor::external {

namespace {

using namespace orvalis::com;

// Passed as the program name to both RegisterAppId and UnregisterAppId, so both name the same
// AppID entry.
constexpr const char* kProgramName = "kiteform";

// Client side: each method forwards to the serving process by dispatch id, and DescribeDialog's
// out pointer receives the returned string.
class InstanceProxy final : public LocalProxy<IKiteformInstance> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT Activate() override { return Call(1); }
    HRESULT DescribeDialog(BSTR* dialog) override { return Call(2, dialog); }
};

// The description is built once, as a function-local static. Start and RunningEditor both call
// this before touching the class, so the description is registered on either side of a call.
const InterfaceDesc& InstanceDescription() {
    using I = IKiteformInstance;
    static const InterfaceDesc desc = DescribeInterface<I, InstanceProxy>(
        "IKiteformInstance", IID_IKiteformInstance,
        {Method<&I::Activate>(1, "Activate", {}),
         Method<&I::DescribeDialog>(2, "DescribeDialog", {Out(VT_BSTR, "bstrDialog")})});
    // The comma expression makes RegisterDispatchInterface run exactly once per process, even when
    // several threads make the first call at the same time.
    static const bool registered = (RegisterDispatchInterface(desc), true);
    (void)registered;
    return desc;
}

// The hooks of the running editor, reached from the local server's threads.
struct Hooks {
    std::mutex mutex;
    EditorHooks hooks;
    // Set when an AutoDiscovery arrives while no openDiscovery hook exists. Several early calls
    // collapse into one opening, and discovery::Remember keeps only the last range.
    bool pendingDiscovery = false;
};

Hooks& TheHooks() {
    static Hooks h;
    return h;
}

// A null BSTR gives an empty string. The length comes from SysStringLen, not from a terminator.
std::string Text(BSTR text) {
    return text ? std::string(text, SysStringLen(text)) : std::string{};
}

class CSNMPExternal final : public UnknownObject<Exposes<ISNMPExternal, IID_ISNMPExternal>> {
  public:
    // The range is remembered before the hook is checked, so a kept call later opens with the
    // latest range. Malformed texts still give a range, and the method answers S_OK in every case.
    HRESULT AutoDiscovery(BSTR address, BSTR mask) override {
        discovery::Remember(discovery::AutoDiscoveryRange(Text(address), Text(mask)));
        Hooks& h = TheHooks();
        std::function<void()> open;
        {
            std::lock_guard lock(h.mutex);
            if (h.hooks.openDiscovery)
                open = h.hooks.openDiscovery;
            else
                h.pendingDiscovery = true;
        }
        // Runs outside the lock, so a slow hook never blocks SetHooks, ClearHooks or other
        // incoming calls.
        if (open)
            open();
        return S_OK;
    }
};

class CKiteformInstance final : public UnknownObject<Exposes<IKiteformInstance, IID_IKiteformInstance>> {
  public:
    // With no hook set this does nothing but still answers S_OK, so BringRunningEditorForward
    // succeeds even before the window exists.
    HRESULT Activate() override {
        std::function<void()> forward;
        {
            std::lock_guard lock(TheHooks().mutex);
            forward = TheHooks().hooks.bringForward;
        }
        if (forward)
            forward();
        return S_OK;
    }
    // With no hook set it answers an empty string. The caller frees the BSTR, as
    // DescribeRunningEditor does.
    HRESULT DescribeDialog(BSTR* dialog) override {
        std::function<std::string()> describe;
        {
            std::lock_guard lock(TheHooks().mutex);
            describe = TheHooks().hooks.describeDialog;
        }
        *dialog = SysAllocStringView(describe ? describe() : std::string{});
        return S_OK;
    }
};

template <class T>
HRESULT Create(REFIID riid, void** ppv) {
    // The AddRef/Release pair holds the object alive across QueryInterface, so the reference the
    // caller keeps is the one QueryInterface added.
    auto* object = new T;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

// One lock count shared by both factories.
std::atomic<long> g_locks{0};
StaticClassFactory g_externalFactory(&Create<CSNMPExternal>, g_locks);
StaticClassFactory g_instanceFactory(&Create<CKiteformInstance>, g_locks);

// Used by both registration and unregistration, so both name the same CLSID, ProgIDs and AppID.
LocalServerClassInfo ExternalClass() {
    LocalServerClassInfo info;
    info.clsid = CLSID_SNMPExternal;
    info.progId = kSNMPExternalProgId;
    info.versionIndependentProgId = kSNMPExternalVersionIndependentProgId;
    info.description = "SNMPExternal Class";
    info.appId = APPID_Kiteform;
    info.typeLib = LIBID_KiteformLib;
    info.programmable = true;
    return info;
}

// Registration creates the "\1.0" subkey below this key; unregistration deletes the whole tree.
std::string TypeLibKey() {
    return "TypeLib\\" + GuidToString(LIBID_KiteformLib);
}

// The local-server context reaches whichever process registered KiteformInstance. If none did, the
// result is null, and callers turn that into REGDB_E_CLASSNOTREG.
ComPtr<IKiteformInstance> RunningEditor() {
    InstanceDescription();
    ComPtr<IKiteformInstance> editor;
    if (FAILED(CoCreateInstance(CLSID_KiteformInstance, CLSCTX_LOCAL_SERVER, IID_IKiteformInstance, &editor)))
        return nullptr;
    return editor;
}

}  // namespace

// The first recognised argument wins. For example, in {"--no-server", "/UNREGSERVER"} the first
// token becomes "-no-server" and matches nothing, while the second matches without regard to case.
// "RegServer" with no prefix and "/RegServerX" both leave Run.
StartAction ParseStartAction(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Skips a lone "-" or "/", which would leave an empty token.
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
            continue;
        const char* token = argument.c_str() + 1;
        if (::strcasecmp(token, "RegServer") == 0)
            return StartAction::RegServer;
        if (::strcasecmp(token, "UnregServer") == 0)
            return StartAction::UnregServer;
    }
    return StartAction::Run;
}

// The AppID is written first, then the class. A failure stops before the type library, and a type
// library key that cannot be written gives SELFREG_E_CLASS.
HRESULT RegisterEditorClasses(const std::string& programPath) {
    using orvalis::registry::Key;
    HRESULT hr = RegisterAppId(APPID_Kiteform, "Kiteform", kProgramName);
    if (SUCCEEDED(hr))
        hr = RegisterLocalServer(ExternalClass(), programPath);
    if (FAILED(hr))
        return hr;
    auto library = Key::Create(HKEY_CLASSES_ROOT, TypeLibKey() + "\\1.0");
    return library && library->SetString("", "KiteformLib") == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Each step's result is ignored and S_OK is always returned, so a partly registered state is still
// cleared as far as possible.
HRESULT UnregisterEditorClasses() {
    UnregisterLocalServer(ExternalClass());
    UnregisterAppId(APPID_Kiteform, kProgramName);
    RegDeleteTree(HKEY_CLASSES_ROOT, TypeLibKey().c_str());
    return S_OK;
}

std::optional<int> RunRegistrationCommand(const std::vector<std::string>& arguments) {
    const StartAction action = ParseStartAction(arguments);
    if (action == StartAction::Run)
        return std::nullopt;
    if (action == StartAction::UnregServer)
        return FAILED(UnregisterEditorClasses()) ? 1 : 0;
    // readlink does not add a terminator, so only the returned length n is used. A result of zero
    // or -1 ends the program with exit code 1.
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return 1;
    return FAILED(RegisterEditorClasses(std::string(path, static_cast<std::size_t>(n)))) ? 1 : 0;
}

// Both descriptions are registered first, so this process can answer calls on either interface.
// Failing to serve SNMPExternal is ignored: the outcome is still Serving, and m_externalCookie
// stays 0.
CEditorInstance::Outcome CEditorInstance::Start() {
    InstanceDescription();
    SNMPExternalDescription();
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(CLSID_KiteformInstance, &g_instanceFactory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE, &cookie);
    // Another process already serves the private class. If that process cannot be reached either,
    // the outcome is Failed.
    if (hr == CO_E_OBJISREG) {
        if (SUCCEEDED(BringRunningEditorForward()))
            return Outcome::OtherEditorRuns;
        return Outcome::Failed;
    }
    if (FAILED(hr))
        return Outcome::Failed;
    // A nonzero m_instanceCookie marks the serving instance, and the destructor relies on that.
    m_instanceCookie = cookie;
    cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(CLSID_SNMPExternal, &g_externalFactory, CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie)))
        m_externalCookie = cookie;
    return Outcome::Serving;
}

CEditorInstance::~CEditorInstance() {
    // Only the serving instance owns the hooks: a second start that found another editor leaves them.
    if (m_instanceCookie != 0)
        ClearHooks();
    // The hooks are cleared before either class is revoked, so a call still arriving finds no
    // window hook.
    if (m_externalCookie != 0)
        CoRevokeClassObject(m_externalCookie);
    if (m_instanceCookie != 0)
        CoRevokeClassObject(m_instanceCookie);
}

// The pending AutoDiscovery runs once, after unlocking, and only if the new hooks include
// openDiscovery. Hooks set without openDiscovery leave the flag as it is.
void CEditorInstance::SetHooks(EditorHooks hooks) {
    Hooks& h = TheHooks();
    std::function<void()> pending;
    {
        std::lock_guard lock(h.mutex);
        h.hooks = std::move(hooks);
        if (h.pendingDiscovery && h.hooks.openDiscovery) {
            h.pendingDiscovery = false;
            pending = h.hooks.openDiscovery;
        }
    }
    if (pending)
        pending();
}

// Leaves pendingDiscovery alone, so an AutoDiscovery call made after clearing is kept again.
void CEditorInstance::ClearHooks() {
    std::lock_guard lock(TheHooks().mutex);
    TheHooks().hooks = {};
}

HRESULT BringRunningEditorForward() {
    auto editor = RunningEditor();
    return editor ? editor->Activate() : REGDB_E_CLASSNOTREG;
}

// *dialog is written even when the call fails, because Text turns a null BSTR into an empty
// string. The BSTR is freed after it is copied.
HRESULT DescribeRunningEditor(std::string* dialog) {
    auto editor = RunningEditor();
    if (!editor)
        return REGDB_E_CLASSNOTREG;
    BSTR text = nullptr;
    const HRESULT hr = editor->DescribeDialog(&text);
    *dialog = Text(text);
    SysFreeString(text);
    return hr;
}

}  // namespace orvalis::editor::external
