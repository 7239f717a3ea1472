/*
 * Holds the browser's tree in m_nodes, keyed by full id, with each node's children as a sorted set
 * of (text, id) pairs and each leaf's number in m_leaves. Build empties the tree through Clear and
 * adds the top level under the root; Fill adds a branch's children later. Both go through the
 * recursive AddNode, which passes over ids already known and leaves that the Skip callback picks.
 * CollectLeaves and RemoveLeaves take leaves out toward the scan list, and ReturnTag puts one back
 * with a fresh number. Numbers only grow until Clear, so a returned tag never gets an old number
 * back.
 */
#include "viewer/tag_browser.h"

namespace orvalis::viewer {

void TagBrowser::Clear() {
    m_nodes.clear();
    m_leaves.clear();
    m_nextLeaf = 1;
    // The root is re-created with leaf number -1, so IsLeaf, Fill and CollectLeaves can tell it
    // apart from branches (0) and leaves (1 and up).
    Node root;
    root.leafNumber = -1;
    m_nodes.emplace(kRootId, std::move(root));
}

void TagBrowser::Build(const std::vector<BrowseNode>& top, const std::set<std::string>& skip) {
    // The lambda holds `skip` by reference, which is enough because the inner Build uses it only
    // during this call.
    Build(top, [&skip](const std::string& id) { return skip.count(id) != 0; });
}

void TagBrowser::Build(const std::vector<BrowseNode>& top, const Skip& skip) {
    Clear();
    Fill(kRootId, top, skip);
}

std::vector<std::string> TagBrowser::Fill(const std::string& branch, const std::vector<BrowseNode>& children,
                                          const Skip& skip) {
    std::vector<std::string> added;
    auto it = m_nodes.find(branch);
    // Unknown ids and leaves get nothing; the root passes because the test is for numbers above 0.
    if (it == m_nodes.end() || it->second.leafNumber > 0)
        return added;
    // The branch counts as listed even when `children` is empty, so a branch with no children is
    // not asked for again.
    it->second.listed = true;
    for (const BrowseNode& c : children)
        AddNode(branch, c, skip, &added);
    return added;
}

void TagBrowser::AddNode(const std::string& parent, const BrowseNode& n, const Skip& skip,
                         std::vector<std::string>* added) {
    // An entry named "#" or without an id is dropped together with everything below it.
    if (n.name == "#" || n.id.empty())
        return;
    if (auto known = m_nodes.find(n.id); known != m_nodes.end()) {
        // A branch known before (perhaps only by name) takes what this listing knows below it.
        if (!n.leaf && n.listed && known->second.leafNumber == 0) {
            known->second.listed = true;
            for (const BrowseNode& c : n.children)
                AddNode(n.id, c, skip, added);
        }
        return;
    }
    // Skip only ever drops leaves, so a branch stays even when every leaf below it is skipped.
    if (n.leaf && skip && skip(n.id))
        return;
    Node node;
    node.text = n.name;
    node.parent = parent;
    // Numbers are handed out in the order of the listing: after Clear, the first leaf gets 1 and
    // the next gets 2.
    node.leafNumber = n.leaf ? m_nextLeaf++ : 0;
    node.listed = n.leaf || n.listed;
    if (n.leaf)
        m_leaves[node.leafNumber] = n.id;
    // Siblings sort by the text shown, with the id breaking ties, which gives Children and
    // CollectLeaves their display order.
    m_nodes[parent].children.emplace(n.name, n.id);
    m_nodes.emplace(n.id, std::move(node));
    added->push_back(n.id);
    // Each child is added after its parent, with the parent's id as its parent, so `added` holds
    // parents first.
    if (!n.leaf) {
        for (const BrowseNode& c : n.children)
            AddNode(n.id, c, skip, added);
    }
}

bool TagBrowser::Listed(const std::string& id) const {
    const Node* n = Find(id);
    return n && n->listed;
}

bool TagBrowser::SubtreeListed(const std::string& id) const {
    std::vector<std::string> pending{id};
    // Stops at the first node that is not listed. Leaves are always listed, and ids that cannot be
    // found are passed over, so an unknown id on its own gives true.
    while (!pending.empty()) {
        const Node* n = Find(pending.back());
        pending.pop_back();
        if (!n)
            continue;
        if (!n->listed)
            return false;
        for (const auto& [text, child] : n->children)
            pending.push_back(child);
    }
    return true;
}

const TagBrowser::Node* TagBrowser::Find(const std::string& id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

bool TagBrowser::IsLeaf(const std::string& id) const {
    const Node* n = Find(id);
    return n && n->leafNumber > 0;
}

std::optional<std::string> TagBrowser::LeafId(long leafNumber) const {
    auto it = m_leaves.find(leafNumber);
    if (it == m_leaves.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> TagBrowser::Children(const std::string& id) const {
    std::vector<std::string> out;
    if (const Node* n = Find(id)) {
        for (const auto& [text, child] : n->children)
            out.push_back(child);
    }
    return out;
}

std::vector<std::string> TagBrowser::CollectLeaves(const std::string& id) const {
    std::vector<std::string> out;
    const Node* start = Find(id);
    if (!start || start->leafNumber < 0)
        return out;
    if (start->leafNumber > 0)
        return {id};
    // Depth first in display order: children are pushed in reverse so the first comes out first.
    std::vector<std::string> pending{id};
    while (!pending.empty()) {
        std::string cur = std::move(pending.back());
        pending.pop_back();
        const Node* n = Find(cur);
        if (!n)
            continue;
        if (n->leafNumber > 0) {
            out.push_back(cur);
            continue;
        }
        // Example: for children a and b, b is pushed first and a second, so a is popped and
        // handled first.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(it->second);
    }
    return out;
}

void TagBrowser::RemoveLeaves(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        auto it = m_nodes.find(id);
        // Branches, the root and unknown ids are left alone. A branch that loses its last leaf
        // stays in the tree.
        if (it == m_nodes.end() || it->second.leafNumber <= 0)
            continue;
        m_leaves.erase(it->second.leafNumber);
        auto parent = m_nodes.find(it->second.parent);
        if (parent != m_nodes.end())
            parent->second.children.erase({it->second.text, id});
        m_nodes.erase(it);
    }
}

std::optional<std::string> TagBrowser::ReturnTag(const std::string& id) {
    if (m_nodes.count(id))
        return std::nullopt;
    const auto dot = id.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string parent = id.substr(0, dot);
    auto branch = m_nodes.find(parent);
    // Example: for "A.B.C", the tag comes back as "C" only when "A.B" is a known, listed branch.
    // Skip is not consulted here.
    if (branch == m_nodes.end() || branch->second.leafNumber != 0 || !branch->second.listed)
        return std::nullopt;
    Node node;
    node.text = id.substr(dot + 1);
    node.parent = parent;
    node.leafNumber = m_nextLeaf++;
    m_leaves[node.leafNumber] = id;
    branch->second.children.emplace(node.text, id);
    m_nodes.emplace(id, std::move(node));
    return parent;
}

}  // namespace orvalis::viewer
