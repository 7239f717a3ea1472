#pragma once
// The registry stand-in: hives of keys with typed values (REG_SZ, REG_DWORD), kept in files.
//
// Hive files: HKEY_LOCAL_MACHINE in /etc/orvalis, HKEY_CURRENT_USER in $XDG_CONFIG_HOME/orvalis
// (default ~/.config/orvalis), HKEY_CLASSES_ROOT beside the machine hive. The environment
// variables ORVALIS_MACHINE_HIVE, ORVALIS_USER_HIVE and ORVALIS_CLASSES_HIVE name another
// folder for each; every test sets them. Key paths keep their Windows names and are compared
// without regard to ASCII case, as Windows does ("SOFTWARE\Quillon\Orvalis\3.1").
//
// Every write re-reads the hive and replaces its file atomically (temporary file, fsync,
// rename) under an exclusive flock, so concurrent writers in several processes lose nothing.
// A hive file that cannot be read or parsed reads as empty (reported once to the message sink)
// and is rebuilt, keeping whatever could be read, on the next write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

// Predefined roots; never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Win32 error codes returned by the Reg* functions.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Windows-shaped calls, so code written against the registry reads as it would there.
// A key opened without KEY_WRITE (KEY_SET_VALUE) refuses writes with ERROR_ACCESS_DENIED.
LONG RegOpenKeyEx(HKEY hKey, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
LONG RegCreateKeyEx(HKEY hKey, const char* subKey, REGSAM sam, HKEY* result, DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY hKey);
// cbData in: buffer size; out: bytes of the value (REG_SZ includes the terminating zero).
// A buffer that is too small gives ERROR_MORE_DATA with *cbData set to the size needed;
// data may be null to ask for the size and type.
LONG RegQueryValueEx(HKEY hKey, const char* name, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegSetValueEx(HKEY hKey, const char* name, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY hKey, const char* name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise, as on Windows).
LONG RegDeleteKey(HKEY hKey, const char* subKey);
// Deletes a key with everything below it.
LONG RegDeleteTree(HKEY hKey, const char* subKey);
// cchName in: buffer size in bytes; out: length without the terminator (also when the buffer
// is too small and ERROR_MORE_DATA is returned). Sub-keys come in case-insensitive name order,
// values in the order they were first set.
LONG RegEnumKeyEx(HKEY hKey, DWORD index, char* name, DWORD* cchName);
LONG RegEnumValue(HKEY hKey, DWORD index, char* name, DWORD* cchName, DWORD* type);

namespace orvalis::registry {

// RAII key for new code. Open/Create return nullopt when the key cannot be opened.
class Key {
  public:
    static std::optional<Key> Open(HKEY root, std::string_view path, REGSAM sam = KEY_READ);
    static std::optional<Key> Create(HKEY root, std::string_view path, REGSAM sam = KEY_ALL_ACCESS);

    Key(Key&& o) noexcept;
    Key& operator=(Key&& o) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    // nullopt when the value is missing. GetString of a REG_DWORD gives its decimal text.
    std::optional<std::string> GetString(std::string_view name) const;
    // The first 4 bytes of the stored value whatever its type (zero-filled when shorter),
    // as Windows gives them to a caller that reads a DWORD into a 4-byte buffer.
    std::optional<DWORD> GetDword(std::string_view name) const;
    LONG SetString(std::string_view name, std::string_view value);
    LONG SetDword(std::string_view name, DWORD value);
    LONG DeleteValue(std::string_view name);
    std::vector<std::string> SubKeys() const;
    std::vector<std::string> ValueNames() const;

    HKEY Handle() const { return h_; }

  private:
    explicit Key(HKEY h) : h_(h) {}
    HKEY h_ = nullptr;
};

// Where a hive's file lies, after the environment overrides.
std::string HiveFile(HKEY root);

}  // namespace orvalis::registry
