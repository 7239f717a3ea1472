#pragma once
// Point files on disk: read and written in the code page the configuration store uses for its
// texts (registry value "AnsiCodePage", windows-1252 by default), so that files made on Windows
// import unchanged. In memory they are UTF-8 like every other text of the suite.

#include <string>
#include <string_view>

namespace orvalis::pointfile {

// The configured code page as the conversion knows it ("WINDOWS-1252").
std::string ConfiguredCodePage();

// The whole file as UTF-8. False, with "<path>: <system's reason>" in *error, when it cannot be
// opened or read.
bool ReadPointFile(const std::string& path, const std::string& codePage, std::string* utf8,
                   std::string* error);

// Texts to and from the code page (ASCII passes unchanged without a conversion).
std::string EncodeText(std::string_view utf8, const std::string& codePage);
std::string DecodeText(std::string_view bytes, const std::string& codePage);

// Creates (or empties) the file and writes bytes already in the file's code page. False, with
// "<path>: <system's reason>" in *error, when it cannot be created or written.
bool WritePointBytes(const std::string& path, std::string_view bytes, std::string* error);

// Creates (or empties) the file and writes the text. False, with "<path>: <system's reason>" in
// *error, when it cannot be created or written; a file that cannot be opened is left as it was.
bool WritePointFile(const std::string& path, std::string_view utf8, const std::string& codePage,
                    std::string* error);

// ASCII is the same in every code page a Windows system uses for texts, and most point files are
// ASCII throughout: they need no conversion.
bool IsAscii(std::string_view text);

// Whether a text comes back unchanged through the code page (characters it lacks become "?").
bool SurvivesCodePage(std::string_view utf8, const std::string& codePage);

}  // namespace orvalis::pointfile
