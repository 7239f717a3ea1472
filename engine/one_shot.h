#pragma once
// The engine's one-shot operations: a single read, a get-next step, a write and a bulk write that
// bypass the polling cycle, and a host-name lookup. Each kind of operation sends from a fixed local
// port above the engine's base port, so each is serialized by a mutex of its own (the single write
// and the bulk write share theirs, as they share their port).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/sync/timed_lock.h"

namespace orvalis::snmp {
class Udp;
}

namespace orvalis::engine {

class CDataBase;
class CMibItem;

// Local ports of the one-shot operations, as offsets from the base port.
inline constexpr std::uint16_t kReadItemPortOffset = 100;
inline constexpr std::uint16_t kReadNextPortOffset = 101;
inline constexpr std::uint16_t kWritePortOffset = 102;

// Timing of the single read, get-next and write: one transmission, 500 ms for the reply.
inline constexpr int kOneShotTimeoutMs = 500;
inline constexpr int kOneShotRetries = 1;

// The address the special sub-devices carry; a get-next builds no request for it.
inline constexpr const char* kNoDeviceAddress = "999.999.999.999";

// One entry of a bulk write, as the host's parallel arrays give it.
struct BulkWriteEntry {
    LONG deviceKind = 0;
    std::string ipAddress;
    std::string community;
    std::string objId;
    std::string fullTagId;
    LONG type = 0;  // BER type tag of the value
    Variant value;
    bool writeToDB = false;
    LONG snmpVersion = 0;
};

class COneShot {
  public:
    // Fills `item` once for a tag of a derived (DV_DERIVED) or ping (DV_PING) device; true when the
    // computation ran. `item` is the database's tag when the host named an existing one, else a
    // scratch tag carrying the address, kind, OID and index of the request.
    using ComputedReader = std::function<bool(LONG deviceKind, CDataBase* database, CMibItem& item,
                                              const std::string& ipAddress, const std::string& deviceName)>;

    // Routes the SNMP stack's texts into the engine's sink.
    COneShot();
    ~COneShot();
    COneShot(const COneShot&) = delete;
    COneShot& operator=(const COneShot&) = delete;

    // Without a reader, reads of derived and ping tags fail (S_FALSE, error -1).
    void SetComputedReader(ComputedReader reader);

    // One read of one tag. S_FALSE with error -1 when the device did not answer (or the read could
    // not be made); otherwise S_OK with the tag's value, error and error-changed flag.
    HRESULT ReadItem(CDataBase* database, LONG deviceKind, const std::string& ipAddress,
                     const std::string& community, const std::string& objId, LONG index, VARIANT* value,
                     LONG* error, bool* errorChanged, LONG snmpVersion, const std::string& deviceName,
                     const std::string& tagId);

    // One get-next step (index steps) from *objId, staying under `base`. On success *objId is the OID
    // reached (empty when the walk left `base`) and *dataType its BER type tag; S_FALSE with error -1,
    // empty *objId and *dataType -1 when the agent did not answer.
    HRESULT ReadNextItem(LONG deviceKind, const std::string& ipAddress, const std::string& community,
                         const std::string& base, std::string* objId, LONG* dataType, LONG index,
                         VARIANT* value, LONG* error, bool* errorChanged, LONG snmpVersion,
                         const std::string& deviceName);

    // writeToDB: objId is a tag id whose stored value becomes `value` (error 5 and S_FALSE when the tag
    // is unknown). Otherwise one SetRequest; error 5 and S_FALSE without a reply, else the agent's error
    // status for the object.
    HRESULT WriteItem(CDataBase* database, LONG deviceKind, const std::string& ipAddress,
                      const std::string& community, const std::string& objId, LONG type, const VARIANT& value,
                      LONG* error, bool* errorChanged, bool writeToDB, LONG snmpVersion);

    // Many writes at once, the SNMP ones grouped per device into SetRequests of at most the device's
    // MaxPollItems var binds. errors and errorChanged have one entry per entry; entries that no write
    // concerns (tags of other device kinds) are left as the caller set them.
    HRESULT BulkWrite(CDataBase* database, std::span<const BulkWriteEntry> entries, std::span<LONG> errors,
                      std::span<bool> errorChanged);

    // The first IPv4 address of a host name: its 4 bytes in network order as one 32-bit value.
    // On failure hostIp 0, error -1 and the resolver's failure text in *message.
    static HRESULT GetHostInfoByName(const std::string& hostName, ULONG* hostIp, LONG* error,
                                     std::string* message);

  private:
    // The transport of one kind of operation. It stays open from its first use, since binding a socket
    // and starting a receive thread cost more than the request itself; it is opened again when the
    // timing changes (the bulk write takes each device's) or after it could not be opened.
    class Transport {
      public:
        explicit Transport(std::uint16_t portOffset);
        ~Transport();
        snmp::Udp& Get(int timeoutMs, int retries);

      private:
        std::uint16_t m_portOffset;
        std::unique_ptr<snmp::Udp> m_udp;
    };

    sync::TimedMutex m_readItemMutex{"readItem"};
    sync::TimedMutex m_readNextMutex{"ReadNext"};
    sync::TimedMutex m_writeItemMutex{"writeItem"};
    ComputedReader m_computedReader;  // guarded by m_readItemMutex
    Transport m_readTransport;        // guarded by m_readItemMutex
    Transport m_readNextTransport;    // guarded by m_readNextMutex
    Transport m_writeTransport;       // guarded by m_writeItemMutex
};

}  // namespace orvalis::engine
