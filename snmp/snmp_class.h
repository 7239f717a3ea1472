#pragma once
// Request building and reply conversion: turns one tag or an ordered list of tags into one SNMP
// request, sends it through the caller's transport to port 161 of the device, and writes the
// returned values, as VARIANTs, into the tags together with the agent's error status.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "snmp/item_base.h"
#include "snmp/snmp_pdu.h"
#include "snmp/udp.h"
#include "snmp/var_bind.h"

namespace orvalis::snmp {

// Status given to the tags when no reply came.
inline constexpr LONG kNoReplyStatus = 3;
// SNMP error status tooBig.
inline constexpr LONG kTooBigStatus = 1;
// The error a tag shows for an object the agent does not have.
inline constexpr LONG kNoSuchNameStatus = 2;
// The error (genErr) a tag shows when a reply without an error status gives it no value: its var
// bind is missing, or carries NULL, as some agents answer for objects they cannot read.
inline constexpr LONG kNoValueStatus = 5;

class CSNMPClass {
  public:
    // timeout and retries are kept for reference; the Udp object given to SendItems decides the
    // timing. walkBase (with a leading '.') bounds a GetNext walk; empty when not walking. version
    // is written unchanged into the messages (0 SNMPv1, 1 SNMPv2c).
    CSNMPClass(LONG timeout, LONG retries, std::string host, std::string community, std::string walkBase,
               LONG version);

    // One exchange for a single tag or a list of tags. requestType is PDU_GET_REQUEST,
    // PDU_GET_NEXT_REQUEST (single tag only) or PDU_SET_REQUEST (withValues true). A null udp sends
    // nothing and gives the tags the no-reply treatment. True when a reply arrived and was accepted.
    bool SendItems(BYTE requestType, CItemBase& item, bool withValues, Udp* udp, LONG& errorStatus,
                   LONG& errorIndex);
    bool SendItems(BYTE requestType, ItemList& items, bool withValues, Udp* udp, LONG& errorStatus,
                   LONG& errorIndex);

    // Sends the GetRequest for a list ahead of its exchange, so that one thread can have the requests
    // of several devices under way together. The next SendItems(PDU_GET_REQUEST, the same list, false,
    // the same udp) waits for this request's reply instead of sending another.
    void PostItems(ItemList& items, Udp* udp);
    // Forgets a request posted ahead that no exchange took up; due before its Udp goes away.
    void DropPosted() { m_posted.reset(); }

    // Adds one var bind per active tag of the current exchange to `pdu` (type NULL, or the tag's SNMP
    // type and value when withValues).
    void BuildVarBindList(SnmpPdu& pdu, bool withValues);
    // Writes a reply (or none) into the tags of the current exchange.
    void ConvertVarBindList(const SnmpPdu* reply, LONG errorStatus, LONG errorIndex);

    // Fills the value of a var bind whose type is already set from a VARIANT.
    static void SetVarBindValue(VarBind& varBind, const VARIANT& value);
    // Whether a SetRequest can carry the value as the BER type: a type that can be written, and
    // a value that has that type's form. Reports nothing.
    static bool CanSetValue(BYTE type, const VARIANT& value);
    // The i-th var bind as a VARIANT; VT_EMPTY outside the list or for types without a VARIANT form,
    // which are reported: every time, or with a tag given, once until the tag gets a value again.
    static Variant GetValueFromVarBindListByIndex(const SnmpPdu& pdu, std::ptrdiff_t i,
                                                  CItemBase* tag = nullptr);
    // True when the var bind at i carries noSuchObject, noSuchInstance or endOfMibView.
    static bool IsExceptionValue(const SnmpPdu& pdu, std::ptrdiff_t i);
    // Index of the first var bind named `oid` (one leading '.' ignored), or -1.
    static int GetVarBindIndexForOID(const SnmpPdu& pdu, std::string_view oid);

    // The first var bind of the last accepted GetNext reply: its name with a leading '.' and its type.
    const std::string& NextOid() const { return m_strNextOid; }
    BYTE NextType() const { return m_byNextType; }
    // Set when the last reply rejected a tag, which now stands first in the list.
    bool BadItem() const { return m_bBadItem; }
    // With splitting allowed, a list whose request could not be encoded for its size, or that the
    // agent answered with tooBig, is left untouched and TooBig() tells the owner to split it;
    // otherwise its tags get error tooBig. Set for each exchange; only lists of several tags split.
    void SetSplitOnTooBig(bool split) { m_bSplitOnTooBig = split; }
    bool TooBig() const { return m_bTooBig; }

    LONG Timeout() const { return m_lTimeout; }
    LONG Retries() const { return m_lRetries; }
    const std::string& Host() const { return m_strHost; }
    const std::string& WalkBase() const { return m_strWalkBase; }
    const std::string& Community() const { return m_strCommunity; }
    LONG Version() const { return m_lVersion; }

    // The process-wide host-name cache: the dotted IPv4 text for a host (resolved and remembered on
    // first use; a host that does not resolve is returned unchanged and not remembered) ...
    static std::string ResolveHost(const std::string& host);
    // ... and back: the first cached host that maps to `address`, or the address itself.
    static std::string HostForAddress(std::string_view address);

  private:
    bool Exchange(BYTE requestType, bool withValues, Udp* udp, LONG& errorStatus, LONG& errorIndex);
    // As ResolveHost; `resolved` tells whether the result came from the cache or a resolution.
    static std::string LookUpHost(const std::string& host, bool& resolved);
    // The device's address, resolved once and then remembered.
    IpAddress DeviceAddress();

    LONG m_lTimeout;
    LONG m_lRetries;
    std::string m_strHost;
    std::string m_strCommunity;
    LONG m_lVersion;
    std::string m_strWalkBase;

    // The tags of the exchange in progress: one or the other.
    CItemBase* m_pItem = nullptr;
    ItemList* m_pItems = nullptr;

    // The address of m_strHost once it resolved. The process-wide cache never forgets a host, so a
    // resolved host keeps its address; one that did not resolve is looked up again next time.
    std::optional<IpAddress> m_address;

    // The var binds of the last request, by position. A var bind's name is the text it was built from
    // (without the leading '.'), so a tag whose OID is unchanged reuses it as it stands. `builtFor` is
    // the tag the position was built for in the exchange in progress (null when it was not), which lets
    // the reply be matched by the encoded name without reading the tag's OID a second time.
    struct NamedVarBind {
        VarBind varBind;
        const CItemBase* builtFor = nullptr;
        // The tag and OID stamp the name was last checked against: while both stay, the tag's OID
        // text is not read.
        const CItemBase* checkedFor = nullptr;
        std::uint64_t checkedStamp = 0;
    };
    std::vector<NamedVarBind> m_named;
    std::size_t m_builtCount = 0;

    // The request PostItems sent ahead, for that list on that transport.
    std::unique_ptr<Udp::Posted> m_posted;
    const ItemList* m_postedItems = nullptr;
    const Udp* m_postedUdp = nullptr;

    // The tags of the exchange in progress that go into the request.
    std::size_t ActiveCount() const;
    // Whether the exchange may leave a too large list to its owner to split.
    bool MaySplit() const;

    BYTE m_byRequestType = 0;  // of the exchange in progress
    bool m_bBadItem = false;
    bool m_bSplitOnTooBig = false;
    bool m_bTooBig = false;
    std::string m_strNextOid;
    BYTE m_byNextType = 0;
};

}  // namespace orvalis::snmp
