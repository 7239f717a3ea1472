/*
 * Walks the tree for one client. The browser keeps a position (null for the top level), a name
 * filter and an iterator into the current level's child map. SetFilter and each successful
 * ChangeBrowsePosition rewind that iterator through Reset, and each Next call advances it past one
 * node of the wanted kind. The iterator stays valid only while the tree is unchanged.
 */
#include "server/tree_browser.h"

namespace orvalis::server {

namespace {

// Only '*' and '?' are translated, so "if*Out?" becomes "if.*Out.". Other characters keep their
// regex meaning, so a pattern such as "[" fails to compile and SetFilter marks it bad.
std::string PatternToRegex(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size() * 2);
    for (char c : pattern) {
        if (c == '*')
            out += ".*";
        else if (c == '?')
            out += '.';
        else
            out += c;
    }
    return out;
}

}  // namespace

CSNMPTreeBrowser::CSNMPTreeBrowser(const CTree& tree) : m_tree(tree) {
    Reset();
}

DWORD CSNMPTreeBrowser::QueryOrganization() {
    return OPC_NS_HIERARCHIAL;
}

HRESULT CSNMPTreeBrowser::SetFilter(DWORD dwBrowseType, const std::string& szFilter, VARTYPE vtDataType,
                                    DWORD dwAccessRights) {
    m_dwBrowseType = dwBrowseType;
    m_strFilter = szFilter;
    m_vtDataType = vtDataType;
    m_dwAccessRights = dwAccessRights;
    m_filter.reset();
    m_bBadFilter = false;
    // An empty pattern or "*" leaves no regex, so every name passes without any matching.
    if (!szFilter.empty() && szFilter != "*") {
        try {
            m_filter.emplace(PatternToRegex(szFilter));
        } catch (const std::regex_error&) {
            m_bBadFilter = true;
        }
    }
    Reset();
    return S_OK;
}

const CSNMPTreeBrowser::Level& CSNMPTreeBrowser::CurrentLevel() const {
    return m_pPosition ? m_pPosition->ChildNodes() : m_tree.TopLevel();
}

void CSNMPTreeBrowser::Reset() {
    m_next = CurrentLevel().begin();
}

HRESULT CSNMPTreeBrowser::ChangeBrowsePosition(DWORD dwDirection, const std::string& szName) {
    switch (dwDirection) {
        case OPC_BROWSE_UP:
            if (!m_pPosition)
                return E_FAIL;
            // From a top-level node the parent is null, which is the top level again.
            m_pPosition = m_pPosition->m_pParent;
            break;
        case OPC_BROWSE_DOWN: {
            const CTreeNode* child = m_pPosition ? m_pPosition->Child(szName) : nullptr;
            if (!m_pPosition) {
                auto it = m_tree.TopLevel().find(szName);
                child = it == m_tree.TopLevel().end() ? nullptr : &it->second;
            }
            if (!child || child->m_bIsItem)
                return E_INVALIDARG;
            m_pPosition = child;
            break;
        }
        case OPC_BROWSE_TO: {
            if (szName.empty()) {
                m_pPosition = nullptr;
                break;
            }
            // The index also holds items, so this can land on an item, whose level is then empty.
            const CTreeNode* node = m_tree.Find(szName);
            if (!node)
                return E_INVALIDARG;
            m_pPosition = node;
            break;
        }
        default:
            return E_INVALIDARG;
    }
    Reset();
    return S_OK;
}

HRESULT CSNMPTreeBrowser::GetItemID(const std::string& szName, std::string* pszItemID) {
    if (!pszItemID)
        return E_POINTER;
    // An empty name asks for the current position's own identifier, which at the top level is an
    // empty string.
    if (szName.empty()) {
        *pszItemID = m_pPosition ? std::string(m_pPosition->FullId()) : std::string();
        return S_OK;
    }
    if (m_dwBrowseType == OPC_FLAT)
        return E_INVALIDARG;
    const Level& level = CurrentLevel();
    auto it = level.find(szName);
    if (it == level.end())
        return E_INVALIDARG;
    *pszItemID = it->second.FullId();
    return S_OK;
}

bool CSNMPTreeBrowser::Passes(const std::string& name) const {
    if (m_bBadFilter)
        return false;
    // regex_match must cover the whole name, so "if*" matches "ifInOctets" but not "xifIn".
    return !m_filter || std::regex_match(name, *m_filter);
}

HRESULT CSNMPTreeBrowser::Next(std::string* pszName) {
    if (!pszName)
        return E_POINTER;
    // Flat browsing lists nothing here; only branch and leaf walks are served.
    if (m_dwBrowseType != OPC_BRANCH && m_dwBrowseType != OPC_LEAF)
        return S_FALSE;
    const bool wantItems = m_dwBrowseType == OPC_LEAF;
    const Level& level = CurrentLevel();
    while (m_next != level.end()) {
        const CTreeNode& node = m_next->second;
        // The iterator moves on before returning, so the next call resumes after this node.
        ++m_next;
        if (node.m_bIsItem != wantItems)
            continue;
        // Device folders at the top level are listed whatever the filter says.
        const bool filtered = wantItems || m_pPosition != nullptr;
        // A node of the wanted kind that fails the filter is still returned, as "#", so each such
        // node takes exactly one call.
        const std::string name(node.Name());
        *pszName = !filtered || Passes(name) ? name : std::string("#");
        return S_OK;
    }
    return S_FALSE;
}

}  // namespace orvalis::server
