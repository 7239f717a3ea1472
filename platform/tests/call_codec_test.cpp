/*
 * Checks the wire codec for cross-process calls. VARIANT values must survive wire::PutVariant and
 * wire::GetVariant, while every truncated prefix and every malformed or unsupported encoding is
 * refused without leaving a value behind. It also checks that message lengths are bounded and that
 * handshake messages check their kind, magic and length. ServeCall is driven from an encoded call
 * body to a decoded reply, with no sockets. Hand-built byte strings from Le, U16 and Cat craft the
 * malformed inputs byte by byte. DescribeInterface must reject argument rows that do not fit a
 * method's C++ signature.
 */
#include "platform/com/call_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/tests/sample/sample_calls.h"

using namespace orvalis::com;

namespace {

using Bytes = std::vector<std::uint8_t>;

// EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a value; a
// failure names the offending vt.
Bytes EncodeValue(const VARIANT& v) {
    Bytes out;
    wire::Writer w(out);
    EXPECT_TRUE(wire::PutVariant(w, v)) << "vt " << v.vt;
    return out;
}

// Builds a one-dimensional SAFEARRAY whose first index is lower: lower 1 with two items fills
// indices 1 and 2. Each item is converted on a copy, so the caller's list is untouched. The
// element pointer follows SafeArrayPutElement's rules: a VARIANT array takes the VARIANT, a BSTR
// array takes the BSTR itself, and any other type takes the address of the value union.
SAFEARRAY* Vector(VARTYPE vt, LONG lower, std::initializer_list<Variant> items) {
    SAFEARRAY* a = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(items.size()));
    LONG i = lower;
    for (const Variant& item : items) {
        Variant element(item);
        if (vt != VT_VARIANT) {
            EXPECT_EQ(element.ChangeType(vt, LOCALE_INVARIANT), S_OK);
        }
        const void* p = vt == VT_VARIANT ? static_cast<const void*>(&element)
                        : vt == VT_BSTR  ? static_cast<const void*>(element.bstrVal)
                                         : static_cast<const void*>(&element.llVal);
        EXPECT_EQ(SafeArrayPutElement(a, &i, p), S_OK);
        ++i;
    }
    return a;
}

// The returned Variant owns the array built by Vector.
Variant ArrayOf(VARTYPE vt, LONG lower, std::initializer_list<Variant> items) {
    Variant v;
    v.vt = VT_ARRAY | vt;
    v.parray = Vector(vt, lower, items);
    return v;
}

// The invariant locale makes decimal strings such as "4000000000" convert the same on every
// machine.
Variant Typed(VARTYPE vt, const Variant& value) {
    Variant v(value);
    EXPECT_EQ(v.ChangeType(vt, LOCALE_INVARIANT), S_OK) << vt;
    return v;
}

Variant NullOf(VARTYPE vt) {
    Variant v;
    v.vt = vt;  // a null BSTR or SAFEARRAY
    return v;
}

// Arrays of VARIANTs holding arrays, `levels` deep.
Variant Nested(int levels) {
    // Starts from the I4 7 and wraps it levels times. Nested(0) is the plain I4, and Nested(2) is
    // a VARIANT array holding a VARIANT array that holds 7.
    Variant v(std::int32_t{7});
    for (int i = 0; i < levels; ++i) {
        Variant outer;
        outer.vt = VT_ARRAY | VT_VARIANT;
        outer.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        LONG index = 0;
        SafeArrayPutElement(outer.parray, &index, &v);
        // The inner value was copied into the array, so replacing v with its wrapper loses
        // nothing.
        v = std::move(outer);
    }
    return v;
}

// make builds a fresh Variant on each call, so a case can be decoded, compared and destroyed
// without sharing ownership.
struct ValueCase {
    const char* name;
    std::function<Variant()> make;
};

// Built once on first use. It covers each scalar type, BSTRs with embedded zeros and empty versus
// null ones, arrays with positive and negative lower bounds, empty and null arrays, and nesting
// exactly at wire::kMaxNesting.
const std::vector<ValueCase>& ValueCases() {
    static const std::vector<ValueCase> cases = {
        {"empty", [] { return Variant(); }},
        {"null", [] { return NullOf(VT_NULL); }},
        {"I4", [] { return Variant(std::int32_t{-123456}); }},
        {"BOOL", [] { return Variant(true); }},
        {"R8", [] { return Variant(2.5); }},
        {"I1", [] { return Typed(VT_I1, Variant(std::int32_t{-5})); }},
        {"UI2", [] { return Typed(VT_UI2, Variant(std::int32_t{65535})); }},
        {"UI4", [] { return Typed(VT_UI4, Variant("4000000000")); }},
        {"I8", [] { return Typed(VT_I8, Variant("-9000000000000")); }},
        {"UI8", [] { return Typed(VT_UI8, Variant("18000000000000000000")); }},
        {"R4", [] { return Typed(VT_R4, Variant(0.25)); }},
        {"CY", [] { return Typed(VT_CY, Variant(12.3456)); }},
        {"DATE", [] { return Typed(VT_DATE, Variant(45000.5)); }},
        {"ERROR", [] { return Typed(VT_ERROR, Variant(std::int32_t{E_FAIL})); }},
        {"BSTR", [] { return Variant("1.3.6.1.2.1.1.3.0"); }},
        {"BSTR with zero bytes", [] { return Variant(std::string_view("a\0b", 3)); }},
        {"empty BSTR", [] { return Variant(""); }},
        {"null BSTR", [] { return NullOf(VT_BSTR); }},
        {"I4 array",
         [] {
             return ArrayOf(VT_I4, 1, {Variant(std::int32_t{1}), Variant(std::int32_t{-2})});
         }},
        {"BSTR array",
         [] {
             // A null BSTR and an empty one in the same array exercise both forms as elements.
             return ArrayOf(VT_BSTR, 0, {Variant("x"), NullOf(VT_BSTR), Variant("")});
         }},
        {"VARIANT array",
         [] {
             // A negative lower bound must cross unchanged.
             return ArrayOf(VT_VARIANT, -3, {Variant(1.5), Variant("y"), NullOf(VT_NULL)});
         }},
        {"empty array", [] { return ArrayOf(VT_UI1, 0, {}); }},
        {"null array", [] { return NullOf(VT_ARRAY | VT_I4); }},
        {"nested arrays", [] { return Nested(wire::kMaxNesting); }},
    };
    return cases;
}

TEST(CallCodec, ValuesDecodeToWhatWasEncodedAndNoPrefixDecodes) {
    for (const ValueCase& c : ValueCases()) {
        SCOPED_TRACE(c.name);
        const Variant original = c.make();
        // Re-encoding the decoded value must give the same bytes; for arrays this is the only
        // check of the elements, since the branches below compare only vt and bounds.
        const Bytes bytes = EncodeValue(original);
        Variant decoded;
        wire::Reader r(bytes.data(), bytes.size());
        ASSERT_TRUE(wire::GetVariant(r, &decoded));
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(decoded.vt, original.vt);
        EXPECT_EQ(EncodeValue(decoded), bytes);
        if (original.vt == VT_BSTR) {
            // Null and empty BSTRs differ only in whether the pointer is null, so that is compared
            // separately from the text.
            EXPECT_EQ(decoded.bstrVal == nullptr, original.bstrVal == nullptr);
            EXPECT_EQ(BstrView(decoded.bstrVal), BstrView(original.bstrVal));
        } else if (!(original.vt & VT_ARRAY)) {
            std::string a, b;
            // Only values that have a text form are compared this way; for others VariantToText
            // fails and the byte check stands alone.
            if (VariantToText(original, &a, LOCALE_INVARIANT) == S_OK) {
                ASSERT_EQ(VariantToText(decoded, &b, LOCALE_INVARIANT), S_OK);
                EXPECT_EQ(a, b);
            }
        } else if (original.parray) {
            ASSERT_NE(decoded.parray, nullptr);
            EXPECT_EQ(decoded.parray->vt, original.parray->vt);
            EXPECT_EQ(decoded.parray->rgsabound[0].lLbound, original.parray->rgsabound[0].lLbound);
            EXPECT_EQ(decoded.parray->rgsabound[0].cElements, original.parray->rgsabound[0].cElements);
        } else {
            EXPECT_EQ(decoded.parray, nullptr);
        }
        // Every shorter message is truncated: it fails and leaves nothing allocated (the sanitizer
        // build checks the latter).
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            Variant partial;
            wire::Reader short_(bytes.data(), n);
            EXPECT_FALSE(wire::GetVariant(short_, &partial)) << "prefix of " << n << " bytes";
            // A refused decode must leave the output untouched, still VT_EMPTY.
            EXPECT_EQ(partial.vt, VT_EMPTY);
        }
    }
}

// Writes each word little-endian in four bytes, except that the last word keeps only lastBytes of
// them: Le({0x01020304}) gives 04 03 02 01, and Le({5}, 3) gives 05 00 00.
Bytes Le(std::initializer_list<std::uint32_t> words, std::size_t lastBytes = 4) {
    Bytes out;
    std::size_t i = 0;
    for (std::uint32_t w : words) {
        const std::size_t n = ++i == words.size() ? lastBytes : 4;
        for (std::size_t b = 0; b < n; ++b)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    }
    return out;
}

// Low byte first, matching Le.
Bytes U16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CallCodec, RejectsValuesThatCannotCrossOrDoNotFit) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // deep starts as a legal maximum. Prepending an array header makes it one level too deep,
    // while every level below stays well formed, so only the depth can be the reason for refusal.
    Bytes deep = EncodeValue(Nested(wire::kMaxNesting));
    // One more level wrapped around a legal maximum: VT_ARRAY|VT_VARIANT, lower bound 0, one element.
    deep.insert(deep.begin(), {0x0C, 0x20, 0, 0, 0, 0, 1, 0, 0, 0});
    // Each entry is broken in exactly one way. In "upper bound past LONG", lower bound 0x7FFFFFFF
    // with two elements puts the last index at 0x80000000, one past the largest LONG.
    const Case cases[] = {
        {"interface", U16(VT_UNKNOWN)},
        {"dispatch", U16(VT_DISPATCH)},
        {"by reference", Cat({U16(VT_BYREF | VT_I4), Le({1})})},
        {"bare VT_VARIANT", U16(VT_VARIANT)},
        {"unknown code", Cat({U16(0x0FFF), Le({0})})},
        {"array of interfaces", Cat({U16(VT_ARRAY | VT_UNKNOWN), Le({0, 0})})},
        {"array of empties", Cat({U16(VT_ARRAY | VT_EMPTY), Le({0, 0})})},
        {"text longer than the message", Cat({U16(VT_BSTR), Le({16}), Bytes{'a', 'b'}})},
        {"array longer than the message", Cat({U16(VT_ARRAY | VT_I4), Le({0, 0x10000000}), Le({1})})},
        {"array of texts longer than the message", Cat({U16(VT_ARRAY | VT_BSTR), Le({0, 3, 1}), Bytes{'a'}})},
        {"null array with a lower bound", Cat({U16(VT_ARRAY | VT_I4), Le({5, 0xFFFFFFFF})})},
        {"upper bound past LONG", Cat({U16(VT_ARRAY | VT_UI1), Le({0x7FFFFFFF, 2}), Bytes{1, 2}})},
        {"nested too deep", deep},
    };
    for (const Case& c : cases) {
        Variant v;
        wire::Reader r(c.bytes.data(), c.bytes.size());
        // A case passes if decoding fails or leaves bytes unread, so it may be refused either way.
        EXPECT_FALSE(wire::GetVariant(r, &v) && r.AtEnd()) << c.name;
        EXPECT_EQ(v.vt, VT_EMPTY) << c.name;
    }

    // The writer side must refuse the same things: a by-reference value, nesting one level over
    // the limit, and an array whose VARIANT type disagrees with the SAFEARRAY's own.
    Bytes out;
    wire::Writer w(out);
    Variant byRef;
    LONG target = 1;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &target;
    EXPECT_FALSE(wire::PutVariant(w, byRef));
    // Clearing vt keeps the Variant from ending its life pointing at the local target.
    byRef.vt = VT_EMPTY;
    EXPECT_FALSE(wire::PutVariant(w, Nested(wire::kMaxNesting + 1)));
    Variant mislabelled = ArrayOf(VT_I4, 0, {Variant(std::int32_t{1})});
    mislabelled.vt = VT_ARRAY | VT_BSTR;  // the array itself holds VT_I4
    EXPECT_FALSE(wire::PutVariant(w, mislabelled));
    // Restoring the true type lets the Variant be destroyed as the VT_I4 array it holds.
    mislabelled.vt = VT_ARRAY | VT_I4;
}

TEST(CallCodec, MessageLengthsAreBounded) {
    std::uint32_t length = 0;
    const Bytes small = Le({5});
    // With only three of the four length bytes, BodyLength succeeds but reports 0, meaning "read
    // more".
    EXPECT_TRUE(wire::BodyLength(small.data(), 3, &length));
    EXPECT_EQ(length, 0u);  // not all there yet
    EXPECT_TRUE(wire::BodyLength(small.data(), 4, &length));
    EXPECT_EQ(length, 5u);
    // Zero, one over kMaxMessageBytes, and the largest 32-bit value are all refused as lengths.
    for (std::uint32_t bad : {0u, wire::kMaxMessageBytes + 1, 0xFFFFFFFFu}) {
        const Bytes header = Le({bad});
        EXPECT_FALSE(wire::BodyLength(header.data(), header.size(), &length)) << bad;
    }

    // A call that would not fit is refused before it grows much past the limit.
    const MethodDesc& texts = *SampleCallsDescription().Find(1);
    // A text of exactly kMaxMessageBytes leaves no room for the call's own header and type codes,
    // so encoding must fail. The output may not grow past one full message plus its length prefix.
    const std::string big(wire::kMaxMessageBytes, 'x');
    Variant args[3] = {Variant(std::string_view(big)), Variant(""), Variant()};
    Bytes out;
    wire::Writer w(out);
    EXPECT_EQ(wire::PutCall(w, texts, args), RPC_E_CLIENT_CANTMARSHAL_DATA);
    EXPECT_LE(out.size(), wire::kMaxMessageBytes + wire::kLengthBytes);
    // 100 bytes shorter leaves room for the rest of the call, so the same method now encodes.
    args[0] = Variant(std::string_view(big.data(), big.size() - 100));
    EXPECT_EQ(wire::PutCall(w, texts, args), S_OK);
}

// body strips the length prefix, because the Get functions read a body only.
TEST(CallCodec, HandshakeMessagesCheckKindVersionAndLength) {
    Bytes out;
    wire::Writer w(out);
    auto body = [&] { return Bytes(out.begin() + wire::kLengthBytes, out.end()); };

    wire::PutHello(w, E_ACCESSDENIED);
    Bytes hello = body();
    HRESULT hr = S_OK;
    wire::Reader r1(hello.data(), hello.size());
    ASSERT_TRUE(wire::GetHello(r1, &hr));
    EXPECT_EQ(hr, E_ACCESSDENIED);
    hello[2] ^= 0xFF;  // magic
    wire::Reader r2(hello.data(), hello.size());
    EXPECT_FALSE(wire::GetHello(r2, &hr));

    wire::PutOpen(w, IID_ISampleCalls);
    Bytes open = body();
    IID iid{};
    wire::Reader r3(open.data(), open.size());
    // GetOpen must return the same interface ID that PutOpen wrote.
    ASSERT_TRUE(wire::GetOpen(r3, &iid));
    EXPECT_EQ(iid, IID_ISampleCalls);
    open.push_back(0);  // trailing byte
    wire::Reader r4(open.data(), open.size());
    // One extra byte after a complete open message makes it invalid.
    EXPECT_FALSE(wire::GetOpen(r4, &iid));
    wire::Reader r5(open.data(), open.size());
    EXPECT_FALSE(wire::GetOpened(r5, &hr));  // wrong kind
}

// The stub side without sockets: a call encoded by PutCall, served to an object, its reply decoded.
class ServeCallTest : public ::testing::Test {
  protected:
    // calls_ takes its own reference through CreateInstance, so the factory can be released at
    // once.
    ServeCallTest() {
        IClassFactory* factory = NewSampleCallsFactory("codec");
        factory->CreateInstance(nullptr, IID_ISampleCalls, calls_.OutVoid());
        factory->Release();
    }

    // Serves a raw call body; false when the stub calls it malformed.
    bool Serve(const Bytes& body, const MethodDesc& m, HRESULT* hr, Variant* values, bool* ran) {
        Bytes reply;
        if (!wire::ServeCall(body, desc_, calls_.Get(), nullptr, &reply))
            return false;
        wire::Reader r(reply.data() + wire::kLengthBytes, reply.size() - wire::kLengthBytes);
        EXPECT_TRUE(wire::GetReply(r, m, hr, values, ran));
        return true;
    }
    // Strips the length prefix that PutCall writes, since ServeCall takes the body alone.
    Bytes CallBody(const MethodDesc& m, const VARIANT* args) {
        Bytes out;
        wire::Writer w(out);
        EXPECT_EQ(wire::PutCall(w, m, args), S_OK);
        return Bytes(out.begin() + wire::kLengthBytes, out.end());
    }

    // desc_ must be declared before numbers_, because numbers_ is looked up in it during
    // construction.
    const InterfaceDesc& desc_ = SampleCallsDescription();
    const MethodDesc& numbers_ = *desc_.Find(3);
    ComPtr<ISampleCalls> calls_;
};

TEST_F(ServeCallTest, CallsTheObjectThroughItsDescription) {
    Variant args[6] = {
        Variant(std::int32_t{21}), Variant(std::int32_t{1}), Variant(), Variant(true), Variant(), Variant()};
    HRESULT hr = E_FAIL;
    Variant values[6];
    bool ran = false;
    // Only out and in-out slots come back, so a slot whose parameter is in-only stays VT_EMPTY.
    ASSERT_TRUE(Serve(CallBody(numbers_, args), numbers_, &hr, values, &ran));
    EXPECT_EQ(hr, S_OK);
    ASSERT_TRUE(ran);
    EXPECT_EQ(values[0].vt, VT_EMPTY);  // in only
    EXPECT_EQ(values[1].vt, VT_I4);
    EXPECT_EQ(values[1].lVal, 22);
    EXPECT_EQ(values[2].lVal, -21);
    EXPECT_EQ(values[4].vt, VT_BOOL);
    EXPECT_EQ(values[4].boolVal, VARIANT_FALSE);
    EXPECT_EQ(values[5].vt, VT_UI4);
    EXPECT_EQ(values[5].ulVal, 42u);
}

TEST_F(ServeCallTest, AnswersMismatchesAndRefusesGarbage) {
    Variant args[6] = {
        Variant(std::int32_t{1}), Variant(std::int32_t{1}), Variant(), Variant(true), Variant(), Variant()};
    const Bytes good = CallBody(numbers_, args);

    struct Case {
        const char* name;
        Bytes body;
        HRESULT expected;  // S_OK: the body is garbage and must be refused
    };
    // The method's dispatch id occupies byte 1 onward, after the kind byte, so writing 99 there
    // names a method that does not exist.
    Bytes unknownId = good;
    unknownId[1] = 99;
    Bytes fewer = good;
    fewer[5] = 2;  // count 2 of the 3 sent values; the third is then extra bytes
    Variant wrongType[6] = {Variant("1"), Variant(std::int32_t{1}), Variant(), Variant(true), Variant(),
                            Variant()};
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes wrongKind = good;
    wrongKind[0] = static_cast<std::uint8_t>(wire::Kind::Reply);
    Bytes tooMany = good;
    // No method takes 33 arguments, so the stub refuses the body rather than answering with a bad
    // count.
    tooMany[5] = 33;
    const Case cases[] = {
        {"unknown dispatch id", unknownId, DISP_E_MEMBERNOTFOUND},
        {"wrong type", CallBody(numbers_, wrongType), DISP_E_TYPEMISMATCH},
        {"too few arguments",
         Cat({Bytes(good.begin(), good.begin() + 5), U16(2), U16(VT_I4), Le({1}), U16(VT_I4), Le({1})}),
         DISP_E_BADPARAMCOUNT},
        {"count and values disagree", fewer, S_OK},
        {"trailing byte", trailing, S_OK},
        {"not a call", wrongKind, S_OK},
        {"more arguments than any method has", tooMany, S_OK},
        {"empty", Bytes{}, S_OK},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        Variant values[6];
        bool ran = true;
        // ran starts true, so the check below proves the stub cleared it for a refused call.
        const bool served = Serve(c.body, numbers_, &hr, values, &ran);
        // An expected S_OK marks garbage that must not be served at all. Every other case is a
        // well-formed call that gets an error reply, and the method must not have run.
        if (c.expected == S_OK) {
            EXPECT_FALSE(served) << c.name;
        } else {
            ASSERT_TRUE(served) << c.name;
            EXPECT_EQ(hr, c.expected) << c.name << ": " << HResultName(hr);
            EXPECT_FALSE(ran) << c.name;
        }
    }
}

// A dispatch-only object, served through its ILocalDispatch::Invoke.
class Scripted final : public ILocalDispatch {
  public:
    // Answers every IID with itself. AddRef and Release return a constant because the object lives
    // on the test's stack and is never freed through them.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = static_cast<ILocalDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Slot 0 is the "in" argument and slot 1 the "out" one, in the order the description lists
    // them.
    HRESULT Invoke(DISPID dispid, VARIANT* args, UINT count) override {
        switch (dispid) {
            case 1:  // echo
                return VariantCopy(&args[1], &args[0]);
            case 2:
                // The exception must be caught by the stub and turned into RPC_E_SERVERFAULT in
                // the reply.
                throw std::runtime_error("the object's own failure");
            case 3:  // an out value that cannot cross
                // An interface pointer cannot be encoded, so the reply carries
                // RPC_E_SERVER_CANTMARSHAL_DATA instead of the value.
                VariantClear(&args[1]);
                args[1].vt = VT_UNKNOWN;
                args[1].punkVal = nullptr;
                return S_OK;
            default:  // a typed out argument given another type
                // The description says this out argument is VT_I4, so a BSTR in it cannot be sent
                // back.
                Variant("not a number").Detach(&args[1]);
                return S_OK;
        }
    }
};

TEST(CallCodec, DispatchOnlyObjectsAndTheirFaultsStayInTheirCall) {
    const InterfaceDesc desc =
        DescribeInterface("IScripted", NewGuid(),
                          {DispatchMethod(1, "Echo", {In(VT_VARIANT, "in"), Out(VT_VARIANT, "out")}),
                           DispatchMethod(2, "Throws", {In(VT_VARIANT, "in"), Out(VT_VARIANT, "out")}),
                           DispatchMethod(3, "Uncrossable", {In(VT_VARIANT, "in"), Out(VT_VARIANT, "out")}),
                           DispatchMethod(4, "Mistyped", {In(VT_VARIANT, "in"), Out(VT_I4, "out")})});
    Scripted object;
    struct Case {
        DISPID dispid;
        HRESULT expected;
    };
    for (const Case& c : {Case{1, S_OK}, Case{2, RPC_E_SERVERFAULT}, Case{3, RPC_E_SERVER_CANTMARSHAL_DATA},
                          Case{4, RPC_E_SERVER_CANTMARSHAL_DATA}}) {
        const MethodDesc& m = *desc.Find(c.dispid);
        Variant args[2] = {Variant("hello"), Variant()};
        Bytes out;
        wire::Writer w(out);
        ASSERT_EQ(wire::PutCall(w, m, args), S_OK);
        Bytes reply;
        ASSERT_TRUE(
            wire::ServeCall(std::span(out).subspan(wire::kLengthBytes), desc, &object, &object, &reply));
        wire::Reader r(reply.data() + wire::kLengthBytes, reply.size() - wire::kLengthBytes);
        HRESULT hr = E_FAIL;
        Variant values[2];
        bool ran = false;
        ASSERT_TRUE(wire::GetReply(r, m, &hr, values, &ran)) << c.dispid;
        EXPECT_EQ(hr, c.expected) << c.dispid << ": " << HResultName(hr);
        // Only the echo returns values worth checking; the faulting cases carry just their
        // HRESULT.
        if (c.expected == S_OK) {
            ASSERT_TRUE(ran);
            EXPECT_EQ(BstrView(values[1].bstrVal), "hello");
        }
    }
}

TEST(CallCodec, RepliesOfTheWrongShapeAreRefused) {
    const MethodDesc& numbers = *SampleCallsDescription().Find(3);
    // Builds a reply body: the kind byte, a four-byte HRESULT of 0, a two-byte value count, then
    // the values.
    auto reply = [](std::uint16_t count, std::initializer_list<Bytes> values) {
        Bytes body{static_cast<std::uint8_t>(wire::Kind::Reply)};
        body = Cat({body, Le({0}), U16(count)});
        for (const Bytes& v : values)
            body = Cat({body, v});
        return body;
    };
    const Bytes i4 = Cat({U16(VT_I4), Le({5})});
    // 0xFFFF is VARIANT_TRUE.
    const Bytes boolean = Cat({U16(VT_BOOL), U16(0xFFFF)});
    const Bytes ui4 = Cat({U16(VT_UI4), Le({5})});
    struct Case {
        const char* name;
        Bytes body;
        bool accepted;
    };
    // Dispatch id 3 returns four values: two VT_I4, a VT_BOOL and a VT_UI4. A count of zero means
    // the method did not run and is accepted, but any other count or type is refused.
    const Case cases[] = {
        {"all four values", reply(4, {i4, i4, boolean, ui4}), true},
        {"no values: the method did not run", reply(0, {}), true},
        {"three values", reply(3, {i4, i4, boolean}), false},
        {"a value of another type", reply(4, {i4, i4, i4, ui4}), false},
        {"trailing byte", Cat({reply(4, {i4, i4, boolean, ui4}), Bytes{0}}), false},
    };
    for (const Case& c : cases) {
        HRESULT hr = E_FAIL;
        Variant values[6];
        bool ran = false;
        wire::Reader r(c.body.data(), c.body.size());
        EXPECT_EQ(wire::GetReply(r, numbers, &hr, values, &ran), c.accepted) << c.name;
    }
}

// Take gives a real C++ signature, LONG then BSTR*, for the argument rows to be checked against.
struct IBadlyBound : IUnknown {
    virtual HRESULT Take(LONG a, BSTR* b) = 0;
};

TEST(DispatchDescription, RowsThatDoNotFitTheirMethodAreRefused) {
    // second defaults to 2; passing 1 gives both methods the same dispatch id.
    auto build = [](std::vector<ArgDesc> args, DISPID second = 2) {
        return DescribeInterface("IBadlyBound", NewGuid(),
                                 {Method<&IBadlyBound::Take>(1, "Take", std::move(args)),
                                  DispatchMethod(second, "Other", {In(VT_I4, "x")})});
    };
    // A LONG accepts VT_I4 or VT_ERROR, and a BSTR* accepts Out or InOut but not In.
    EXPECT_NO_THROW(build({In(VT_I4, "a"), Out(VT_BSTR, "b")}));
    EXPECT_NO_THROW(build({In(VT_ERROR, "a"), InOut(VT_BSTR, "b")}));
    const std::vector<std::vector<ArgDesc>> wrong = {
        {In(VT_I4, "a")},                                     // too few
        {In(VT_BSTR, "a"), Out(VT_BSTR, "b")},                // text for a LONG
        {Out(VT_I4, "a"), Out(VT_BSTR, "b")},                 // out for a value parameter
        {In(VT_I4, "a"), In(VT_BSTR, "b")},                   // in for a pointer parameter
        {In(VT_I4, "a"), Out(VT_UI4, "b")},                   // ULONG for a BSTR
        {In(VT_I4, "a"), Out(VT_BSTR, "b"), In(VT_I4, "c")},  // too many
    };
    for (const auto& args : wrong)
        EXPECT_THROW(build(args), std::logic_error);
    EXPECT_THROW(build({In(VT_I4, "a"), Out(VT_BSTR, "b")}, 1), std::logic_error);  // dispatch id twice
    // Interface pointers and by-reference types are refused even in a dispatch-only method, which
    // has no C++ signature to check.
    EXPECT_THROW(DescribeInterface("I", NewGuid(), {DispatchMethod(1, "M", {In(VT_DISPATCH, "p")})}),
                 std::logic_error);
    EXPECT_THROW(DescribeInterface("I", NewGuid(), {DispatchMethod(1, "M", {In(VT_BYREF | VT_I4, "p")})}),
                 std::logic_error);
}

}  // namespace
