#pragma once
// The printer target: the listing drawn page by page on a QPrinter (a system printer, or a PDF
// file when the user chose "Print to PDF").

#include <QString>
#include <vector>

#include "editor/export/tag_record.h"

class QPrinter;

namespace orvalis::editor::exporting::ui {

// What the user sees as the printer's name: the system printer's name, or "Print to PDF: <file>".
QString PrinterLabel(const QPrinter& printer);

// Prints the records as the job "CDC::StartDoc() Code Fragment". A PDF is written beside its
// final name and renamed into place once complete, so a failed job leaves an existing file as it
// was. False, with the reason in *error, when the job could not be started or finished (a
// printer that is no longer there among them); `shownName` is the printer as the user chose it.
bool PrintListing(QPrinter& printer, const QString& shownName, const std::vector<TagRecord>& records,
                  QString* error);

}  // namespace orvalis::editor::exporting::ui
