#pragma once
// IServerInterface: what the suite's own programs (the editor, the communicator) ask of the OPC
// server's engine from their processes: single reads, get-next steps and writes that bypass the
// item space, host name lookups and the network search. Created by CLSID_KestrelServerInterface
// (or the ProgID "Brindle SNMP/OPC Server") with CLSCTX_LOCAL_SERVER; the server is started when
// none runs. Methods in dispatch id order, 1 to 9; arguments and results mean what they mean for
// the engine (IUpdateItems, IPingRage).

#include "platform/com/dispatch_description.h"
#include "server/server_classes.h"

struct IServerInterface : IUnknown {
    virtual HRESULT Connect(BSTR bstrClientName) = 0;
    virtual HRESULT Disconnect(BSTR bstrClientName) = 0;
    virtual HRESULT ReadItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                             LONG lIndex, VARIANT* varVal, LONG* lError, VARIANT_BOOL* bError,
                             LONG snmpVersion, BSTR bstrDevName, BSTR bstrTagId) = 0;
    virtual HRESULT ReadNextItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrBase,
                                 BSTR* bstrObjId, LONG* lDataType, LONG lIndex, VARIANT* varVal, LONG* lError,
                                 VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName) = 0;
    virtual HRESULT WriteItem(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrObjId,
                              LONG lType, VARIANT varVal, LONG* lError, VARIANT_BOOL* bError,
                              VARIANT_BOOL writeToDB, LONG snmpVersion) = 0;
    virtual HRESULT GetHostInfoByName(BSTR bstrHostName, ULONG* hostIp, LONG* lError, BSTR* bstrErrorMsg) = 0;
    virtual HRESULT SearchRange(BSTR bstrStartIP, BSTR bstrEndIp, LONG lTimeOut, BSTR bstrCommunity) = 0;
    virtual HRESULT InitIterator() = 0;
    virtual HRESULT GetIteratorItem(BSTR* IpAddress, BSTR* Device, BSTR* IfNumber, BSTR* Description,
                                    LONG* snmpVersion) = 0;
};

// The engine's device kinds under the interface's own names.
enum KestrelDeviceTypes : LONG {
    DV_KESTREL_NULL = 0,
    DV_KESTREL_SNMP = 1,
    DV_KESTREL_DERIVED = 2,
    DV_KESTREL_PING = 3,
    DV_KESTREL_NOTIFICATION = 4,
};

namespace orvalis::server {

// The interface's one description, from which the clients' proxy and the server's stub work.
// Registered in the process on first use.
const orvalis::com::InterfaceDesc& ServerInterfaceDescription();

}  // namespace orvalis::server
