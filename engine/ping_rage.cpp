/*
 * Runs a network search in two phases while holding the search mutex. First it pings the range in
 * batches of kPingBatch and collects the addresses that replied. Then it opens one Udp transport
 * on the base port plus kSearchPortOffset and runs up to three SNMP passes, each asking only the
 * hosts that still lack a result, spread over up to kMaxHostsInFlight threads that share the
 * transport. Results are kept in a map keyed by address text, which InitIterator and
 * GetIteratorItem read under the results mutex. Every loop checks the progress window: closing it
 * or cancelling stops the work, and a cancelled search discards its results.
 */
#include "engine/ping_rage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/mib_item.h"
#include "engine/poll_items.h"
#include "engine/search_texts.h"
#include "platform/com/variant.h"
#include "platform/sink/message_sink.h"
#include "snmp/engine_messages.h"
#include "snmp/ping_engine.h"
#include "snmp/snmp_class.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/udp.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSysObjectId = ".1.3.6.1.2.1.1.2.0";
constexpr const char* kIfNumber = ".1.3.6.1.2.1.2.1.0";
constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";

// The SNMP version value sent in one pass, and the label shown in its progress status.
struct Pass {
    LONG version;
    const char* label;
};
// SNMPv2c first, then version value 2, then SNMPv1.
constexpr Pass kPasses[] = {{1, search_text::kV2C}, {2, search_text::kV2}, {0, search_text::kV1}};

// How long the search waits for the progress window to show and to go.
constexpr auto kWindowWait = 4s;
constexpr auto kWindowCheck = 50ms;

// Checks every 50 ms for up to 4 s and then returns whatever the state. If the window has not
// appeared by then, Running is false and both phases do nothing.
void WaitForWindow(const ISearchProgress& progress, bool exists) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (progress.WindowExists() != exists && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kWindowCheck);
    }
}

bool Running(const ISearchProgress& progress) {
    return progress.WindowExists() && !progress.Cancelled();
}

// One GetRequest for `oid` through a scratch tag in a plain poll list of its own, so that a tag the
// agent rejected never lingers into the next request. The value as text when the agent answered
// without error.
std::optional<std::string> Ask(snmp::Udp& udp, const std::string& host, const std::string& community,
                               LONG version, LONG timeout, const char* oid) {
    CMibItem dummy("Dummy", host, DV_SNMP);
    dummy.SetOid(oid);
    CSNMPPollItems list(
        std::make_unique<snmp::CSNMPClass>(timeout, CPingRage::kTransmissions, host, community, "", version),
        "");
    list.AddItem(&dummy);
    // Passes no database and uses the host as the device name, so only the scratch tag receives
    // the reply.
    list.UpdateItem(&udp, nullptr, host);
    Variant value;
    LONG error = 0;
    dummy.GetValue2(&value, &error, nullptr, false);
    // Any nonzero error, whatever its cause, counts as no answer.
    if (error != 0) {
        return std::nullopt;
    }
    std::string text;
    VariantToText(value, &text);
    return text;
}

// One host in one pass: sysObjectID first; ifNumber and sysDescr only when that was answered.
std::optional<SearchResult> AskHost(snmp::Udp& udp, const std::string& host, const std::string& community,
                                    LONG version, LONG timeout, bool lastPass) {
    std::optional<std::string> device = Ask(udp, host, community, version, timeout, kSysObjectId);
    if (!device) {
        // On the last pass a host without sysObjectID still gets a result, with ifNumber "-1" and
        // version -1, so every pinged host is listed. On earlier passes nullopt leaves the host
        // for the next version. Example: a host that speaks only SNMPv1 fails passes 1 and 2 and
        // is recorded with version 0 in pass 3.
        if (lastPass) {
            return SearchResult{"", "-1", "", -1};
        }
        return std::nullopt;
    }
    SearchResult result;
    result.strDevice = std::move(*device);
    result.lSnmpVersion = version;
    // An unanswered ifNumber or sysDescr leaves an empty string; the result and its version are
    // kept anyway.
    if (auto ifNumber = Ask(udp, host, community, version, timeout, kIfNumber)) {
        result.strIfNumber = std::move(*ifNumber);
    }
    if (auto description = Ask(udp, host, community, version, timeout, kSysDescr)) {
        result.strDescription = std::move(*description);
    }
    return result;
}

}  // namespace

std::string PingFailureText(int code) {
    switch (code) {
        case 1:
            return search_text::kPingBadAddress;
        case 2:
            return search_text::kPingException;
        case 3:
            return search_text::kPingWaitFailed;
        case 4:
            return search_text::kPingNoStack;
        case 5:
            return search_text::kPingNoEvent;
        case 6:
            return search_text::kPingAlreadyActive;
        case 7:
            return search_text::kPingNoIcmp;
        case 8:
            return search_text::kPingNoSocket;
        case 9:
            return search_text::kPingEngineUnknown;
        case 1000:
            return search_text::kPingBadParameters;
        case 2000:
            return search_text::kPingBusy;
        case 3000:
            return search_text::kPingNoThread;
        // Any code not listed here gets the generic text.
        default:
            return search_text::kPingUnknown;
    }
}

CPingRage::CPingRage()
    : m_ping([](std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsedMs) {
          return snmp::DoPingLsPing(hosts, results, elapsedMs);
      }),
      m_progressFactory(MakeHeadlessSearchProgress),
      m_iterator(m_results.end()) {}

CPingRage::~CPingRage() = default;

void CPingRage::SetProgressFactory(ProgressFactory factory) {
    std::lock_guard lock(m_searchMutex);
    // A null factory restores the headless default.
    m_progressFactory = factory ? std::move(factory) : ProgressFactory(MakeHeadlessSearchProgress);
}

void CPingRage::SetPingFunction(PingFunction ping) {
    std::lock_guard lock(m_searchMutex);
    // A null function is ignored and the current ping stays.
    if (ping) {
        m_ping = std::move(ping);
    }
}

HRESULT CPingRage::SearchRange(const std::string& startIp, const std::string& endIp, LONG lTimeOut,
                               const std::string& community) {
    std::unique_ptr<ISearchProgress> progress;
    {
        // The lock is released at the end of this block before the overload below locks it again.
        // std::mutex is not recursive, so holding it across that call would deadlock.
        std::lock_guard lock(m_searchMutex);
        progress = m_progressFactory();
    }
    // A factory that returns null falls back to a headless window.
    if (!progress) {
        progress = MakeHeadlessSearchProgress();
    }
    return SearchRange(startIp, endIp, lTimeOut, community, *progress);
}

HRESULT CPingRage::SearchRange(const std::string& startIp, const std::string& endIp, LONG lTimeOut,
                               const std::string& community, ISearchProgress& progress) {
    // Held for the whole search, so a second search and the setters wait until this one ends.
    std::lock_guard search(m_searchMutex);
    const std::optional<Ipv4Octets> first = ParseDottedIpv4(startIp);
    const std::optional<Ipv4Octets> last = ParseDottedIpv4(endIp);
    if (!first || !last) {
        return S_FALSE;
    }
    const std::string strCommunity = community.empty() ? "public" : community;

    // Clearing also unplaces the iterator, so readers get S_FALSE until InitIterator is called
    // after this search.
    m_answered.clear();
    ClearResults();
    try {
        // For a reversed range no window is opened. PingPhase then stops at once because first is
        // already above last, and SnmpPhase returns because m_answered is empty.
        if (!AddressAbove(*first, *last)) {
            progress.Open();
            WaitForWindow(progress, true);
        } else {
            sink::Report(search_text::kInvalidRange, {}, sink::Severity::Warning);
        }
        PingPhase(*first, *last, progress);
        SnmpPhase(lTimeOut, strCommunity, progress);
    } catch (...) {
        ReportEngineMessage("CPingRage::SearchRange:  unknown exception!\n");
    }
    // Cancelling discards all results, including those of passes that had finished.
    if (progress.Cancelled()) {
        sink::Report(search_text::kCancelled, {}, sink::Severity::Info);
        ClearResults();
    }
    progress.Close();
    WaitForWindow(progress, false);
    return S_OK;
}

void CPingRage::ShowProgress(ISearchProgress& progress, const std::string& status,
                             const std::string& address) {
    // SnmpPass threads report in parallel; this lock keeps each status paired with its own
    // address.
    std::lock_guard lock(m_progressMutex);
    progress.SetStatus(status);
    progress.SetAddress(address);
}

void CPingRage::PingPhase(const Ipv4Octets& first, const Ipv4Octets& last, ISearchProgress& progress) {
    std::vector<std::string> batch;
    batch.reserve(kPingBatch);
    Ipv4Octets address = first;
    bool more = true;
    // Stops when the address passes last, when NextSearchAddress has no next address, or when the
    // window is closed or cancelled.
    while (more && !AddressAbove(address, last) && Running(progress)) {
        std::string text = FormatIpv4(address);
        ShowProgress(progress, search_text::kSearchFor, text);
        batch.push_back(std::move(text));
        // Example: 600 addresses are pinged as batches of 256 and 256 here, then 88 after the
        // loop.
        if (batch.size() == kPingBatch) {
            PingBatch(batch);
            batch.clear();
        }
        more = NextSearchAddress(address);
    }
    // After Stop the results are thrown away, so the remainder is not worth its reply wait.
    if (!batch.empty() && !progress.Cancelled()) {
        PingBatch(batch);
    }
}

void CPingRage::PingBatch(const std::vector<std::string>& batch) {
    // Entries start as no reply, so any entry the ping function leaves untouched counts as silent.
    std::vector<BYTE> results(batch.size(), snmp::PING_NO_REPLY);
    DWORD elapsed = 0;
    const int code = m_ping(batch, results, &elapsed);
    // On failure the whole batch is dropped without recording any hosts, and the search goes on
    // with the next batch.
    if (code != 0) {
        ReportEngineMessage(PingFailureText(code));
        return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (results[i] == snmp::PING_REPLIED) {
            m_answered.insert(batch[i]);
        }
    }
}

void CPingRage::SnmpPhase(LONG lTimeOut, const std::string& community, ISearchProgress& progress) {
    if (m_answered.empty() || !Running(progress)) {
        return;
    }
    // Computed as int so that overflow is caught instead of wrapping a uint16. Example: base 65500
    // + 103 = 65603, which makes the check below throw, and the SNMP phase is reported and
    // skipped.
    const int port = BaseUdpPort() + kSearchPortOffset;
    std::unique_ptr<snmp::Udp> udp;
    try {
        if (port > 65535) {
            throw snmp::SNMPEXC_BAD_PARAMETER;
        }
        udp = std::make_unique<snmp::Udp>(static_cast<std::uint16_t>(port), lTimeOut, kTransmissions);
        udp->start();
    } catch (snmp::SnmpExceptions code) {
        ReportEngineMessage(
            snmp::FormatText("CPingRage::SearchRange:  SNMP Exception from Udp!  SnmpException=%d.\n",
                             static_cast<int>(code)));
        return;
    }
    const std::size_t passes = std::size(kPasses);
    for (std::size_t i = 0; i < passes && Running(progress); ++i) {
        // Only the final pass is told it is the last, which is what makes AskHost record
        // placeholder results.
        SnmpPass(*udp, lTimeOut, community, kPasses[i].version, kPasses[i].label, i + 1 == passes, progress);
    }
}

void CPingRage::SnmpPass(snmp::Udp& udp, LONG lTimeOut, const std::string& community, LONG version,
                         const char* label, bool lastPass, ISearchProgress& progress) {
    std::vector<std::string> hosts;
    {
        std::lock_guard lock(m_resultsMutex);
        for (const std::string& host : m_answered) {
            // Hosts that answered in an earlier pass are not asked again.
            if (!m_results.contains(host)) {
                hosts.push_back(host);
            }
        }
    }
    if (hosts.empty()) {
        return;
    }
    const std::string status = snmp::FormatText(search_text::kCheckForSnmp, label);

    // A silent host holds its request for every transmission's timeout, so the hosts of a pass are
    // asked side by side; each host's own requests still follow one another.
    std::vector<std::optional<SearchResult>> found(hosts.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (;;) {
            if (!Running(progress)) {
                return;
            }
            // The atomic post-increment hands each index to exactly one thread.
            const std::size_t i = next++;
            if (i >= hosts.size()) {
                return;
            }
            ShowProgress(progress, status, hosts[i]);
            try {
                // Each slot of found is written by a single thread and read only after all threads
                // have joined.
                found[i] = AskHost(udp, hosts[i], community, version, lTimeOut, lastPass);
            } catch (...) {
                ReportEngineMessage(snmp::FormatText(
                    "CPingRage::SearchRange:  unknown exception!  ipAddress=%s.\n", hosts[i].c_str()));
            }
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread also works, so it starts wanted - 1 helpers. Example: 5 hosts give 4
    // helpers plus the caller.
    const std::size_t wanted = std::min(hosts.size(), kMaxHostsInFlight);
    try {
        while (helpers.size() + 1 < wanted) {
            helpers.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Fewer threads only means fewer hosts at a time.
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    // Results are merged only after every thread has joined. emplace never overwrites a host that
    // already has a result.
    std::lock_guard lock(m_resultsMutex);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (found[i]) {
            m_results.emplace(hosts[i], std::move(*found[i]));
        }
    }
}

void CPingRage::ClearResults() {
    std::lock_guard lock(m_resultsMutex);
    m_results.clear();
    m_iterator = m_results.end();
    m_bIteratorPlaced = false;
}

HRESULT CPingRage::InitIterator() {
    std::lock_guard lock(m_resultsMutex);
    // On an empty map the first GetIteratorItem returns S_FALSE.
    m_iterator = m_results.begin();
    m_bIteratorPlaced = true;
    return S_OK;
}

HRESULT CPingRage::GetIteratorItem(std::string& ipAddress, std::string& device, std::string& ifNumber,
                                   std::string& description, LONG& snmpVersion) {
    std::lock_guard lock(m_resultsMutex);
    if (!m_bIteratorPlaced || m_iterator == m_results.end()) {
        return S_FALSE;
    }
    ipAddress = m_iterator->first;
    device = m_iterator->second.strDevice;
    ifNumber = m_iterator->second.strIfNumber;
    description = m_iterator->second.strDescription;
    snmpVersion = m_iterator->second.lSnmpVersion;
    ++m_iterator;
    return S_OK;
}

}  // namespace orvalis::engine
