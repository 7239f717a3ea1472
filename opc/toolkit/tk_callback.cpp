/*
 * Default behaviour behind CTKServerCallback's non-pure virtuals. ValidateItem defers to
 * GetItemTypeAndAccess, and Read loops over ReadItem. Property lookups answer from a fixed table
 * or refuse every id, and OnTrace forwards to the server interface that SetCallbackObject linked
 * in.
 */
#include "opc/toolkit/tk_callback.h"

#include "opc/toolkit/tk_server.h"

HRESULT CTKServerCallback::ValidateItem(const std::string& szItemID, VARTYPE* pvtCanonical,
                                        DWORD* pdwAccessRights) {
    return GetItemTypeAndAccess(szItemID, pvtCanonical, pdwAccessRights);
}

// pErrors needs room for dwCount results. Any item result other than S_OK, S_FALSE included, makes
// the call return S_FALSE; if the second of three items gives E_FAIL, pErrors is {S_OK, E_FAIL,
// S_OK} and the call returns S_FALSE.
HRESULT CTKServerCallback::Read(CTKItem** ppItems, DWORD dwCount, HRESULT* pErrors) {
    HRESULT result = S_OK;
    for (DWORD i = 0; i < dwCount; ++i) {
        pErrors[i] = ReadItem(ppItems[i]);
        if (pErrors[i] != S_OK)
            result = S_FALSE;
    }
    return result;
}

HRESULT CTKServerCallback::GetErrorString(HRESULT hrError, std::string* pszText) {
    *pszText = HResultName(hrError);
    return S_OK;
}

HRESULT CTKServerCallback::QueryAvailableProperties(const std::string& szItemID, std::vector<DWORD>* pIDs,
                                                    std::vector<std::string>* pDescriptions,
                                                    std::vector<VARTYPE>* pTypes) {
    struct Row {
        DWORD id;
        const char* description;
        VARTYPE vt;
    };
    static const Row kRows[] = {
        {1, "Item Canonical DataType", VT_I2},
        {2, "Item Value", VT_VARIANT},
        {3, "Item Quality", VT_I2},
        {4, "Item Timestamp", VT_DATE},
        {5, "Item Access Rights", VT_I4},
        {6, "Server Scan Rate", VT_R4},
        {5000, "Item Description", VT_BSTR},
        {5001, "Property 5001", VT_BSTR},
        {5002, "Image File", VT_BSTR},
        {5003, "Object Id", VT_BSTR},
        {5004, "Index", VT_BSTR},
        {5005, "Browse Kind", VT_I4},
    };
    // The item id is not consulted, so every id gets the same twelve rows. Clearing first keeps
    // the three vectors parallel, index i of each describing one property.
    pIDs->clear();
    pDescriptions->clear();
    pTypes->clear();
    for (const auto& r : kRows) {
        pIDs->push_back(r.id);
        pDescriptions->push_back(r.description);
        pTypes->push_back(r.vt);
    }
    return S_OK;
}

HRESULT CTKServerCallback::LookupItemIDs(const std::string&, DWORD dwCount, const DWORD*,
                                         std::vector<std::string>* pszNewItemIDs, HRESULT* pErrors) {
    // One empty id per requested property, each refused with OPC_E_INVALIDPID; S_FALSE comes back
    // even for a count of zero.
    pszNewItemIDs->assign(dwCount, std::string());
    for (DWORD i = 0; i < dwCount; ++i)
        pErrors[i] = OPC_E_INVALIDPID;
    return S_FALSE;
}

void CTKServerCallback::OnTrace(DWORD dwLevel, const std::string& szText) {
    // m_pServer stays null until SetCallbackObject runs, and trace lines before that are dropped.
    if (m_pServer)
        m_pServer->WriteTrace(dwLevel, szText);
}
