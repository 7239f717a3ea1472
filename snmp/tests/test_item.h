/*
 * A CItemBase for request-layer tests that keeps the value and error it is given and counts
 * SetValue calls in writes.
 */
#pragma once

// A plain tag for request-layer tests: keeps what it is given and counts the writes.

#include <string>

#include "platform/com/variant.h"
#include "snmp/item_base.h"

namespace orvalis::snmp::test {

class TestItem : public CItemBase {
  public:
    TestItem(std::string id, std::string oid, LONG active = 1) : CItemBase(std::move(id), active) {
        SetOid(std::move(oid));
    }
    void GetValue2(VARIANT* value, LONG* error, bool* errorChanged, bool markRead) override {
        // A null output pointer just skips that output.
        if (value)
            VariantCopy(value, &m_varValue);
        if (error)
            *error = m_lError;
        // Reports a change only until some call with markRead has set m_byRead to 1; after that it
        // always reports false.
        if (errorChanged)
            *errorChanged = m_byRead == 0;
        if (markRead)
            m_byRead = 1;
    }
    Variant GetValue1() override { return m_varValue; }
    void SetValue(const VARIANT& value, LONG error) override {
        VariantCopy(&m_varValue, &value);
        m_lError = error;
        ++writes;
    }
    void SetError(LONG error) override { m_lError = error; }

    LONG Error() const { return m_lError; }
    const Variant& Value() const { return m_varValue; }
    void Give(const Variant& value) { m_varValue = value; }

    int writes = 0;
};

}  // namespace orvalis::snmp::test
