/*
 * Holds the communicator form's state and sends its three SNMP requests through the OPC server's
 * IServerInterface. The server object is made on demand through the factory and kept between
 * requests. It is dropped after any failed call, so the next request makes a new one. Each request
 * first runs UpdateButtons, which trims the fields and enables buttons from the access choice. It
 * then runs CheckInput, which checks lengths, object identifiers and the offset and resolves a
 * host name through the server. Results go into the fields as text, and lastObjectId carries the
 * get-next walk from one press to the next.
 */
#include "communicator/talkstaff_form.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

#include "communicator/snmp_types.h"
#include "communicator/talkstaff_resources.h"
#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/sink/message_sink.h"

namespace orvalis::communicator {

namespace {

// The device kind every request is made as: an SNMP device.
constexpr LONG kSnmpDevice = DV_KESTREL_SNMP;

// Trims in place. A string of only blanks becomes empty, which UpdateButtons treats as a missing
// field.
void Trim(std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Fills a resource pattern with printf arguments, and output is cut at 511 characters. The
// arguments must match the pattern, for example an int for UnknownVersion's %d.
template <class... A>
std::string Format(Ids id, A... args) {
    const std::string pattern(Text(id));
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), args...);
    return buffer;
}

// ".1.3.6.1", "1.3.6.1": sub-identifiers of decimal digits joined by single dots.
bool IsNumericObjectId(const std::string& oid) {
    std::string_view rest(oid);
    if (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    // digitSeen rules out empty parts, so "1..3", a trailing "1.3." and a leading ".." all fail.
    // Only one leading dot is allowed.
    bool digitSeen = false;
    for (char c : rest) {
        if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else if (c == '.' && digitSeen) {
            digitSeen = false;
        } else {
            return false;
        }
    }
    return digitSeen;
}

bool IsIpv4Address(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

std::string ValueText(const VARIANT& value) {
    std::string text;
    if (FAILED(VariantToText(value, &text)))
        text.clear();
    return text;
}

}  // namespace

ServerFactory DefaultServerFactory() {
    return [](ComPtr<IServerInterface>* server) {
        orvalis::server::ServerInterfaceDescription();
        return CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IServerInterface, server->OutVoid());
    };
}

// Runs UpdateButtons at once, so the empty fields start with all buttons off and the empty-field
// hint shown.
CTalkstaffForm::CTalkstaffForm(ServerFactory factory) : m_factory(std::move(factory)) {
    UpdateButtons();
}

CTalkstaffForm::~CTalkstaffForm() {
    if (m_server)
        m_server->Disconnect(Bstr(kClientName));
}

bool CTalkstaffForm::ConnectServer() {
    if (m_server)
        return true;
    ComPtr<IServerInterface> server;
    if (!m_factory || FAILED(m_factory(&server)) || !server)
        return false;
    // A server that took the object but fails Connect is still used: the count only keeps it
    // from exiting on its own.
    server->Connect(Bstr(kClientName));
    m_server = std::move(server);
    return true;
}

IServerInterface* CTalkstaffForm::Server() {
    if (!ConnectServer()) {
        m_fields.result = Text(Ids::ServerUnreachable);
        return nullptr;
    }
    return m_server.Get();
}

void CTalkstaffForm::CallFailed(HRESULT hr) {
    m_fields.result = Format(Ids::ServerCallFailed, static_cast<unsigned>(hr));
    // Whatever went wrong, the next request starts from a fresh object: a proxy whose server
    // went away stays broken.
    m_server.Reset();
}

// The index is the code itself, so 0, 1 and 2 pass through. An index such as -1 reports the
// diagnostic and gives 0.
long CTalkstaffForm::VersionCode(int index) {
    if (index < 0 || index > 2) {
        sink::Report(Format(Ids::UnknownVersion, index));
        return 0;
    }
    return index;
}

void CTalkstaffForm::UpdateButtons() {
    Trim(m_fields.objectId);
    Trim(m_fields.dataType);
    Trim(m_fields.community);
    Trim(m_fields.host);
    // All three buttons go off when a required field is empty, whatever the access. For example, a
    // host of only blanks is trimmed to empty just above.
    if (m_fields.objectId.empty() || m_fields.community.empty() || m_fields.host.empty()) {
        m_buttons = {false, false, false};
        m_fields.hint = Text(Ids::HintFieldsEmpty);
        return;
    }
    switch (m_fields.access) {
        case kAccessReadWrite:
            m_buttons = {true, true, true};
            m_fields.hint.clear();
            break;
        case kAccessReadOnly:
            m_buttons = {true, true, false};
            m_fields.hint = Text(Ids::HintReadOnly);
            break;
        case kAccessWriteOnly:
            m_buttons = {false, false, true};
            m_fields.hint = Text(Ids::HintWriteOnly);
            break;
        default:
            // No access chosen: the buttons stay as they were, unless they were all off because a
            // field was empty, which no longer holds.
            if (!m_buttons.get && !m_buttons.getNext && !m_buttons.set)
                m_buttons = {true, true, true};
            if (m_fields.hint == Text(Ids::HintFieldsEmpty))
                m_fields.hint.clear();
            break;
    }
}

void CTalkstaffForm::SelectTag(const TagSelection& tag) {
    m_fields.community = tag.community;
    m_fields.host = tag.host;
    // A version outside 0 to 2 falls back to index 0, "V1". An access outside the three choices
    // becomes none, which leaves the buttons as they were.
    m_fields.versionIndex =
        tag.snmpVersion >= 0 && tag.snmpVersion <= 2 ? static_cast<int>(tag.snmpVersion) : 0;
    m_fields.objectId = tag.objectId;
    // A tag without a known name shows "ASN_NULL". No row of the data type table has that name, so
    // a set with it sends tag 2.
    m_fields.dataType = TypeNameOf(static_cast<std::int32_t>(tag.snmpType));
    m_fields.description = tag.description;
    m_fields.access = tag.access >= kAccessReadWrite && tag.access <= kAccessWriteOnly
                          ? static_cast<int>(tag.access)
                          : kAccessNone;
    m_fields.offset = std::to_string(tag.offset);
    m_fields.name = tag.name;
    // A new tag restarts the get-next walk from its own object identifier.
    m_fields.lastObjectId.clear();
    UpdateButtons();
}

bool CTalkstaffForm::CheckInput(bool withOffset, long* offset) {
    if (m_fields.host.size() > kMaxHostLength || m_fields.community.size() > kMaxCommunityLength ||
        m_fields.objectId.size() > kMaxObjectIdLength) {
        m_fields.result = Text(Ids::FieldTooLong);
        return false;
    }
    if (!IsNumericObjectId(m_fields.objectId) ||
        (!m_fields.lastObjectId.empty() && !IsNumericObjectId(m_fields.lastObjectId))) {
        m_fields.result = Text(Ids::ObjectIdNotNumeric);
        return false;
    }
    if (withOffset) {
        std::string text = m_fields.offset;
        Trim(text);
        long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars parses into long, and the INT32 bounds keep the offset within 32 bits, so for
        // example "4294967296" is refused.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
            value > INT32_MAX) {
            m_fields.result = Text(Ids::OffsetNotNumber);
            return false;
        }
        *offset = value;
    }
    IServerInterface* server = Server();
    if (!server)
        return false;
    // A host name is looked up by the server first, so that a name it cannot resolve is told as
    // such rather than as a device that does not answer.
    if (!IsIpv4Address(m_fields.host)) {
        ULONG address = 0;
        LONG error = 0;
        Bstr message;
        const HRESULT hr = server->GetHostInfoByName(Bstr(m_fields.host), &address, &error, &message);
        if (FAILED(hr)) {
            CallFailed(hr);
            return false;
        }
        // A nonzero error from the lookup means the name did not resolve; the address it returns
        // is not used.
        if (error != 0) {
            m_fields.result = Format(Ids::HostNotFound, m_fields.host.c_str());
            return false;
        }
    }
    return true;
}

void CTalkstaffForm::Get() {
    UpdateButtons();
    m_fields.value.clear();
    m_fields.result.clear();
    long offset = 0;
    // Repeating the button check here means a call from code while the button is off sends
    // nothing.
    if (!m_buttons.get || !CheckInput(true, &offset))
        return;
    Variant value;
    LONG error = 0;
    VARIANT_BOOL changed = VARIANT_FALSE;
    const HRESULT hr = m_server->ReadItem(kSnmpDevice, Bstr(m_fields.host), Bstr(m_fields.community),
                                          Bstr(m_fields.objectId), static_cast<LONG>(offset), &value, &error,
                                          &changed, VersionCode(m_fields.versionIndex), Bstr(""), Bstr(""));
    if (FAILED(hr)) {
        CallFailed(hr);
    } else {
        m_fields.result = ResultText(error);
        // Only a good answer has a value to show: what comes with an error is no reading.
        if (error == 0)
            m_fields.value = ValueText(value);
    }
    // Get makes the current identifier the walk's start even when the call failed. It returns no
    // type, so the returned type is cleared.
    m_fields.lastObjectId = m_fields.objectId;
    m_fields.returnedType.clear();
    UpdateButtons();
}

void CTalkstaffForm::GetNext() {
    UpdateButtons();
    m_fields.value.clear();
    m_fields.result.clear();
    long unused = 0;
    if (!m_buttons.getNext || !CheckInput(false, &unused))
        return;
    // The walk continues from the last object read, or starts at the form's identifier. For
    // example, after a Get of .1.3.6.1.2.1.1.1.0, the next press asks for the object after it.
    Bstr objectId(m_fields.lastObjectId.empty() ? m_fields.objectId : m_fields.lastObjectId);
    LONG dataType = 0;
    Variant value;
    LONG error = 0;
    VARIANT_BOOL changed = VARIANT_FALSE;
    // The identifier goes in and the next one comes back through the same BSTR. Ownership is
    // handed over by Detach and taken back by Attach, even when the call fails.
    BSTR inOut = objectId.Detach();
    const HRESULT hr = m_server->ReadNextItem(kSnmpDevice, Bstr(m_fields.host), Bstr(m_fields.community),
                                              Bstr("."), &inOut, &dataType, 1, &value, &error, &changed,
                                              VersionCode(m_fields.versionIndex), Bstr(""));
    objectId = Bstr::Attach(inOut);
    if (FAILED(hr)) {
        CallFailed(hr);
        return;
    }
    m_fields.result = ResultText(error);
    if (error == 0) {
        m_fields.value = ValueText(value);
        m_fields.lastObjectId = objectId.Str();
        m_fields.returnedType = TypeNameOf(dataType);
    } else {
        // Past the end of the agent's view, or no answer: the walk stays where it was, so the
        // next press asks again from the last object that was read.
        m_fields.returnedType.clear();
    }
}

void CTalkstaffForm::Set() {
    UpdateButtons();
    m_fields.result.clear();
    long unused = 0;
    if (!m_buttons.set)
        return;
    // The value is converted before the input checks and any server contact, so a refused value
    // never reaches CheckInput.
    SetValue set = MakeSetValue(m_fields.dataType, m_fields.value);
    if (!set.value) {
        m_fields.result = Text(set.refusal);
        return;
    }
    if (!CheckInput(false, &unused))
        return;
    LONG error = 0;
    VARIANT_BOOL changed = VARIANT_FALSE;
    const HRESULT hr =
        m_server->WriteItem(kSnmpDevice, Bstr(m_fields.host), Bstr(m_fields.community),
                            Bstr(m_fields.objectId), SetTagOf(m_fields.dataType), *set.value, &error,
                            &changed, VARIANT_FALSE, VersionCode(m_fields.versionIndex));
    // S_FALSE is a success code, so it is told as device down or timeout rather than as the
    // returned error value.
    if (FAILED(hr))
        CallFailed(hr);
    else
        m_fields.result = ResultText(hr == S_FALSE ? -1 : error);
    // Once the call was made, the walk restarts from the identifier written, whether or not the
    // set succeeded.
    m_fields.lastObjectId = m_fields.objectId;
    m_fields.returnedType.clear();
}

}  // namespace orvalis::communicator
