#pragma once
// The tag as the request layer and the trap listener see it. The engine's tags (CMibItem) derive
// from it; the SNMP stack reads a tag's OID, type and active flag and writes values and errors
// only through the virtual operations, so it needs nothing of the engine.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "platform/com/variant.h"

namespace orvalis::snmp {

class CItemBase {
  public:
    explicit CItemBase(std::string id, LONG active = 1) : m_strId(std::move(id)), m_bActive(active) {}
    CItemBase(const CItemBase&) = delete;
    CItemBase& operator=(const CItemBase&) = delete;

    // Copies value and error; errorChanged is true while the error changed since the last read
    // that was marked; markRead marks this one.
    virtual void GetValue2(VARIANT* value, LONG* error, bool* errorChanged, bool markRead) = 0;
    // A copy of the current value.
    virtual Variant GetValue1() = 0;
    // Records a new value and error (and, for the engine's tags, their history).
    virtual void SetValue(const VARIANT& value, LONG error) = 0;
    // Sets the error and leaves the value.
    virtual void SetError(LONG error) = 0;
    virtual ~CItemBase() = default;

    const std::string& Id() const { return m_strId; }
    // As configured, normally with a leading '.'.
    const std::string& Oid() const { return m_strOid; }
    void SetOid(std::string oid);
    // Changes whenever the OID is set and is never given to two settings in the process, so that the
    // tag and this stamp together stand for one OID text: a request built for it before is reused
    // without reading the text again. 0 until the OID is first set.
    std::uint64_t OidStamp() const { return m_oidStamp; }
    // Row number of a table tag (from 1), -1 for a plain tag.
    LONG Index() const { return m_lIndex; }
    void SetIndex(LONG index) { m_lIndex = index; }
    // BER tag used when the tag is written with SET; 0 when never set.
    BYTE SnmpType() const { return m_bySnmpType; }
    void SetSnmpType(BYTE type) { m_bySnmpType = type; }
    // BER tag of the value the agent last answered with (0 until it answered with a value): what a
    // tag configured without a type is written as.
    BYTE AnsweredType() const { return m_byAnsweredType.load(std::memory_order_relaxed); }
    void SetAnsweredType(BYTE type) {
        if (m_byAnsweredType.load(std::memory_order_relaxed) != type)
            m_byAnsweredType.store(type, std::memory_order_relaxed);
    }
    // An inactive tag is left out of requests and keeps its value.
    LONG Active() const { return m_bActive; }
    void SetActive(LONG active) { m_bActive = active; }

    // Whether an OCTET STRING value of this tag is shown in the hex form whatever its bytes: the tag
    // is configured as binary (BITS, Opaque), or its OID names an object of a binary syntax.
    bool OctetsAsHex() const { return m_bBinaryConfigured || m_bBinarySyntax; }
    void SetBinaryConfigured(bool binary) { m_bBinaryConfigured = binary; }
    bool BinaryConfigured() const { return m_bBinaryConfigured; }

    // Set while the tag's value arrives in a type it has no value form for, so that this is reported
    // once and not in every poll.
    // A one-shot write may convert a reply into a polled tag while its worker does the same.
    bool TypeReported() const { return m_bTypeReported.load(std::memory_order_relaxed); }
    void SetTypeReported(bool reported) { m_bTypeReported.store(reported, std::memory_order_relaxed); }

  private:
    static std::uint64_t NextOidStamp();

  protected:
    std::string m_strId;
    std::string m_strOid;
    std::uint64_t m_oidStamp = 0;
    LONG m_lIndex = -1;
    LONG m_bActive = 1;
    LONG m_lError = 0;
    BYTE m_bySnmpType = 0;
    BYTE m_byRead = 1;  // 0: the error changed since the last marked read
    bool m_bBinaryConfigured = false;
    bool m_bBinarySyntax = false;
    std::atomic<bool> m_bTypeReported{false};
    std::atomic<BYTE> m_byAnsweredType{0};
    Variant m_varValue;
};

// The ordered tags of one poll list; the request layer moves a rejected tag to the front.
using ItemList = std::list<CItemBase*>;

}  // namespace orvalis::snmp
