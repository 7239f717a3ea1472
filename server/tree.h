#pragma once
// The browse tree: folders and items whose paths are the tags' full identifiers. Built once when
// the server starts and read-only afterwards, so lookups and browsers need no lock.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/snmp_mib.h"

namespace orvalis::server {

// What a node is, as clients also see it in item property 5005.
enum BrowseNodeKind : LONG {
    NODE_SNMP_DEVICE = 1,
    NODE_TRAP = 2,
    NODE_ITEM = 3,
    NODE_FOLDER = 4,
    NODE_NETWORK_ANALYST = 5,
    NODE_USER_DEFINED = 6,
    NODE_PING_DEVICE = 7,
    NODE_EVENTS = 8,
};

struct CFolderRecord {
    std::string m_strImage;  // an SNMP device folder's image file, else empty
    LONG m_lKind = NODE_FOLDER;
    std::string m_strName;
    std::string m_strAddress;
};

class CTreeNode {
  public:
    std::string m_strName;
    std::string m_strFullId;
    LONG m_lKind = NODE_FOLDER;
    CTreeNode* m_pParent = nullptr;  // none for a top-level node
    // Ordered byte-wise and case-sensitively, as clients browse them. Keyed by a view of the
    // child's own m_strName: nodes never move, and a tree of 30,000 items need not hold every
    // name twice.
    using Children = std::map<std::string_view, std::unique_ptr<CTreeNode>>;
    Children m_children;
    bool m_bIsItem = false;
    std::unique_ptr<CSNMPMib> m_pItem;  // item nodes
    CFolderRecord m_folder;             // folder nodes

    CTreeNode* Child(const std::string& name) const;
};

class CTree {
  public:
    // A folder node under `parent` (top level when null).
    CTreeNode* AddFolder(CTreeNode* parent, const std::string& name, LONG kind, const std::string& address);
    // An item node under `parent`, taking the item; its name and full identifier are set here.
    CTreeNode* AddItem(CTreeNode* parent, const std::string& name, std::unique_ptr<CSNMPMib> item);

    // The node of a full identifier, or null.
    CTreeNode* Find(const std::string& fullId) const;
    CSNMPMib* FindItem(const std::string& fullId) const;
    const CTreeNode::Children& TopLevel() const { return m_topLevel; }
    std::size_t ItemCount() const { return m_itemCount; }

  private:
    CTreeNode* Enter(CTreeNode* parent, std::unique_ptr<CTreeNode> node);

    CTreeNode::Children m_topLevel;
    // Every node by its full identifier (a view of the node's m_strFullId), for lookups by id.
    std::unordered_map<std::string_view, CTreeNode*> m_index;
    // Nodes whose name was taken already at their place: the first node keeps the place, as
    // lookups then find it, but the later one and what is built under it stay alive here.
    std::vector<std::unique_ptr<CTreeNode>> m_shadowed;
    std::size_t m_itemCount = 0;
};

}  // namespace orvalis::server
