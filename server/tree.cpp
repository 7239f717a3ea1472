#include "server/tree.h"

namespace orvalis::server {

CTreeNode* CTreeNode::Child(const std::string& name) const {
    auto it = m_children.find(name);
    return it == m_children.end() ? nullptr : it->second.get();
}

CTreeNode* CTree::Enter(CTreeNode* parent, std::unique_ptr<CTreeNode> node) {
    node->m_pParent = parent;
    node->m_strFullId = parent ? parent->m_strFullId + "." + node->m_strName : node->m_strName;
    CTreeNode* raw = node.get();
    m_index.emplace(raw->m_strFullId, raw);
    auto& level = parent ? parent->m_children : m_topLevel;
    auto [it, entered] = level.try_emplace(raw->m_strName, nullptr);
    if (entered)
        it->second = std::move(node);
    else
        m_shadowed.push_back(std::move(node));
    return raw;
}

CTreeNode* CTree::AddFolder(CTreeNode* parent, const std::string& name, LONG kind,
                            const std::string& address) {
    auto node = std::make_unique<CTreeNode>();
    node->m_strName = name;
    node->m_lKind = kind;
    node->m_folder.m_lKind = kind;
    node->m_folder.m_strName = name;
    node->m_folder.m_strAddress = address;
    return Enter(parent, std::move(node));
}

CTreeNode* CTree::AddItem(CTreeNode* parent, const std::string& name, std::unique_ptr<CSNMPMib> item) {
    auto node = std::make_unique<CTreeNode>();
    node->m_strName = name;
    node->m_lKind = NODE_ITEM;
    node->m_bIsItem = true;
    node->m_pItem = std::move(item);
    CTreeNode* raw = Enter(parent, std::move(node));
    raw->m_pItem->m_strName = name;
    raw->m_pItem->m_strFullId = raw->m_strFullId;
    raw->m_pItem->m_bstrFullId = Bstr(raw->m_strFullId);
    ++m_itemCount;
    return raw;
}

CTreeNode* CTree::Find(const std::string& fullId) const {
    auto it = m_index.find(fullId);
    return it == m_index.end() ? nullptr : it->second;
}

CSNMPMib* CTree::FindItem(const std::string& fullId) const {
    CTreeNode* node = Find(fullId);
    return node && node->m_bIsItem ? node->m_pItem.get() : nullptr;
}

}  // namespace orvalis::server
