#include "editor/templates/snmp_util.h"

#include "editor/mib/mib_texts.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "server/server_interface.h"

namespace orvalis::templates {

namespace {

constexpr LONG kDeviceSnmp = 1;  // DV_KESTREL_SNMP
// The engine's answer when no request could be made or the device did not answer.
constexpr LONG kNoAnswer = -1;

std::string ValueText(const VARIANT& value) {
    std::string text;
    if (FAILED(VariantToText(value, &text)))
        text.clear();
    return text;
}

bool Get(IServerInterface* server, const std::string& address, const std::string& community,
         const std::string& objectId, LONG version, SnmpUtilResults* r) {
    Variant value;
    LONG error = kNoAnswer;
    VARIANT_BOOL changed = VARIANT_FALSE;
    const HRESULT hr = server->ReadItem(kDeviceSnmp, Bstr(address), Bstr(community), Bstr(objectId), 0,
                                        &value, &error, &changed, version, Bstr(""), Bstr(""));
    if (FAILED(hr))
        error = kNoAnswer;
    r->error = error;
    r->answered = error != kNoAnswer;
    r->value = error == 0 ? ValueText(value) : std::string();
    return error == 0;
}

// One get-next step under `base` from `from`; the identifier reached (empty past the base). True
// when the step succeeded; *stepped (when given) tells whether the engine completed the step at all
// (S_OK), whatever the value's error.
bool Next(IServerInterface* server, const std::string& address, const std::string& community,
          const std::string& base, const std::string& from, LONG version, SnmpUtilResults* r,
          bool* stepped = nullptr) {
    // In and out: the call frees what goes in and hands back a new text, owned here again after.
    BSTR inOut = Bstr(from).Detach();
    LONG type = -1;
    Variant value;
    LONG error = kNoAnswer;
    VARIANT_BOOL changed = VARIANT_FALSE;
    const HRESULT hr = server->ReadNextItem(kDeviceSnmp, Bstr(address), Bstr(community), Bstr(base), &inOut,
                                            &type, 1, &value, &error, &changed, version, Bstr(""));
    const Bstr objectId = Bstr::Attach(inOut);
    if (FAILED(hr))
        error = kNoAnswer;
    r->error = error;
    r->answered = error != kNoAnswer;
    r->objectId = hr == S_OK ? std::string(BstrView(objectId.Get())) : std::string();
    r->value = error == 0 ? ValueText(value) : std::string();
    if (stepped)
        *stepped = hr == S_OK;
    return error == 0;
}

}  // namespace

std::string SnmpResultText(LONG code) {
    switch (code) {
        case 0:
            return "Succeeded";
        case 1:
            return "Poll request too big";
        case 2:
            return "Bad Object ID";
        case 3:
            return "Set Data Value Bad";
        case 4:
            return "Set Error Point Read Only";
        case -1:
            return "Device Down / Timeout";
        default:
            return "General Error";
    }
}

bool fnSnmpUtil(IServerInterface* server, int operation, const std::string& address,
                const std::string& community, const std::string& objectId, LONG snmpVersion,
                SnmpUtilResults* results, void (*trace)(const std::string&), const std::atomic<bool>* stop) {
    *results = SnmpUtilResults{};
    bool ok = false;
    if (operation < kSnmpGet || operation > kSnmpWalkColumn) {
        if (trace)
            trace(mib::FormatInt("fnSnmpUtil: Error:  Invalid operation, '%d', specified.\n", operation));
        results->error = -2;
    } else if (!server) {
        results->error = kNoAnswer;
    } else if (operation == kSnmpGet) {
        ok = Get(server, address, community, objectId, snmpVersion, results);
    } else if (operation == kSnmpGetNext) {
        ok = Next(server, address, community, ".", objectId, snmpVersion, results);
    } else {
        // Get-next from the column's identifier, row after row, until the engine says the walk has
        // left the column (an empty identifier), an answer is outside it, or a request fails.
        const std::string prefix = objectId + ".";
        std::string at = objectId;
        std::vector<std::string> rows;
        SnmpUtilResults step;
        bool anyAnswer = false;
        ok = true;
        while (rows.size() < kMaxColumnRows && !(stop && stop->load())) {
            bool stepped = false;
            const bool good = Next(server, address, community, objectId, at, snmpVersion, &step, &stepped);
            anyAnswer = anyAnswer || step.answered;
            // Past the column (the engine gives no identifier once the walk leaves its base, or an
            // agent answers with the next object after it): the walk is done, whatever the value.
            if (stepped && (!step.objectId.starts_with(prefix) || step.objectId == at)) {
                step.error = 0;
                break;
            }
            if (!good) {
                ok = false;
                break;
            }
            at = step.objectId;
            rows.push_back(at);
        }
        results->error = step.error;
        results->answered = anyAnswer;
        results->rows = std::move(rows);
    }
    results->text = SnmpResultText(results->error);
    return ok;
}

}  // namespace orvalis::templates
