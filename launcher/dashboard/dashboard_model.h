#pragma once
// What the dashboard shows, without widgets: from the OPC server's browse tree, the items to watch
// for each configured device (its status, and for a switch its overall bandwidth status and its
// ports' utilisation, and its event tags); from their readings, one tile per device and a list of
// the most recent events (devices going down and up, bandwidth status changes, new trap events).

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "viewer/tag_browser.h"

namespace orvalis::dashboard {

enum class DeviceKind { Snmp, Ping };
enum class Health { Unknown, Up, Down };

// One watched item and what it means.
struct Watched {
    enum class Role { Status, SwitchStatus, PortIn, PortOut, Event };
    std::string id;
    std::size_t device = 0;  // index into the tiles
    Role role = Role::Status;
    std::string port;  // PortIn, PortOut: the port's number as configured ("07")
};

struct Reading {
    std::size_t item = 0;  // index into Items()
    std::string value;
    std::uint16_t quality = 0;
};

struct PortLoad {
    std::string port;
    double in = -1;  // percent; -1 unknown
    double out = -1;
    double Peak() const { return in > out ? in : out; }
};

struct Tile {
    std::string name;
    DeviceKind kind = DeviceKind::Snmp;
    Health health = Health::Unknown;
    bool isSwitch = false;
    int bandwidthStatus = -1;     // 0 green, 1 yellow, 2 red; -1 unknown
    int downReadings = 0;         // readings of 0 in a row while the state was not yet known
    std::vector<PortLoad> ports;  // every port with a reading
    std::vector<PortLoad> Busiest(std::size_t count) const;
};

struct Event {
    std::string time;
    std::string text;
    bool alarm = false;
};

// The status names shown for the bandwidth status values.
const char* BandwidthStatusName(int status);

class DashboardModel {
  public:
    // At most this many events are kept, newest first.
    static constexpr std::size_t kMaxEvents = 50;
    // A device whose state is not known yet is shown down only after this many readings of 0 in a
    // row: the server's status item reads 0 until the device's first poll has ended, so a single 0
    // just after start-up (of the dashboard or the server) says nothing. A device seen up turns
    // down at its first 0.
    static constexpr int kDownReadingsWhenUnknown = 5;

    // Devices and watched items from the whole browse tree (the top level are the devices).
    void SetTree(const std::vector<viewer::BrowseNode>& devices);
    const std::vector<Watched>& Items() const { return m_items; }
    std::vector<std::string> ItemIds() const;
    const std::vector<Tile>& Tiles() const { return m_tiles; }
    const std::deque<Event>& Events() const { return m_events; }

    // Readings of the watched items at `time` (shown with the events it causes).
    void Apply(const std::vector<Reading>& readings, const std::string& time);
    // The server is gone: every device's state is unknown until the next readings.
    void ServerLost(const std::string& time);

  private:
    void AddEvent(const std::string& time, std::string text, bool alarm);

    std::vector<Tile> m_tiles;
    std::vector<Watched> m_items;
    std::vector<std::string> m_lastEventValue;  // per item, for Event items
    std::deque<Event> m_events;
};

}  // namespace orvalis::dashboard
