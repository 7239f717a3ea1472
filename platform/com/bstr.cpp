#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// Layout of one allocation: a 4-byte byte count, the bytes, one terminating zero byte.
// The BSTR points at the first byte of text, so it can be read as a C string.

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

char* Allocate(const char* text, UINT bytes) {
    if (bytes > std::numeric_limits<UINT>::max() - kPrefix - 1)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + 1u));
    if (!block)
        return nullptr;
    std::uint32_t len = bytes;
    std::memcpy(block, &len, kPrefix);
    char* s = block + kPrefix;
    if (text) {
        std::memcpy(s, text, bytes);
    } else {
        std::memset(s, 0, bytes);
    }
    s[bytes] = '\0';
    return s;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text);
    if (n > std::numeric_limits<UINT>::max())
        return nullptr;
    return Allocate(text, static_cast<UINT>(n));
}

// A null source gives a zero-filled string of the given length, as on Windows.
BSTR SysAllocStringLen(LPCOLESTR text, UINT bytes) {
    return Allocate(text, bytes);
}

BSTR SysAllocStringView(std::string_view text) {
    if (text.size() > std::numeric_limits<UINT>::max())
        return nullptr;
    return Allocate(text.data() ? text.data() : "", static_cast<UINT>(text.size()));
}

void SysFreeString(BSTR s) {
    if (s)
        std::free(s - kPrefix);
}

UINT SysStringLen(BSTR s) {
    if (!s)
        return 0;
    std::uint32_t len;
    std::memcpy(&len, s - kPrefix, kPrefix);
    return len;
}

bool SysReAllocString(BSTR* s, LPCOLESTR text) {
    if (!s)
        return false;
    // Copy before freeing: text may point into the old string.
    BSTR fresh = nullptr;
    if (text) {
        fresh = SysAllocString(text);
        if (!fresh)
            return false;
    }
    SysFreeString(*s);
    *s = fresh;
    return true;
}
