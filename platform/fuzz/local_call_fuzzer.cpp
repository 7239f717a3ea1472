// Feeds arbitrary bytes to the decoders of local-server calls as both ends meet them: the handshake
// messages, a call served to an object through its description (the stub calls the object with
// whatever decoded), a reply to each method, and the bytes as a run of VARIANTs. Whatever decodes must
// encode back to the very same bytes, and a served call must always be answered with a well-formed reply.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/call_codec.h"
#include "platform/com/safearray.h"

using namespace orvalis::com;

namespace {

// {4D3C2B1A-5F6E-4A8B-9C0D-1E2F3A4B5C6D}
constexpr IID IID_IFuzzTarget{0x4D3C2B1A, 0x5F6E, 0x4A8B, {0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D}};

struct IFuzzTarget : IUnknown {
    virtual HRESULT Mixed(LONG l, BSTR s, VARIANT v, VARIANT_BOOL b, SAFEARRAY* texts, BSTR* joined,
                          VARIANT* value, LONG* copied, ULONG* length, SAFEARRAY** numbers) = 0;
    virtual HRESULT Nothing() = 0;
};

// Turns its inputs into outputs the way a real object would, so the reply carries all kinds of values.
class Target final : public IFuzzTarget {
  public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = static_cast<IFuzzTarget*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Mixed(LONG l, BSTR s, VARIANT v, VARIANT_BOOL b, SAFEARRAY* texts, BSTR* joined, VARIANT* value,
                  LONG* copied, ULONG* length, SAFEARRAY** numbers) override {
        std::string text(BstrView(*joined));
        text += BstrView(s);
        SysFreeString(*joined);
        *joined = SysAllocStringView(text);
        if (b != VARIANT_FALSE)
            VariantCopy(value, &v);
        *copied = l;
        *length = texts ? texts->rgsabound[0].cElements : 0;
        *numbers = SafeArrayCreateVector(VT_I4, l, static_cast<ULONG>(text.size() % 4));
        return l < 0 ? E_FAIL : S_OK;
    }
    HRESULT Nothing() override { return S_FALSE; }
};

const InterfaceDesc& Description() {
    static const InterfaceDesc desc = DescribeInterface(
        "IFuzzTarget", IID_IFuzzTarget,
        {
            Method<&IFuzzTarget::Mixed>(
                1, "Mixed",
                {In(VT_I4, "l"), In(VT_BSTR, "s"), In(VT_VARIANT, "v"), In(VT_BOOL, "b"),
                 In(VT_ARRAY | VT_BSTR, "texts"), InOut(VT_BSTR, "joined"), InOut(VT_VARIANT, "value"),
                 Out(VT_I4, "copied"), Out(VT_UI4, "length"), Out(VT_ARRAY | VT_I4, "numbers")}),
            Method<&IFuzzTarget::Nothing>(2, "Nothing", {}),
        });
    return desc;
}

std::vector<std::uint8_t> Body(const std::vector<std::uint8_t>& message) {
    return std::vector<std::uint8_t>(message.begin() + wire::kLengthBytes, message.end());
}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    std::vector<std::uint8_t> out;
    wire::Writer w(out);

    std::uint32_t length = 0;
    wire::BodyLength(data, size, &length);

    HRESULT hr = S_OK;
    IID iid{};
    if (wire::Reader r(data, size); wire::GetHello(r, &hr)) {
        wire::PutHello(w, hr);
        Check(Body(out) == input);
    }
    if (wire::Reader r(data, size); wire::GetOpen(r, &iid)) {
        wire::PutOpen(w, iid);
        Check(Body(out) == input);
    }
    if (wire::Reader r(data, size); wire::GetOpened(r, &hr)) {
        wire::PutOpened(w, hr);
        Check(Body(out) == input);
    }

    // As a call: a well-formed call gets a reply that decodes as the reply to its method.
    const InterfaceDesc& desc = Description();
    Target target;
    std::vector<std::uint8_t> reply;
    if (wire::ServeCall(std::span(data, size), desc, static_cast<IFuzzTarget*>(&target), nullptr, &reply)) {
        std::uint32_t replyLength = 0;
        Check(wire::BodyLength(reply.data(), reply.size(), &replyLength) && replyLength + 4 == reply.size());
        std::int32_t dispid = 0;
        wire::Reader call(data, size);
        std::uint8_t kind = 0;
        Check(call.U8(&kind) && call.I32(&dispid));
        const MethodDesc* m = desc.Find(dispid);
        Variant values[kMaxDispatchArgs];
        bool ran = false;
        wire::Reader r(reply.data() + 4, replyLength);
        Check(wire::GetReply(r, m ? *m : desc.methods[0], &hr, values, &ran));
    }

    // As a reply to each method.
    for (const MethodDesc& m : desc.methods) {
        Variant values[kMaxDispatchArgs];
        bool ran = false;
        wire::Reader r(data, size);
        wire::GetReply(r, m, &hr, values, &ran);
    }

    // As VARIANTs one after another: what decodes encodes to the same bytes.
    wire::Reader r(data, size);
    std::vector<std::uint8_t> again;
    wire::Writer values(again);
    while (r.Remaining() > 0) {
        Variant v;
        if (!wire::GetVariant(r, &v))
            break;
        Check(wire::PutVariant(values, v));
    }
    if (r.AtEnd())
        Check(again == input);
    return 0;
}
