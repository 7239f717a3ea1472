#pragma once
// GUID, CLSID and IID with the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend bool operator==(const GUID&, const GUID&) = default;
    friend auto operator<=>(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

constexpr GUID GUID_NULL{};

// Upper-case hex in braces, as Windows writes it.
std::string GuidToString(const GUID& g);
// Accepts the braced form (any hex case); nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);
// Windows' CLSIDFromString result codes: S_OK or CO_E_CLASSSTRING.
HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);
// A fresh random (version 4) GUID.
GUID NewGuid();

struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept;
};
