#pragma once
// The editor's point-file commands without any widget: "ExportItems" and "ImportItem" on a device
// of the tree, and the template import offered for a device just created. What they need from
// the user (file names, answers, messages, the wait cursor) goes through CommandUi, which the
// editor implements with its dialogs and the tests with scripted answers.

#include <optional>
#include <string>
#include <vector>

#include "editor/pointfile/point_export.h"
#include "store/stockroll.h"

namespace orvalis::pointfile {

enum class MessageIcon { Information, Warning, Question, Error };

struct FileDialogSpec {
    std::string filter;         // Qt form: "Export Files (*.csv);;All Files (*)"
    std::string defaultSuffix;  // added to a name typed without one
    std::string folder;         // where the dialog opens
};

class CommandUi {
  public:
    virtual ~CommandUi() = default;
    // The chosen file, or empty when the user cancels. Saving asks before replacing a file.
    virtual std::string ChooseSaveFile(const FileDialogSpec& spec) = 0;
    virtual std::string ChooseOpenFile(const FileDialogSpec& spec) = 0;
    virtual bool AskYesNo(const std::string& text, MessageIcon icon) = 0;
    // Yes (true), No (false) or Cancel (none). Without a Cancel button of its own, Yes or No.
    virtual std::optional<bool> AskYesNoCancel(const std::string& text, MessageIcon icon) {
        return AskYesNo(text, icon);
    }
    virtual void Tell(const std::string& text, MessageIcon icon) = 0;
    virtual void SetBusy(bool busy) = 0;
};

// The dialogs of both tree commands: point files, in the store's data folder.
FileDialogSpec PointFileDialog(IDeviceFiles* store);

// "ExportItems": writes the device's tags to a file the user chooses. When some tags cannot be
// carried by the format, the user is shown which and asked whether to write the file anyway.
// True when a file was written.
bool ExportItemsCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device);

// "ImportItem": reads a file the user chooses into the device. When tags of the file are in the
// device already, the user is asked whether the file's lines replace them (or Cancel). At the end
// the user is told how many tags were added, replaced and skipped, and which lines were passed
// over and why. True when the configuration may have changed (the document is then modified and
// the tag list refilled).
bool ImportItemCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device);

// After a device was created (not duplicated) with a device type that has a template: asks
// "Auto Import Tags for Device: <type>" and imports the template on Yes. True when the
// configuration may have changed.
bool AutoImportCommand(CommandUi& ui, IDeviceFiles* store, IDevice* device, bool createdNew);

// The question shown before an export that would not read back the same: which tags and why,
// at most `limit` of them by name.
std::string LossyExportQuestion(const std::vector<LossyTag>& lossy, std::size_t limit = 15);

}  // namespace orvalis::pointfile
