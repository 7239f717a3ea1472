#pragma once
// The type table: type name -> data type code (decimal text of the DT_ numbers). Its iteration
// order decides which key wins when several occur in a syntax text, so it is kept as a hash map
// of 17 buckets walked bucket by bucket from bucket 0, newest entry first inside a bucket.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvalis::mib {

class TypeTable {
  public:
    static constexpr std::size_t kBuckets = 17;

    // The 32 types every run starts with.
    TypeTable();

    // h = h * 33 + c over the key's bytes taken as signed values, unsigned 32-bit, modulo 17.
    static std::size_t Bucket(std::string_view key);

    // A new key goes to the front of its bucket; an existing key keeps its place and takes the
    // new code.
    void Set(std::string_view key, std::string code);
    const std::string* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t Size() const { return size_; }

    // The code of a syntax text: the code of the key equal to it, else of the first key in
    // iteration order that occurs in it; none when no key occurs.
    std::optional<std::string> CodeOf(std::string_view syntax) const;
    // The code of the first key in iteration order that occurs in the text.
    std::optional<std::string> FirstKeyIn(std::string_view text) const;

    // Calls f(key, code) in iteration order until it returns true.
    template <class F>
    bool ForEach(F&& f) const {
        for (const auto& bucket : buckets_)
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
                if (f(it->key, it->code))
                    return true;
        return false;
    }

  private:
    struct Entry {
        std::string key;
        std::string code;
    };
    // Each bucket holds its entries oldest first; iteration walks it backwards.
    std::vector<Entry> buckets_[kBuckets];
    std::size_t size_ = 0;
    // How many keys there are of each length: with many learned types, looking up the text's
    // substrings of those lengths is cheaper than trying every key.
    std::map<std::size_t, std::size_t> lengths_;
    // Where each key is (bucket, place in it), so that lookups stay fast however many types the
    // MIBs teach; the buckets themselves only give the iteration order.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>, Hash, std::equal_to<>> index_;
};

}  // namespace orvalis::mib
