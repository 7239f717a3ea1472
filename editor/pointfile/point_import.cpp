#include "editor/pointfile/point_import.h"

#include <cstdio>

#include "editor/pointfile/point_format.h"
#include "editor/pointfile/store_access.h"

namespace orvalis::pointfile {
namespace {

// The file's lines one after the other, split at line feeds (a CR before one is white space
// that trimming removes).
class LineSource {
  public:
    explicit LineSource(std::string_view text) : rest_(text) {}
    // For "a\nb\n" it yields "a" and "b" and then false, because nothing after the last line feed
    // is no line at all.
    bool Next(std::string_view* line) {
        if (done_)
            return false;
        std::size_t lf = rest_.find('\n');
        if (lf == std::string_view::npos) {
            *line = rest_;
            done_ = true;
            // Text after the last line feed is a last line; nothing after it is none.
            return !rest_.empty();
        }
        *line = rest_.substr(0, lf);
        rest_.remove_prefix(lf + 1);
        return true;
    }
    int LineNumber() const { return number_; }
    // Called once after each body line is read, while the kind line is read without it.
    // LineNumber() + 1 is therefore the 1-based number of the line just read.
    void Count() { ++number_; }

  private:
    std::string_view rest_;
    bool done_ = false;
    int number_ = 0;
};

// The file's first line when it is not the kind line the container needs: why, for the user.
std::string KindProblem(std::string_view first, Layout wanted, const std::optional<FileKind>& kind) {
    std::string shown(Trim(first));
    // Long lines are shown as their first 117 characters plus "...", 120 characters in all.
    if (shown.size() > 120)
        shown = shown.substr(0, 117) + "...";
    std::string text = std::string(kInvalidDataFormat) + "\n\n";
    if (Trim(first).empty())
        return text + "Line 1 is empty: a point file begins with its kind line, \"" +
               std::string(wanted == Layout::Derived ? kDerivedV3 : kStandardV3) + "\".";
    if (kind) {
        if (kind->layout == Layout::Derived)
            return text + "Line 1 is \"" + shown +
                   "\": the file holds derived tags, which are imported into a device's UserDefined "
                   "(derived tags) folder, not into the device itself.";
        return text + "Line 1 is \"" + shown +
               "\": the file holds a device's tags, which are imported into the device, not into its "
               "derived tags.";
    }
    // A file that starts with its column line lacks only the kind line above it.
    const std::string_view columns = Trim(Trim(first).substr(IsComment(Trim(first)) ? 2 : 0));
    std::string_view kindLine;
    if (columns.starts_with("NAME,PARENT,"))
        kindLine = kStandardV3;
    else if (columns.starts_with("NAME,DATATYPE,"))
        kindLine = kDerivedV3;
    else if (columns.starts_with("Point_Name,"))
        kindLine = kStandardV2;
    if (!kindLine.empty())
        return text + "Line 1 is the column line \"" + shown +
               "\", but a point file begins with its kind line. Add the line \"" + std::string(kindLine) +
               "\" above it and import the file again.";
    return text + "Line 1 is \"" + shown + "\", but a point file begins with its kind line: \"" +
           std::string(wanted == Layout::Derived ? kDerivedV3 : kStandardV3) + "\" for " +
           (wanted == Layout::Derived ? "derived tags" : "a device's tags") +
           (wanted == Layout::Derived ? "."
                                      : ", or \"" + std::string(kStandardV2) + "\" for a device template.");
}

class Importer {
  public:
    Importer(ImportResult* result, const ImportOptions& options) : result_(result), options_(options) {}

    // Reads lines into `container` until the file or the container's body ends. False when a
    // store call failed (the result says which).
    bool ReadBody(IDevice* container, int version, LineSource& lines) {
        LONG derived = 0;
        if (!Check(container->get_IsDerived(&derived), lines))
            return false;
        Layout layout = derived ? Layout::Derived : Layout::Standard;
        std::string_view raw;
        while (lines.Next(&raw)) {
            lines.Count();
            std::string_view line = PrepareLine(raw);
            if (IsDerivedSection(line)) {
                ComPtr<IDevice> sub;
                if (!Check(container->get_DeviceDerived(sub.ReleaseAndGetAddressOf()), lines))
                    return false;
                // Without a sub-device the remaining lines are skipped, and true is returned so
                // the counts so far stand.
                if (!sub) {
                    result_->derivedIgnored = true;
                    Note(lines,
                         "\"" + std::string(kDerivedSection) +
                             "\": this device has no derived tags, so the lines after it are not read");
                    return true;
                }
                return ReadBody(sub.Get(), version, lines);
            }
            // A blank line holds no tag: it would only make a tag without a name.
            if (IsComment(line) || line.empty())
                continue;
            if (!AddRow(container, ParseRow(line, layout, version), lines))
                return false;
        }
        return true;
    }

  private:
    // A variable is looked up by its parent's name in the container. It can only be added once its
    // trap tag exists, which is why an export writes the trap's line first.
    bool AddRow(IDevice* container, const PointRow& row, const LineSource& lines) {
        if (Trim(row.name).empty()) {
            ++result_->unnamed;
            Note(lines, "no tag name");
            return true;
        }
        if (row.parent.empty())
            return AddTag(container, row, lines, row.name);
        ComPtr<IQueryItem> parent;
        if (!Check(container->ItemByName(Bstr(row.parent), parent.ReleaseAndGetAddressOf()), lines))
            return false;
        if (!parent) {
            ++result_->orphans;
            Note(lines, "the variable \"" + row.name + "\" belongs to the trap tag \"" + row.parent +
                            "\", which is not there (a trap tag's line comes before its variables)");
            return true;
        }
        return AddTag(parent.Get(), row, lines, row.parent + "/" + row.name);
    }

    // A template because tags are added both to a device and to a trap tag, and both offer
    // ItemByName and NewItem.
    template <class Container>
    bool AddTag(Container* container, const PointRow& row, const LineSource& lines,
                const std::string& shown) {
        ComPtr<IQueryItem> tag;
        // Scanning only checks whether the name exists and counts it; nothing is written.
        if (options_.scanOnly) {
            if (!Check(container->ItemByName(Bstr(row.name), tag.ReleaseAndGetAddressOf()), lines))
                return false;
            if (tag) {
                ++result_->existing;
                result_->existingNames.push_back(shown);
            } else {
                ++result_->created;
            }
            return true;
        }
        if (!Check(container->NewItem(Bstr(row.name), tag.ReleaseAndGetAddressOf()), lines))
            return false;
        // The code treats a null tag from NewItem as a name that is already present.
        if (!tag) {
            if (!options_.replaceExisting) {
                ++result_->existing;
                Note(lines, "a tag \"" + shown + "\" is there already; it is kept as it was");
                return true;
            }
            // When replacing, the existing tag is fetched so its fields can be overwritten.
            if (!Check(container->ItemByName(Bstr(row.name), tag.ReleaseAndGetAddressOf()), lines) || !tag)
                return false;
            ++result_->replaced;
        } else {
            ++result_->created;
        }
        // The setters run in order and stop at the first failure, so a tag can be left partly
        // updated.
        return Check(tag->put_ObjectId(Bstr(row.objectId)), lines) &&
               Check(tag->put_Description(Bstr(row.description)), lines) &&
               Check(tag->put_DataType(row.dataType), lines) &&
               Check(tag->put_AccessType(row.accessType), lines) &&
               Check(tag->put_PoleRate(row.pollRate), lines) &&
               Check(tag->put_OffSetFromBase(row.offset), lines) &&
               Check(tag->put_HistoryFlags(row.historyFlags), lines) &&
               Check(tag->put_HistoryFlagsValue(FLG_MOVAVG, row.movingAverage), lines);
    }

    void Note(const LineSource& lines, const std::string& why) {
        result_->notes.push_back("line " + std::to_string(lines.LineNumber() + 1) + ": " + why);
    }

    // Only a failure is recorded; the false it returns stops the caller before any later call
    // could overwrite the message.
    bool Check(HRESULT hr, const LineSource& lines) {
        if (SUCCEEDED(hr))
            return true;
        result_->status = ImportStatus::StoreFailed;
        result_->message = StoreFailure(hr) + " (line " + std::to_string(lines.LineNumber() + 1) + ")";
        return false;
    }

    ImportResult* result_;
    const ImportOptions& options_;
};

}  // namespace

ImportResult ImportPointText(IDevice* container, std::string_view text, const ImportOptions& options) {
    ImportResult result;
    if (!container) {
        result.status = ImportStatus::StoreFailed;
        result.message = StoreFailure(E_POINTER);
        return result;
    }
    LineSource lines(text);
    std::string_view first;
    // The kind line is read without Count, so body lines are numbered from 2.
    lines.Next(&first);
    std::optional<FileKind> kind = ParseFileKind(first);
    LONG derived = 0;
    HRESULT hr = container->get_IsDerived(&derived);
    if (FAILED(hr)) {
        result.status = ImportStatus::StoreFailed;
        result.message = StoreFailure(hr);
        return result;
    }
    Layout layout = derived ? Layout::Derived : Layout::Standard;
    // A missing kind and a layout mismatch are both refused before anything is written, and
    // KindProblem explains which it was.
    if (!kind || kind->layout != layout) {
        result.status = ImportStatus::InvalidFormat;
        result.message = KindProblem(PrepareLine(first), layout, kind);
        return result;
    }
    // ReadBody's return value is not needed, because the status and message are already in result.
    Importer(&result, options).ReadBody(container, kind->version, lines);
    return result;
}

ImportResult ImportPointFile(IDevice* container, const std::string& path, const ImportOptions& options,
                             const std::string& codePage) {
    std::string text, error;
    // A file that cannot be read gives CannotOpen and its error text.
    if (!ReadPointFile(path, codePage, &text, &error)) {
        ImportResult result;
        result.status = ImportStatus::CannotOpen;
        result.message = error;
        return result;
    }
    return ImportPointText(container, text, options);
}

std::string ImportSummary(const ImportResult& result, std::string_view file, std::string_view device,
                          std::size_t limit) {
    // Only "tag" is made plural by count; the other figures are plain numbers.
    const auto count = [](int n, std::string_view what) {
        return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
    };
    std::string text = "Imported \"" + std::string(file) + "\" into " + std::string(device) + ": " +
                       count(result.created, "tag") + " added, " + std::to_string(result.replaced) +
                       " replaced, " + std::to_string(result.Skipped()) + " skipped.";
    if (!result.notes.empty()) {
        text += "\n";
        // At most limit notes are listed and the rest are summed up: 12 notes with a limit of 10
        // give ten lines and "... and 2 more".
        for (std::size_t i = 0; i < result.notes.size() && i < limit; ++i)
            text += "\n" + result.notes[i];
        if (result.notes.size() > limit)
            text += "\n... and " + std::to_string(result.notes.size() - limit) + " more";
    }
    return text;
}

}  // namespace orvalis::pointfile
