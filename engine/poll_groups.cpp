#include "engine/poll_groups.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "snmp/engine_messages.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::engine {
std::vector<DevicePollGroup> SetupDevicePollGroups(std::vector<ConfiguredDevice> devices, long maxThreads) {
    const long n = static_cast<long>(devices.size());
    long groupCount = 1;
    long perGroup = 1;
    if (n > 0 && n <= maxThreads) {
        groupCount = n;
    } else if (n > maxThreads) {
        groupCount = maxThreads;
        perGroup = (n + maxThreads - 1) / maxThreads;
    }
    std::vector<DevicePollGroup> groups(static_cast<std::size_t>(groupCount));
    std::stable_sort(devices.begin(), devices.end(),
                     [](const ConfiguredDevice& a, const ConfiguredDevice& b) {
                         return a.timeout != b.timeout ? a.timeout < b.timeout : a.retries < b.retries;
                     });
    std::size_t g = 0;
    for (const ConfiguredDevice& device : devices) {
        if (static_cast<long>(groups[g].deviceNames.size()) >= perGroup) {
            ++g;
        }
        DevicePollGroup& group = groups[g];
        group.deviceNames.push_back(device.name);
        group.timeouts.push_back(device.timeout);
        group.retries.push_back(device.retries);
        group.groupTimeout = std::max(group.groupTimeout, device.timeout);
        group.groupRetries = std::max(group.groupRetries, device.retries);
    }
    return groups;
}

CPollWorker::CPollWorker(CDataBase& database, const DevicePollGroup& group, int groupNumber,
                         std::uint16_t port)
    : m_database(database), m_group(group), m_groupNumber(groupNumber), m_port(port) {}

CPollWorker::~CPollWorker() {
    Terminate();
}

bool CPollWorker::Initialize() {
    if (!m_database.IsRunning()) {
        ReportEngineMessage("CPollWorker::Initialize:  DB is shutting down:  returning FALSE...");
        return false;
    }
    InitUdp();
    m_thread = std::thread([this] { Run(); });
    // Named after its group, so that `top -H` or a debugger shows which group a busy thread polls.
    const std::string name = "poll-group-" + std::to_string(m_groupNumber);
    ::pthread_setname_np(m_thread.native_handle(), name.substr(0, 15).c_str());
    return true;
}

void CPollWorker::InitUdp() {
    try {
        const int timeout = m_group.groupTimeout < 1 ? 100 : m_group.groupTimeout;
        const int retries = m_group.groupRetries < 1 ? 1 : m_group.groupRetries;
        auto udp = std::make_unique<snmp::Udp>(m_port, timeout, retries);
        udp->start();
        m_udp = std::move(udp);
    } catch (const snmp::SnmpExceptions& e) {
        ReportEngineMessage(
            snmp::FormatText("CPollWorker::Initialize::  SNMP Exception from InitUdp!  SnmpException=%d.\n",
                             static_cast<int>(e)));
    } catch (...) {
        ReportEngineMessage("CPollWorker::Initialize:  unknown exception from InitUdp!\n");
    }
}

void CPollWorker::Run() {
    while (!m_stop.load()) {
        try {
            const auto start = std::chrono::steady_clock::now();
            Execute();
            m_database.PassDone(m_groupNumber, start, std::chrono::steady_clock::now() - start);
            // The full wait time after the group's own pass: no group waits for another.
            if (m_wake.try_acquire_for(std::chrono::milliseconds(m_database.WaitTime()))) {
                return;
            }
        } catch (...) {
            ReportEngineMessage("CDataBase::PollAllDevicesMultiThread:  UNHANDLED EXCEPTION, continuing...");
            ReportEngineMessage(
                "CDatabase::PollAllDevicesMultiThread:  Unexpected exception in polling loop.  Restarting "
                "polling loop...");
        }
    }
}

void CPollWorker::ResolveDevices() {
    // Five lookups per name under the maps' locks, shared by all workers, would otherwise be paid
    // in every cycle although devices are added rarely and never removed while polling runs.
    const std::size_t count = m_database.DeviceCount();
    if (m_resolved && count == m_deviceCount) {
        return;
    }
    m_devices.assign(m_group.deviceNames.size(), NamedDevices{});
    for (std::size_t i = 0; i < m_group.deviceNames.size(); ++i) {
        const std::string& name = m_group.deviceNames[i];
        NamedDevices& devices = m_devices[i];
        devices.snmp = m_database.FindDevice(DV_SNMP, name);
        devices.ping = m_database.FindDevice(DV_PING, name);
        if (devices.ping == nullptr) {
            devices.ping = m_database.FindDevice(DV_PING, name + ".HeartBeat");
        }
        devices.userDefined = m_database.FindDevice(DV_DERIVED, name + ".UserDefined");
        devices.networkAnalyst = m_database.FindDevice(DV_DERIVED, name + ".NetworkAnalyst");
    }
    // A device added during the look is either found or changes the count again.
    m_deviceCount = count;
    m_resolved = true;
}

void CPollWorker::Execute() {
    if (m_database.IsRunning()) {
        try {
            ResolveDevices();
            // Requests sent ahead must not outlive the pass, whatever ends it: the transport they
            // wait on belongs to this worker.
            struct EndOfPass {
                CPollWorker& worker;
                ~EndOfPass() { worker.EndPass(); }
            } endOfPass{*this};
            PrepareDevices();
            for (const NamedDevices& devices : m_devices) {
                if (devices.snmp != nullptr) {
                    devices.snmp->PollAllItems(m_udp.get());
                }
                for (CDevice* other : {devices.ping, devices.userDefined, devices.networkAnalyst}) {
                    if (other != nullptr) {
                        other->PollAllItems(nullptr);
                    }
                }
            }
        } catch (...) {
            ReportEngineMessage(snmp::FormatText(
                "CPollWorker::Execute: unexpected exception while polling:  poll Group Number=%d\n",
                m_groupNumber));
        }
    }
}

void CPollWorker::PrepareDevices() {
    // Every device's requests go out first, held back and sent together in one system call, so
    // that the agents answer while the worker waits for the first reply and the rest are mostly
    // there by the time it asks.
    if (m_udp) {
        m_udp->holdPosts();
    }
    try {
        for (const NamedDevices& devices : m_devices) {
            if (devices.snmp != nullptr) {
                devices.snmp->PrepareCycle(m_udp.get());
            }
        }
    } catch (...) {
        if (m_udp) {
            m_udp->sendHeldPosts();
        }
        throw;
    }
    if (m_udp) {
        m_udp->sendHeldPosts();
    }
}

void CPollWorker::EndPass() noexcept {
    for (const NamedDevices& devices : m_devices) {
        if (devices.snmp != nullptr) {
            try {
                devices.snmp->EndCycle();
            } catch (...) {
                // Its lock waits on after a time-out; only reporting one could fail, and the
                // device's next pass drops what is left.
            }
        }
    }
}

void CPollWorker::Terminate() {
    m_stop = true;
    m_wake.release();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_udp.reset();
}

}  // namespace orvalis::engine
