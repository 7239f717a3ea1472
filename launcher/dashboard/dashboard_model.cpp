/*
 * Turns a browse tree into a flat list of watched items, each tied to a tile index and a role, and
 * folds readings of those items into tile state and a bounded, newest-first event list. SetTree
 * must run first: it resets tiles, items and the per-item last event values, and each
 * Reading::item is a position in m_items, in the same order ItemIds gives. Apply handles each
 * reading by role: device status with a delay before an unknown device is shown down, bandwidth
 * status changes, port loads, and new event values. ServerLost makes all tile state unknown again.
 */
#include "launcher/dashboard/dashboard_model.h"

#include <algorithm>
#include <cstdlib>

namespace orvalis::dashboard {

namespace {

// Only readings with exactly this quality count; any other quality makes the value unknown.
constexpr std::uint16_t kQualityGood = 192;
// Looked up only among a device's direct children.
constexpr const char* kStatusItem = "$KestrelDeviceStatus";

// Leaves under `node`, history folders left out.
void Leaves(const viewer::BrowseNode& node, std::vector<const viewer::BrowseNode*>* out) {
    // Skips any child whose name contains "$iHist" together with its whole subtree; depth-first,
    // so the result keeps the tree's order. The pointers live only as long as the tree.
    for (const auto& child : node.children) {
        if (child.name.find("$iHist") != std::string::npos)
            continue;
        if (child.leaf)
            out->push_back(&child);
        else
            Leaves(child, out);
    }
}

// First direct child with exactly this name, nullptr if none; grandchildren are not searched.
const viewer::BrowseNode* Child(const viewer::BrowseNode& node, const std::string& name) {
    for (const auto& child : node.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

// The id's text after "prefix."; empty when it does not start so.
std::string After(const std::string& id, const std::string& prefix) {
    // E.g. After("Core.NetworkAnalyst.buPctIn.01", "Core.NetworkAnalyst") gives "buPctIn.01"; an
    // id that is just the prefix and a dot also gives empty.
    if (id.size() <= prefix.size() + 1 || id.compare(0, prefix.size(), prefix) != 0 ||
        id[prefix.size()] != '.')
        return {};
    return id.substr(prefix.size() + 1);
}

bool Number(const std::string& text, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod reads the leading number and ignores what follows, so "12.5%" gives 12.5; only text
    // with no leading number, such as "abc", fails.
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    *out = v;
    return true;
}

}  // namespace

const char* BandwidthStatusName(int status) {
    switch (status) {
        case 0:
            return "Green";
        case 1:
            return "Yellow";
        case 2:
            return "Red";
        // Any value outside 0 to 2, including -1 for unknown, lands here.
        default:
            return "Unknown";
    }
}

std::vector<PortLoad> Tile::Busiest(std::size_t count) const {
    std::vector<PortLoad> sorted = ports;
    // Sorted by Peak, highest first; stable, so equal peaks keep the order readings first arrived
    // in. E.g. ports 01 (35 in, 5 out) and 02 (12 in, 80 out) have peaks 35 and 80, so 02 comes
    // first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PortLoad& a, const PortLoad& b) { return a.Peak() > b.Peak(); });
    // A count above the port count returns every port.
    if (sorted.size() > count)
        sorted.resize(count);
    return sorted;
}

void DashboardModel::SetTree(const std::vector<viewer::BrowseNode>& devices) {
    m_tiles.clear();
    m_items.clear();
    for (const viewer::BrowseNode& device : devices) {
        // Top-level leaves are not devices and get no tile.
        if (device.leaf)
            continue;
        Tile tile;
        tile.name = device.name;
        // The tile's position once pushed at the end; the only early continue comes before any
        // item is added, so items never point at a tile that is not kept.
        const std::size_t index = m_tiles.size();
        // When both status items exist, $KestrelDeviceStatus wins and the kind stays Snmp.
        if (const auto* status = Child(device, kStatusItem); status && status->leaf) {
            m_items.push_back({status->id, index, Watched::Role::Status, {}});
        } else if (const auto* ping = Child(device, "comStatus"); ping && ping->leaf) {
            // A device that only answers ping: its comStatus is 1 while it answers.
            tile.kind = DeviceKind::Ping;
            m_items.push_back({ping->id, index, Watched::Role::Status, {}});
        } else {
            continue;  // no status to show (a derived-only device)
        }
        if (const auto* analyst = Child(device, "NetworkAnalyst")) {
            std::vector<const viewer::BrowseNode*> leaves;
            Leaves(*analyst, &leaves);
            for (const auto* leaf : leaves) {
                // Name relative to the NetworkAnalyst branch, e.g. "buPctIn.01".
                const std::string name = After(leaf->id, analyst->id);
                if (name == "switchBUStat") {
                    tile.isSwitch = true;
                    m_items.push_back({leaf->id, index, Watched::Role::SwitchStatus, {}});
                } else if (name.rfind("buPctIn.", 0) == 0) {
                    // substr(8) drops "buPctIn.", giving the port as configured, e.g. "01"; below,
                    // substr(9) drops "buPctOut.".
                    m_items.push_back({leaf->id, index, Watched::Role::PortIn, name.substr(8)});
                } else if (name.rfind("buPctOut.", 0) == 0) {
                    m_items.push_back({leaf->id, index, Watched::Role::PortOut, name.substr(9)});
                }
            }
        }
        if (const auto* events = Child(device, "Events")) {
            std::vector<const viewer::BrowseNode*> leaves;
            Leaves(*events, &leaves);
            for (const auto* leaf : leaves)
                if (After(leaf->id, events->id) != "Count")
                    m_items.push_back({leaf->id, index, Watched::Role::Event, {}});
        }
        m_tiles.push_back(std::move(tile));
    }
    // One empty last value per item, so the first good non-empty value of each event item is
    // always new.
    m_lastEventValue.assign(m_items.size(), {});
}

std::vector<std::string> DashboardModel::ItemIds() const {
    std::vector<std::string> ids;
    // Same order as m_items, so position i here is Reading::item i.
    for (const Watched& w : m_items)
        ids.push_back(w.id);
    return ids;
}

void DashboardModel::AddEvent(const std::string& time, std::string text, bool alarm) {
    m_events.push_front({time, std::move(text), alarm});
    // Keeps at most kMaxEvents: the 51st event drops the oldest.
    if (m_events.size() > kMaxEvents)
        m_events.pop_back();
}

void DashboardModel::Apply(const std::vector<Reading>& readings, const std::string& time) {
    for (const Reading& r : readings) {
        // Indices past the current item list, such as those from an earlier tree, are ignored.
        if (r.item >= m_items.size())
            continue;
        const Watched& w = m_items[r.item];
        Tile& tile = m_tiles[w.device];
        const bool good = r.quality == kQualityGood;
        double number = 0;
        // A bad-quality reading is never numeric, so it is treated as unreadable whatever its
        // text.
        const bool numeric = good && Number(r.value, &number);
        switch (w.role) {
            case Watched::Role::Status: {
                // A status the server cannot vouch for is no status: only a good 1 is up, a good 0 down.
                Health health = !numeric ? Health::Unknown : number != 0 ? Health::Up : Health::Down;
                // Counts down readings in a row only while the tile is still unknown; any other
                // reading resets the count. An unknown tile reading 0 stays unknown for four
                // readings and turns down at the fifth.
                tile.downReadings =
                    health == Health::Down && tile.health == Health::Unknown ? tile.downReadings + 1 : 0;
                if (health == Health::Down && tile.health == Health::Unknown &&
                    tile.downReadings < kDownReadingsWhenUnknown)
                    health = Health::Unknown;
                // Down is logged coming from up or unknown, up again only coming from down, so
                // unknown to up logs nothing.
                if (health == Health::Down && tile.health != Health::Down)
                    AddEvent(time, tile.name + " is down", true);
                else if (health == Health::Up && tile.health == Health::Down)
                    AddEvent(time, tile.name + " is up again", false);
                tile.health = health;
                break;
            }
            case Watched::Role::SwitchStatus: {
                // Non-numeric becomes -1; the cast truncates, e.g. 1.9 becomes 1.
                const int status = numeric ? static_cast<int>(number) : -1;
                // No event for the first known value or one after unknown; statuses of 2 and above
                // are alarms.
                if (status >= 0 && tile.bandwidthStatus >= 0 && status != tile.bandwidthStatus)
                    AddEvent(time, tile.name + " bandwidth " + BandwidthStatusName(status), status >= 2);
                tile.bandwidthStatus = status;
                break;
            }
            case Watched::Role::PortIn:
            case Watched::Role::PortOut: {
                auto it = std::find_if(tile.ports.begin(), tile.ports.end(),
                                       [&](const PortLoad& p) { return p.port == w.port; });
                // Ports are created on their first reading, in the order readings arrive.
                if (it == tile.ports.end()) {
                    tile.ports.push_back({w.port});
                    it = tile.ports.end() - 1;
                }
                (w.role == Watched::Role::PortIn ? it->in : it->out) = numeric ? number : -1;
                break;
            }
            case Watched::Role::Event: {
                std::string& last = m_lastEventValue[r.item];
                if (good && !r.value.empty() && r.value != last) {
                    // The first reading is what happened before the dashboard started: shown too,
                    // so that the wall shows the latest traps at once.
                    AddEvent(time, tile.name + ": " + r.value, false);
                }
                // Only good readings update the last value, so a bad reading between two equal
                // values does not repeat the event.
                if (good)
                    last = r.value;
                break;
            }
        }
    }
}

void DashboardModel::ServerLost(const std::string& time) {
    bool any = false;
    for (Tile& tile : m_tiles) {
        // Notes whether any tile had a known state, so repeated calls while disconnected log the
        // loss once.
        any = any || tile.health != Health::Unknown;
        tile.health = Health::Unknown;
        tile.bandwidthStatus = -1;
        // Items and last event values stay, so SetTree is not needed to read again.
        tile.ports.clear();
    }
    if (any)
        AddEvent(time, "Connection to the OPC server lost", true);
}

}  // namespace orvalis::dashboard
