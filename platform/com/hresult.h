/*
 * Defines HRESULT as a signed 32-bit value and gives the status codes their Windows numbers.
 * Defining it this way lets SUCCEEDED and FAILED work as plain sign tests.
 */
#pragma once
// HRESULT codes with their Windows values, so results compare and print as users know them.

#include <cstdint>
#include <string>

using HRESULT = std::int32_t;
using SCODE = HRESULT;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;

// The codes are written as unsigned hex literals. Converting one to the signed type wraps modulo
// 2^32 (well defined since C++20), so 0x80004005 becomes -2147467259. Every code with the top bit
// set therefore ends up negative.
constexpr HRESULT MakeHr(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}

// S_OK and S_FALSE both succeed. In this program S_FALSE means "succeeded, but no", for example
// when no running server answers or when DllCanUnloadNow refuses.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
constexpr HRESULT E_POINTER = MakeHr(0x80004003);
constexpr HRESULT E_ABORT = MakeHr(0x80004004);
constexpr HRESULT E_FAIL = MakeHr(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = MakeHr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHr(0x80040151);
constexpr HRESULT CO_E_CLASSSTRING = MakeHr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9);
constexpr HRESULT CO_E_OBJISREG = MakeHr(0x800401FB);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHr(0x80080005);
constexpr HRESULT RPC_E_CLIENT_CANTMARSHAL_DATA = MakeHr(0x8001000B);
constexpr HRESULT RPC_E_CLIENT_CANTUNMARSHAL_DATA = MakeHr(0x8001000C);
constexpr HRESULT RPC_E_SERVER_CANTMARSHAL_DATA = MakeHr(0x8001000D);
constexpr HRESULT RPC_E_SERVERFAULT = MakeHr(0x80010105);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHr(0x80010108);
constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHr(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHr(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHr(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHr(0x8002000E);
// These codes also have the top bit set, so they count as failures just like the 0x8... codes.
constexpr HRESULT OPC_E_INVALIDHANDLE = MakeHr(0xC0040001);
constexpr HRESULT OPC_E_BADTYPE = MakeHr(0xC0040004);
constexpr HRESULT OPC_E_PUBLIC = MakeHr(0xC0040005);
constexpr HRESULT OPC_E_BADRIGHTS = MakeHr(0xC0040006);
constexpr HRESULT OPC_E_UNKNOWNITEMID = MakeHr(0xC0040007);
constexpr HRESULT OPC_E_INVALIDITEMID = MakeHr(0xC0040008);
constexpr HRESULT OPC_E_INVALIDFILTER = MakeHr(0xC0040009);
constexpr HRESULT OPC_E_UNKNOWNPATH = MakeHr(0xC004000A);
constexpr HRESULT OPC_E_RANGE = MakeHr(0xC004000B);
constexpr HRESULT OPC_E_INVALIDPID = MakeHr(0xC0040203);

// Any non-negative value succeeds, including S_FALSE and any other positive code, so a test for
// exactly S_OK needs ==.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// FAILED is always the exact complement of SUCCEEDED.
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// "E_INVALIDARG", or "0x8123ABCD" for codes without a name; for logs and test messages.
std::string HResultName(HRESULT hr);
