#pragma once
// Conversion between the "ANSI code page" of stored files and UTF-8, the programs' own text.
// The default code page is windows-1252, so files written on Windows load; the suite registry
// value "AnsiCodePage" (HKEY_LOCAL_MACHINE "SOFTWARE\Quillon\Orvalis\3.1", e.g. "1250" or
// "windows-1250") names another. Characters the code page lacks become "?", as Windows does.

#include <string>
#include <string_view>

namespace orvalis::codepage {

// The configured code page as an iconv name ("WINDOWS-1252").
std::string AnsiCodePage();

// Bytes in `codePage` (empty: the configured one) to UTF-8. Bytes the page leaves undefined
// become U+FFFD's "?"-free equivalent as Windows maps them (e.g. 0x81 in 1252 becomes U+0081).
std::string ToUtf8(std::string_view bytes, std::string_view codePage = {});
// UTF-8 to bytes in `codePage`; unrepresentable characters and invalid UTF-8 become "?".
std::string FromUtf8(std::string_view utf8, std::string_view codePage = {});

}  // namespace orvalis::codepage
