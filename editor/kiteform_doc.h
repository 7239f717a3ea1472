#pragma once
// CKiteformDoc: the editor's document. It owns the configuration store (created by ProgID), the
// OPC server's control interface (when the server can be reached), the current container, the
// tag filter and the modified flag, and carries out the commands on devices and tags. Nothing
// reaches the device files except through the store, and only on Save: deleting or renaming a
// device is kept pending in the document until then, since the store removes a device's file at
// once when asked to delete or rename it.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "editor/device_ptr.h"
#include "editor/tag_fields.h"
#include "editor/tag_filter.h"
#include "server/server_interface.h"
#include "store/stockroll.h"

namespace orvalis::editor {

// Tree node kinds.
enum NodeKind : int {
    NODE_ROOT = -1,
    NODE_DEVICE = 1,
    NODE_DERIVED = 3,
    NODE_NETWORK_ANALYST = 4,
    NODE_HEARTBEAT = 5,
    NODE_EVENTS = 6,
};

// Tree images.
enum NodeImage : int {
    IMAGE_ROOT = 0,
    IMAGE_DEVICE = 1,
    IMAGE_NETWORK_ANALYST = 4,
    IMAGE_DERIVED = 5,
    IMAGE_HEARTBEAT_CHILD = 6,
    IMAGE_HEARTBEAT_DEVICE = 7,
    IMAGE_EVENTS = 8,
};

struct TreeNode {
    std::string text;
    int kind = NODE_ROOT;
    int image = IMAGE_ROOT;
    int parent = -1;  // index of the parent node; -1 for the root
};

// Where a tree node sits, as the selection handlers see it.
struct NodeRef {
    int kind = NODE_ROOT;
    std::string text;
    std::string parentText;  // empty for the root
    bool parentIsRoot = false;
    bool IsRoot() const { return kind == NODE_ROOT; }
};

struct DocumentOptions {
    bool connectServer = true;
    // Called with "Loading Device: <name>" while the tree is built (the splash shows it).
    std::function<void(const std::string&)> progress;
};

struct TagResult {
    ComPtr<IQueryItem> tag;  // null when the store refused the name
    std::string error;       // "Device Item <name> cannot be created."
};

// A selected tag that stays because derived tags use it, with those derived tags.
struct BlockedTag {
    std::string name;
    std::vector<std::string> usedBy;  // full identifiers of the derived tags
};

// What deleting a selection would do, before anything is deleted (so the user can be asked).
struct TagDeletePlan {
    std::vector<std::string> deletable;
    std::vector<BlockedTag> blocked;
};

struct DeleteTagsResult {
    std::vector<std::size_t> removed;  // indexes (into the names given) of the tags deleted
    std::vector<std::string> blocked;  // names kept because a derived tag uses them
};

enum class DeleteDeviceResult { Deleted, UsedByDerived, NotFound };

class CKiteformDoc {
  public:
    CKiteformDoc();
    ~CKiteformDoc();
    CKiteformDoc(const CKiteformDoc&) = delete;
    CKiteformDoc& operator=(const CKiteformDoc&) = delete;

    // Creates the store and loads every device file it can read; then the control interface.
    void Open(const DocumentOptions& options = {});

    IDeviceFiles* Store() const { return m_store.Get(); }
    IServerInterface* ServerInterface() const { return m_server.Get(); }
    // The message shown when the control interface could not be created; empty otherwise.
    const std::string& ServerMessage() const { return m_serverMessage; }
    // Files of the data folder that did not load, with what the store said about them.
    const std::vector<std::string>& SkippedFiles() const { return m_skipped; }
    const std::string& HelpFile() const { return m_helpFile; }
    std::string DataPath() const;
    std::string Title() const;

    // ---- Tree ----
    // Root first, then each device followed by its sub-devices.
    std::vector<TreeNode> BuildTree(const std::function<void(const std::string&)>& progress = {}) const;
    // Appends the node of one device and of its sub-devices, under node 0 (the root).
    void AppendDeviceNodes(std::vector<TreeNode>& nodes, IDevice* device, const std::string& shownName) const;
    // The device shown under this name (pending renames and deletes respected); null if none.
    ComPtr<IDevice> DeviceByName(std::string_view name) const;
    CDevicePtr ContainerFor(const NodeRef& node) const;
    // The trap tag `name` of a container, as a container of its variables.
    CDevicePtr TrapContainer(const CDevicePtr& container, std::string_view name) const;

    // ---- Current container and filter ----
    const CDevicePtr& CurrentContainer() const { return m_current; }
    void SetCurrentContainer(CDevicePtr container) { m_current = std::move(container); }
    const TagFilter& Filter() const { return m_filter; }
    void SetFilter(TagFilter filter) { m_filter = std::move(filter); }
    void CancelFilter() { m_filter = {}; }
    // The status bar's idle text: the filter's description while one is active, else "Ready".
    std::string IdleText() const;

    // ---- Modified flag and saving ----
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    // Applies pending device deletes and renames, then writes every device. On any failure the
    // modified flag stays set and the store's reports are returned; empty on success.
    std::vector<std::string> Save();

    // ---- Tags ----
    TagResult NewTag(const CDevicePtr& container, const TagFields& fields);
    // Writes the fields back; renames when the name changed; a trap tag's variables follow its offset.
    void UpdateTag(const CDevicePtr& container, const std::string& oldName, const TagFields& fields);
    // Creates a copy of `model` with the fields given (their name the copy's), sub-items included.
    TagResult DuplicateTag(const CDevicePtr& container, IQueryItem* model, const TagFields& fields);
    // Which of the named tags can go and which derived tags hold the others back.
    TagDeletePlan PlanTagDelete(const CDevicePtr& container, const std::vector<std::string>& names) const;
    // Deletes the named tags in order, keeping those a derived tag uses.
    DeleteTagsResult DeleteTags(const CDevicePtr& container, const std::vector<std::string>& names);
    bool IsUsedByDerivedTag(std::string_view identifier) const;

    // ---- Devices ----
    // Whether delete / duplicate / rename apply to the device shown under this name.
    bool DeviceEditable(std::string_view name) const;
    DeleteDeviceResult DeleteDevice(std::string_view name, bool checkDependencies);
    // False (and nothing changed) for an empty or unchanged name, a name in use or one the store
    // could not take as a file name.
    bool RenameDevice(std::string_view oldName, std::string_view newName);
    // Copies every tag of `source` into `target` in order, trap variables included.
    int CopyDeviceTags(IDevice* source, IDevice* target);

    // ---- Events ----
    // The events device's current number of event tags; creates its "Count" tag when missing.
    int PrepareEvents(IDevice* events);
    void SetEventCount(IDevice* events, int current, int wanted);

  private:
    std::string StoreNameOf(std::string_view shownName) const;
    std::string ShownNameOf(const std::string& storeName) const;

    ComPtr<IDeviceFiles> m_store;
    ComPtr<IServerInterface> m_server;
    std::string m_serverMessage;
    std::vector<std::string> m_skipped;
    std::string m_helpFile;
    CDevicePtr m_current;
    TagFilter m_filter;
    bool m_modified = false;
    std::set<std::string> m_pendingDeletes;          // store names
    std::map<std::string, std::string> m_renamedTo;  // store name -> shown name
};

// "Events_001" for the events device "Events" and number 1.
std::string EventTagName(std::string_view eventsName, int number);

}  // namespace orvalis::editor
