#pragma once
// The print and export wizard's texts and resource numbers in one place.

#include <cstdint>
#include <string_view>

namespace orvalis::editor::exporting {

// Where the chosen tags go.
enum ExportTarget : int {
    TARGET_PRINTER = 0,
    TARGET_TEXT_FILE = 1,
    TARGET_CIMPLICITY = 2,
};

// Dialog and control numbers.
enum ExportResource : int {
    IDD_EXPORT_TARGET = 108,
    IDD_SELECT_TAGS = 142,
    IDB_WIZARD_HEADER = 130,
    IDB_WIZARD_WATERMARK = 133,
    IDB_TREE_IMAGES = 144,
    IDC_RADIO_PRINTER = 1027,
    IDC_RADIO_TEXT_FILE = 1015,
    IDC_RADIO_CIMPLICITY = 1028,
    IDC_SELECT_PRINTER = 1030,
    IDC_PRINTER_NAME = 1031,
    IDC_TAG_TREE = 1036,
};

// Tree images.
enum ExportImage : int {
    EXPORT_IMAGE_ROOT = 0,
    EXPORT_IMAGE_DEVICE = 1,
    EXPORT_IMAGE_TAG = 2,
};

// String table.
inline constexpr std::string_view kWizardCaption = "Export/Print Wizard";  // 61204
inline constexpr std::string_view kTargetTitle = "Export Target";          // 61205
inline constexpr std::string_view kTargetSubtitle = "Export Target";       // 61206
inline constexpr std::string_view kSelectTitle = "Select Tags";            // 61207
inline constexpr std::string_view kSelectSubtitle = "Select Tags";         // 61208
inline constexpr std::string_view kExportFilter =                          // 61209
    "Export Files (*.txt;*.csv)|*.txt; *.csv|Text Files (*.txt)|*.txt|Cimplicity HMI (*.csv)|*.csv|"
    "All Files (*.*)|*.*||";
inline constexpr std::string_view kTreeRoot = "Orvalis";  // 32858

// Page texts.
inline constexpr std::string_view kSelectTargetText = "Select Export Target:";
inline constexpr std::string_view kTargetGroup = "Export Target";
inline constexpr std::string_view kPrinterChoice = "Printer: ";
inline constexpr std::string_view kTextFileChoice = "Text  File";
inline constexpr std::string_view kCimplicityChoice = "Cimplicity HMI";
inline constexpr std::string_view kSelectPrinter = "Select Printer";
inline constexpr std::string_view kCimplicityImport =
    "clie import <fileName> -D <Device-Id> -R <Resource_ID>";
inline constexpr std::string_view kSelectTagsText = "Select Tags To Print:";
inline constexpr std::string_view kDefaultExtension = "txt";

// The status prompt of the command that opens the wizard.
inline constexpr std::string_view kWizardPrompt = " Print & Export Wizard";

// The print job.
inline constexpr std::string_view kPrintJobName = "CDC::StartDoc() Code Fragment";

// What the user is told when the chosen target cannot take the listing.
inline constexpr std::string_view kNoPrinter =
    "No printer is selected. Choose one with \"Select Printer\", or go back and export to a file.";
inline constexpr std::string_view kPrintFailed = "The print job could not be started on %s.";
inline constexpr std::string_view kWriteFailed = "The file could not be written: %s";
inline constexpr std::string_view kReplaceQuestion = "%s already exists.\nDo you want to replace it?";

}  // namespace orvalis::editor::exporting
