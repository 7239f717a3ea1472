#pragma once
// The wizard's check-box tree of devices, their tags and the tags of their UserDefined
// sub-device, without any widget: built from the configuration, clicked, and walked in tree order
// into the records that are printed or exported.

#include <string>
#include <vector>

#include "editor/export/tag_record.h"
#include "store/stockroll.h"

namespace orvalis::editor::exporting {

// A device as the editor shows it: its name and the store's object.
struct ExportDevice {
    std::string name;
    ComPtr<IDevice> device;
};

// Every device of a store, in the store's order, under its own name.
std::vector<ExportDevice> DevicesOf(IDeviceFiles* store);

// What a node stands for.
enum NodeData : int {
    NODE_DATA_DEVICE = 0,   // a device node (its tags below it)
    NODE_DATA_DERIVED = 1,  // the device's UserDefined sub-device
    NODE_DATA_NONE = -1,    // the root and the tags
};

struct ExportNode {
    std::string text;
    int image = 0;
    int data = NODE_DATA_NONE;
    bool checked = false;
    int parent = -1;
    std::vector<int> children;
    ComPtr<IDevice> device;  // the (sub-)device of a device node
};

class ExportTree {
  public:
    // Node 0 is the root "Orvalis"; each device follows as its child with one node per tag and,
    // when its UserDefined sub-device holds tags, a node for that with one per derived tag.
    // Every box starts cleared. Store failures raise StoreError.
    static ExportTree Build(const std::vector<ExportDevice>& devices);

    int Size() const { return static_cast<int>(nodes_.size()); }
    const ExportNode& Node(int index) const { return nodes_.at(static_cast<std::size_t>(index)); }
    // The first node with this text under `parent`; -1 if there is none.
    int Find(int parent, const std::string& text) const;

    // A click on a node's box: the node toggles and every node below it, at any depth, takes the
    // node's new state.
    void ClickCheckBox(int index);
    void SetChecked(int index, bool checked);

    // The records of every checked tag, in tree order (a trap tag gives one record for itself
    // and one per variable).
    std::vector<TagRecord> Records() const;

  private:
    int Add(int parent, std::string text, int image, int data, ComPtr<IDevice> device = {});
    void AddTags(int node, IDevice* device);
    void Walk(int node, const std::string& prefix, std::vector<TagRecord>& out) const;

    std::vector<ExportNode> nodes_;
};

}  // namespace orvalis::editor::exporting
