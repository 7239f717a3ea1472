/*
 * Turns a device's tags into a point file in two phases. CollectExport walks the store through a
 * Collector, which reads each tag and trap variable into an ExportPlan. Each row is formatted once
 * to test whether an import would parse it back unchanged, and rows with non-ASCII text are kept
 * aside. The body is then rendered and encoded into the code page, and WriteExport puts the dated
 * header in front of it. Loss reasons collect in plan.lossy, one entry per tag path, and noted_
 * indexes them so the later code-page check can add to an entry that already exists.
 */
#include "editor/pointfile/point_export.h"

#include <time.h>

#include <algorithm>
#include <map>

#include "editor/pointfile/store_access.h"
#include "platform/com/variant.h"

namespace orvalis::pointfile {
namespace {

// Rows are both checked and written with this version, and the header's kind line is chosen with
// it too, so the check judges exactly the written format.
constexpr int kWrittenVersion = 3;

// True when the last character is one of the white-space characters that Trim removes.
bool HasTrailingSpace(std::string_view text) {
    return !text.empty() && Trim(text.substr(text.size() - 1)).empty();
}
bool HasLeadingSpace(std::string_view text) {
    return !text.empty() && Trim(text.substr(0, 1)).empty();
}

// What in one text field keeps it from reading back: the reasons a user can act on.
void DescribeField(std::string_view field, std::string_view what, bool cutByComma,
                   std::vector<std::string>* out) {
    std::string name(what);
    if (field.find('\n') != std::string_view::npos)
        out->push_back(name + " contains a line break");
    // PrepareLine cuts a line at its first zero byte, so everything after one is lost.
    if (field.find('\0') != std::string_view::npos)
        out->push_back(name + " contains a zero byte");
    // Only the fields that NextField splits at are cut by a comma; the description is the rest of
    // the line, so callers pass false for it.
    if (cutByComma && field.find(',') != std::string_view::npos)
        out->push_back(name + " contains a comma");
}

// Every reason why `row`, written as the export writes it (`line`), would not come back the same
// from an import, apart from the code page. Decided by reading the line back with the import's own
// parser, then explained.
std::vector<std::string> RoundTripProblems(const ExportRow& r, Layout layout, const std::string& line) {
    const PointRow& row = r.row;
    std::vector<std::string> reasons;
    bool same = false;
    // A line break in any field splits the row into two lines, so no parse is tried and same stays
    // false.
    if (line.find('\n') == std::string::npos) {
        // Preparing the line as the import does trims both ends, which is why leading white space
        // in the name or trailing white space in an unquoted description changes the parsed row.
        std::string_view prepared = PrepareLine(line);
        if (!IsComment(prepared)) {
            // Whole-row comparison: in a derived row ParseRow fixes access, poll rate and offset,
            // so any other stored values make the rows unequal.
            same = ParseRow(prepared, layout, kWrittenVersion) == row;
        } else {
            reasons.push_back("the name begins with \"##\" and would read as a comment");
        }
    }
    // The explanations run only when the parse differed, and each matching cause adds its own
    // reason, so one row can collect several.
    if (!same) {
        bool derived = layout == Layout::Derived;
        DescribeField(row.name, "the name", true, &reasons);
        if (!row.parent.empty())
            DescribeField(row.parent, "the trap tag's name", true, &reasons);
        DescribeField(row.objectId, derived ? "the equation" : "the object identifier", true, &reasons);
        DescribeField(row.description, "the description", false, &reasons);
        if (HasLeadingSpace(row.name))
            reasons.push_back("the name begins with white space");
        if (!r.quoted) {
            // A standard row's parser drops a leading quote together with the last character, so
            // an unquoted description that begins with one loses both; derived rows are not
            // stripped.
            if (!derived && row.description.starts_with('"'))
                reasons.push_back("the description begins with a double quote");
            // Inside quotes the closing quote protects trailing white space; without them trimming
            // removes it.
            if (HasTrailingSpace(row.description))
                reasons.push_back("the description ends with white space");
        }
        if (derived && (row.accessType != 1 || row.pollRate != 0 || row.offset != 0))
            reasons.push_back("a derived tag is read back with access 1, poll rate 0 and offset 0");
        // When none of the listed causes matches, a generic reason still reports the row.
        if (reasons.empty())
            reasons.push_back("a field would read back differently");
    }
    return reasons;
}

// Reads one container at a time into an ExportSection and records per-tag loss reasons in the
// shared plan. The same Collector serves the main device and its derived sub-device, so noted_ and
// beyondAscii_ span both sections until EncodeBody runs.
class Collector {
  public:
    Collector(const std::string& codePage, ExportPlan* plan) : codePage_(codePage), plan_(plan) {}

    // Items are fetched by the indices 1 through count. A null item is skipped. Any failed call
    // returns its HRESULT at once, and the rows read so far stay in the section.
    HRESULT Section(IDevice* container, const std::string& prefix, ExportSection* section) {
        LONG derived = 0;
        HRESULT hr = container->get_IsDerived(&derived);
        if (FAILED(hr))
            return hr;
        section->layout = derived ? Layout::Derived : Layout::Standard;
        LONG count = 0;
        if (FAILED(hr = container->get_Count(&count)))
            return hr;
        // The reserve adds to rows already present; a negative count reserves nothing extra.
        section->rows.reserve(section->rows.size() + static_cast<std::size_t>(std::max<LONG>(count, 0)));
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IQueryItem> tag;
            if (FAILED(hr = container->Item(Variant(static_cast<std::int32_t>(i)),
                                            tag.ReleaseAndGetAddressOf())))
                return hr;
            if (!tag)
                continue;
            ExportRow row;
            // Only a standard device's own tags get a quoted description; derived rows and trap
            // variables are written without quotes.
            row.quoted = section->layout == Layout::Standard;
            if (FAILED(hr = ReadRow(tag.Get(), &row.row)))
                return hr;
            LONG children = 0;
            if (FAILED(hr = tag->get_Count(&children)))
                return hr;
            std::string where = prefix + row.row.name;
            std::vector<std::string> reasons = Check(row, section->layout, where);
            // Only a standard-layout trap tag has its children exported. They follow the trap's
            // own row, so an import meets the trap before its variables.
            bool trap = section->layout == Layout::Standard && row.row.dataType == DT_TRAP;
            if (children > 0 && !trap)
                reasons.push_back("its sub-items are not exported (only a trap tag's variables are)");
            Note(where, std::move(reasons));
            // Copied before the row is moved into the section, since the moved-from row can no
            // longer be relied on.
            std::string trapName = row.row.name;
            section->rows.push_back(std::move(row));
            // Variable paths take the trap's path plus a dot, as in "linkDown.ifIndex".
            if (trap && FAILED(hr = Variables(tag.Get(), trapName, where + ".", section)))
                return hr;
        }
        return S_OK;
    }

  private:
    // Each variable becomes a standard, unquoted row whose parent is the trap's name. Its own
    // sub-items are reported but not descended into.
    HRESULT Variables(IQueryItem* trap, const std::string& trapName, const std::string& prefix,
                      ExportSection* section) {
        LONG count = 0;
        HRESULT hr = trap->get_Count(&count);
        if (FAILED(hr))
            return hr;
        for (LONG j = 1; j <= count; ++j) {
            ComPtr<IQueryItem> variable;
            if (FAILED(hr = trap->Item(Variant(static_cast<std::int32_t>(j)),
                                       variable.ReleaseAndGetAddressOf())))
                return hr;
            if (!variable)
                continue;
            ExportRow row;
            row.quoted = false;
            if (FAILED(hr = ReadRow(variable.Get(), &row.row)))
                return hr;
            row.row.parent = trapName;
            LONG children = 0;
            if (FAILED(hr = variable->get_Count(&children)))
                return hr;
            std::string where = prefix + row.row.name;
            std::vector<std::string> reasons = Check(row, Layout::Standard, where);
            if (children > 0)
                reasons.push_back("its sub-items are not exported (only a trap tag's variables are)");
            Note(where, std::move(reasons));
            section->rows.push_back(std::move(row));
        }
        return S_OK;
    }

    // window starts at 5, the same moving-average count ParseRow gives version 2 rows. It is
    // copied only after every getter has succeeded; otherwise the first failing HRESULT is
    // returned and the row may be partly filled.
    static HRESULT ReadRow(IQueryItem* tag, PointRow* row) {
        HRESULT hr;
        LONG window = 5;
        if (FAILED(hr = GetText(tag, &IQueryItem::get_Name, &row->name)) ||
            FAILED(hr = GetText(tag, &IQueryItem::get_ObjectId, &row->objectId)) ||
            FAILED(hr = GetText(tag, &IQueryItem::get_Description, &row->description)) ||
            FAILED(hr = tag->get_OffSetFromBase(&row->offset)) ||
            FAILED(hr = tag->get_AccessType(&row->accessType)) ||
            FAILED(hr = tag->get_DataType(&row->dataType)) ||
            FAILED(hr = tag->get_PoleRate(&row->pollRate)) ||
            FAILED(hr = tag->get_HistoryFlags(&row->historyFlags)) ||
            FAILED(hr = tag->get_HistoryFlagsValue(FLG_MOVAVG, &window)))
            return hr;
        row->movingAverage = window;
        return S_OK;
    }

  public:
    // Converts the file's body (`utf8`) into the code page and adds the tags with characters it
    // lacks. Most texts are ASCII and need neither; otherwise the body is converted once, and
    // the rows beyond ASCII are checked one by one only when that shows a loss.
    std::string EncodeBody(const std::string& utf8) {
        // Without any non-ASCII row the UTF-8 text is used as it is, with no conversion.
        if (beyondAscii_.empty())
            return utf8;
        std::string bytes = EncodeText(utf8, codePage_);
        // A character the code page lacks becomes "?", and nothing else does: as many "?" as
        // before means nothing was lost.
        if (std::count(bytes.begin(), bytes.end(), '?') == std::count(utf8.begin(), utf8.end(), '?'))
            return bytes;
        // Each non-ASCII row is tested on its own only after a loss has shown. A failing row's
        // reason is added to its existing entry, found through noted_, or it starts a new entry.
        for (const auto& row : beyondAscii_) {
            if (SurvivesCodePage(row.line, codePage_))
                continue;
            std::string reason = "it has characters that the code page " + codePage_ + " lacks";
            auto it = noted_.find(row.where);
            if (it != noted_.end())
                plan_->lossy[it->second].reasons.push_back(std::move(reason));
            else
                plan_->lossy.push_back({row.where, {std::move(reason)}});
        }
        return bytes;
    }

  private:
    // Formats the row exactly as RenderSection will, so both the round-trip check and the
    // code-page check judge the bytes that get written.
    std::vector<std::string> Check(const ExportRow& row, Layout layout, const std::string& where) {
        std::string line = FormatRow(row.row, layout, kWrittenVersion, row.quoted);
        if (!IsAscii(line))
            beyondAscii_.push_back({where, line});
        return RoundTripProblems(row, layout, line);
    }

    // A tag with no reasons leaves no entry. noted_ maps a tag path to its index in plan_->lossy,
    // and emplace keeps the first index when a path repeats.
    void Note(const std::string& where, std::vector<std::string> reasons) {
        if (reasons.empty())
            return;
        noted_.emplace(where, plan_->lossy.size());
        plan_->lossy.push_back({where, std::move(reasons)});
    }

    struct PendingRow {
        std::string where;
        std::string line;
    };

    // Held by reference, so the caller's string must outlive the Collector; CollectExport's
    // parameter does.
    const std::string& codePage_;
    ExportPlan* plan_;
    std::vector<PendingRow> beyondAscii_;
    std::map<std::string, std::size_t> noted_;
};

void RenderSection(const ExportSection& section, std::string* out) {
    for (const ExportRow& row : section.rows) {
        *out += FormatRow(row.row, section.layout, kWrittenVersion, row.quoted);
        *out += '\n';
    }
}

// The kind line follows the main section's layout. The header is kept apart from the body so the
// body can be encoded before the date is known.
std::string RenderHeader(const ExportPlan& plan, const std::tm& localDate) {
    std::string text(FileKindLine({plan.main.layout, kWrittenVersion}));
    text += "\n## Exported On ";
    text += FormatExportDate(localDate);
    text += "\n##  \n";
    return text;
}

std::string RenderBody(const ExportPlan& plan) {
    std::string text;
    // An estimate of 96 bytes per row plus 512 for the fixed lines; it only saves reallocations.
    text.reserve(plan.RowCount() * 96 + 512);
    text += plan.main.layout == Layout::Derived ? kDerivedColumns : kStandardColumns;
    text += "\n##\n";
    RenderSection(plan.main, &text);
    // The derived rows follow their own marker and column line, and an import switches to the
    // sub-device when it meets that marker.
    if (plan.hasDerived) {
        text += "##\n##\n";
        text += kDerivedSection;
        text += "\n##  \n";
        text += kDerivedColumns;
        text += "\n##\n";
        RenderSection(plan.derived, &text);
    }
    return text;
}

}  // namespace

HRESULT CollectExport(IDevice* container, const std::string& codePage, ExportPlan* plan) {
    // The plan is reset before collecting, so after a failure it holds only this call's partial
    // data.
    if (!container || !plan)
        return E_POINTER;
    *plan = ExportPlan{};
    Collector collector(codePage, plan);
    HRESULT hr = collector.Section(container, "", &plan->main);
    if (FAILED(hr))
        return hr;
    ComPtr<IDevice> sub;
    if (FAILED(hr = container->get_DeviceDerived(sub.ReleaseAndGetAddressOf())))
        return hr;
    if (sub) {
        plan->hasDerived = true;
        std::string subName;
        // The sub-device's tag paths are prefixed with its name and a dot, as in
        // "UserDefined.load".
        if (FAILED(hr = GetText(sub.Get(), &IDevice::get_Name, &subName)) ||
            FAILED(hr = collector.Section(sub.Get(), subName + ".", &plan->derived)))
            return hr;
    }
    // Recorded so WriteExport can tell whether bodyBytes matches the code page it is asked for.
    plan->codePage = codePage;
    plan->bodyBytes = collector.EncodeBody(RenderBody(*plan));
    return S_OK;
}

std::string RenderExport(const ExportPlan& plan, const std::tm& localDate) {
    return RenderHeader(plan, localDate) + RenderBody(plan);
}

std::tm LocalToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

// With the code page the plan was collected for, only the header is encoded and the stored body
// bytes are appended. Any other code page renders the whole text again for WritePointFile to
// encode. result.lossy always carries the reasons found for plan.codePage.
ExportResult WriteExport(const ExportPlan& plan, const std::string& path, const std::string& codePage,
                         const std::tm& localDate) {
    ExportResult result;
    result.lossy = plan.lossy;
    result.rows = plan.RowCount();
    std::string error;
    bool written =
        plan.codePage == codePage
            ? WritePointBytes(path, EncodeText(RenderHeader(plan, localDate), codePage) + plan.bodyBytes,
                              &error)
            : WritePointFile(path, RenderExport(plan, localDate), codePage, &error);
    if (!written) {
        result.status = ExportStatus::CannotWrite;
        result.message = error;
    }
    return result;
}

// A store failure returns before any file is opened.
ExportResult ExportPointFile(IDevice* container, const std::string& path, const std::string& codePage) {
    ExportPlan plan;
    HRESULT hr = CollectExport(container, codePage, &plan);
    if (FAILED(hr)) {
        ExportResult result;
        result.status = ExportStatus::StoreFailed;
        result.message = StoreFailure(hr);
        return result;
    }
    return WriteExport(plan, path, codePage, LocalToday());
}

}  // namespace orvalis::pointfile
