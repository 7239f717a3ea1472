#pragma once
// CTKBrowser: the callback's view of its address space as a tree of folders (branches) and
// items (leaves). The toolkit creates one per client session and walks it to answer browsing.

#include <string>
#include <vector>

#include "opc/toolkit/tk_types.h"

class CTKBrowser {
  public:
    virtual ~CTKBrowser() = default;

    // OPC_NS_HIERARCHIAL or OPC_NS_FLAT.
    virtual DWORD QueryOrganization() = 0;
    // Browse type (OPC_BRANCH, OPC_LEAF, OPC_FLAT), name filter, data type and access filters;
    // restarts the enumeration.
    virtual HRESULT SetFilter(DWORD dwBrowseType, const std::string& szFilter, VARTYPE vtDataType,
                              DWORD dwAccessRights) = 0;
    // OPC_BROWSE_UP, OPC_BROWSE_DOWN (into the named child) or OPC_BROWSE_TO (an item id;
    // empty for the top level). E_INVALIDARG for an unknown name, E_FAIL above the top.
    virtual HRESULT ChangeBrowsePosition(DWORD dwDirection, const std::string& szName) = 0;
    // The item id of a name at the current level; the empty name gives the current position.
    virtual HRESULT GetItemID(const std::string& szName, std::string* pszItemID) = 0;
    virtual HRESULT BrowseAccessPaths(const std::string& szItemID, std::vector<std::string>* pPaths) {
        return E_NOTIMPL;
    }
    // The next name of the enumeration: S_OK with a name, S_FALSE at the end. A name "#" stands
    // for an element the filter excludes; the toolkit skips it.
    virtual HRESULT Next(std::string* pszName) = 0;
    virtual void Reset() = 0;
};
