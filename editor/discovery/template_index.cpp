#include "editor/discovery/template_index.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace orvalis::editor::discovery {

namespace {

constexpr std::size_t kMaxLine = 255;  // a line buffer of 256 characters with its terminator
constexpr int kMaxHeaderLines = 6;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlank(s[first]))
        ++first;
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return std::string(s.substr(first, last - first));
}

// One line of at most kMaxLine characters, without its line feed; false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    char c = 0;
    while (line.size() < kMaxLine && in.get(c)) {
        if (c == '\n')
            return true;
        line.push_back(c);
    }
    return !line.empty() || (in && line.size() == kMaxLine);
}

// The value of `key` in a header line: from `offset` characters after the key's start, up to the
// first ",", trimmed. False when the line does not hold the key.
bool KeyValue(const std::string& line, std::string_view key, std::size_t offset, std::string& value) {
    const auto at = line.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t from = std::min(at + offset, line.size());
    const std::string_view rest = std::string_view(line).substr(from);
    value = Trim(rest.substr(0, rest.find(',')));
    return true;
}

}  // namespace

TemplateHeader ReadTemplateHeader(std::istream& in) {
    TemplateHeader header;
    std::string line;
    for (int n = 0; n < kMaxHeaderLines && ReadLine(in, line); ++n) {
        line = Trim(line);
        if (line.compare(0, 2, "##") != 0)
            break;
        KeyValue(line, "sysObjectID", 12, header.sysObjectId);
        KeyValue(line, "sysImage", 9, header.sysImage);
        KeyValue(line, "sysDescr", 9, header.sysDescr);
    }
    return header;
}

void CTemplateIndex::Add(const std::string& title, const TemplateHeader& header) {
    if (!header.sysObjectId.empty())
        m_index.emplace(header.sysObjectId, TemplateEntry{title, header.sysDescr});
    if (!header.sysImage.empty())
        m_images[title] = header.sysImage;
}

void CTemplateIndex::Load(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code typeError;
        if (ext == ".csv" && it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (in)
            Add(file.stem().string(), ReadTemplateHeader(in));
    }
}

TemplateMatch CTemplateIndex::Match(const std::string& sysObjectId, const std::string& ifNumber,
                                    const std::string& sysDescr) const {
    TemplateMatch match;
    match.description = sysDescr;
    auto found = m_index.find(sysObjectId);
    if (found == m_index.end())
        found = m_index.find(ifNumber);
    if (found == m_index.end()) {
        match.description += " (ifNumber = " + ifNumber + ")";
        return match;
    }
    if (found->second.pattern.empty()) {
        match.deviceType = found->second.title;
        return match;
    }
    // Templates that share the sysObjectID tell devices apart by their sysDescr: the first whose
    // pattern the device's text contains wins. (An entry found by ifNumber has another key, so it
    // only counts when it has no pattern.)
    for (auto it = found; it != m_index.end() && it->first == sysObjectId && !it->second.pattern.empty();
         ++it) {
        if (sysDescr.find(it->second.pattern) != std::string::npos) {
            match.deviceType = it->second.title;
            break;
        }
    }
    return match;
}

std::string CTemplateIndex::Image(const std::string& title) const {
    const auto it = m_images.find(title);
    return it == m_images.end() ? std::string{} : it->second;
}

}  // namespace orvalis::editor::discovery
