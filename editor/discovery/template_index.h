#pragma once
// How discovery recognises a device: the headers of the device templates in the template folder
// ("## ... sysObjectID <oid>", "sysDescr", "sysImage" lines) gathered into an index by
// sysObjectID, and the rules that turn a found agent's sysObjectID, ifNumber and sysDescr into
// the template title shown as its device type.

#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <utility>

namespace orvalis::editor::discovery {

struct TemplateHeader {
    std::string sysObjectId;
    std::string sysDescr;  // a pattern: a device matches when its sysDescr contains it
    std::string sysImage;
};

// Reads the "##" header at the start of a template: lines of at most 255 characters (a longer
// one is read as several), trimmed; it ends at the first line that does not begin with "##" and
// after the sixth header line at the latest. A later key line overrides an earlier one.
TemplateHeader ReadTemplateHeader(std::istream& in);

struct TemplateEntry {
    std::string title;    // file name without folder and extension
    std::string pattern;  // sysDescr pattern; empty matches any device
};

// What a found agent is shown as.
struct TemplateMatch {
    std::string deviceType;   // template title; empty when no template fits
    std::string description;  // sysDescr, with " (ifNumber = N)" when no index key fitted
};

class CTemplateIndex {
  public:
    // Indexes every "*.csv" file of the folder (by name, in byte order, so that templates with the
    // same key keep a stable order); unreadable files and sub-folders are passed over. A missing
    // folder gives an empty index.
    void Load(const std::filesystem::path& folder);
    // Adds one template's header, as Load does for each file.
    void Add(const std::string& title, const TemplateHeader& header);

    TemplateMatch Match(const std::string& sysObjectId, const std::string& ifNumber,
                        const std::string& sysDescr) const;

    // The sysImage of a template title; empty when none.
    std::string Image(const std::string& title) const;

    std::size_t Size() const { return m_index.size(); }

  private:
    std::multimap<std::string, TemplateEntry> m_index;  // sysObjectID -> template, in file order
    std::map<std::string, std::string> m_images;        // title -> sysImage
};

}  // namespace orvalis::editor::discovery
