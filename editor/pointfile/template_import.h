#pragma once
// The logic of the "Import Templates" dialog: the list of chosen template files and the copy of
// each into the template folder, with what to do when a template of that name is there already.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::pointfile {

enum class IfFileExists { Prompt, OverWrite, Skip };

class TemplateImportList {
  public:
    // Appends each path the list does not hold yet (same text ignoring case); returns how many.
    int Add(const std::vector<std::string>& paths);
    // Removes one entry; an index outside the list changes nothing.
    void Delete(int index);
    void Reset() { entries_.clear(); }

    const std::vector<std::string>& Entries() const { return entries_; }
    bool CanImport() const { return !entries_.empty(); }
    bool CanDelete(int selected) const {
        return selected >= 0 && selected < static_cast<int>(entries_.size());
    }

  private:
    std::vector<std::string> entries_;
};

enum class TemplateOutcome {
    Copied,        // there was no such template: copied
    Replaced,      // copied over the template of that name
    Skipped,       // a template of that name exists and Skip is chosen
    Declined,      // the user answered No to the question
    NoFileName,    // the entry has no folder part ("/"), so no file name to copy to
    AlreadyThere,  // the entry is the template itself
    Failed,        // the copy failed; `error` says why and the old template (if any) is unchanged
};

struct TemplateImportEntry {
    std::string source;
    std::string target;
    TemplateOutcome outcome = TemplateOutcome::Copied;
    std::string error;
};

// The template folder followed by the entry's text from its last "/" on; empty when the entry
// has no "/".
std::string TemplateTarget(std::string_view templateFolder, std::string_view entry);

// "File <target> already exists do you want to over write it?"
std::string OverwriteQuestion(std::string_view target);

// Copies every entry in list order. `askOverwrite` is called, with the target path, only with
// Prompt and only for a target that exists; true copies over it.
std::vector<TemplateImportEntry> ImportTemplates(const std::vector<std::string>& entries,
                                                 std::string_view templateFolder, IfFileExists ifExists,
                                                 const std::function<bool(const std::string&)>& askOverwrite);

// The failed entries as lines for a message ("<source>: <reason>"); empty when none failed.
std::string FailureSummary(const std::vector<TemplateImportEntry>& results);

}  // namespace orvalis::pointfile
