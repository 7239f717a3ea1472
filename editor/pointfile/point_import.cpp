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
    void Count() { ++number_; }

  private:
    std::string_view rest_;
    bool done_ = false;
    int number_ = 0;
};

class Importer {
  public:
    explicit Importer(ImportResult* result) : result_(result) {}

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
                if (!sub) {
                    result_->derivedIgnored = true;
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
    bool AddRow(IDevice* container, const PointRow& row, const LineSource& lines) {
        if (row.parent.empty())
            return AddTag(container, row, lines);
        ComPtr<IQueryItem> parent;
        if (!Check(container->ItemByName(Bstr(row.parent), parent.ReleaseAndGetAddressOf()), lines))
            return false;
        if (!parent) {
            ++result_->orphans;
            return true;
        }
        return AddTag(parent.Get(), row, lines);
    }

    template <class Container>
    bool AddTag(Container* container, const PointRow& row, const LineSource& lines) {
        ComPtr<IQueryItem> tag;
        if (!Check(container->NewItem(Bstr(row.name), tag.ReleaseAndGetAddressOf()), lines))
            return false;
        if (!tag) {
            ++result_->existing;
            return true;
        }
        ++result_->created;
        return Check(tag->put_ObjectId(Bstr(row.objectId)), lines) &&
               Check(tag->put_Description(Bstr(row.description)), lines) &&
               Check(tag->put_DataType(row.dataType), lines) &&
               Check(tag->put_AccessType(row.accessType), lines) &&
               Check(tag->put_PoleRate(row.pollRate), lines) &&
               Check(tag->put_OffSetFromBase(row.offset), lines) &&
               Check(tag->put_HistoryFlags(row.historyFlags), lines) &&
               Check(tag->put_HistoryFlagsValue(FLG_MOVAVG, row.movingAverage), lines);
    }

    bool Check(HRESULT hr, const LineSource& lines) {
        if (SUCCEEDED(hr))
            return true;
        result_->status = ImportStatus::StoreFailed;
        result_->message = StoreFailure(hr) + " (line " + std::to_string(lines.LineNumber() + 1) + ")";
        return false;
    }

    ImportResult* result_;
};

}  // namespace

ImportResult ImportPointText(IDevice* container, std::string_view text) {
    ImportResult result;
    if (!container) {
        result.status = ImportStatus::StoreFailed;
        result.message = StoreFailure(E_POINTER);
        return result;
    }
    LineSource lines(text);
    std::string_view first;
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
    if (!kind || kind->layout != layout) {
        result.status = ImportStatus::InvalidFormat;
        result.message = std::string(kInvalidDataFormat);
        return result;
    }
    Importer(&result).ReadBody(container, kind->version, lines);
    return result;
}

ImportResult ImportPointFile(IDevice* container, const std::string& path, const std::string& codePage) {
    std::string text, error;
    if (!ReadPointFile(path, codePage, &text, &error)) {
        ImportResult result;
        result.status = ImportStatus::CannotOpen;
        result.message = error;
        return result;
    }
    return ImportPointText(container, text);
}

}  // namespace orvalis::pointfile
