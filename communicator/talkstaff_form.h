#pragma once
// The communicator's form without its widgets: the fields, the rule that enables the buttons and
// picks the hint, and the three requests ("Get", "Get Next", "Set"), which go to the OPC server's
// IServerInterface and never to the device from here. The window shows the fields and forwards the
// buttons; the tests drive this class directly.

#include <functional>
#include <string>

#include "server/server_interface.h"

namespace orvalis::communicator {

enum AccessChoice : int { kAccessNone = -1, kAccessReadWrite = 0, kAccessReadOnly = 1, kAccessWriteOnly = 2 };

struct FormFields {
    std::string host;
    std::string community = "public";
    std::string dataType;
    int versionIndex = 1;  // index of the version combo: 0 "V1", 1 "V2C", 2 "V2"
    std::string objectId;
    std::string offset = "0";
    std::string name;
    int access = kAccessNone;
    std::string description;
    std::string value;
    std::string lastObjectId;
    std::string returnedType;
    std::string result;
    std::string hint;
};

struct ButtonStates {
    bool get = false;
    bool getNext = false;
    bool set = false;
};

// A configured tag as a selection in the tree gives it to the form.
struct TagSelection {
    std::string name;
    std::string host;
    std::string community;
    long snmpVersion = 1;
    std::string objectId;
    long snmpType = 0;
    std::string description;
    long access = kAccessNone;
    long offset = 0;
};

// Creates the server's control object (the window uses CoCreateInstance; tests a fake).
using ServerFactory = std::function<HRESULT(ComPtr<IServerInterface>* server)>;
ServerFactory DefaultServerFactory();

class CTalkstaffForm {
  public:
    // The name the form gives the server in Connect and Disconnect.
    static constexpr const char* kClientName = "Talkstaff";

    explicit CTalkstaffForm(ServerFactory factory = DefaultServerFactory());
    ~CTalkstaffForm();
    CTalkstaffForm(const CTalkstaffForm&) = delete;
    CTalkstaffForm& operator=(const CTalkstaffForm&) = delete;

    FormFields& Fields() { return m_fields; }
    const FormFields& Fields() const { return m_fields; }
    const ButtonStates& Buttons() const { return m_buttons; }

    // Creates the server object now (the view does so when it is built); false when it could not
    // be made; each request tries again then.
    bool ConnectServer();
    bool HasServer() const { return static_cast<bool>(m_server); }

    // Trims the identifier, data type, community and host, then sets the buttons and the hint.
    void UpdateButtons();
    void SelectTag(const TagSelection& tag);

    void Get();
    void GetNext();
    void Set();

    // The version code of the combo's index; an index outside 0 to 2 reports the diagnostic and
    // gives V1's code.
    static long VersionCode(int index);

  private:
    // The input checks shared by the three requests; false (with the result text set) when the
    // request must not be sent.
    bool CheckInput(bool withOffset, long* offset);
    // The server, created when it is still missing; null (result text set) when it cannot be.
    IServerInterface* Server();
    // A failure HRESULT of a call: the user is told, and a lost connection is dropped so that the
    // next request connects anew.
    void CallFailed(HRESULT hr);

    ServerFactory m_factory;
    ComPtr<IServerInterface> m_server;
    FormFields m_fields;
    ButtonStates m_buttons;
};

}  // namespace orvalis::communicator
