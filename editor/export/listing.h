#pragma once
// The texts of the two file targets and of the printed listing, built from records: the plain
// listing (text file and printer) and the Cimplicity HMI shared-name file. Lines end in "\n";
// the file writer turns them into CR LF.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "editor/export/tag_record.h"

namespace orvalis::editor::exporting {

// The type names of a VARIANT type code.
std::string_view ListingTypeName(LONG variantType);
std::string_view CimplicityTypeName(LONG variantType);

// The lines of one record in the listing: name, TYPE, HISTORY (when kept), EQUATION or OBJECTID,
// DESCRIPTION.
std::vector<std::string> ListingLines(const TagRecord& record);
// The text-file listing: every record's lines, an empty line after each record.
std::string TextListing(const std::vector<TagRecord>& records);

// "Monday, December 14, 2026": the date as the shared-name header gives it, in English whatever
// the user's locale, as the HMI's files are.
std::string HeaderDate(const std::tm& local);
// The six header lines of a shared-name file.
std::string SharedNameHeader(const std::tm& local);
// A field of a comma-separated line: as it is, unless it holds a comma, a quote or a line break;
// then in double quotes with its quotes doubled, so that it stays one field.
std::string CsvField(std::string_view text);
// One record's line: PT_ID, ACCESS, ADDR, DESC, PT_TYPE.
std::string SharedNameLine(const TagRecord& record);
// Header and one line per record.
std::string SharedNameFile(const std::vector<TagRecord>& records, const std::tm& local);

}  // namespace orvalis::editor::exporting

namespace orvalis::editor::exporting {

// The whole text of a file target (TARGET_TEXT_FILE or TARGET_CIMPLICITY; the header's date from
// `local`).
std::string FileText(int target, const std::vector<TagRecord>& records, const std::tm& local);

}  // namespace orvalis::editor::exporting
