/*
 * Builds the export tree as a flat vector of nodes linked by indices and reads it back into tag
 * records. Build adds the root, then each device with its tags and, when it has tags, the
 * UserDefined sub-device with its own. A click sets a node and its whole subtree. Records walks
 * each device under the root and collects its checked tags under the device's name as a prefix.
 */
#include "editor/export/export_tree.h"

#include "editor/export/export_texts.h"
#include "editor/store_access.h"

namespace orvalis::editor::exporting {

std::vector<ExportDevice> DevicesOf(IDeviceFiles* store) {
    std::vector<ExportDevice> devices;
    // The store's collections are indexed from 1 to Count; items that come back null are skipped.
    const LONG count = GetLong(store, &IDeviceFiles::get_Count, "Count");
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDevice> device = ItemAt<IDeviceFiles, IDevice>(store, i);
        if (device)
            devices.push_back({GetText(device.Get(), &IDevice::get_Name, "Name"), device});
    }
    return devices;
}

ExportTree ExportTree::Build(const std::vector<ExportDevice>& devices) {
    ExportTree tree;
    tree.Add(-1, std::string(kTreeRoot), EXPORT_IMAGE_ROOT, NODE_DATA_NONE);
    for (const ExportDevice& d : devices) {
        if (!d.device)
            continue;
        const int node = tree.Add(0, d.name, EXPORT_IMAGE_DEVICE, NODE_DATA_DEVICE, d.device);
        tree.AddTags(node, d.device.Get());
        ComPtr<IDevice> sub = SubDevice(d.device.Get(), &IDevice::get_DeviceDerived);
        // A sub-device that holds no tags gets no node, so an empty UserDefined never shows in the
        // tree.
        if (sub && GetLong(sub.Get(), &IDevice::get_Count, "Count") > 0) {
            const int subNode = tree.Add(node, GetText(sub.Get(), &IDevice::get_Name, "Name"),
                                         EXPORT_IMAGE_DEVICE, NODE_DATA_DERIVED, sub);
            tree.AddTags(subNode, sub.Get());
        }
    }
    return tree;
}

int ExportTree::Add(int parent, std::string text, int image, int data, ComPtr<IDevice> device) {
    // The new node's index is the size before the push, so an index never changes once it is given
    // and a parent is always added before its children.
    const int index = Size();
    nodes_.push_back({std::move(text), image, data, false, parent, {}, std::move(device)});
    if (parent >= 0)
        nodes_[static_cast<std::size_t>(parent)].children.push_back(index);
    return index;
}

void ExportTree::AddTags(int node, IDevice* device) {
    const LONG count = GetLong(device, &IDevice::get_Count, "Count");
    for (LONG j = 1; j <= count; ++j) {
        ComPtr<IQueryItem> tag = ItemAt<IDevice, IQueryItem>(device, j);
        if (tag)
            Add(node, GetText(tag.Get(), &IQueryItem::get_Name, "Name"), EXPORT_IMAGE_TAG, NODE_DATA_NONE);
    }
}

int ExportTree::Find(int parent, const std::string& text) const {
    for (int child : Node(parent).children)
        if (Node(child).text == text)
            return child;
    return -1;
}

void ExportTree::ClickCheckBox(int index) {
    SetChecked(index, !Node(index).checked);
}

void ExportTree::SetChecked(int index, bool checked) {
    // An explicit stack replaces recursion; the visiting order does not matter because every node
    // in the subtree gets the same state.
    std::vector<int> pending{index};
    while (!pending.empty()) {
        const int n = pending.back();
        pending.pop_back();
        auto& node = nodes_.at(static_cast<std::size_t>(n));
        node.checked = checked;
        pending.insert(pending.end(), node.children.begin(), node.children.end());
    }
}

std::vector<TagRecord> ExportTree::Records() const {
    std::vector<TagRecord> records;
    if (nodes_.empty())
        return records;
    // Each child of the root is a device node, and its name starts the prefix; an empty tree
    // yields no records.
    for (int device : Node(0).children)
        Walk(device, Node(device).text, records);
    return records;
}

// The children of a device node: checked leaves are its tags; the UserDefined node carries its
// own tags under a longer prefix. A device's own box means nothing by itself.
void ExportTree::Walk(int node, const std::string& prefix, std::vector<TagRecord>& out) const {
    const ExportNode& container = Node(node);
    for (int child : container.children) {
        const ExportNode& n = Node(child);
        // Nodes without children are tags and take their device from the container. A derived node
        // with children is walked with a longer prefix, so device "PLC1" with sub-device "X" gives
        // "PLC1.X".
        if (n.children.empty()) {
            if (n.checked && n.data == NODE_DATA_NONE)
                AppendTagRecords(container.device.Get(), prefix, n.text, out);
        } else if (n.data == NODE_DATA_DERIVED && n.device) {
            Walk(child, prefix + "." + n.text, out);
        }
    }
}

}  // namespace orvalis::editor::exporting
