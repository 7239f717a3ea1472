/*
 * Stands in for the server's control interface so the form can be tested without a server. Each
 * read, read-next, write and host lookup first appends a Recorded entry to calls, then answers
 * from the public fields result, error, reply, nextType and hostError. A test therefore sets those
 * fields before pressing a button and inspects calls afterwards. Connect and Disconnect only log
 * the client name in connected, prefixed with "+" or "-". The range search and iterator methods
 * answer E_NOTIMPL.
 */
#pragma once
// A control interface that records what the communicator asks and answers as told, so the form's
// rules are tested without a server.

#include <functional>
#include <string>
#include <vector>

#include "platform/com/unknown_object.h"
#include "server/server_interface.h"

namespace orvalis::communicator::test {

// One call as the fake received it. Fields that a method does not take keep their defaults: for
// example base is filled only by ReadNextItem, and type and value only by WriteItem.
struct Recorded {
    std::string method;
    LONG devType = 0;
    std::string host, community, objectId, base;
    LONG index = 0, type = 0, version = 0;
    Variant value;
    VARIANT_BOOL writeToDB = VARIANT_FALSE;
};

class FakeServer : public UnknownObject<Exposes<IServerInterface, IID_IServerInterface>> {
  public:
    std::vector<Recorded> calls;
    std::vector<std::string> connected;
    HRESULT result = S_OK;
    LONG error = 0;
    // Every read answers with this value, an Int32 of 42 unless the test replaces it.
    Variant reply{std::int32_t{42}};
    // Get Next: the identifier that follows the one asked, and its type tag.
    std::function<std::string(const std::string&)> next = [](const std::string& oid) { return oid + ".1"; };
    LONG nextType = 2;
    LONG hostError = 0;

    HRESULT Connect(BSTR name) override {
        connected.emplace_back("+" + std::string(BstrView(name)));
        return S_OK;
    }
    HRESULT Disconnect(BSTR name) override {
        connected.emplace_back("-" + std::string(BstrView(name)));
        return S_OK;
    }
    HRESULT ReadItem(LONG lDevType, BSTR ip, BSTR community, BSTR oid, LONG index, VARIANT* value,
                     LONG* lError, VARIANT_BOOL* bError, LONG version, BSTR, BSTR) override {
        calls.push_back({"ReadItem", lDevType, S(ip), S(community), S(oid), "", index, 0, version, {}, 0});
        // The out VARIANT is filled from a temporary built from reply, so the same reply is there
        // for the next call.
        Variant(reply).Detach(value);
        *lError = error;
        *bError = VARIANT_FALSE;
        return result;
    }
    HRESULT ReadNextItem(LONG lDevType, BSTR ip, BSTR community, BSTR base, BSTR* oid, LONG* type, LONG index,
                         VARIANT* value, LONG* lError, VARIANT_BOOL* bError, LONG version, BSTR) override {
        calls.push_back(
            {"ReadNextItem", lDevType, S(ip), S(community), S(*oid), S(base), index, 0, version, {}, 0});
        // Only an error-free answer moves the identifier on. With an error the caller gets back
        // the oid it sent, which is how the end of an agent's view looks to the form.
        if (error == 0) {
            const std::string following = next(S(*oid));
            SysFreeString(*oid);
            *oid = SysAllocString(following.c_str());
        }
        *type = nextType;
        Variant(reply).Detach(value);
        *lError = error;
        *bError = VARIANT_FALSE;
        return result;
    }
    HRESULT WriteItem(LONG lDevType, BSTR ip, BSTR community, BSTR oid, LONG lType, VARIANT value,
                      LONG* lError, VARIANT_BOOL* bError, VARIANT_BOOL writeToDB, LONG version) override {
        calls.push_back({"WriteItem", lDevType, S(ip), S(community), S(oid), "", 0, lType, version,
                         Variant(value), writeToDB});
        *lError = error;
        *bError = VARIANT_FALSE;
        return result;
    }
    HRESULT GetHostInfoByName(BSTR name, ULONG* ip, LONG* lError, BSTR* message) override {
        calls.push_back({"GetHostInfoByName", 0, S(name), "", "", "", 0, 0, 0, {}, 0});
        *ip = hostError == 0 ? 0x0100007Fu : 0;
        *lError = hostError;
        *message = SysAllocString(hostError == 0 ? "" : "not found");
        return S_OK;
    }
    HRESULT SearchRange(BSTR, BSTR, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT InitIterator() override { return E_NOTIMPL; }
    HRESULT GetIteratorItem(BSTR*, BSTR*, BSTR*, BSTR*, LONG*) override { return E_NOTIMPL; }

  private:
    static std::string S(BSTR b) { return std::string(BstrView(b)); }
};

}  // namespace orvalis::communicator::test
