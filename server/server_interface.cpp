/*
 * Describes the nine-method control interface for the dispatch machinery. A proxy class turns each
 * virtual call into a Call with its dispatch id, and Describe lists every method under that same
 * id, with its name and its parameters' types and directions. ServerInterfaceDescription builds
 * the list once and registers it in the process the first time anyone asks for it, so every caller
 * gets the same object.
 */
#include "server/server_interface.h"

#include "platform/com/local_proxy.h"

namespace orvalis::server {

namespace {

using namespace orvalis::com;

// Call receives only an id and the arguments. The id and the argument order are therefore all that
// tie an override to its entry in Describe, so changing either one here means changing it there
// too.
class ServerInterfaceProxy final : public LocalProxy<IServerInterface> {
  public:
    using LocalProxy::LocalProxy;
    HRESULT Connect(BSTR name) override { return Call(1, name); }
    HRESULT Disconnect(BSTR name) override { return Call(2, name); }
    HRESULT ReadItem(LONG devType, BSTR address, BSTR community, BSTR objId, LONG index, VARIANT* value,
                     LONG* error, VARIANT_BOOL* changed, LONG version, BSTR device, BSTR tagId) override {
        return Call(3, devType, address, community, objId, index, value, error, changed, version, device,
                    tagId);
    }
    // objId is the one parameter described as InOut, so the same BSTR pointer carries a value in
    // and a value back. dataType beside it is only an output.
    HRESULT ReadNextItem(LONG devType, BSTR address, BSTR community, BSTR base, BSTR* objId, LONG* dataType,
                         LONG index, VARIANT* value, LONG* error, VARIANT_BOOL* changed, LONG version,
                         BSTR device) override {
        return Call(4, devType, address, community, base, objId, dataType, index, value, error, changed,
                    version, device);
    }
    HRESULT WriteItem(LONG devType, BSTR address, BSTR community, BSTR objId, LONG type, VARIANT value,
                      LONG* error, VARIANT_BOOL* changed, VARIANT_BOOL toDatabase, LONG version) override {
        return Call(5, devType, address, community, objId, type, value, error, changed, toDatabase, version);
    }
    HRESULT GetHostInfoByName(BSTR host, ULONG* address, LONG* error, BSTR* message) override {
        return Call(6, host, address, error, message);
    }
    HRESULT SearchRange(BSTR start, BSTR end, LONG timeOut, BSTR community) override {
        return Call(7, start, end, timeOut, community);
    }
    HRESULT InitIterator() override { return Call(8); }
    HRESULT GetIteratorItem(BSTR* address, BSTR* device, BSTR* ifNumber, BSTR* description,
                            LONG* version) override {
        return Call(9, address, device, ifNumber, description, version);
    }
};

// These parameter names are the ones dispatch clients see and follow the interface's declaration.
// The proxy's own parameter names, such as changed where this list says bError, are local to the
// proxy.
InterfaceDesc Describe() {
    using I = IServerInterface;
    return DescribeInterface<I, ServerInterfaceProxy>(
        "IServerInterface", IID_IServerInterface,
        {
            Method<&I::Connect>(1, "Connect", {In(VT_BSTR, "bstrClientName")}),
            Method<&I::Disconnect>(2, "Disconnect", {In(VT_BSTR, "bstrClientName")}),
            Method<&I::ReadItem>(
                3, "ReadItem",
                {In(VT_I4, "lDevType"), In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrCommunity"),
                 In(VT_BSTR, "bstrObjId"), In(VT_I4, "lIndex"), Out(VT_VARIANT, "varVal"),
                 Out(VT_I4, "lError"), Out(VT_BOOL, "bError"), In(VT_I4, "snmpVersion"),
                 In(VT_BSTR, "bstrDevName"), In(VT_BSTR, "bstrTagId")}),
            Method<&I::ReadNextItem>(
                4, "ReadNextItem",
                {In(VT_I4, "lDevType"), In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrCommunity"),
                 In(VT_BSTR, "bstrBase"), InOut(VT_BSTR, "bstrObjId"), Out(VT_I4, "lDataType"),
                 In(VT_I4, "lIndex"), Out(VT_VARIANT, "varVal"), Out(VT_I4, "lError"), Out(VT_BOOL, "bError"),
                 In(VT_I4, "snmpVersion"), In(VT_BSTR, "bstrDevName")}),
            Method<&I::WriteItem>(
                5, "WriteItem",
                {In(VT_I4, "lDevType"), In(VT_BSTR, "bstrIpAddress"), In(VT_BSTR, "bstrCommunity"),
                 In(VT_BSTR, "bstrObjId"), In(VT_I4, "lType"), In(VT_VARIANT, "varVal"), Out(VT_I4, "lError"),
                 Out(VT_BOOL, "bError"), In(VT_BOOL, "writeToDB"), In(VT_I4, "snmpVersion")}),
            Method<&I::GetHostInfoByName>(6, "GetHostInfoByName",
                                          {In(VT_BSTR, "bstrHostName"), Out(VT_UI4, "hostIp"),
                                           Out(VT_I4, "lError"), Out(VT_BSTR, "bstrErrorMsg")}),
            Method<&I::SearchRange>(7, "SearchRange",
                                    {In(VT_BSTR, "bstrStartIP"), In(VT_BSTR, "bstrEndIp"),
                                     In(VT_I4, "lTimeOut"), In(VT_BSTR, "bstrCommunity")}),
            Method<&I::InitIterator>(8, "InitIterator", {}),
            Method<&I::GetIteratorItem>(
                9, "GetIteratorItem",
                {Out(VT_BSTR, "IpAddress"), Out(VT_BSTR, "Device"), Out(VT_BSTR, "IfNumber"),
                 Out(VT_BSTR, "Description"), Out(VT_I4, "snmpVersion")}),
        });
}

}  // namespace

const InterfaceDesc& ServerInterfaceDescription() {
    // Function-local statics are initialized once even when threads race on the first call.
    // registered is set only after desc exists, so RegisterDispatchInterface runs exactly once,
    // with a complete description.
    static const InterfaceDesc desc = [] {
        InterfaceDesc d = Describe();
        return d;
    }();
    static const bool registered = (RegisterDispatchInterface(desc), true);
    (void)registered;
    return desc;
}

}  // namespace orvalis::server
