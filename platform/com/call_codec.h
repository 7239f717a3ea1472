#pragma once
// The wire of local-server calls. Every message is a 4-byte little-endian body length followed by the
// body, whose first byte is its kind:
//
//   Hello   server -> client on connecting: magic "ORVC", version, HRESULT (S_OK, or why it refuses)
//   Open    client -> server: version, the IID of the interface wanted
//   Opened  server -> client: HRESULT of creating the connection's object
//   Call    client -> server: dispatch id, count, the in and in-out arguments as VARIANTs
//   Reply   server -> client: HRESULT, count, the out and in-out values as VARIANTs (count 0 when the
//           method did not run)
//
// A VARIANT is its 2-byte VT_ code and its value: fixed-size values as their little-endian bytes, a BSTR as
// a 4-byte length and its bytes (length 0xFFFFFFFF for a null BSTR), a SAFEARRAY (VT_ARRAY | element) as
// its lower bound, element count (0xFFFFFFFF for a null array) and elements. Interfaces and VT_BYREF
// values do not cross. A body is at most kMaxMessageBytes; decoding checks every length against the
// bytes that are really there and rejects anything left over, so a message either decodes whole or not
// at all, and re-encoding what was decoded gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/dispatch_description.h"
#include "platform/com/variant.h"

namespace orvalis::com::wire {

constexpr std::uint32_t kMaxMessageBytes = 1u << 20;
constexpr std::size_t kLengthBytes = 4;
constexpr std::uint32_t kMagic = 0x4356524F;  // "ORVC"
constexpr std::uint16_t kVersion = 1;
// How deep arrays of VARIANTs holding arrays may nest.
constexpr int kMaxNesting = 4;

enum class Kind : std::uint8_t { Hello = 1, Open = 2, Opened = 3, Call = 4, Reply = 5 };

// Builds one message in `out`: Begin leaves room for the length, Finish fills it in.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void Begin(Kind kind);
    // False when the body has grown past kMaxMessageBytes.
    bool Finish();

    void U8(std::uint8_t v) { Raw(&v, 1); }
    void U16(std::uint16_t v) { Raw(&v, 2); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void I32(std::int32_t v) { Raw(&v, 4); }
    void Raw(const void* data, std::size_t n);  // bytes as they lie in memory (the host is little-endian)
    std::size_t Size() const { return out_.size(); }

  private:
    std::vector<std::uint8_t>& out_;
    bool overflow_ = false;
};

// Reads a body; every read fails once the bytes run out and leaves the reader failed.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    explicit Reader(std::span<const std::uint8_t> body) : Reader(body.data(), body.size()) {}

    bool U8(std::uint8_t* v) { return Raw(v, 1); }
    bool U16(std::uint16_t* v) { return Raw(v, 2); }
    bool U32(std::uint32_t* v) { return Raw(v, 4); }
    bool I32(std::int32_t* v) { return Raw(v, 4); }
    bool Raw(void* out, std::size_t n);
    // The next n bytes, without copying; null when fewer are left.
    const std::uint8_t* Take(std::size_t n);
    std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }
    // Marks the body as not what it should be, though the bytes were there.
    void Fail() { ok_ = false; }
    bool AtEnd() const { return ok_ && p_ == end_; }
    bool Ok() const { return ok_; }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// False for a value that cannot cross (interfaces, VT_BYREF, unknown codes, nesting too deep).
bool PutVariant(Writer& w, const VARIANT& v);
// `out` must be VT_EMPTY; on failure it is left VT_EMPTY with nothing allocated, and the reader failed.
bool GetVariant(Reader& r, VARIANT* out);

// The length of the message at the front of `data`: 0 while fewer than kLengthBytes bytes are there.
// False for a length of 0 or over kMaxMessageBytes, which no sender may use.
bool BodyLength(const std::uint8_t* data, std::size_t size, std::uint32_t* length);

void PutHello(Writer& w, HRESULT hr);
bool GetHello(Reader& r, HRESULT* hr);
void PutOpen(Writer& w, REFIID iid);
bool GetOpen(Reader& r, IID* iid);
void PutOpened(Writer& w, HRESULT hr);
bool GetOpened(Reader& r, HRESULT* hr);

// Client side. `args` holds one VARIANT per argument of `m` (out ones are not read), each of the
// declared type. DISP_E_BADVARTYPE when a value cannot cross, RPC_E_CLIENT_CANTMARSHAL_DATA when the
// message would be too long.
HRESULT PutCall(Writer& w, const MethodDesc& m, const VARIANT* args);
// Decodes a reply to `m`: the method's HRESULT and, when the method ran, each returned value into
// values[i] at its argument's position i (values must be empty). False when the reply is malformed or a
// value is not of the declared type.
bool GetReply(Reader& r, const MethodDesc& m, HRESULT* hr, Variant* values, bool* ran);

// Server side: decodes one Call body, calls the object and encodes the Reply into `reply`. `itf` is the
// object's pointer for desc.iid; `dispatch` serves the rows without a thunk (may be null). A call that
// is well formed but does not match the description is answered with DISP_E_MEMBERNOTFOUND,
// DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH. False when the body is malformed: the connection must
// then be closed, since nothing sent on it can be trusted any more.
bool ServeCall(std::span<const std::uint8_t> body, const InterfaceDesc& desc, void* itf,
               ILocalDispatch* dispatch, std::vector<std::uint8_t>* reply);

}  // namespace orvalis::com::wire
