#pragma once
// CDerivedPoint: the evaluator object behind DerivedPoint / IDerivedPoint.

#include <cstdint>
#include <string>
#include <vector>

#include "equations/derived_point.h"
#include "equations/script_engine.h"
#include "platform/com/unknown.h"

namespace orvalis::equations {

class CDerivedPoint final : public IDerivedPoint, public ISupportErrorInfo {
  public:
    // A new object with one reference, for the class factory and for tests.
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT get_Equation(BSTR* pVal) override;
    HRESULT put_Equation(BSTR newVal) override;
    HRESULT IsDevItemUSed(BSTR bstrId) override;
    HRESULT get_ItemsUsed(VARIANT_BOOL bRestart, BSTR* pVal) override;
    HRESULT put_Value(BSTR bstrId, VARIANT value) override;
    HRESULT ExecuteCode(VARIANT* varValue) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // Objects alive in this process (for DllCanUnloadNow).
    static ULONG LiveObjects();

  private:
    CDerivedPoint();
    ~CDerivedPoint() override;

    // One used tag: its name, its current value and, once a run needed it, the value's text.
    struct UsedTag {
        std::string name;
        Variant value;
        std::string text;
        enum class Text : std::uint8_t { Stale, Ready, None } state = Text::Stale;
    };
    class Values;

    enum class Script : std::uint8_t {
        None,      // no equation put yet: a run yields VT_I4 0 and succeeds
        Ready,     // compiled
        Unusable,  // the last equation put was refused: a run fails
    };

    UsedTag* Find(std::string_view name);

    RefCount refs_;
    std::string equation_;
    std::vector<UsedTag> used_;  // ascending byte order of the names
    std::size_t position_ = 0;   // ItemsUsed
    Script script_ = Script::None;
    std::uint64_t programId_ = 0;
    std::vector<std::uint8_t> bytecode_;
};

}  // namespace orvalis::equations
