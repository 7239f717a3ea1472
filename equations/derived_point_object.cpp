/*
 * Holds one equation, the tags it reads and its compiled program, and evaluates it on demand.
 * put_Equation rewrites the text, sorts the tag names into used_ and compiles through the calling
 * thread's script engine. put_Value stores a tag's value and marks its text stale. ExecuteCode
 * runs the program with a Values adapter over used_, whose val() calls turn values into text only
 * when first needed. get_ItemsUsed walks the names with a cursor that put_Equation resets. A
 * process-wide counter of live objects tells the module whether it may unload.
 */
#include "equations/derived_point_object.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "equations/equation_text.h"

namespace orvalis::equations {
namespace {

// Raised in the constructor and lowered in the destructor, so LiveObjects is zero only when every
// object has been freed.
std::atomic<ULONG> g_liveObjects{0};

}  // namespace

// Hands the used tags to a run. A value's text is made when a run first asks for it and kept
// until the value changes: the platform's conversion with the user's locale, and for floating
// point values a decimal point in place of any decimal comma, so the script reads a number.
class CDerivedPoint::Values final : public ValueSource {
  public:
    explicit Values(std::vector<UsedTag>& tags) : tags_(tags) {}

    std::size_t Count() const override { return tags_.size(); }
    std::string_view NameAt(std::size_t i) const override { return tags_[i].name; }
    std::optional<std::size_t> Find(std::string_view name) const override {
        // Binary search relies on used_ being sorted by name, which put_Equation ensures; with
        // names {"A","B"}, Find("B") yields 1.
        const auto it = std::lower_bound(tags_.begin(), tags_.end(), name,
                                         [](const UsedTag& t, std::string_view n) { return t.name < n; });
        if (it == tags_.end() || it->name != name)
            return std::nullopt;
        return static_cast<std::size_t>(it - tags_.begin());
    }
    Kind TextAt(std::size_t i, std::string_view* text) noexcept override {
        UsedTag& tag = tags_[i];
        // Stale after creation or any put_Value, so the text is made at most once per value
        // however often val() asks; a failure or exception leaves None, reported as Empty.
        if (tag.state == UsedTag::Text::Stale) {
            try {
                tag.state = MakeText(tag.value, tag.text) ? UsedTag::Text::Ready : UsedTag::Text::None;
            } catch (...) {
                tag.state = UsedTag::Text::None;
            }
        }
        if (tag.state != UsedTag::Text::Ready)
            return Kind::Empty;
        *text = tag.text;
        return Kind::Text;
    }

  private:
    static bool MakeText(const VARIANT& value, std::string& text) {
        if (value.vt == VT_EMPTY)
            return false;
        Variant converted;
        // A value the platform cannot turn into text is treated like an empty one.
        if (FAILED(VariantChangeTypeEx(&converted, &value, LOCALE_USER_DEFAULT, 0, VT_BSTR)) ||
            converted.vt != VT_BSTR) {
            return false;
        }
        text.assign(BstrView(converted.bstrVal));
        // With a comma decimal locale, 3.5 converts to "3,5" and becomes "3.5"; integers and
        // strings are left as converted.
        const VARTYPE type = value.vt & ~VT_BYREF;
        if (type == VT_R4 || type == VT_R8)
            std::replace(text.begin(), text.end(), ',', '.');
        return true;
    }

    std::vector<UsedTag>& tags_;
};

CDerivedPoint::CDerivedPoint() {
    g_liveObjects.fetch_add(1);
}
CDerivedPoint::~CDerivedPoint() {
    g_liveObjects.fetch_sub(1);
}

ULONG CDerivedPoint::LiveObjects() {
    return g_liveObjects.load();
}

HRESULT CDerivedPoint::Create(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // nothrow new yields null instead of throwing, so the failure can be returned as
    // E_OUTOFMEMORY.
    auto* object = new (std::nothrow) CDerivedPoint();
    if (!object)
        return E_OUTOFMEMORY;
    // The temporary reference keeps the object alive through QueryInterface; the Release below
    // then leaves only the caller's reference, or frees the object when riid is refused.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HRESULT CDerivedPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered with the IDerivedPoint pointer, so both requests give the same
    // identity.
    if (riid == IID_IUnknown || riid == IID_IDerivedPoint) {
        *ppv = static_cast<IDerivedPoint*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
        *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDerivedPoint::AddRef() {
    return refs_.Add();
}

ULONG CDerivedPoint::Release() {
    // Uses the count returned by Sub, not the member, since the object may be gone once it reaches
    // zero.
    const ULONG left = refs_.Sub();
    if (left == 0)
        delete this;
    return left;
}

HRESULT CDerivedPoint::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IDerivedPoint ? S_OK : S_FALSE;
}

CDerivedPoint::UsedTag* CDerivedPoint::Find(std::string_view name) {
    const auto it = std::lower_bound(used_.begin(), used_.end(), name,
                                     [](const UsedTag& t, std::string_view n) { return t.name < n; });
    // Exact byte match only; a differing case is not found.
    return it != used_.end() && it->name == name ? &*it : nullptr;
}

HRESULT CDerivedPoint::get_Equation(BSTR* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = SysAllocStringView(equation_);
    return S_OK;
}

HRESULT CDerivedPoint::put_Equation(BSTR newVal) try {
    const std::string_view text = BstrView(newVal);
    // The cursor and old program are dropped first, so a refused or failing equation can never run
    // the previous one.
    position_ = 0;
    bytecode_.clear();
    bytecode_.shrink_to_fit();
    auto rewritten = RewriteEquation(text);
    // A "val(" without ")" keeps the text as given with no tags, and later runs return S_FALSE.
    if (!rewritten) {
        equation_.assign(text);
        used_.clear();
        script_ = Script::Unusable;
        return S_FALSE;
    }
    equation_ = std::move(rewritten->stored);
    // Sorting enables the binary searches; names are already unique. Each tag starts as VT_I4 0,
    // so val() before any put_Value gives "0".
    std::sort(rewritten->names.begin(), rewritten->names.end());
    used_.clear();
    used_.reserve(rewritten->names.size());
    for (auto& name : rewritten->names) {
        UsedTag& tag = used_.emplace_back();
        tag.name = std::move(name);
        tag.value = Variant(std::int32_t{0});
    }

    // On a compile failure the tags stay, so ItemsUsed still lists them, but runs fail.
    auto compiled = ScriptEngine::ForThisThread().Compile(WrapAsFunction(rewritten->script));
    if (!compiled) {
        script_ = Script::Unusable;
        return S_FALSE;
    }
    bytecode_ = std::move(*compiled);
    // A fresh id for each compile keeps the engine's cache from serving an earlier program for
    // this object.
    programId_ = ScriptEngine::NewProgramId();
    script_ = Script::Ready;
    return S_OK;
} catch (const std::bad_alloc&) {
    script_ = Script::Unusable;
    return E_OUTOFMEMORY;
}

HRESULT CDerivedPoint::IsDevItemUSed(BSTR bstrId) {
    return Find(BstrView(bstrId)) ? S_OK : S_FALSE;
}

HRESULT CDerivedPoint::get_ItemsUsed(VARIANT_BOOL bRestart, BSTR* pVal) {
    if (!pVal)
        return E_POINTER;
    // With names A and B: restart gives A, the next call B, then S_FALSE.
    if (bRestart)
        position_ = 0;
    if (position_ >= used_.size())
        return S_FALSE;
    *pVal = SysAllocStringView(used_[position_++].name);
    return S_OK;
}

HRESULT CDerivedPoint::put_Value(BSTR bstrId, VARIANT value) {
    // Names the equation does not use are ignored with S_FALSE.
    UsedTag* tag = Find(BstrView(bstrId));
    if (!tag)
        return S_FALSE;
    // A value passed by reference is copied as the value it points at: the caller's storage
    // need not outlive this call.
    const HRESULT hr = VariantCopyInd(&tag->value, &value);
    // Marked stale even on failure; a failed copy is cleared to empty, so val() of that tag
    // throws.
    tag->state = UsedTag::Text::Stale;
    tag->text.clear();
    if (FAILED(hr)) {
        tag->value.Clear();
        return hr;
    }
    return S_OK;
}

HRESULT CDerivedPoint::ExecuteCode(VARIANT* varValue) {
    if (!varValue)
        return E_POINTER;
    // The out value is 0 before any early return, so a failed run still reports 0.
    VariantClear(varValue);
    varValue->vt = VT_I4;
    varValue->lVal = 0;
    if (script_ == Script::None)
        return S_OK;
    if (script_ == Script::Unusable)
        return S_FALSE;
    // Borrows used_ for this run only; texts made during it stay cached in the tags.
    Values values(used_);
    Variant result;
    if (!ScriptEngine::ForThisThread().Run(programId_, bytecode_, values, &result))
        return S_FALSE;
    // Moves the result into the caller's variant without copying.
    result.Detach(varValue);
    return S_OK;
}

}  // namespace orvalis::equations
