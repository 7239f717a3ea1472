#pragma once
// The scan list's rows and their row map (client handle -> row), kept apart from any widget.
//
// Threads: the rows and the map belong to the user-interface thread. Data callbacks arrive on
// the client layer's network thread; they never touch the rows or the map. They hand their
// values, already converted to text, to Post(), which queues them under a small lock of its
// own; the user-interface thread takes them with ApplyPending() between its own changes. So a
// callback can never meet a half-changed map, and a batch of the user-interface thread never
// waits for a callback walking thousands of rows.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/variant.h"

namespace orvalis::viewer {

constexpr std::uint16_t kQualityGood = 192;
constexpr std::uint16_t kQualityInitial = 64;

// Where a row stands with the server. A row belongs to the document whatever its state: a
// failed connection or a server that lacks the tag never takes it out of the list (or the file).
enum class RowState {
    Waiting,  // not (yet) on a server: no connection, or being added
    Live,     // the server holds the item (serverHandle is valid)
    Missing,  // the connected server does not know the tag
};

struct ScanRow {
    std::string id;
    VARTYPE vt = VT_EMPTY;
    std::string access;  // "R", "W", "R/W" or ""
    std::string value;
    std::string time;
    std::uint32_t clientHandle = 0;
    std::uint32_t serverHandle = 0;
    std::uint16_t quality = kQualityInitial;
    bool active = true;
    RowState state = RowState::Live;
};

enum class RowColor { Normal, Inactive, BadQuality };
RowColor ColorOf(const ScanRow& row);

// One value for one row, as a callback or a refresh delivers it.
struct ItemUpdate {
    std::uint32_t clientHandle = 0;
    std::string value;
    std::string time;
    std::uint16_t quality = 0;
    bool valueConverted = true;  // false: the value had no text form; the row stays as it is
};

// The text a callback shows for a value: the value only with quality 192 (good, no sub-status)
// and no per-item error, else empty. A refresh shows the value whatever its quality.
ItemUpdate MakeUpdate(std::uint32_t clientHandle, const VARIANT& value, std::uint16_t quality,
                      std::int64_t unixMillis, HRESULT itemError, bool qualityFilter);
// Local time of day "%H:%M:%S".
std::string TimeOfDay(std::int64_t unixMillis);

class ScanList {
  public:
    // --- user-interface thread ---
    std::size_t Size() const { return m_rows.size(); }
    const ScanRow& Row(std::size_t i) const { return m_rows[i]; }
    const std::vector<ScanRow>& Rows() const { return m_rows; }
    std::vector<std::string> Ids() const;
    // Row of a client handle, or -1.
    long Find(std::uint32_t clientHandle) const;
    long FindId(const std::string& id) const;
    bool ContainsId(const std::string& id) const { return m_ids.count(id) != 0; }

    // Consecutive client handles for a batch about to be added; the counter restarts at 0 with
    // Reset().
    std::uint32_t ReserveHandles(std::uint32_t count);
    void Append(ScanRow row);
    // Removes the rows at these indices (any order, duplicates ignored) and returns them in
    // list order.
    std::vector<ScanRow> RemoveRows(std::vector<std::size_t> indices);
    // Empties the list, restarts the handle counter and drops queued values of the old rows:
    // the generation moves on, so a late callback of an old sink is ignored.
    void Reset();
    void SetActive(std::size_t i, bool active) { m_rows[i].active = active; }
    // Every row leaves its server (a new connection is being made): state Waiting, no value,
    // bad quality; the generation moves on so values of the old connection are dropped. The
    // rows themselves stay.
    void DetachAll();
    // The server's answer for a row added or re-added: Live with its handle, type and rights,
    // or Missing. Returns the row, or -1 when the handle is no longer in the list.
    long SetLive(std::uint32_t clientHandle, std::uint32_t serverHandle, VARTYPE vt,
                 const std::string& access);
    long SetMissing(std::uint32_t clientHandle);
    // Rows that are not Live (to add to a server), as (id, client handle). Values reach every
    // row but Missing ones, so a first value that overtakes the add's answer is kept.
    std::vector<std::pair<std::string, std::uint32_t>> NotLive() const;
    std::size_t CountState(RowState state) const;

    // Sorts by a column's texts (0 id, 1 access, 2 value, 3 time), byte-wise; every call flips
    // the direction, whatever the column.
    void SortByColumn(int column);
    bool LastSortAscending() const { return !m_descending; }

    // Applies every queued value and returns the rows that changed (ascending, each once).
    std::vector<std::size_t> ApplyPending();
    // Applies values at once (refresh results, which arrive on this thread).
    std::vector<std::size_t> Apply(const std::vector<ItemUpdate>& updates);

    // --- any thread ---
    std::uint32_t Generation() const;
    // Queues values of the given generation; true when the queue was empty before, so the
    // caller wakes the user-interface thread once per burst instead of once per value.
    bool Post(std::uint32_t generation, std::vector<ItemUpdate>&& updates);
    std::size_t PendingCount() const;

  private:
    void RebuildMap();

    std::vector<ScanRow> m_rows;
    std::unordered_map<std::uint32_t, std::size_t> m_map;
    std::unordered_set<std::string> m_ids;
    std::uint32_t m_nextHandle = 0;
    bool m_descending = true;  // the first click sorts ascending

    mutable std::mutex m_queueLock;
    std::vector<ItemUpdate> m_pending;
    std::uint32_t m_generation = 0;
};

}  // namespace orvalis::viewer
