/*
 * A test double for the IUpdateItems COM interface. It records each incoming call as a
 * space-separated text line and answers reads and writes from tables the test fills in beforehand.
 * Tests seed answers with SetValue, SetReadAnswer and SetWriteError, drive the code under test,
 * then inspect Calls, CallsStartingWith, References and Writes. AddItem and AddHistoryItem raise a
 * per-id reference count and RemoveItem lowers it, so a test can check that adds and removes
 * balance. All tables share the mutex m_mu.
 */
#include "fake_engine.h"

#include "platform/com/safearray.h"

namespace orvalis::server::test {

namespace {

// Converts without taking ownership; the caller still frees the BSTR.
std::string S(BSTR text) {
    return std::string(BstrView(text));
}

// value starts value-initialised, so T{} comes back when SafeArrayGetElement writes nothing.
template <class T>
T Element(SAFEARRAY* array, LONG i) {
    T value{};
    SafeArrayGetElement(array, &i, &value);
    return value;
}

// SafeArrayGetElement hands out a fresh copy of a BSTR element, so it is freed here once
// converted.
std::string TextElement(SAFEARRAY* array, LONG i) {
    BSTR text = nullptr;
    SafeArrayGetElement(array, &i, &text);
    std::string out = S(text);
    SysFreeString(text);
    return out;
}

}  // namespace

// The stored changed flag is consumed by the first GetValue for this id; later polls see it
// cleared.
void FakeEngine::SetValue(const std::string& id, Answer answer) {
    std::lock_guard lock(m_mu);
    m_values[id] = std::move(answer);
}

// Unlike SetValue answers, these keep their changed flag across repeated ReadItem calls.
void FakeEngine::SetReadAnswer(const std::string& id, Answer answer) {
    std::lock_guard lock(m_mu);
    m_reads[id] = std::move(answer);
}

// WriteItem looks this key up by object id, BulkWrite by item id; error fills the error
// out-parameter and hr becomes the return value.
void FakeEngine::SetWriteError(const std::string& key, LONG error, HRESULT hr) {
    std::lock_guard lock(m_mu);
    m_writeErrors[key] = {error, hr};
}

std::vector<std::string> FakeEngine::Calls() const {
    std::lock_guard lock(m_mu);
    return m_calls;
}

std::vector<std::string> FakeEngine::CallsStartingWith(const std::string& prefix) const {
    std::lock_guard lock(m_mu);
    std::vector<std::string> out;
    for (const auto& call : m_calls)
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

int FakeEngine::References(const std::string& id) const {
    std::lock_guard lock(m_mu);
    auto it = m_references.find(id);
    // Ids never added report 0; a RemoveItem without a matching add leaves -1, because operator[]
    // inserts 0 before decrementing.
    return it == m_references.end() ? 0 : it->second;
}

std::map<std::string, int> FakeEngine::AllReferences() const {
    std::lock_guard lock(m_mu);
    return m_references;
}

std::vector<FakeEngine::Write> FakeEngine::Writes() const {
    std::lock_guard lock(m_mu);
    return m_writes;
}

void FakeEngine::Record(std::string call) {
    std::lock_guard lock(m_mu);
    m_calls.push_back(std::move(call));
}

// Only IUnknown and IUpdateItems are answered; a successful query adds a reference, following the
// COM rule.
HRESULT FakeEngine::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IUpdateItems) {
        *ppv = static_cast<IUpdateItems*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeEngine::Release() {
    ULONG left = --m_refs;
    // The object deletes itself on the last Release, so it must be created with new and not used
    // afterwards.
    if (left == 0)
        delete this;
    return left;
}

HRESULT FakeEngine::put_UpdateInterval(LONG requested, LONG* actual) {
    // Record takes m_mu itself, so each method records before locking; the other order would lock
    // m_mu twice on one thread.
    Record("UpdateInterval " + std::to_string(requested));
    std::lock_guard lock(m_mu);
    // Only 1000 to 2000 inclusive is accepted; a request of 500 leaves the previous interval,
    // which is still reported through actual.
    if (requested >= 1000 && requested <= 2000)
        m_interval = requested;
    *actual = m_interval;
    return S_OK;
}

HRESULT FakeEngine::GetUpdateInterval(LONG* interval) {
    std::lock_guard lock(m_mu);
    *interval = m_interval;
    return S_OK;
}

HRESULT FakeEngine::AddDevice(BSTR address, LONG timeOut, LONG retries, LONG maxWait, LONG maxItems,
                              BSTR name, LONG version, BSTR community) {
    Record("AddDevice " + S(address) + " " + std::to_string(timeOut) + " " + std::to_string(retries) + " " +
           std::to_string(maxWait) + " " + std::to_string(maxItems) + " " + S(name) + " " +
           std::to_string(version) + " " + S(community));
    return S_OK;
}

HRESULT FakeEngine::AddPingDevice(BSTR address, LONG timeOut, LONG retries, LONG maxWait, BSTR name,
                                  BSTR owner) {
    Record("AddPingDevice " + S(address) + " " + std::to_string(timeOut) + " " + std::to_string(retries) +
           " " + std::to_string(maxWait) + " " + S(name) + " [" + S(owner) + "]");
    return S_OK;
}

HRESULT FakeEngine::AddDerivedDevice(BSTR address, BSTR name, BSTR owner) {
    Record("AddDerivedDevice " + S(address) + " " + S(name) + " [" + S(owner) + "]");
    return S_OK;
}

HRESULT FakeEngine::AddNotificationDevice(BSTR address, BSTR name, BSTR owner) {
    Record("AddNotificationDevice " + S(address) + " " + S(name) + " [" + S(owner) + "]");
    return S_OK;
}

HRESULT FakeEngine::AddDerefItem(BSTR address, BSTR name, BSTR key) {
    Record("AddDerefItem " + S(address) + " " + S(name) + " " + S(key));
    return S_OK;
}

HRESULT FakeEngine::AddItem(LONG kind, BSTR address, BSTR id, BSTR objId, LONG index, BSTR community,
                            BSTR enterprise, LONG topKind, LONG active) {
    // Optional-looking fields such as enterprise are bracketed so an empty string still shows in
    // the log.
    Record("AddItem " + std::to_string(kind) + " " + S(address) + " " + S(id) + " " + S(objId) + " " +
           std::to_string(index) + " " + S(community) + " [" + S(enterprise) + "] " +
           std::to_string(topKind) + " " + std::to_string(active));
    std::lock_guard lock(m_mu);
    ++m_references[S(id)];
    return S_OK;
}

HRESULT FakeEngine::AddHistoryItem(BSTR id, BSTR owner, LONG type, VARIANT window, LONG active) {
    Record("AddHistoryItem " + S(id) + " " + S(owner) + " " + std::to_string(type) + " " +
           std::to_string(window.vt == VT_I4 ? window.lVal : -1) + " " + std::to_string(active));
    std::lock_guard lock(m_mu);
    ++m_references[S(id)];
    return S_OK;
}

HRESULT FakeEngine::RemoveItem(BSTR id, LONG kind, LONG topKind) {
    Record("RemoveItem " + S(id) + " " + std::to_string(kind) + " " + std::to_string(topKind));
    std::lock_guard lock(m_mu);
    // Decrements without a floor, so extra removes drive the count below zero.
    --m_references[S(id)];
    return S_OK;
}

HRESULT FakeEngine::GetValue(BSTR id, LONG, LONG, VARIANT* value, LONG* error, VARIANT_BOOL* changed) {
    std::lock_guard lock(m_mu);
    auto it = m_values.find(S(id));
    if (it == m_values.end()) {
        *error = 0;  // as the engine leaves it for a tag it does not know
        *changed = VARIANT_FALSE;
        return S_FALSE;
    }
    VariantCopy(value, &it->second.value);
    *error = it->second.error;
    *changed = it->second.changed ? VARIANT_TRUE : VARIANT_FALSE;
    // Cleared after copying, so a second poll of an unchanged id reports VARIANT_FALSE.
    it->second.changed = false;
    return it->second.hr;
}

HRESULT FakeEngine::ReadItem(LONG kind, BSTR address, BSTR community, BSTR objId, LONG index, VARIANT* value,
                             LONG* error, VARIANT_BOOL* changed, LONG version, BSTR device, BSTR id) {
    Record("ReadItem " + std::to_string(kind) + " " + S(address) + " " + S(objId) + " " +
           std::to_string(index) + " " + S(device) + " " + S(id));
    std::lock_guard lock(m_mu);
    auto it = m_reads.find(S(id));
    // An unseeded read reports error -1, changed VARIANT_TRUE and S_FALSE, unlike GetValue's
    // unknown-tag answer.
    if (it == m_reads.end()) {
        *error = -1;
        *changed = VARIANT_TRUE;
        return S_FALSE;
    }
    VariantCopy(value, &it->second.value);
    *error = it->second.error;
    *changed = it->second.changed ? VARIANT_TRUE : VARIANT_FALSE;
    return it->second.hr;
}

HRESULT FakeEngine::WriteItem(LONG kind, BSTR address, BSTR community, BSTR objId, LONG type, VARIANT value,
                              LONG* error, VARIANT_BOOL* changed, VARIANT_BOOL toDatabase, LONG version) {
    Record("WriteItem " + std::to_string(kind) + " " + S(address) + " " + S(objId) + " " +
           std::to_string(type) + " " + (toDatabase ? "db" : "device"));
    std::lock_guard lock(m_mu);
    // The id field stays empty because WriteItem receives no item id.
    m_writes.push_back({kind, S(address), S(objId), std::string(), type, Variant(value), toDatabase != 0});
    auto it = m_writeErrors.find(S(objId));
    *error = it == m_writeErrors.end() ? 0 : it->second.first;
    *changed = *error != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return it == m_writeErrors.end() ? S_OK : it->second.second;
}

HRESULT FakeEngine::GetAnsweredType(BSTR id, LONG* type) {
    std::lock_guard lock(m_mu);
    auto it = m_answeredTypes.find(S(id));
    *type = it == m_answeredTypes.end() ? 0 : it->second;
    return *type != 0 ? S_OK : S_FALSE;
}

HRESULT FakeEngine::ResetPoint(BSTR id) {
    Record("ResetPoint " + S(id));
    return S_OK;
}

HRESULT FakeEngine::UpdateItemActiveState(BSTR id, LONG active) {
    Record("UpdateItemActiveState " + S(id) + " " + std::to_string(active));
    return S_OK;
}

HRESULT FakeEngine::BulkWrite(LONG n, SAFEARRAY* kinds, SAFEARRAY* addresses, SAFEARRAY* communities,
                              SAFEARRAY* objIds, SAFEARRAY* ids, SAFEARRAY* types, SAFEARRAY* values,
                              SAFEARRAY* errors, SAFEARRAY* changed, SAFEARRAY* toDatabase,
                              SAFEARRAY* versions) {
    Record("BulkWrite " + std::to_string(n));
    std::lock_guard lock(m_mu);
    // Reads the parallel arrays at indices 0 to n-1, expecting each to have a lower bound of 0;
    // communities, changed and versions are never read.
    for (LONG i = 0; i < n; ++i) {
        Write w;
        w.kind = Element<LONG>(kinds, i);
        w.address = TextElement(addresses, i);
        w.objectId = TextElement(objIds, i);
        w.id = TextElement(ids, i);
        w.snmpType = Element<LONG>(types, i);
        // The VARIANT element is copied straight into the Write's own variant.
        SafeArrayGetElement(values, &i, static_cast<VARIANT*>(&w.value));
        w.toDatabase = Element<VARIANT_BOOL>(toDatabase, i) != VARIANT_FALSE;
        auto it = m_writeErrors.find(w.id);
        LONG error = it == m_writeErrors.end() ? 0 : it->second.first;
        // Only the error array is written back; stored HRESULTs are ignored here and the call
        // always returns S_OK.
        SafeArrayPutElement(errors, &i, &error);
        m_writes.push_back(std::move(w));
    }
    return S_OK;
}

}  // namespace orvalis::server::test
