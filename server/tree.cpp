/*
 * Builds the browse tree and finds nodes by full identifier. AddFolder and AddItem join the
 * parent's identifier, a '.', and the name, and store the result in the folder part or in the
 * item. Enter then places the node in its parent's child map, or at the top level, or in
 * m_shadowed when the name is already taken, and indexes it. Child-map keys are views into that
 * identifier, which sits behind the node's unique_ptr, so moving the node leaves its key's
 * characters where they are.
 */
#include "server/tree.h"

#include <functional>

namespace orvalis::server {

CTreeNode::CTreeNode(std::size_t nameLength, LONG kind, CTreeNode* parent)
    : m_lKind(kind), m_pParent(parent), m_nameLength(static_cast<std::uint32_t>(nameLength)) {}

std::string_view CTreeNode::FullId() const {
    if (m_pItem)
        return m_pItem->FullId();
    return m_pFolder ? std::string_view(m_pFolder->fullId) : std::string_view();
}

CTreeNode::CTreeNode(CTreeNode&&) noexcept = default;
CTreeNode::~CTreeNode() = default;

CTreeNode* CTreeNode::Child(std::string_view name) const {
    if (!m_pFolder)
        return nullptr;
    auto it = m_pFolder->children.find(name);
    return it == m_pFolder->children.end() ? nullptr : &it->second;
}

const CTreeNode::Children& CTreeNode::ChildNodes() const {
    // Items get this shared empty map, so callers can iterate any node's children without checking
    // its kind.
    static const Children none;
    return m_pFolder ? m_pFolder->children : none;
}

CFolderRecord& CTreeNode::Folder() const {
    return m_pFolder->record;
}

CTree::CTree() = default;
CTree::~CTree() = default;

void CTree::Index::Insert(CTreeNode* node) {
    // The table stays at most half full. With 64 slots, inserting the 33rd node checks 33*2 = 66 >
    // 64 and grows to 128. The free half means an empty slot always exists, so linear probing here
    // and in Find always ends.
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(node->FullId()) & mask;; at = (at + 1) & mask) {
        if (!m_slots[at]) {
            m_slots[at] = node;
            ++m_count;
            return;
        }
        // A second node with the same full identifier is not indexed, so Find keeps returning the
        // first one.
        if (m_slots[at]->FullId() == node->FullId())
            return;
    }
}

CTreeNode* CTree::Index::Find(std::string_view fullId) const {
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(fullId)&mask; m_slots[at]; at = (at + 1) & mask) {
        if (m_slots[at]->FullId() == fullId)
            return m_slots[at];
    }
    return nullptr;
}

void CTree::Index::Grow() {
    // The new empty table replaces m_slots before the old nodes are reinserted into it, and the
    // count restarts because Insert counts them again.
    std::vector<CTreeNode*> old(m_slots.empty() ? 64 : m_slots.size() * 2, nullptr);
    old.swap(m_slots);
    m_count = 0;
    for (CTreeNode* node : old) {
        if (node)
            Insert(node);
    }
}

CTreeNode* CTree::Enter(CTreeNode* parent, CTreeNode node) {
    CTreeNode* raw = nullptr;
    if (parent && !parent->m_pFolder) {
        raw = &m_shadowed.emplace_back(std::move(node));  // under an item: never reachable
    } else {
        auto& level = parent ? parent->m_pFolder->children : m_topLevel;
        // The key view is taken before the move and points into storage the move does not
        // relocate. When the name exists, try_emplace leaves node untouched, so it can still go to
        // m_shadowed.
        auto [it, entered] = level.try_emplace(node.Name(), std::move(node));
        raw = entered ? &it->second : &m_shadowed.emplace_back(std::move(node));
    }
    m_index.Insert(raw);
    return raw;
}

namespace {

// For parent "Dev1" and name "ifInOctets" this gives "Dev1.ifInOctets", whose last 10 characters
// Name() cuts back out using the stored name length.
std::string FullIdUnder(const CTreeNode* parent, const std::string& name) {
    if (!parent)
        return name;
    std::string fullId;
    fullId.reserve(parent->FullId().size() + 1 + name.size());
    fullId.append(parent->FullId()).append(1, '.').append(name);
    return fullId;
}

}  // namespace

CTreeNode* CTree::AddFolder(CTreeNode* parent, const std::string& name, LONG kind,
                            const std::string& address) {
    auto folder = std::make_unique<CTreeFolder>();
    folder->fullId = FullIdUnder(parent, name);
    folder->record.m_lKind = kind;
    folder->record.m_strName = name;
    folder->record.m_strAddress = address;
    CTreeNode node(name.size(), kind, parent);
    node.m_pFolder = std::move(folder);
    return Enter(parent, std::move(node));
}

CTreeNode* CTree::AddItem(CTreeNode* parent, const std::string& name, std::unique_ptr<CSNMPMib> item) {
    item->SetIdentifier(FullIdUnder(parent, name), name.size());
    CTreeNode node(name.size(), NODE_ITEM, parent);
    node.m_bIsItem = true;
    node.m_pItem = std::move(item);
    // The count rises before Enter, so an item that ends up shadowed still counts in ItemCount.
    ++m_itemCount;
    return Enter(parent, std::move(node));
}

CTreeNode* CTree::Find(std::string_view fullId) const {
    return m_index.Find(fullId);
}

CSNMPMib* CTree::FindItem(std::string_view fullId) const {
    CTreeNode* node = Find(fullId);
    return node && node->m_bIsItem ? node->m_pItem.get() : nullptr;
}

}  // namespace orvalis::server
