/*
 * Implements the type table. The constructor seeds the 32 starting types in array order. Each
 * entry lives in one of 17 vectors chosen by Bucket, and index_ maps every key to its bucket and
 * position. CodeOf tries an exact lookup first. FirstKeyIn then finds the key that comes first in
 * iteration order among those occurring in the text. It either tries every key or looks up the
 * text's substrings of each stored key length, whichever needs fewer estimated character
 * comparisons; both ways give the same winner.
 */
#include "editor/mib/type_table.h"

namespace orvalis::mib {

namespace {
struct Initial {
    const char* name;
    const char* code;
};
// Column by column of the table of known types: "BITS" first, "Trap" last.
constexpr Initial kInitialTypes[] = {
    {"BITS", "5"},           {"OCTET STRING", "4"},    {"OBJECT IDENTIFIER", "6"}, {"INTEGER", "1"},
    {"NetworkAddress", "4"}, {"IpAddress", "8"},       {"Counter", "9"},           {"Gauge", "10"},
    {"Opaque", "12"},        {"Integer32", "1"},       {"Counter32", "9"},         {"Gauge32", "10"},
    {"Unsigned32", "2"},     {"Counter64", "3"},       {"DisplayString", "4"},     {"TimeTicks", "11"},
    {"PhysAddress", "4"},    {"MacAddress", "4"},      {"TruthValue", "1"},        {"TestAndIncr", "1"},
    {"AutonomousType", "6"}, {"InstancePointer", "6"}, {"VariablePointer", "6"},   {"RowPointer", "6"},
    {"RowStatus", "1"},      {"TimeStamp", "11"},      {"TimeInterval", "1"},      {"DateAndTime", "4"},
    {"StorageType", "1"},    {"TDomain", "6"},         {"TAddress", "4"},          {"Trap", "13"},
};
}  // namespace

// Seeding in array order matters: within a bucket, later array entries sit further back and so
// come earlier in iteration.
TypeTable::TypeTable() {
    for (const auto& t : kInitialTypes)
        Set(t.name, t.code);
}

// Casting through signed char makes bytes from 0x80 up count as negative numbers whether or not
// plain char is signed, and the unsigned arithmetic then wraps. For example, key "A" gives h = 65,
// and 65 % 17 puts it in bucket 14.
std::size_t TypeTable::Bucket(std::string_view key) {
    std::uint32_t h = 0;
    for (char c : key)
        h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return h % kBuckets;
}

void TypeTable::Set(std::string_view key, std::string code) {
    // An existing key keeps its bucket and position; only the code changes, and the size and
    // length counts stay the same.
    if (auto it = index_.find(key); it != index_.end()) {
        buckets_[it->second.first][it->second.second].code = std::move(code);
        return;
    }
    const std::size_t b = Bucket(key);
    // The recorded position is the bucket's size before the push, that is, the new entry's index.
    // Set only ever appends, so earlier positions never shift.
    index_.emplace(std::string(key), std::make_pair(b, buckets_[b].size()));
    buckets_[b].push_back({std::string(key), std::move(code)});
    ++size_;
    // Counts keys by length for the cost estimate and the substring search in FirstKeyIn.
    ++lengths_[key.size()];
}

const std::string* TypeTable::Find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &buckets_[it->second.first][it->second.second].code;
}

std::optional<std::string> TypeTable::CodeOf(std::string_view syntax) const {
    if (const std::string* exact = Find(syntax))
        return *exact;
    return FirstKeyIn(syntax);
}

std::optional<std::string> TypeTable::FirstKeyIn(std::string_view text) const {
    // The substring method costs L*(n-L+1) for each stored key length L that fits in text length
    // n. For example, with n = 20 and lengths {3, 9}, that is 3*18 + 9*12 = 162, against 32 keys *
    // 20 = 640 for trying every key.
    std::size_t substringWork = 0;
    for (const auto& [length, count] : lengths_)
        if (length <= text.size())
            substringWork += length * (text.size() - length + 1);
    const std::size_t keyWork = size_ * text.size();
    // An empty table has no lengths, and ForEach then finds nothing.
    if (keyWork <= substringWork || lengths_.empty()) {
        std::optional<std::string> found;
        ForEach([&](const std::string& key, const std::string& code) {
            if (text.find(key) == std::string_view::npos)
                return false;
            found = code;
            return true;
        });
        return found;
    }
    // Every substring of a key's length that is a key; the one met first in iteration order
    // (lowest bucket, newest in it) wins, as if the keys had been tried in that order.
    const Entry* best = nullptr;
    std::pair<std::size_t, std::size_t> bestPlace;
    for (const auto& [length, count] : lengths_) {
        // Keys longer than the text cannot occur in it, so their length is skipped.
        if (length == 0 || length > text.size())
            continue;
        for (std::size_t at = 0; at + length <= text.size(); ++at) {
            auto it = index_.find(text.substr(at, length));
            if (it == index_.end())
                continue;
            const auto place = it->second;
            // A lower bucket wins, and within the same bucket the higher position (the newer
            // entry) wins, which matches ForEach walking each bucket from its back.
            if (!best || place.first < bestPlace.first ||
                (place.first == bestPlace.first && place.second > bestPlace.second)) {
                best = &buckets_[place.first][place.second];
                bestPlace = place;
            }
        }
    }
    // None of the text's substrings is a key, so the result is empty, as with the key-by-key scan.
    if (!best)
        return std::nullopt;
    return best->code;
}

}  // namespace orvalis::mib
