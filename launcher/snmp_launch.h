#pragma once
// The SNMPLaunch object: keeps the address and mask of the last SNMPGui call, opens the editor's
// network search through its automation object, and starts the dashboard program that lies next to
// the library.

#include <atomic>
#include <mutex>
#include <string>

#include "launcher/startwell.h"
#include "platform/com/unknown_object.h"

namespace orvalis::launcher {

// The texts the library shows or reports.
inline constexpr const char* kCannotExecute = "Cannot Execute %s";  // string 104
inline constexpr const char* kCaption = "Startwell";
// The dashboard's file name, in the launcher's own folder.
inline constexpr const char* kDashboardProgram = "dazidurar";
// The chooser dialog's module, in the launcher's own folder (the library itself uses no widgets).
inline constexpr const char* kChooserModule = "libstartwell_chooser.so";

// What the chooser's buttons answer: their control numbers, 0 for "Close".
enum ChooserChoice : int { kChoiceClose = 0, kChoiceAutoDiscovery = 201, kChoiceDazidurar = 203 };

class CSNMPLaunch final : public UnknownObject<Exposes<ISNMPLaunch, IID_ISNMPLaunch>> {
  public:
    static HRESULT Create(REFIID riid, void** ppv);
    static long LiveObjects() { return s_live.load(); }

    HRESULT SNMPGui(BSTR bstrIpAddress, BSTR bstrSubNetMask) override;
    HRESULT AutoDiscovery(BSTR bstrIpAddress, BSTR bstrSubNetMask) override;
    HRESULT DaziDurar() override;

  private:
    CSNMPLaunch() { ++s_live; }
    ~CSNMPLaunch() override { --s_live; }

    static inline std::atomic<long> s_live{0};
    std::mutex m_lock;
    std::string m_ipAddress;
    std::string m_subNetMask;
};

// The folder the library was loaded from, with a trailing "/".
std::string LibraryFolder();

}  // namespace orvalis::launcher
