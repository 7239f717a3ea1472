/*
 * Carries out the point-file commands through CommandUi. Export collects a plan, asks about tags
 * that would not read back the same, then writes the file. Import scans the file first, asks about
 * tags already in the device, then imports for real and reports the result. AutoImportCommand
 * reuses that import path with the template file. Busy scopes hold the wait cursor only around
 * store and file work, so it is always reset before a question is asked.
 */
#include "editor/pointfile/commands.h"

#include <filesystem>

#include "editor/pointfile/auto_import.h"
#include "editor/pointfile/point_import.h"
#include "editor/pointfile/store_access.h"

namespace orvalis::pointfile {
namespace {

// The wait cursor for the length of a scope.
class Busy {
  public:
    // Copying is deleted because every copy's destructor would switch the cursor off again.
    explicit Busy(CommandUi& ui) : ui_(ui) { ui_.SetBusy(true); }
    ~Busy() { ui_.SetBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    CommandUi& ui_;
};

// The question before an import that meets tags the device has already.
std::string ReplaceQuestion(const ImportResult& scan, const std::string& file, const std::string& device,
                            std::size_t limit = 15) {
    // For example, existing 3 in file "f.csv" and device "Dev" gives: 3 tags of "f.csv" are in Dev
    // already:, followed by one name per line.
    std::string text =
        (scan.existing == 1 ? std::string("One tag of \"") : std::to_string(scan.existing) + " tags of \"") +
        file + "\" " + (scan.existing == 1 ? "is" : "are") + " in " + device + " already:\n";
    // At most limit names are listed: 20 names with limit 15 give 15 names and then "... and 5
    // more".
    for (std::size_t i = 0; i < scan.existingNames.size() && i < limit; ++i)
        text += "\n    " + scan.existingNames[i];
    if (scan.existingNames.size() > limit)
        text += "\n    ... and " + std::to_string(scan.existingNames.size() - limit) + " more";
    text +=
        scan.existing == 1
            ? "\n\nReplace it with the file's line? No keeps it as it is and adds only the new tags."
            : "\n\nReplace them with the file's lines? No keeps them as they are and adds only the new tags.";
    return text;
}

bool Import(CommandUi& ui, IDevice* device, const std::string& path) {
    std::string deviceName;
    GetText(device, &IDevice::get_Name, &deviceName);
    const std::string file = std::filesystem::path(path).filename().string();
    ImportOptions options;
    ImportResult result;
    {
        Busy busy(ui);
        // The scanOnly pass lets the user be asked about existing tags before the real import; the
        // flag is reset inside the scope so that the second pass writes.
        options.scanOnly = true;
        result = ImportPointFile(device, path, options);
        options.scanOnly = false;
    }
    if (result.status == ImportStatus::Imported && result.existing > 0) {
        const auto answer =
            ui.AskYesNoCancel(ReplaceQuestion(result, file, deviceName), MessageIcon::Question);
        // Cancel ends the command before the second pass.
        if (!answer)
            return false;
        options.replaceExisting = *answer;
    }
    // Only a scan that reports Imported leads to the real import; any other scan status is
    // reported as it is.
    if (result.status == ImportStatus::Imported) {
        Busy busy(ui);
        result = ImportPointFile(device, path, options);
    }
    switch (result.status) {
        case ImportStatus::Imported:
            // A warning icon is used when lines were skipped or derivedIgnored is set.
            ui.Tell(ImportSummary(result, file, deviceName), result.Skipped() > 0 || result.derivedIgnored
                                                                 ? MessageIcon::Warning
                                                                 : MessageIcon::Information);
            return true;
        case ImportStatus::InvalidFormat:
            ui.Tell(result.message, MessageIcon::Warning);
            return false;
        case ImportStatus::CannotOpen:
        case ImportStatus::StoreFailed:
            ui.Tell(result.message, MessageIcon::Error);
            // A failure during the real pass may still have changed the device, so Changed() tells
            // the caller whether to refresh.
            return result.Changed();
    }
    return false;
}

}  // namespace

FileDialogSpec PointFileDialog(IDeviceFiles* store) {
    FileDialogSpec spec;
    spec.filter = "Export Files (*.csv);;All Files (*)";
    spec.defaultSuffix = "csv";
    // Without a store the dialog opens with an empty folder.
    if (store)
        GetText(store, &IDeviceFiles::get_DataPath, &spec.folder);
    return spec;
}

std::string LossyExportQuestion(const std::vector<LossyTag>& lossy, std::size_t limit) {
    std::string text = lossy.size() == 1
                           ? "One tag cannot be written to a point file so that it imports unchanged:\n\n"
                           : std::to_string(lossy.size()) +
                                 " tags cannot be written to a point file so that they import unchanged:\n\n";
    for (std::size_t i = 0; i < lossy.size() && i < limit; ++i) {
        text += lossy[i].tag + ": ";
        for (std::size_t r = 0; r < lossy[i].reasons.size(); ++r)
            text += (r ? "; " : "") + lossy[i].reasons[r];
        text += "\n";
    }
    if (lossy.size() > limit)
        text += "... and " + std::to_string(lossy.size() - limit) + " more\n";
    text += "\nExport anyway?";
    return text;
}

bool ExportItemsCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device) {
    if (!device)
        return false;
    std::string path = ui.ChooseSaveFile(PointFileDialog(store));
    if (path.empty())
        return false;
    const std::string codePage = ConfiguredCodePage();
    ExportPlan plan;
    HRESULT hr;
    {
        Busy busy(ui);
        // A failed HRESULT is turned into a message by StoreFailure.
        hr = CollectExport(device, codePage, &plan);
    }
    if (FAILED(hr)) {
        ui.Tell(StoreFailure(hr), MessageIcon::Error);
        return false;
    }
    // A plan with no lossy tags is written without asking.
    if (!plan.lossy.empty() && !ui.AskYesNo(LossyExportQuestion(plan.lossy), MessageIcon::Warning))
        return false;
    ExportResult result;
    {
        Busy busy(ui);
        result = WriteExport(plan, path, codePage);
    }
    // Any status other than Written counts as failure.
    if (result.status != ExportStatus::Written) {
        ui.Tell(result.message, MessageIcon::Error);
        return false;
    }
    return true;
}

bool ImportItemCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device) {
    if (!device)
        return false;
    std::string path = ui.ChooseOpenFile(PointFileDialog(store));
    if (path.empty())
        return false;
    return Import(ui, device, path);
}

bool AutoImportCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device, bool createdNew) {
    auto offer = AutoImportFor(store, device, createdNew);
    // With no offer, or when the user answers No, nothing is imported and the result is false.
    if (!offer || !ui.AskYesNo(offer->question, MessageIcon::Question))
        return false;
    return Import(ui, device, offer->templateFile);
}

}  // namespace orvalis::pointfile
