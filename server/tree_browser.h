#pragma once
// CSNMPTreeBrowser: a client's walk through the browse tree. One is made each time the toolkit
// asks for a browser; it only reads the tree, which does not change while the server runs.

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "opc/toolkit/tk_browser.h"
#include "server/tree.h"

namespace orvalis::server {

class CSNMPTreeBrowser : public CTKBrowser {
  public:
    explicit CSNMPTreeBrowser(const CTree& tree);

    DWORD QueryOrganization() override;
    HRESULT SetFilter(DWORD dwBrowseType, const std::string& szFilter, VARTYPE vtDataType,
                      DWORD dwAccessRights) override;
    HRESULT ChangeBrowsePosition(DWORD dwDirection, const std::string& szName) override;
    HRESULT GetItemID(const std::string& szName, std::string* pszItemID) override;
    HRESULT Next(std::string* pszName) override;
    void Reset() override;

  private:
    using Level = CTreeNode::Children;
    const Level& CurrentLevel() const;
    bool Passes(const std::string& name) const;

    const CTree& m_tree;
    const CTreeNode* m_pPosition = nullptr;  // null: the top level
    DWORD m_dwBrowseType = OPC_BRANCH;
    std::string m_strFilter;
    std::optional<std::regex> m_filter;  // none: everything matches; a bad pattern matches nothing
    bool m_bBadFilter = false;
    VARTYPE m_vtDataType = VT_EMPTY;  // kept, not applied
    DWORD m_dwAccessRights = 0;       // kept, not applied
    Level::const_iterator m_next;
};

}  // namespace orvalis::server
