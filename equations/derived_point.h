#pragma once
// Public interface of the equation evaluator (libequatron.so, class DerivedPoint).
// A derived tag's equation names other tags as val(Name); the evaluator lists those names,
// takes their current values and runs the equation as a script function.

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// {CD7EBEF9-9740-403B-8322-B0B89AE9C43C}
constexpr CLSID CLSID_DerivedPoint{
    0xCD7EBEF9, 0x9740, 0x403B, {0x83, 0x22, 0xB0, 0xB8, 0x9A, 0xE9, 0xC4, 0x3C}};
// {CB0A873B-93C2-4B67-A4F2-F796853E6FD9}
constexpr IID IID_IDerivedPoint{0xCB0A873B, 0x93C2, 0x4B67, {0xA4, 0xF2, 0xF7, 0x96, 0x85, 0x3E, 0x6F, 0xD9}};
// {A0C24538-6C7E-43A2-A4B2-6F29541E1B66}: the type library "Equatron 1.0 Type Library".
constexpr GUID LIBID_EQUATRONLib{
    0xA0C24538, 0x6C7E, 0x43A2, {0xA4, 0xB2, 0x6F, 0x29, 0x54, 0x1E, 0x1B, 0x66}};

inline constexpr const char* kDerivedPointProgId = "Equatron.DerivedPoint.1";
inline constexpr const char* kDerivedPointVersionIndependentProgId = "Equatron.DerivedPoint";

// Methods in slot order. Results: S_OK, or S_FALSE when the call did not do its work
// (see each method); E_POINTER for a missing output pointer.
struct IDerivedPoint : IUnknown {
    // The stored equation, with every val(Name) reference written as val("Name").
    virtual HRESULT get_Equation(BSTR* pVal) = 0;
    // Stores and compiles an equation. S_FALSE when a "val(" has no closing ")" (the list of
    // used tags is then empty) or when the equation does not compile.
    virtual HRESULT put_Equation(BSTR newVal) = 0;
    // S_OK when the equation uses the tag (exact, case-sensitive match), S_FALSE otherwise.
    virtual HRESULT IsDevItemUSed(BSTR bstrId) = 0;
    // Walks the used tags in ascending byte order; bRestart starts over. S_FALSE (and *pVal
    // untouched) after the last one.
    virtual HRESULT get_ItemsUsed(VARIANT_BOOL bRestart, BSTR* pVal) = 0;
    // Gives a used tag its current value (copied); S_FALSE for a tag the equation does not use.
    virtual HRESULT put_Value(BSTR bstrId, VARIANT value) = 0;
    // Runs the equation over the current values. *varValue is cleared and receives the result
    // (VT_I4 0 when nothing ran); S_FALSE when the run failed.
    virtual HRESULT ExecuteCode(VARIANT* varValue) = 0;
};
