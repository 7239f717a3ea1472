#pragma once
// The tag browser's content apart from its widget: the server's hierarchy as branches and
// leaves, the maps full id -> node and leaf number -> id, and the moves of tags between the
// browser and the scan list.
//
// The hierarchy is learnt level by level: a connection lists the top level only, and a
// branch's children are listed when the user opens it (or moves it to the scan list), so a
// server of thousands of items costs nothing until its branches are looked at.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis::viewer {

// One level of a server browse: the name shown, the full item id, and for a branch its
// children; `listed` is false for a branch whose children have not been asked for yet.
struct BrowseNode {
    std::string name;
    std::string id;
    bool leaf = false;
    std::vector<BrowseNode> children;
    bool listed = true;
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
        bool listed = true;                                      // a branch whose children are known
    };
    // Leaves for which this is true stay out of the browser (they are in the scan list).
    using Skip = std::function<bool(const std::string&)>;

    // Empties the browser and fills it from a browse; leaves whose id is one of `skip` (the
    // document's saved names) are left out. Leaf numbers count from 1.
    void Build(const std::vector<BrowseNode>& top, const std::set<std::string>& skip = {});
    void Build(const std::vector<BrowseNode>& top, const Skip& skip);
    // A branch's children as the server listed them (branches below may come listed too);
    // nodes already known stay as they are. Returns the ids of the nodes added, parents first.
    std::vector<std::string> Fill(const std::string& branch, const std::vector<BrowseNode>& children,
                                  const Skip& skip);
    void Clear();
    // A branch whose children (false) or whose whole subtree (SubtreeListed) is still to be asked for.
    bool Listed(const std::string& id) const;
    bool SubtreeListed(const std::string& id) const;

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
    // when the id is still known, has no dot, or names no branch (or one not listed yet, which
    // shows the tag when it is). Returns the new node's parent
    // id when it was shown.
    std::optional<std::string> ReturnTag(const std::string& id);

  private:
    void AddNode(const std::string& parent, const BrowseNode& n, const Skip& skip,
                 std::vector<std::string>* added);

    std::unordered_map<std::string, Node> m_nodes;  // includes the root under ""
    std::map<long, std::string> m_leaves;
    long m_nextLeaf = 1;
};

}  // namespace orvalis::viewer
