#pragma once
// Point lines as the template generator writes them: eight comma-separated fields that the
// point-file reader takes as its version 2 (template) layout.

#include <string>
#include <string_view>

namespace orvalis::mib {

inline constexpr std::size_t kMaxDescription = 255;

struct PointLine {
    std::string name;
    std::string parent;
    std::string objectId;
    std::string offset;    // decimal, or empty
    int access = 0;        // 0 read-write, 1 read-only, 2 write-only, 3 not-accessible, -1 other
    std::string dataType;  // DT_ code, or the syntax text no type matched
    std::string pollRate = "1";
    std::string description;
};

// The description field: cut to 255 characters (never inside a UTF-8 character), line breaks
// and zero bytes made blanks, between double quotes. The reader takes off the first and last
// character of a quoted description and keeps everything between, so the text reads back as it
// was written, quotes and commas inside included.
std::string QuotedDescription(std::string_view description);

// The line without its line feed. A comma in the data-type text (an unmatched syntax) would
// shift the fields after it, so it is written as a blank.
std::string FormatPointLine(const PointLine& line);

// The access code of an access word.
int AccessCode(std::string_view access);

}  // namespace orvalis::mib
