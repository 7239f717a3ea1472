#pragma once
// BSTR: length-prefixed UTF-8 text, allocated and freed only through the Sys* functions,
// so that it may hold zero bytes and cross component boundaries like the Windows one.

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/hresult.h"

using OLECHAR = char;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// nullptr for a null source. The text is always followed by a terminating zero byte.
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT bytes);
BSTR SysAllocStringView(std::string_view text);
void SysFreeString(BSTR s);
// Bytes in the string, without the terminator; 0 for nullptr (a null BSTR is the empty text).
UINT SysStringLen(BSTR s);
// Replaces *s with a copy of text; false only when memory runs out.
bool SysReAllocString(BSTR* s, LPCOLESTR text);

inline std::string_view BstrView(BSTR s) {
    return s ? std::string_view(s, SysStringLen(s)) : std::string_view();
}

// Owns one BSTR (like ATL's CComBSTR).
class Bstr {
  public:
    Bstr() = default;
    Bstr(std::string_view text) : s_(SysAllocStringView(text)) {}
    Bstr(const char* text) : s_(SysAllocString(text)) {}
    Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr& operator=(Bstr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }

    static Bstr Attach(BSTR s) {
        Bstr b;
        b.s_ = s;
        return b;
    }
    BSTR Detach() { return std::exchange(s_, nullptr); }
    // A fresh copy for an out parameter; the receiver frees it.
    BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
    BSTR* operator&() {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }

    BSTR Get() const { return s_; }
    operator BSTR() const { return s_; }
    std::string_view View() const { return BstrView(s_); }
    std::string Str() const { return std::string(View()); }
    UINT Length() const { return SysStringLen(s_); }
    bool Empty() const { return Length() == 0; }

    friend bool operator==(const Bstr& a, const Bstr& b) { return a.View() == b.View(); }

  private:
    BSTR s_ = nullptr;
};
