#include "editor/password/password_hash.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace orvalis::editor::password {

namespace {

// yescrypt, the method Debian uses for its own account passwords; the default cost.
constexpr const char* kMethod = "$y$";

// Compares without stopping at the first difference, so the time taken says nothing of where
// two hashes differ.
bool SameText(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string HashPassword(std::string_view clear, std::string* error) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(kMethod, 0, nullptr, 0, setting, sizeof setting)) {
        if (error)
            *error = std::strerror(errno);
        return {};
    }
    std::string phrase(clear);
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(phrase.c_str(), setting, data.get(), sizeof *data);
    Wipe(phrase);
    std::string out = hash && hash[0] == '$' ? hash : "";
    if (out.empty() && error)
        *error = std::strerror(errno ? errno : EINVAL);
    explicit_bzero(data.get(), sizeof *data);
    return out;
}

bool VerifyPassword(std::string_view clear, const std::string& hash) {
    if (hash.empty() || hash[0] != '$')
        return false;
    std::string phrase(clear);
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
    Wipe(phrase);
    const bool same = result && result[0] == '$' && SameText(hash, result);
    explicit_bzero(data.get(), sizeof *data);
    return same;
}

bool IsPasswordHash(const std::string& text) {
    if (text.empty() || text[0] != '$' || text.find_first_of(" \t\r\n:") != std::string::npos ||
        crypt_checksalt(text.c_str()) != CRYPT_SALT_OK)
        return false;
    // A setting alone (or a cut-off hash) passes the check above; a whole hash is exactly as long
    // as what the method makes from its own setting, and ends in the same setting.
    auto data = std::make_unique<crypt_data>();
    const char* made = crypt_rn("", text.c_str(), data.get(), sizeof *data);
    if (!made || made[0] != '$')
        return false;
    const std::string out(made);
    const auto cut = text.rfind('$');
    return out.size() == text.size() && out.compare(0, cut + 1, text, 0, cut + 1) == 0;
}

void Wipe(std::string& text) {
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace orvalis::editor::password
