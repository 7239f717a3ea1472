#pragma once
// The standard error-information query interface, which the components' objects answer. One
// definition for every component header, so that a program may include several of them.

#include "platform/com/unknown.h"

// {DF0B3D60-548F-101B-8E65-08002B2BD119}, as on Windows.
constexpr IID IID_ISupportErrorInfo{
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
