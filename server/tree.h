#pragma once
// The browse tree: folders and items whose paths are the tags' full identifiers. Built once when
// the server starts and read-only afterwards, so lookups and browsers need no lock.
//
// A tree holds an item node for every configured tag, so a node is small: its identifier is the
// one copy its item (or, for a folder, its folder part) holds, its name the last part of that,
// and only folders carry a folder record and children.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

struct CTreeFolder;

class CTreeNode {
  public:
    // Ordered byte-wise and case-sensitively, as clients browse them. Keyed by a view of the
    // child's own name; the nodes live in the map and never move.
    using Children = std::map<std::string_view, CTreeNode, std::less<>>;

    CTreeNode(std::size_t nameLength, LONG kind, CTreeNode* parent);
    CTreeNode(CTreeNode&&) noexcept;
    ~CTreeNode();

    LONG m_lKind = NODE_FOLDER;
    bool m_bIsItem = false;
    CTreeNode* m_pParent = nullptr;     // none for a top-level node
    std::unique_ptr<CSNMPMib> m_pItem;  // item nodes

    std::string_view FullId() const;
    std::string_view Name() const {
        const std::string_view fullId = FullId();
        return fullId.substr(fullId.size() - m_nameLength);
    }
    CTreeNode* Child(std::string_view name) const;
    // A folder's children; an item has none.
    const Children& ChildNodes() const;
    // Folder nodes only.
    CFolderRecord& Folder() const;

  private:
    friend class CTree;
    std::uint32_t m_nameLength = 0;
    std::unique_ptr<CTreeFolder> m_pFolder;  // folder nodes
};

// A folder node's own part: its record, its identifier and its children.
struct CTreeFolder {
    CFolderRecord record;
    std::string fullId;
    CTreeNode::Children children;
};

class CTree {
  public:
    CTree();
    ~CTree();
    CTree(const CTree&) = delete;
    CTree& operator=(const CTree&) = delete;

    // A folder node under `parent` (top level when null).
    CTreeNode* AddFolder(CTreeNode* parent, const std::string& name, LONG kind, const std::string& address);
    // An item node under `parent`, taking the item; its name and full identifier are set here.
    CTreeNode* AddItem(CTreeNode* parent, const std::string& name, std::unique_ptr<CSNMPMib> item);

    // The node of a full identifier, or null.
    CTreeNode* Find(std::string_view fullId) const;
    CSNMPMib* FindItem(std::string_view fullId) const;
    const CTreeNode::Children& TopLevel() const { return m_topLevel; }
    std::size_t ItemCount() const { return m_itemCount; }

  private:
    // Every node by its full identifier, first come first kept: open addressing over node
    // pointers, a few bytes a node where a hash map would take a heap block each.
    class Index {
      public:
        void Insert(CTreeNode* node);
        CTreeNode* Find(std::string_view fullId) const;

      private:
        void Grow();
        std::vector<CTreeNode*> m_slots;
        std::size_t m_count = 0;
    };

    CTreeNode* Enter(CTreeNode* parent, CTreeNode node);

    CTreeNode::Children m_topLevel;
    Index m_index;
    // Nodes whose name was taken already at their place: the first node keeps the place, as
    // lookups then find it, but the later one and what is built under it stay alive here.
    std::deque<CTreeNode> m_shadowed;
    std::size_t m_itemCount = 0;
};

}  // namespace orvalis::server
