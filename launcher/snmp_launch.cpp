/*
 * Implements SNMPLaunch. SNMPGui stores the address and mask under a lock, shows the chooser
 * dialog from a module beside the library, and acts on the button pressed. AutoDiscovery creates
 * the editor's automation object by its ProgID and forwards the call. DaziDurar starts the
 * dashboard in the library's folder through StartDetached. A chooser module that cannot be loaded,
 * or a dashboard that cannot start, is reported through the message sink, not as an HRESULT.
 */
#include "launcher/snmp_launch.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "editor/external/snmp_external.h"
#include "launcher/program_start.h"
#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/sink/message_sink.h"

namespace orvalis::launcher {

namespace {

using ChooserFunction = int (*)();

// The chooser's entry point, loaded once and kept (a module with Qt in it is never unloaded).
ChooserFunction LoadChooser() {
    // A null function is kept just like a found one, so a failed dlopen is reported only once;
    // with a null function SNMPGui acts as if Close were pressed.
    static const ChooserFunction chooser = [] {
        const std::string path = LibraryFolder() + kChooserModule;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) {
            const char* why = ::dlerror();
            sink::Report("Cannot load the chooser dialog " + path + ": " + (why ? why : "unknown error"),
                         kCaption);
            return ChooserFunction{};
        }
        return reinterpret_cast<ChooserFunction>(::dlsym(module, "StartwellChooseAction"));
    }();
    return chooser;
}

}  // namespace

std::string LibraryFolder() {
    // The address of this function locates the loaded file, so a copy of the library finds the
    // files that lie next to that copy.
    const std::string path = ModulePath(reinterpret_cast<const void*>(&LibraryFolder));
    const auto slash = path.rfind('/');
    // A path without any slash gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

HRESULT CSNMPLaunch::Create(REFIID riid, void** ppv) {
    auto* object = new (std::nothrow) CSNMPLaunch;
    if (!object)
        return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HRESULT CSNMPLaunch::SNMPGui(BSTR bstrIpAddress, BSTR bstrSubNetMask) {
    std::string address, mask;
    {
        // The members are written and copied while the lock is held. The chooser runs after the
        // lock is released, so its open dialog does not block another call.
        std::lock_guard lock(m_lock);
        m_ipAddress = BstrView(bstrIpAddress);
        m_subNetMask = BstrView(bstrSubNetMask);
        address = m_ipAddress;
        mask = m_subNetMask;
    }
    const ChooserFunction chooser = LoadChooser();
    const int choice = chooser ? chooser() : kChoiceClose;
    // Any answer other than these two, Close included, does nothing.
    if (choice == kChoiceAutoDiscovery)
        AutoDiscovery(Bstr(address), Bstr(mask));
    else if (choice == kChoiceDazidurar)
        DaziDurar();
    return S_OK;
}

HRESULT CSNMPLaunch::AutoDiscovery(BSTR bstrIpAddress, BSTR bstrSubNetMask) {
    // Makes sure the editor's interface description is registered before the object is created.
    orvalis::editor::SNMPExternalDescription();
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kSNMPExternalVersionIndependentProgId, &clsid)))
        return S_FALSE;
    ComPtr<ISNMPExternal> editor;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ISNMPExternal, editor.OutVoid())) || !editor)
        return S_FALSE;
    return editor->AutoDiscovery(bstrIpAddress, bstrSubNetMask);
}

HRESULT CSNMPLaunch::DaziDurar() {
    const std::string program = LibraryFolder() + kDashboardProgram;
    // The program always gets one argument, a single blank. A message longer than the buffer is
    // cut short by snprintf.
    if (StartDetached(program, {" "}) != 0) {
        char text[4096];
        std::snprintf(text, sizeof text, kCannotExecute, program.c_str());
        sink::Report(text, kCaption, sink::Severity::Info);
    }
    return S_OK;
}

}  // namespace orvalis::launcher
