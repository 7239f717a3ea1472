/*
 * Implements one-dimensional SAFEARRAYs as a calloc'd header plus one zero-filled block of
 * fixed-size elements. BSTR and VARIANT elements are copied on put, get and array copy and
 * released on destroy, while other types move as raw bytes. Indices are checked against the single
 * bound. cLocks counts outstanding locks and data accesses, and SafeArrayDestroy refuses an array
 * while any of them has not been undone by an unlock.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Bytes per element; 0 for element types the array does not hold.
ULONG ElementSize(VARTYPE vt) {
    // A zero result makes SafeArrayCreate return null, so types outside this list, such as
    // VT_UNKNOWN, cannot be stored.
    switch (vt) {
        case VT_VARIANT:
            return sizeof(VARIANT);
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
            return 8;
        default:
            return 0;
    }
}

void* ElementAt(SAFEARRAY* psa, ULONG offset) {
    return static_cast<char*>(psa->pvData) + offset * psa->cbElements;
}

// Position of the element at the given index, or false when it lies outside the bounds.
bool Offset(SAFEARRAY* psa, const LONG* rgIndices, ULONG* offset) {
    // Only the first index is read, since arrays created here have one dimension. The difference
    // is taken in 64 bits: with lower bound 1 and 3 elements, indices 1 to 3 give offsets 0 to 2,
    // and index 0 gives -1, which is rejected.
    if (!rgIndices)
        return false;
    std::int64_t pos = std::int64_t{rgIndices[0]} - psa->rgsabound[0].lLbound;
    if (pos < 0 || pos >= std::int64_t{psa->rgsabound[0].cElements})
        return false;
    *offset = static_cast<ULONG>(pos);
    return true;
}

void DestroyElements(SAFEARRAY* psa) {
    if (!psa->pvData)
        return;
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        if (psa->vt == VT_BSTR) {
            auto* s = static_cast<BSTR*>(ElementAt(psa, i));
            // The slot is nulled after the string is freed, so it holds no dangling pointer;
            // numeric elements need no release.
            SysFreeString(*s);
            *s = nullptr;
        } else if (psa->vt == VT_VARIANT) {
            VariantClear(static_cast<VARIANT*>(ElementAt(psa, i)));
        }
    }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    if (cDims != 1 || !bounds)
        return nullptr;
    ULONG size = ElementSize(vt);
    if (size == 0)
        return nullptr;
    ULONG count = bounds[0].cElements;
    // Counts whose byte size would overflow size_t are rejected before any memory is taken.
    if (count > std::numeric_limits<std::size_t>::max() / size)
        return nullptr;
    // The upper bound must stay representable as a LONG.
    if (std::int64_t{bounds[0].lLbound} + count - 1 > std::numeric_limits<LONG>::max())
        return nullptr;

    // calloc leaves cLocks at 0 and pvData null, which is the state an empty array keeps.
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!psa)
        return nullptr;
    psa->cDims = 1;
    psa->fFeatures = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR)
        psa->fFeatures |= FADF_BSTR;
    if (vt == VT_VARIANT)
        psa->fFeatures |= FADF_VARIANT;
    psa->cbElements = size;
    psa->vt = vt;
    psa->rgsabound[0] = bounds[0];
    if (count > 0) {
        // Zero bytes are VT_EMPTY variants, null BSTRs and zero numbers.
        psa->pvData = std::calloc(count, size);
        if (!psa->pvData) {
            std::free(psa);
            return nullptr;
        }
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    // SAFEARRAYBOUND lists the element count before the lower bound.
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // A locked array is left as it is, elements and memory alike.
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    DestroyElements(psa);
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    // The copy starts zero-filled. If an element fails midway, the copy is destroyed, and the
    // slots not yet reached are still as created.
    SAFEARRAY* copy = SafeArrayCreate(psa->vt, 1, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    ULONG count = psa->rgsabound[0].cElements;
    for (ULONG i = 0; i < count; ++i) {
        void* from = ElementAt(psa, i);
        void* to = ElementAt(copy, i);
        HRESULT hr = S_OK;
        if (psa->vt == VT_BSTR) {
            BSTR s = *static_cast<BSTR*>(from);
            if (s) {
                // The string is copied by its stored length; a null BSTR stays null in the copy.
                BSTR c = SysAllocStringLen(s, SysStringLen(s));
                if (!c)
                    hr = E_OUTOFMEMORY;
                *static_cast<BSTR*>(to) = c;
            }
        } else if (psa->vt == VT_VARIANT) {
            hr = VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
        } else {
            std::memcpy(to, from, psa->cbElements);
        }
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    // An empty array's upper bound is one below its lower bound.
    *plUbound = static_cast<LONG>(std::int64_t{psa->rgsabound[0].lLbound} + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) {
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    ULONG offset = 0;
    if (!Offset(psa, rgIndices, &offset))
        return DISP_E_BADINDEX;
    void* to = ElementAt(psa, offset);
    if (psa->vt == VT_BSTR) {
        // As on Windows, a BSTR element is passed as the BSTR itself, not a pointer to it.
        auto s = static_cast<BSTR>(const_cast<void*>(pv));
        // The new string is allocated before the old one is freed, so on allocation failure the
        // element keeps its previous value.
        BSTR c = nullptr;
        if (s) {
            c = SysAllocStringLen(s, SysStringLen(s));
            if (!c)
                return E_OUTOFMEMORY;
        }
        auto* slot = static_cast<BSTR*>(to);
        SysFreeString(*slot);
        *slot = c;
        return S_OK;
    }
    if (!pv)
        return E_INVALIDARG;
    if (psa->vt == VT_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(pv));
    std::memcpy(to, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    ULONG offset = 0;
    if (!Offset(psa, rgIndices, &offset))
        return DISP_E_BADINDEX;
    void* from = ElementAt(psa, offset);
    // pv is an out parameter: whatever it held is overwritten, not freed.
    if (psa->vt == VT_BSTR) {
        BSTR s = *static_cast<BSTR*>(from);
        BSTR c = nullptr;
        if (s) {
            c = SysAllocStringLen(s, SysStringLen(s));
            if (!c)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(pv) = c;
        return S_OK;
    }
    if (psa->vt == VT_VARIANT) {
        // Copying into a temporary leaves pv unchanged when VariantCopy fails; on success the
        // bytes of tmp are moved into pv.
        VARIANT tmp;
        VariantInit(&tmp);
        HRESULT hr = VariantCopy(&tmp, static_cast<const VARIANT*>(from));
        if (FAILED(hr))
            return hr;
        *static_cast<VARIANT*>(pv) = tmp;
        return S_OK;
    }
    std::memcpy(pv, from, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Each successful call adds a lock that SafeArrayUnaccessData must remove; until then
    // SafeArrayDestroy returns DISP_E_ARRAYISLOCKED. pvData is null for an empty array.
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // At the ULONG maximum the count would wrap to 0 and unlock the array, so the lock is refused
    // instead.
    if (psa->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // An unlock with no lock outstanding is an error and leaves the count at 0.
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}
