#pragma once
// A tiny component used to prove in-process activation end to end.

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// {6B2E1C7A-3D0F-4E8B-9A51-2C7D4F0E9B13}
constexpr CLSID CLSID_SampleAdder{
    0x6B2E1C7A, 0x3D0F, 0x4E8B, {0x9A, 0x51, 0x2C, 0x7D, 0x4F, 0x0E, 0x9B, 0x13}};
// {0F3A5D21-8C4B-4A6E-B7D2-91E0C3A48F56}
constexpr IID IID_ISampleAdder{0x0F3A5D21, 0x8C4B, 0x4A6E, {0xB7, 0xD2, 0x91, 0xE0, 0xC3, 0xA4, 0x8F, 0x56}};

struct ISampleAdder : IUnknown {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT Greet(BSTR name, BSTR* greeting) = 0;
};
