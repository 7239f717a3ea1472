/*
 * Keeps the dialog's list of chosen template files and copies each into the template folder.
 * TemplateImportList holds paths that differ even ignoring ASCII case. ImportTemplates walks the
 * entries in order and derives each target from the folder and the entry's file name. It then
 * decides from IfFileExists and the optional question whether an existing target is replaced, and
 * copies through a temporary file renamed into place. Each entry yields one TemplateImportEntry,
 * whose failures FailureSummary turns into message lines.
 */
#include "editor/pointfile/template_import.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace orvalis::pointfile {
namespace {

// Only ASCII letters are folded: "Ups.CSV" equals "ups.csv", but bytes of non-ASCII characters
// must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Copies through a temporary file beside the target and renames it into place, so a copy that
// fails half-way (full disk) leaves the old template whole.
bool CopyOver(const std::string& source, const std::string& target, std::string* error) {
    // The temporary file lives in the target's own folder so the final rename stays on one
    // filesystem; an empty parent means the current folder.
    std::string folder = fs::path(target).parent_path().string();
    std::string temp = (folder.empty() ? std::string(".") : folder) + "/.template-XXXXXX";
    // mkstemp replaces the XXXXXX in place, creating the file exclusively so no other file is
    // taken over.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; a template gets the mode of any new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    std::error_code ec;
    // overwrite_existing is required because mkstemp has already created the (empty) file.
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(temp, target, ec);
    if (ec) {
        *error = ec.message();
        // A failed removal is ignored so the copy's own error stays the one reported.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace

int TemplateImportList::Add(const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) {
        // Paths added earlier in this same call are already in entries_, so duplicates within one
        // call are caught too.
        bool present = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const std::string& e) { return SameIgnoringCase(e, path); });
        if (!present) {
            entries_.push_back(path);
            ++added;
        }
    }
    return added;
}

void TemplateImportList::Delete(int index) {
    if (CanDelete(index))
        entries_.erase(entries_.begin() + index);
}

std::string TemplateTarget(std::string_view templateFolder, std::string_view entry) {
    // Example: entry "/home/u/Ups.csv" with folder "/tpl/" drops the trailing slash and gives
    // "/tpl/Ups.csv"; only "/" counts as a separator.
    std::size_t slash = entry.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    std::string folder(templateFolder);
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + std::string(entry.substr(slash));
}

std::string OverwriteQuestion(std::string_view target) {
    return "File " + std::string(target) + " already exists do you want to over write it?";
}

std::vector<TemplateImportEntry> ImportTemplates(
    const std::vector<std::string>& entries, std::string_view templateFolder, IfFileExists ifExists,
    const std::function<bool(const std::string&)>& askOverwrite) {
    std::vector<TemplateImportEntry> results;
    results.reserve(entries.size());
    for (const std::string& source : entries) {
        TemplateImportEntry r;
        r.source = source;
        r.target = TemplateTarget(templateFolder, source);
        if (r.target.empty()) {
            r.outcome = TemplateOutcome::NoFileName;
            results.push_back(std::move(r));
            continue;
        }
        std::error_code ec;
        // If the check itself fails, ec is set and exists is false, so the copy is attempted as
        // for a new file.
        bool exists = fs::exists(r.target, ec);
        if (exists) {
            // A source that is the target file itself, reached by any path, is not copied onto
            // itself.
            if (fs::equivalent(source, r.target, ec)) {
                r.outcome = TemplateOutcome::AlreadyThere;
                results.push_back(std::move(r));
                continue;
            }
            // Prompt without an askOverwrite callback counts as No and ends as Declined.
            bool replace = ifExists == IfFileExists::OverWrite ||
                           (ifExists == IfFileExists::Prompt && askOverwrite && askOverwrite(r.target));
            if (!replace) {
                r.outcome =
                    ifExists == IfFileExists::Skip ? TemplateOutcome::Skipped : TemplateOutcome::Declined;
                results.push_back(std::move(r));
                continue;
            }
        }
        // exists, taken before the copy, tells Replaced from Copied.
        if (CopyOver(source, r.target, &r.error))
            r.outcome = exists ? TemplateOutcome::Replaced : TemplateOutcome::Copied;
        else
            r.outcome = TemplateOutcome::Failed;
        results.push_back(std::move(r));
    }
    return results;
}

std::string FailureSummary(const std::vector<TemplateImportEntry>& results) {
    std::string text;
    for (const auto& r : results) {
        // Only Failed entries have an error text worth listing.
        if (r.outcome != TemplateOutcome::Failed)
            continue;
        text += r.source + ": " + r.error + "\n";
    }
    return text;
}

}  // namespace orvalis::pointfile
