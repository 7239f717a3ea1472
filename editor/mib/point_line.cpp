/*
 * Builds the text of one template point line from a PointLine and maps access words to the codes
 * it carries; the description goes last, between quotes.
 */
#include "editor/mib/point_line.h"

namespace orvalis::mib {

std::string QuotedDescription(std::string_view description) {
    std::size_t cut = 0;
    std::size_t chars = 0;
    // Counts characters, not bytes: each step takes a lead byte together with its continuation
    // bytes, so 300 two-byte characters keep 255 of them, 510 bytes.
    while (cut < description.size() && chars < kMaxDescription) {
        std::size_t next = cut + 1;
        // Continuation bytes belong to the character before them.
        while (next < description.size() && (static_cast<unsigned char>(description[next]) & 0xC0) == 0x80)
            ++next;
        cut = next;
        ++chars;
    }
    std::string out;
    out.reserve(cut + 2);
    out += '"';
    for (char c : description.substr(0, cut))
        out += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    out += '"';
    return out;
}

std::string FormatPointLine(const PointLine& line) {
    std::string out;
    out.reserve(line.name.size() + line.objectId.size() + line.description.size() + 32);
    // Name, parent, object id and offset are written unchanged, each followed by a comma.
    for (const std::string* field : {&line.name, &line.parent, &line.objectId, &line.offset}) {
        out += *field;
        out += ',';
    }
    out += std::to_string(line.access);
    out += ',';
    for (char c : line.dataType)
        out += c == ',' ? ' ' : c;
    out += ',';
    out += line.pollRate;
    out += ',';
    out += QuotedDescription(line.description);
    return out;
}

// Any word not listed, an empty one included, gives -1.
int AccessCode(std::string_view access) {
    if (access == "read-write")
        return 0;
    if (access == "read-only")
        return 1;
    if (access == "write-only")
        return 2;
    if (access == "not-accessible")
        return 3;
    return -1;
}

}  // namespace orvalis::mib
