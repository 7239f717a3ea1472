/*
 * Keeps the viewer's scan rows in display order with two indexes: client handle to row position
 * and the set of tag ids, both rebuilt whenever rows move. Values arrive two ways: synchronous
 * reads are applied directly, while the sink thread posts pushed values to a queue under
 * m_queueLock, which the owning thread drains with ApplyPending. Reset and DetachAll clear the
 * queue and increase the generation under the same lock, so a post tagged with an older generation
 * is dropped rather than applied to rows of a new connection.
 */
#include "viewer/scan_list.h"

#include <algorithm>
#include <ctime>

namespace orvalis::viewer {

RowColor ColorOf(const ScanRow& row) {
    // Inactive wins over quality: an inactive row is grey even when its value is good.
    if (!row.active)
        return RowColor::Inactive;
    if (row.state != RowState::Live || row.quality != kQualityGood)
        return RowColor::BadQuality;
    return RowColor::Normal;
}

std::string TimeOfDay(std::int64_t unixMillis) {
    // The milliseconds are truncated to whole seconds; 3661000 gives 3661 seconds, shown in the
    // local time zone as HH:MM:SS.
    std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

ItemUpdate MakeUpdate(std::uint32_t clientHandle, const VARIANT& value, std::uint16_t quality,
                      std::int64_t unixMillis, HRESULT itemError, bool qualityFilter) {
    ItemUpdate u;
    u.clientHandle = clientHandle;
    u.quality = quality;
    u.time = TimeOfDay(unixMillis);
    // With the filter on, a value is shown only with good quality and a non-failing code, so
    // S_FALSE still shows; a value that is not shown is left as an empty string.
    const bool show = !qualityFilter || (quality == kQualityGood && itemError >= 0);
    // A failed conversion marks the update, and Apply then skips it, so the row keeps its previous
    // value.
    if (show && FAILED(VariantToText(value, &u.value)))
        u.valueConverted = false;
    if (!show)
        u.value.clear();
    return u;
}

std::vector<std::string> ScanList::Ids() const {
    std::vector<std::string> ids;
    ids.reserve(m_rows.size());
    for (const ScanRow& r : m_rows)
        ids.push_back(r.id);
    return ids;
}

long ScanList::Find(std::uint32_t clientHandle) const {
    auto it = m_map.find(clientHandle);
    return it == m_map.end() ? -1 : static_cast<long>(it->second);
}

long ScanList::FindId(const std::string& id) const {
    // The id set rejects unknown ids without a scan; a known id is found by a linear search that
    // returns its first row.
    if (!ContainsId(id))
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return static_cast<long>(i);
    }
    return -1;
}

std::uint32_t ScanList::ReserveHandles(std::uint32_t count) {
    // Returns the first of count consecutive handles: with m_nextHandle 5 and count 3 it returns 5
    // and the next call starts at 8.
    std::uint32_t first = m_nextHandle;
    m_nextHandle += count;
    return first;
}

void ScanList::Append(ScanRow row) {
    // The new row's index is the size before the push.
    m_map[row.clientHandle] = m_rows.size();
    m_ids.insert(row.id);
    m_rows.push_back(std::move(row));
}

std::vector<ScanRow> ScanList::RemoveRows(std::vector<std::size_t> indices) {
    // Indices are sorted and de-duplicated, so {3, 1, 3} over five rows removes rows 1 and 3 and
    // keeps 0, 2 and 4; an index past the end matches nothing.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::vector<ScanRow> removed;
    std::vector<ScanRow> kept;
    kept.reserve(m_rows.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (next < indices.size() && indices[next] == i) {
            removed.push_back(std::move(m_rows[i]));
            ++next;
        } else {
            kept.push_back(std::move(m_rows[i]));
        }
    }
    m_rows = std::move(kept);
    // Rows after a removed one shift down, so both indexes are rebuilt.
    RebuildMap();
    return removed;
}

void ScanList::Reset() {
    m_rows.clear();
    m_map.clear();
    m_ids.clear();
    m_nextHandle = 0;
    std::lock_guard lock(m_queueLock);
    m_pending.clear();
    // The generation increases under the queue lock, so a sink still tagged with the old one has
    // its Post refused.
    ++m_generation;
}

void ScanList::SortByColumn(int column) {
    // The direction flips on every call, also when the column changes.
    m_descending = !m_descending;
    auto key = [column](const ScanRow& r) -> const std::string& {
        switch (column) {
            case 1:
                return r.access;
            case 2:
                return r.value;
            case 3:
                return r.time;
            default:
                return r.id;
        }
    };
    // std::string's operator< compares as unsigned bytes, case-sensitively.
    if (m_descending)
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const ScanRow& a, const ScanRow& b) { return key(b) < key(a); });
    else
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const ScanRow& a, const ScanRow& b) { return key(a) < key(b); });
    RebuildMap();
}

void ScanList::RebuildMap() {
    m_map.clear();
    m_map.reserve(m_rows.size());
    m_ids.clear();
    m_ids.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_map[m_rows[i].clientHandle] = i;
        m_ids.insert(m_rows[i].id);
    }
}

void ScanList::DetachAll() {
    for (ScanRow& r : m_rows) {
        // Rows stay in the list but lose their server side and value, waiting to be added again on
        // the next connection.
        r.state = RowState::Waiting;
        r.serverHandle = 0;
        r.value.clear();
        r.quality = 0;
    }
    std::lock_guard lock(m_queueLock);
    m_pending.clear();
    ++m_generation;
}

long ScanList::SetLive(std::uint32_t clientHandle, std::uint32_t serverHandle, VARTYPE vt,
                       const std::string& access) {
    const long i = Find(clientHandle);
    if (i < 0)
        return i;
    ScanRow& r = m_rows[static_cast<std::size_t>(i)];
    r.state = RowState::Live;
    r.serverHandle = serverHandle;
    r.vt = vt;
    r.access = access;
    // A value that came first stays.
    return i;
}

long ScanList::SetMissing(std::uint32_t clientHandle) {
    const long i = Find(clientHandle);
    if (i >= 0) {
        ScanRow& r = m_rows[static_cast<std::size_t>(i)];
        r.state = RowState::Missing;
        r.serverHandle = 0;
        r.value.clear();
        r.quality = 0;
    }
    return i;
}

std::vector<std::pair<std::string, std::uint32_t>> ScanList::NotLive() const {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const ScanRow& r : m_rows) {
        // Each row not yet live is listed as (id, client handle) in row order.
        if (r.state != RowState::Live)
            out.emplace_back(r.id, r.clientHandle);
    }
    return out;
}

std::size_t ScanList::CountState(RowState state) const {
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [state](const ScanRow& r) { return r.state == state; }));
}

std::vector<std::size_t> ScanList::Apply(const std::vector<ItemUpdate>& updates) {
    std::vector<std::size_t> changed;
    changed.reserve(updates.size());
    for (const ItemUpdate& u : updates) {
        auto it = m_map.find(u.clientHandle);
        // Updates for handles no longer in the list, e.g. of removed rows, and failed conversions
        // are skipped.
        if (it == m_map.end() || !u.valueConverted)
            continue;
        ScanRow& row = m_rows[it->second];
        // A row still waiting for the server's answer to its add takes its first value: the
        // server sends it once, as soon as it holds the item, which may be before the answer is
        // applied here. (Values of an earlier connection never get here: their generation is gone.)
        if (row.state == RowState::Missing)
            continue;
        row.value = u.value;
        row.time = u.time;
        row.quality = u.quality;
        changed.push_back(it->second);
    }
    // A row updated twice in one batch is reported once, in row order.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

std::vector<std::size_t> ScanList::ApplyPending() {
    std::vector<ItemUpdate> batch;
    {
        std::lock_guard lock(m_queueLock);
        // Swapping under the lock holds it only briefly; Apply then runs outside it, so the sink
        // thread is not blocked while rows change.
        batch.swap(m_pending);
    }
    return Apply(batch);
}

std::uint32_t ScanList::Generation() const {
    std::lock_guard lock(m_queueLock);
    return m_generation;
}

bool ScanList::Post(std::uint32_t generation, std::vector<ItemUpdate>&& updates) {
    std::lock_guard lock(m_queueLock);
    // A post of an older generation or an empty post is dropped.
    if (generation != m_generation || updates.empty())
        return false;
    const bool wasEmpty = m_pending.empty();
    if (wasEmpty)
        m_pending = std::move(updates);
    else
        m_pending.insert(m_pending.end(), std::make_move_iterator(updates.begin()),
                         std::make_move_iterator(updates.end()));
    // True only for the post that finds the queue empty, so one burst of posts gives a single
    // wake.
    return wasEmpty;
}

std::size_t ScanList::PendingCount() const {
    std::lock_guard lock(m_queueLock);
    return m_pending.size();
}

}  // namespace orvalis::viewer
