/*
 * Checks the COM helper layer: HResultName prints known codes by name and all others as
 * eight-digit hex, GuidToString and GuidFromString round-trip braced GUID text, NewGuid yields
 * random version-4 GUIDs that GuidHash spreads, and the BSTR functions and the Bstr wrapper keep
 * an explicit byte length next to a terminating zero. The BSTR tests rely on SysStringLen counting
 * bytes rather than stopping at a zero, and on null being read as the empty string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace {

// Every field has different hex digits, so a swapped or misordered field when printing or parsing
// changes the expected text.
constexpr GUID kSample{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(HResultName, NamesKnownCodesAndPrintsOthersInHex) {
    EXPECT_EQ(HResultName(S_OK), "S_OK");
    EXPECT_EQ(HResultName(S_FALSE), "S_FALSE");
    EXPECT_EQ(HResultName(E_HANDLE), "E_HANDLE");
    EXPECT_EQ(HResultName(DISP_E_TYPEMISMATCH), "DISP_E_TYPEMISMATCH");
    EXPECT_EQ(HResultName(OPC_E_UNKNOWNITEMID), "OPC_E_UNKNOWNITEMID");
    // 0x8123ABCD has no name, so it is printed as upper-case hex; the value 2 on the next line
    // shows the padding to eight digits.
    EXPECT_EQ(HResultName(MakeHr(0x8123ABCD)), "0x8123ABCD");
    EXPECT_EQ(HResultName(2), "0x00000002");
}

TEST(Guid, PrintsUpperCaseBracedAndReadsItBack) {
    const std::string text = GuidToString(kSample);
    EXPECT_EQ(text, "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    // The parser accepts the printed form and, on the next line, lower-case hex as well, and both
    // give the same GUID.
    EXPECT_EQ(GuidFromString(text), kSample);
    EXPECT_EQ(GuidFromString("{0123abcd-4567-89ef-fedc-ba9876543210}"), kSample);
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, RejectsMalformedText) {
    for (const char* bad : {
             "",
             "0123ABCD-4567-89EF-FEDC-BA9876543210",     // no braces
             "{0123ABCD-4567-89EF-FEDC-BA9876543210",    // missing closing brace
             "{0123ABCD-4567-89EF-FEDCBA9876543210-}",   // dash misplaced
             "{0123ABCD-4567-89EF-FEDC-BA987654321G}",   // not hex
             "{0123ABCD-4567-89EF-FEDC-BA98765432100}",  // too long
             "{+123ABCD-4567-89EF-FEDC-BA9876543210}",   // sign is not a digit
             " {0123ABCD-4567-89EF-FEDC-BA9876543210}",  // blank
         }) {
        EXPECT_FALSE(GuidFromString(bad)) << bad;
        // c is given a value first so that the call has a valid target even though the text is
        // refused.
        CLSID c = kSample;
        EXPECT_EQ(CLSIDFromString(bad, &c), CO_E_CLASSSTRING) << bad;
    }
}

TEST(Guid, ClsidFromStringFillsTheClsid) {
    CLSID c;
    EXPECT_EQ(CLSIDFromString("{0123ABCD-4567-89EF-FEDC-BA9876543210}", &c), S_OK);
    EXPECT_EQ(c, kSample);
    // A null output pointer is refused with E_INVALIDARG, even when the text is well formed.
    EXPECT_EQ(CLSIDFromString("{0123ABCD-4567-89EF-FEDC-BA9876543210}", nullptr), E_INVALIDARG);
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::unordered_set<GUID, GuidHash> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g = NewGuid();
        // Version 4 puts 4 in the top nibble of Data3 and binary 10 in the top bits of Data4[0];
        // for example 0x4ABC & 0xF000 == 0x4000.
        EXPECT_EQ(g.Data3 & 0xF000, 0x4000);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        // insert reports false for a repeat, so any duplicate among the 1000 GUIDs fails here.
        EXPECT_TRUE(seen.insert(g).second);
    }
}

TEST(Guid, HashSpreadsGuidsDifferingInOneByte) {
    std::unordered_set<std::size_t> hashes;
    for (int i = 0; i < 8; ++i) {
        for (int v = 0; v < 16; ++v) {
            GUID g = kSample;
            g.Data4[i] = static_cast<std::uint8_t>(v);
            hashes.insert(GuidHash{}(g));
        }
    }
    GUID g = kSample;
    g.Data1 ^= 1;
    hashes.insert(GuidHash{}(g));
    // No original Data4 byte lies in 0 to 15, so the loops plus the Data1 flip give 129 distinct
    // GUIDs; requiring more than 120 hashes allows at most eight collisions.
    EXPECT_GT(hashes.size(), 120u);
}

TEST(Bstr, NullSourceGivesNullAndNullIsEmpty) {
    // Null stands for the empty string: allocating from null gives null, its length is 0, and
    // freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_TRUE(BstrView(nullptr).empty());
    SysFreeString(nullptr);
}

TEST(Bstr, KeepsZeroBytesAndIsTerminated) {
    // An embedded zero plus a two-byte UTF-8 sequence, so the length has to come from the count
    // and not from a scan for zero.
    const char raw[] = {'a', '\0', 'b', '\xC3', '\xA9'};
    BSTR s = SysAllocStringLen(raw, sizeof raw);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(std::memcmp(s, raw, 5), 0);
    // A terminator is stored one byte past the counted bytes even though the length is explicit.
    EXPECT_EQ(s[5], '\0');
    EXPECT_EQ(BstrView(s), std::string_view(raw, 5));
    SysFreeString(s);

    BSTR v = SysAllocStringView(std::string_view("x\0y", 3));
    EXPECT_EQ(SysStringLen(v), 3u);
    SysFreeString(v);

    BSTR c = SysAllocString("caf\xC3\xA9");  // length counts bytes of UTF-8
    EXPECT_EQ(SysStringLen(c), 5u);
    SysFreeString(c);
}

TEST(Bstr, AllocWithoutSourceIsZeroFilled) {
    BSTR s = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    // With no source, the four bytes and the terminator are all zero, which the five-byte compare
    // checks.
    EXPECT_EQ(std::memcmp(s, "\0\0\0\0\0", 5), 0);
    SysFreeString(s);
}

TEST(Bstr, EmptyTextIsANonNullEmptyString) {
    // Empty text is not null: a real string is allocated that holds only the terminator.
    BSTR s = SysAllocString("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    EXPECT_EQ(s[0], '\0');
    SysFreeString(s);
}

TEST(Bstr, ReAllocReplacesAndMayReadItsOwnText) {
    BSTR s = SysAllocString("hello world");
    // s + 6 points at "world" inside s, so the new text must be copied before the old allocation
    // is released.
    ASSERT_TRUE(SysReAllocString(&s, s + 6));  // source inside the string being replaced
    EXPECT_EQ(BstrView(s), "world");
    ASSERT_TRUE(SysReAllocString(&s, "longer than before"));
    EXPECT_EQ(BstrView(s), "longer than before");
    // Reallocating to null leaves a null string, and a null slot makes the call fail without
    // writing anything.
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, "x"));
}

TEST(Bstr, RaiiCopiesMovesAndHandsOver) {
    Bstr a("abc");
    // A copy allocates a separate string with equal text, while a move hands over the pointer and
    // leaves the source null.
    Bstr b = a;
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a, b);
    Bstr c = std::move(a);
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(c.Str(), "abc");

    BSTR out = c.Copy();  // as for an out parameter
    // Copy gives a fresh BSTR that the caller owns, and Attach takes it over without copying, as a
    // caller adopts a callee's out value.
    Bstr owner = Bstr::Attach(out);
    EXPECT_EQ(owner.View(), "abc");

    Bstr target("old");
    BSTR* slot = &target;  // releases "old" before the callee fills it
    *slot = SysAllocString("new");
    EXPECT_EQ(target.Str(), "new");
    // Detach hands the pointer to the caller, who frees it here, and leaves the wrapper empty.
    SysFreeString(target.Detach());
    EXPECT_TRUE(target.Empty());
}

}  // namespace
