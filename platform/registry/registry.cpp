/*
 * Implements the Windows-shaped Reg* calls and the RAII Key over the hives kept by the hive store.
 * A handle is a heap RegKeyHandle that records its hive, the key's stored and folded paths and the
 * access mask it was opened with. Resolve checks a handle against the three roots or the live set
 * and hands back a copy. Reads look the folded path up in a Load snapshot; writes pass a lambda to
 * Modify, which finds the key again in a fresh copy and sets `changed` only when something
 * differs. A key removed after its handle was opened gives ERROR_KEY_DELETED. Key's methods reuse
 * the same helpers.
 */
#include "platform/registry/registry.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/registry/hive_format.h"
#include "platform/registry/hive_store.h"

using orvalis::registry::detail::Fold;
using orvalis::registry::detail::Hive;
using orvalis::registry::detail::HiveId;
using orvalis::registry::detail::JoinPath;
using orvalis::registry::detail::KeyData;
using orvalis::registry::detail::SplitPath;
using orvalis::registry::detail::Value;

// `path` keeps the hive's own spelling, which RegCreateKeyEx splits to rebuild full component
// lists; every lookup uses `folded`.
struct RegKeyHandle {
    HiveId hive = HiveId::Machine;
    std::string path;    // stored spelling of the key
    std::string folded;  // the same, folded: the key's identity
    REGSAM sam = KEY_ALL_ACCESS;
    bool predefined = false;
};

namespace {

// The roots have empty paths, so their folded identity "" addresses the hive's root key;
// KEY_ALL_ACCESS lets writes through them.
RegKeyHandle g_classesRoot{HiveId::Classes, {}, {}, KEY_ALL_ACCESS, true};
RegKeyHandle g_currentUser{HiveId::User, {}, {}, KEY_ALL_ACCESS, true};
RegKeyHandle g_localMachine{HiveId::Machine, {}, {}, KEY_ALL_ACCESS, true};

// Open handles, so that a closed or made-up handle is refused instead of followed.
std::mutex& HandleMutex() {
    static std::mutex m;
    return m;
}
std::set<HKEY>& LiveHandles() {
    static std::set<HKEY> s;
    return s;
}

// Roots are matched by address without the lock, because they are static and never deleted. Any
// other handle must be in the live set, and it is copied while the lock is held, so a concurrent
// RegCloseKey cannot free it in the middle of the copy.
std::optional<RegKeyHandle> Resolve(HKEY h) {
    if (h == nullptr) {
        return std::nullopt;
    }
    if (h == &g_classesRoot || h == &g_currentUser || h == &g_localMachine) {
        return *h;
    }
    std::lock_guard lock(HandleMutex());
    if (!LiveHandles().contains(h)) {
        return std::nullopt;
    }
    return *h;
}

// The path comes from the key found in the hive rather than from the caller. Opening "software\x"
// when the hive stores "SOFTWARE\X" therefore gives a handle whose path is "SOFTWARE\X". The
// requested `sam` is kept as given and is not narrowed by the base handle's mask.
HKEY NewHandle(const RegKeyHandle& base, const KeyData& key, REGSAM sam) {
    auto* h = new RegKeyHandle{base.hive, key.path, Fold(key.path), sam, false};
    std::lock_guard lock(HandleMutex());
    LiveHandles().insert(h);
    return h;
}

// Either right is enough; only DeleteKey uses this test.
bool Writable(const RegKeyHandle& h) {
    return (h.sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// Key names may hold any printable character but "\"; control characters would not
// survive the hive file.
bool ValidComponents(const std::vector<std::string>& components) {
    // Bytes from 0x80 up pass because of the unsigned cast, so UTF-8 names are accepted.
    for (const auto& c : components) {
        for (char ch : c) {
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
                return false;
            }
        }
    }
    return true;
}

// With no components the result is the base key's own folded path, so an empty sub-key addresses
// the handle's key.
std::string SubPath(const RegKeyHandle& base, const std::vector<std::string>& components) {
    std::string folded = base.folded;
    for (const auto& c : components) {
        folded = JoinPath(folded, Fold(c));
    }
    return folded;
}

// A null name is treated exactly like an empty one.
std::string_view OrEmpty(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// The Value is copied out of the snapshot, so it stays valid after the loaded hive is released on
// return.
std::optional<Value> QueryValue(const RegKeyHandle& h, std::string_view name, LONG& rc) {
    auto hive = orvalis::registry::detail::Load(h.hive);
    const KeyData* key = hive->Find(h.folded);
    if (!key) {
        rc = ERROR_KEY_DELETED;
        return std::nullopt;
    }
    const Value* v = key->Find(name);
    if (!v) {
        rc = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    rc = ERROR_SUCCESS;
    return *v;
}

// `data` is taken by value so that it can be moved into the hive. The lambda runs inside Modify
// before Modify returns, which is why capturing `name` and `h` by reference is enough.
LONG SetValue(HKEY hKey, std::string_view name, DWORD type, std::string data) {
    auto h = Resolve(hKey);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(h->sam & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    return orvalis::registry::detail::Modify(h->hive, [&](Hive& hive, bool& changed) -> LONG {
        KeyData* key = hive.Find(h->folded);
        if (!key) {
            return ERROR_KEY_DELETED;
        }
        if (Value* v = key->Find(name)) {
            // This comparison must come before the overwrite. Writing the same type and bytes
            // leaves `changed` false, and Modify then leaves the file untouched.
            changed = v->type != type || v->data != data;
            v->type = type;
            v->data = std::move(data);
        } else {
            // New values go to the end, which gives enumeration its first-set order.
            key->values.push_back(Value{std::string(name), type, std::move(data)});
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LONG DeleteValue(HKEY hKey, std::string_view name) {
    auto h = Resolve(hKey);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(h->sam & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    return orvalis::registry::detail::Modify(h->hive, [&](Hive& hive, bool& changed) -> LONG {
        KeyData* key = hive.Find(h->folded);
        if (!key) {
            return ERROR_KEY_DELETED;
        }
        const Value* v = key->Find(name);
        if (!v) {
            return ERROR_FILE_NOT_FOUND;
        }
        // Converts the found pointer into an iterator through its offset from the start of the
        // vector.
        key->values.erase(key->values.begin() + (v - key->values.data()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG CopyName(const std::string& src, char* name, DWORD* cchName) {
    if (!name || !cchName) {
        return ERROR_INVALID_PARAMETER;
    }
    // The check leaves room for the terminator. For "Run" with *cchName 3, 3 < 4 gives
    // ERROR_MORE_DATA and sets *cchName to 3.
    if (*cchName < src.size() + 1) {
        *cchName = static_cast<DWORD>(src.size());
        return ERROR_MORE_DATA;
    }
    src.copy(name, src.size());
    name[src.size()] = '\0';
    *cchName = static_cast<DWORD>(src.size());
    return ERROR_SUCCESS;
}

enum class EnumWhat { SubKeys, Values };

// Every call rebuilds the list from the current file. A key added or removed between indexed calls
// therefore shifts the later indices. Results are appended, so callers pass empty vectors.
LONG Enumerate(HKEY hKey, EnumWhat what, std::vector<std::string>& names, std::vector<DWORD>* types) {
    auto h = Resolve(hKey);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    auto hive = orvalis::registry::detail::Load(h->hive);
    const KeyData* key = hive->Find(h->folded);
    if (!key) {
        return ERROR_KEY_DELETED;
    }
    if (what == EnumWhat::SubKeys) {
        names = hive->SubKeyNames(h->folded);
    } else {
        for (const auto& v : key->values) {
            names.push_back(v.name);
            if (types) {
                types->push_back(v.type);
            }
        }
    }
    return ERROR_SUCCESS;
}

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
std::string DwordBytes(DWORD n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return s;
}

// Shorter data leaves the high bytes zero: bytes 34 12 give 0x1234, and empty data gives 0.
DWORD FirstDword(const std::string& data) {
    DWORD n = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) {
        n |= static_cast<DWORD>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return n;
}

}  // namespace

// The public roots are the addresses of the static handles, so Resolve and RegCloseKey recognise
// them by pointer.
const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
const HKEY HKEY_CURRENT_USER = &g_currentUser;
const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

// *result is cleared first so that every failure leaves the caller holding nullptr. Opening needs
// no particular right on the base handle.
LONG RegOpenKeyEx(HKEY hKey, const char* subKey, DWORD /*options*/, REGSAM sam, HKEY* result) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    auto base = Resolve(hKey);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    auto components = SplitPath(OrEmpty(subKey));
    if (!ValidComponents(components)) {
        return ERROR_INVALID_PARAMETER;
    }
    auto hive = orvalis::registry::detail::Load(base->hive);
    const KeyData* key = hive->Find(SubPath(*base, components));
    if (!key) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(*base, *key, sam);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY hKey, const char* subKey, REGSAM sam, HKEY* result, DWORD* disposition) {
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    auto base = Resolve(hKey);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    auto components = SplitPath(OrEmpty(subKey));
    if (!ValidComponents(components)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The folded target is computed once. The first step below only opens an existing key, so
    // KEY_CREATE_SUB_KEY is checked only when the key is actually missing.
    std::string folded = SubPath(*base, components);
    {
        // Opening an existing key writes nothing.
        auto hive = orvalis::registry::detail::Load(base->hive);
        if (const KeyData* key = hive->Find(folded)) {
            *result = NewHandle(*base, *key, sam);
            if (disposition) {
                *disposition = REG_OPENED_EXISTING_KEY;
            }
            return ERROR_SUCCESS;
        }
    }
    if (!(base->sam & KEY_CREATE_SUB_KEY)) {
        return ERROR_ACCESS_DENIED;
    }
    KeyData created;
    bool isNew = false;
    // Modify works on a freshly read hive, so the base key is checked again here. `isNew` comes
    // from Ensure on that copy, which means it describes the file at write time rather than the
    // earlier Load.
    LONG rc = orvalis::registry::detail::Modify(base->hive, [&](Hive& hive, bool& changed) -> LONG {
        if (!hive.Find(base->folded)) {
            return ERROR_KEY_DELETED;
        }
        // The full path starts from the base's stored spelling, so existing ancestors keep it and
        // the new components keep the caller's spelling.
        auto full = SplitPath(base->path);
        full.insert(full.end(), components.begin(), components.end());
        auto [key, wasCreated] = hive.Ensure(full);
        // The key is copied out because the hive copy that `key` points into does not outlive
        // Modify.
        created = *key;
        isNew = changed = wasCreated;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    *result = NewHandle(*base, created, sam);
    if (disposition) {
        *disposition = isNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

// Closing a root is accepted and does nothing. The handle leaves the set under the lock before it
// is deleted, so Resolve can no longer copy it. A second close, or a pointer that was never
// returned, gives ERROR_INVALID_HANDLE and deletes nothing.
LONG RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    {
        std::lock_guard lock(HandleMutex());
        if (LiveHandles().erase(hKey) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    delete hKey;
    return ERROR_SUCCESS;
}

// The type is written before the size check, so it is filled in on ERROR_MORE_DATA as well. REG_SZ
// "abc\0" with *cbData 3 returns ERROR_MORE_DATA and sets *cbData to 4.
LONG RegQueryValueEx(HKEY hKey, const char* name, DWORD* type, BYTE* data, DWORD* cbData) {
    auto h = Resolve(hKey);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (data && !cbData) {
        return ERROR_INVALID_PARAMETER;
    }
    LONG rc = ERROR_SUCCESS;
    auto v = QueryValue(*h, OrEmpty(name), rc);
    if (!v) {
        return rc;
    }
    if (type) {
        *type = v->type;
    }
    auto size = static_cast<DWORD>(v->data.size());
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        v->data.copy(reinterpret_cast<char*>(data), size);
    }
    if (cbData) {
        *cbData = size;
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, const char* name, DWORD type, const BYTE* data, DWORD cbData) {
    if (!data && cbData > 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // Null data with a zero length stores an empty value.
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), cbData) : std::string();
    return SetValue(hKey, OrEmpty(name), type, std::move(bytes));
}

LONG RegDeleteValue(HKEY hKey, const char* name) {
    return DeleteValue(hKey, OrEmpty(name));
}

namespace {

enum class DeleteMode { KeyWithoutSubKeys, Tree };

// `components.empty()` separates two cases: the handle's own key being gone, which gives
// ERROR_KEY_DELETED, and a named sub-key that is missing, which gives ERROR_FILE_NOT_FOUND.
// RegDeleteKey with an empty sub-key deletes the handle's own key, and later calls through that
// handle then get ERROR_KEY_DELETED.
LONG DeleteKey(HKEY hKey, const char* subKey, DeleteMode mode) {
    auto h = Resolve(hKey);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!Writable(*h)) {
        return ERROR_ACCESS_DENIED;
    }
    auto components = SplitPath(OrEmpty(subKey));
    if (!ValidComponents(components)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string folded = SubPath(*h, components);
    return orvalis::registry::detail::Modify(h->hive, [&](Hive& hive, bool& changed) -> LONG {
        KeyData* key = hive.Find(folded);
        if (!key) {
            return components.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
        }
        if (mode == DeleteMode::KeyWithoutSubKeys) {
            if (folded.empty()) {
                return ERROR_ACCESS_DENIED;  // a hive's root is never deleted
            }
            if (hive.HasSubKeys(folded)) {
                return ERROR_ACCESS_DENIED;
            }
            hive.EraseTree(folded);
        } else if (components.empty()) {
            // Without a sub-key the tree below the handle's key goes; the key itself stays.
            key->values.clear();
            for (const auto& child : hive.SubKeyNames(folded)) {
                // SubKeyNames gives stored spellings, so each one is folded before it is joined to
                // the folded parent.
                hive.EraseTree(JoinPath(folded, Fold(child)));
            }
        } else {
            hive.EraseTree(folded);
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegDeleteKey(HKEY hKey, const char* subKey) {
    return DeleteKey(hKey, subKey, DeleteMode::KeyWithoutSubKeys);
}

LONG RegDeleteTree(HKEY hKey, const char* subKey) {
    return DeleteKey(hKey, subKey, DeleteMode::Tree);
}

LONG RegEnumKeyEx(HKEY hKey, DWORD index, char* name, DWORD* cchName) {
    std::vector<std::string> names;
    LONG rc = Enumerate(hKey, EnumWhat::SubKeys, names, nullptr);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    if (index >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    return CopyName(names[index], name, cchName);
}

// `types` lines up with `names` index for index because Enumerate pushes to both in the same loop.
LONG RegEnumValue(HKEY hKey, DWORD index, char* name, DWORD* cchName, DWORD* type) {
    std::vector<std::string> names;
    std::vector<DWORD> types;
    LONG rc = Enumerate(hKey, EnumWhat::Values, names, &types);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    if (index >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    if (type) {
        *type = types[index];
    }
    return CopyName(names[index], name, cchName);
}

namespace orvalis::registry {

// The path is copied into a std::string to get a terminated string. Every error code collapses to
// nullopt.
std::optional<Key> Key::Open(HKEY root, std::string_view path, REGSAM sam) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(root, std::string(path).c_str(), 0, sam, &h) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Key(h);
}

std::optional<Key> Key::Create(HKEY root, std::string_view path, REGSAM sam) {
    HKEY h = nullptr;
    if (RegCreateKeyEx(root, std::string(path).c_str(), sam, &h) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Key(h);
}

Key::Key(Key&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}

// The self-check matters because closing h_ first would otherwise close the very handle about to
// be kept.
Key& Key::operator=(Key&& o) noexcept {
    if (this != &o) {
        if (h_) {
            RegCloseKey(h_);
        }
        h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
}

Key::~Key() {
    if (h_) {
        RegCloseKey(h_);
    }
}

// Any failure, including a deleted key or a closed handle, gives nullopt. REG_SZ "abc\0" gives
// "abc", and other types give their raw bytes.
std::optional<std::string> Key::GetString(std::string_view name) const {
    auto h = Resolve(h_);
    if (!h) {
        return std::nullopt;
    }
    LONG rc = ERROR_SUCCESS;
    auto v = QueryValue(*h, name, rc);
    if (!v) {
        return std::nullopt;
    }
    if (v->type == REG_DWORD) {
        return std::to_string(FirstDword(v->data));
    }
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) {
        return v->data.substr(0, v->data.find('\0'));
    }
    return v->data;
}

std::optional<DWORD> Key::GetDword(std::string_view name) const {
    auto h = Resolve(h_);
    if (!h) {
        return std::nullopt;
    }
    LONG rc = ERROR_SUCCESS;
    auto v = QueryValue(*h, name, rc);
    if (!v) {
        return std::nullopt;
    }
    // The type is not checked, so a string's first four bytes are read as a number.
    return FirstDword(v->data);
}

LONG Key::SetString(std::string_view name, std::string_view value) {
    std::string data(value);
    // The terminator is stored, so "abc" is kept as 4 bytes, the size RegQueryValueEx reports for
    // a REG_SZ.
    data += '\0';
    return SetValue(h_, name, REG_SZ, std::move(data));
}

LONG Key::SetDword(std::string_view name, DWORD value) {
    return SetValue(h_, name, REG_DWORD, DwordBytes(value));
}

LONG Key::DeleteValue(std::string_view name) {
    // The global qualifier reaches the file's helper, which the member of the same name would
    // otherwise hide.
    return ::DeleteValue(h_, name);
}

// Errors give an empty list, which looks the same as a key with no sub-keys.
std::vector<std::string> Key::SubKeys() const {
    std::vector<std::string> names;
    Enumerate(h_, EnumWhat::SubKeys, names, nullptr);
    return names;
}

std::vector<std::string> Key::ValueNames() const {
    std::vector<std::string> names;
    Enumerate(h_, EnumWhat::Values, names, nullptr);
    return names;
}

// An unknown handle gives an empty string. Locate runs on each call, so the path follows the
// hive's current location.
std::string HiveFile(HKEY root) {
    auto h = Resolve(root);
    if (!h) {
        return {};
    }
    return detail::Locate(h->hive).file;
}

}  // namespace orvalis::registry
