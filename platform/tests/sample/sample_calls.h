#pragma once
// A class served from another process in the local-server tests: every argument kind and direction,
// and a few methods through which a test sees into the server (its objects, calls in progress).

#include "platform/com/local_proxy.h"

// {DF567DC0-DEDF-4603-8AE9-5D7E822E8AD0}
constexpr CLSID CLSID_SampleCalls{
    0xDF567DC0, 0xDEDF, 0x4603, {0x8A, 0xE9, 0x5D, 0x7E, 0x82, 0x2E, 0x8A, 0xD0}};
// {D295267E-E317-4C1E-A4C0-1A3DC5825C11}
constexpr IID IID_ISampleCalls{0xD295267E, 0xE317, 0x4C1E, {0xA4, 0xC0, 0x1A, 0x3D, 0xC5, 0x82, 0x5C, 0x11}};

struct ISampleCalls : IUnknown {
    // bstrInOut becomes in + "+" + its old text; bstrOut is "<" + in + ">".
    virtual HRESULT Texts(BSTR bstrIn, BSTR* bstrInOut, BSTR* bstrOut) = 0;
    // varOut is a copy of varIn; varInOut doubles a VT_I4, reverses a VT_BSTR, keeps anything else.
    virtual HRESULT Variants(VARIANT varIn, VARIANT* varInOut, VARIANT* varOut) = 0;
    // lInOut += lIn; lOut = -lIn; bOut = !bIn; ulOut = lIn * 2 as unsigned.
    virtual HRESULT Numbers(LONG lIn, LONG* lInOut, LONG* lOut, VARIANT_BOOL bIn, VARIANT_BOOL* bOut,
                            ULONG* ulOut) = 0;
    // Returns hrWanted, with bstrRan = "ran".
    virtual HRESULT Result(LONG hrWanted, BSTR* bstrRan) = 0;
    // Shaped like the engine's get-next: bstrObjId = base + "." + old + "." + lIndex; lDataType =
    // lDevType * 10 + snmpVersion; varVal = ip + "/" + community + "/" + device; lError = lIndex - 1;
    // bError = lError != 0; S_FALSE when lIndex is 0.
    virtual HRESULT ReadNext(LONG lDevType, BSTR bstrIpAddress, BSTR bstrCommunity, BSTR bstrBase,
                             BSTR* bstrObjId, LONG* lDataType, LONG lIndex, VARIANT* varVal, LONG* lError,
                             VARIANT_BOOL* bError, LONG snmpVersion, BSTR bstrDevName) = 0;
    // This object's own counter: 1, 2, 3, ...
    virtual HRESULT Next(LONG* lValue) = 0;
    // Stays in the call that long.
    virtual HRESULT Hold(LONG lMilliseconds) = 0;
    // Waits until lParties calls are in Meet at once: S_OK, or S_FALSE after lTimeoutMs.
    virtual HRESULT Meet(LONG lParties, LONG lTimeoutMs) = 0;
    // The factory's tag, the server's process id, its live objects and calls inside Hold.
    virtual HRESULT Facts(BSTR* bstrTag, LONG* lPid, LONG* lObjects, LONG* lHolding) = 0;
};

const orvalis::com::InterfaceDesc& SampleCallsDescription();

// A class factory (one reference held by the caller) whose objects report `tag` from Facts.
IClassFactory* NewSampleCallsFactory(const char* tag);
// Objects of the class alive in this process.
long SampleCallsObjects();
