#pragma once
// The tag browser's content apart from its widget: the server's hierarchy as branches and
// leaves, the maps full id -> node and leaf number -> id, and the moves of tags between the
// browser and the scan list.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis::viewer {

// One level of a server browse: the name shown, the full item id, and for a branch its
// children.
struct BrowseNode {
    std::string name;
    std::string id;
    bool leaf = false;
    std::vector<BrowseNode> children;
};

class TagBrowser {
  public:
    // The root has this id and leaf number -1; branches have leaf number 0.
    static constexpr const char* kRootId = "";

    struct Node {
        std::string text;
        std::string parent;  // full id of the parent ("" for the root's children)
        long leafNumber = 0;
        std::set<std::pair<std::string, std::string>> children;  // (text, id), kept sorted
    };

    // Empties the browser and fills it from a browse; leaves whose id is one of `skip` (the
    // document's saved names) are left out. Leaf numbers count from 1.
    void Build(const std::vector<BrowseNode>& top, const std::set<std::string>& skip = {});
    void Clear();

    bool Contains(const std::string& id) const { return m_nodes.count(id) != 0; }
    const Node* Find(const std::string& id) const;
    bool IsLeaf(const std::string& id) const;
    std::optional<std::string> LeafId(long leafNumber) const;
    std::size_t LeafCount() const { return m_leaves.size(); }
    // Children of a node in display order (ids).
    std::vector<std::string> Children(const std::string& id) const;

    // The leaves that moving this item takes: itself for a leaf, every leaf below a branch
    // depth first in display order, nothing for the root or an unknown id.
    std::vector<std::string> CollectLeaves(const std::string& id) const;
    // Takes leaves out of the browser (they move to the scan list).
    void RemoveLeaves(const std::vector<std::string>& ids);

    // A tag coming back from the scan list: shown again under the branch named by the part of
    // its id before the last ".", with the part after it as text and a new leaf number. Nothing
    // when the id is still known, has no dot, or names no branch. Returns the new node's parent
    // id when it was shown.
    std::optional<std::string> ReturnTag(const std::string& id);

  private:
    void AddNode(const std::string& parent, const BrowseNode& n, const std::set<std::string>& skip);

    std::unordered_map<std::string, Node> m_nodes;  // includes the root under ""
    std::map<long, std::string> m_leaves;
    long m_nextLeaf = 1;
};

}  // namespace orvalis::viewer
