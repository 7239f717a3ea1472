// The network search over 127.0.9.0/24: net-snmp's snmpd answers SNMPv2c on 127.0.9.2 and 127.0.9.10
// and only SNMPv1 on 127.0.9.5 (which keeps ifNumber out of view); every other loopback address
// answers the ping only. Range checks,
// batching, ping failures and Stop run against a stand-in batch ping that sends nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/ping_rage.h"
#include "engine/search_range.h"
#include "engine/search_texts.h"
#include "engine/tests/engine_env.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"
#include "snmp/ber.h"
#include "snmp/ping_engine.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

// Drives CPingRage through SearchRange and reads its results back with InitIterator and
// GetIteratorItem. It also checks the address stepping and parsing helpers the search relies on. A
// global environment supplies temporary hives, the runtime folder and base UDP port 31490, and
// routes engine error texts into a mutex-guarded log that tests clear and then compare.
// RecordingProgress records statuses and can press Stop at a chosen address. FakePing records each
// batch and returns a chosen code per call, while the last two tests use real agents and the real
// loopback ping. kTimeoutMs is the time-out handed to every SearchRange call.
constexpr LONG kTimeoutMs = 300;

// ---------------------------------------------------------------------------------------------
// Process set-up: private registry hives with a base port of this test's own, a private folder for
// the machine-wide ping mutex, and the engine's texts collected here.

std::mutex g_logMutex;
// Engine error texts land here through CollectEngineText, so every access goes through g_logMutex;
// tests clear it before a search and compare the whole vector afterwards.
std::vector<std::string> g_log;

// Installed as the engine's error handler in SearchEnvironment::SetUp; the text is copied into a
// std::string, so the log never keeps the caller's pointer.
void CollectEngineText(const char* text) {
    std::lock_guard lock(g_logMutex);
    g_log.emplace_back(text);
}

// Returns a copy taken under the lock, so the comparison in a test cannot race with a later
// append.
std::vector<std::string> EngineLog() {
    std::lock_guard lock(g_logMutex);
    return g_log;
}

// Called just before each search whose error texts are checked, so texts from earlier tests never
// reach the comparison.
void ClearEngineLog() {
    std::lock_guard lock(g_logMutex);
    g_log.clear();
}

// Registered once for the whole binary: SetUp runs before the first test and TearDown after the
// last, so all tests share these hives, the port base and the handler.
class SearchEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Created first, because the engine key below and the runtime directory both live in it;
        // it stays alive until TearDown.
        m_hives = std::make_unique<orvalis::testing::TempHives>("orvalis-search");
        ::setenv("ORVALIS_RUNTIME_DIR", m_hives->Dir().c_str(), 1);
        // If the engine key cannot be created, ASSERT_TRUE returns from SetUp before any port base
        // is chosen or any handler is installed.
        auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kEngineKey);
        ASSERT_TRUE(key);
        // Any exception from UseBaseUdpPort becomes a gtest failure with its text instead of
        // escaping SetUp. Port 31490 is the base that the held-port test adds 103 to.
        try {
            test::UseBaseUdpPort(31490);
        } catch (const std::exception& taken) {
            FAIL() << taken.what();
        }
        // Message boxes go to the engine message sink, which each sink::Capture in the tests
        // reads; error texts go to CollectEngineText.
        InstallEngineMessageSink();
        SetErrorHandler(&CollectEngineText);
    }
    void TearDown() override {
        // The handler is detached before the hives are destroyed, so no engine text is collected
        // after the last test.
        SetErrorHandler(nullptr);
        m_hives.reset();
    }

  private:
    std::unique_ptr<orvalis::testing::TempHives> m_hives;
};

// AddGlobalTestEnvironment takes ownership of the environment; the pointer is kept only so the
// call runs during static initialization.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SearchEnvironment);

// ---------------------------------------------------------------------------------------------
// Helpers

// Keeps every status text and lets a test press Stop when a chosen address shows.
class RecordingProgress : public CHeadlessSearchProgress {
  public:
    // Records that the window was opened, so tests can show that a refused range or a reversed
    // range never got that far.
    void Open() override {
        m_opened = true;
        CHeadlessSearchProgress::Open();
    }
    // Statuses are stored under m_mutex before the base class sees them, because Saw and
    // SawAnyStatus read the same list.
    void SetStatus(const std::string& text) override {
        {
            std::lock_guard lock(m_mutex);
            m_statuses.push_back(text);
        }
        CHeadlessSearchProgress::SetStatus(text);
    }
    // Stop is pressed only after the base class has shown the address, so Address() still reads
    // the stopping address afterwards, as the Stop test checks.
    void SetAddress(const std::string& text) override {
        CHeadlessSearchProgress::SetAddress(text);
        if (text == m_stopAt) {
            PressStop();
        }
    }
    void StopAt(std::string address) { m_stopAt = std::move(address); }
    bool Opened() const { return m_opened; }
    bool Saw(const std::string& status) const {
        std::lock_guard lock(m_mutex);
        return std::find(m_statuses.begin(), m_statuses.end(), status) != m_statuses.end();
    }
    bool SawAnyStatus() const {
        std::lock_guard lock(m_mutex);
        return !m_statuses.empty();
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_statuses;
    std::string m_stopAt;
    // Atomic, so Opened can read it without taking m_mutex.
    std::atomic<bool> m_opened{false};
};

// One result as GetIteratorItem hands it out. In the agent test, version is 1 for a v2c agent, 0
// for a v1 agent and -1 for a host that only answered the ping.
struct Row {
    std::string address;
    std::string device;
    std::string ifNumber;
    std::string description;
    LONG version;
};

// InitIterator rewinds to the first result, so calling this twice reads the same rows again. One
// Row is reused, and push_back copies it each time, until GetIteratorItem returns anything other
// than S_OK.
std::vector<Row> ReadAll(CPingRage& search) {
    std::vector<Row> rows;
    EXPECT_EQ(search.InitIterator(), S_OK);
    Row row{};
    while (search.GetIteratorItem(row.address, row.device, row.ifNumber, row.description, row.version) ==
           S_OK) {
        rows.push_back(row);
    }
    return rows;
}

// A batch ping that sends nothing: it records each batch and answers with the code given.
struct FakePing {
    std::vector<std::vector<std::string>> batches;
    // Answers 0 on every call by default, which the search treats as success; a test replaces it
    // to fail one chosen call, counted from 0.
    std::function<int(std::size_t call)> code = [](std::size_t) { return 0; };

    // The lambda captures this, so the FakePing must stay alive for as long as the search may
    // still call the function.
    CPingRage::PingFunction Function() {
        return [this](std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsed) {
            batches.emplace_back(hosts.begin(), hosts.end());
            // Every host is marked PING_NO_REPLY, so batching and failure codes can be checked
            // without any host answering.
            std::fill(results.begin(), results.end(), snmp::PING_NO_REPLY);
            *elapsed = 0;
            // The batch has already been appended, so size minus one is this call's index, and the
            // first batch is call 0.
            return code(batches.size() - 1);
        };
    }
};

// Texts of the message boxes shown while the capture was alive.
std::vector<std::string> Texts(const sink::Capture& capture) {
    return capture.Texts();
}

// snmpd answering SNMPv1 only: its community maps to a group of the v1 security model alone.
std::string SnmpV1OnlyConfiguration(const std::string& objectId, const std::string& descr) {
    // The agent's configuration text: the community is granted only to the v1 security model, so
    // the search can reach this agent only through SNMPv1. The object ID and description passed in
    // become its sysObjectID and sysDescr.
    return "com2sec v1only 127.0.0.0/8 public\n"
           "group v1group v1 v1only\n"
           "view all included .1\n"
           // ifNumber is out of view: answered with noSuchName
           "view all excluded .1.3.6.1.2.1.2\n"
           "access v1group \"\" v1 noauth exact all none none\n"
           "sysObjectID " +
           objectId + "\nsysDescr " + descr + "\n";
}

// Used for the ifNumber of v2c agents, whose interface count depends on the machine; an empty text
// fails.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------------------------
// Addresses

TEST(SearchAddress, StepsCarryIntoTheOctetBefore) {
    struct Case {
        const char* first;
        const char* last;
        int count;
    };
    // Each case walks from first to last inclusive. For 10.0.0.250..10.0.1.5, the addresses .250
    // to .255 give 6 and 1.0 to 1.5 give 6 more, 12 in all. For 10.0.255.255..10.1.0.1 the carry
    // crosses two octets and gives 3.
    const Case cases[] = {
        {"10.0.0.250", "10.0.1.5", 12},
        {"10.0.0.7", "10.0.0.7", 1},
        {"10.0.255.255", "10.1.0.1", 3},
        {"255.255.255.250", "255.255.255.255", 6},
    };
    for (const Case& c : cases) {
        Ipv4Octets address = *ParseDottedIpv4(c.first);
        const Ipv4Octets last = *ParseDottedIpv4(c.last);
        std::vector<std::string> walked;
        bool more = true;
        // The walk ends when the address passes last or when NextSearchAddress reports no next
        // address. The second condition is what ends the 255.255.255.250..255 case, since the top
        // address has no successor.
        while (more && !AddressAbove(address, last)) {
            walked.push_back(FormatIpv4(address));
            more = NextSearchAddress(address);
        }
        EXPECT_EQ(static_cast<int>(walked.size()), c.count) << c.first;
        EXPECT_EQ(walked.front(), c.first);
        EXPECT_EQ(walked.back(), c.last);
    }
    Ipv4Octets address = *ParseDottedIpv4("10.0.0.255");
    ASSERT_TRUE(NextSearchAddress(address));
    EXPECT_EQ(FormatIpv4(address), "10.0.1.0");
    address = *ParseDottedIpv4("255.255.255.255");
    EXPECT_FALSE(NextSearchAddress(address));
    EXPECT_EQ(FormatIpv4(address), "255.255.255.255");
}

TEST(SearchAddress, OnlyDottedFourOctetTextParses) {
    EXPECT_EQ(ParseDottedIpv4("127.0.9.1"), (Ipv4Octets{127, 0, 9, 1}));
    EXPECT_EQ(ParseDottedIpv4("0.0.0.0"), (Ipv4Octets{0, 0, 0, 0}));
    EXPECT_EQ(ParseDottedIpv4("255.255.255.255"), (Ipv4Octets{255, 255, 255, 255}));
    // Leading zeros within three digits are read as decimal, so 010 is 10, while a four-digit
    // octet such as 0004 is refused.
    EXPECT_EQ(ParseDottedIpv4("010.0.0.1"), (Ipv4Octets{10, 0, 0, 1}));
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.-1", "a.b.c.d", " 1.2.3.4",
                            "1.2.3.4 ", "1..2.3", "1.2.3.0004", "host.example"}) {
        EXPECT_FALSE(ParseDottedIpv4(bad)) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Range checks, batches, ping failures and Stop, with a batch ping that sends nothing

TEST(SearchRange, TextThatIsNotAnAddressIsRefusedWithoutSearching) {
    // None of these ranges parses, so SearchRange returns S_FALSE at once, with no progress
    // window, no ping and no message box. A reversed but valid range is handled differently, as
    // the next test shows.
    CPingRage search;
    FakePing ping;
    search.SetPingFunction(ping.Function());
    sink::Capture boxes;
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"10.0.0.1", "10.0.0.300"}, {"", "10.0.0.2"}, {"router1", "10.0.0.2"}}) {
        RecordingProgress progress;
        EXPECT_EQ(search.SearchRange(first, last, kTimeoutMs, "public", progress), S_FALSE) << first << last;
        EXPECT_FALSE(progress.Opened());
    }
    EXPECT_TRUE(ping.batches.empty());
    EXPECT_TRUE(Texts(boxes).empty());
}

TEST(SearchRange, StartAboveEndShowsInvalidRangeAndPingsNothing) {
    CPingRage search;
    FakePing ping;
    search.SetPingFunction(ping.Function());
    sink::Capture boxes;
    RecordingProgress progress;
    // A reversed range parses, so SearchRange returns S_OK, yet it shows kInvalidRange in a box,
    // sets no status and leaves no rows.
    EXPECT_EQ(search.SearchRange("10.0.1.0", "10.0.0.255", kTimeoutMs, "public", progress), S_OK);
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{search_text::kInvalidRange});
    EXPECT_TRUE(ping.batches.empty());
    EXPECT_FALSE(progress.Opened());
    EXPECT_FALSE(progress.SawAnyStatus());
    EXPECT_TRUE(ReadAll(search).empty());
}

TEST(SearchRange, PingsInBatchesOf256AndGoesOnAfterAFailedBatch) {
    struct Case {
        int code;
        const char* text;
    };
    // Each failure code from the first batch maps to one fixed text in the error log; 42 has no
    // text of its own and gets the Unknown one.
    const Case cases[] = {
        {1, "Network Search error:  bad IP Address."},
        {2, "Network Search error:  Unknown exception."},
        {3, "Network Search error:  Ping.Wait() failed."},
        {4, "CDatabase::GetPingResults:  Ping Engine unable to initialize TCP/IP protocol stack!"},
        {5, "CDatabase::GetPingResults:  Ping Engine cannot create Event object!"},
        {6, "CDatabase::GetPingResults:  Another Ping Engine is already active!"},
        {7, "CDatabase::GetPingResults:  ICMP protocol is not available!"},
        {8, "CDatabase::GetPingResults:  Ping Engine cannot create IP socket!"},
        {9, "CDatabase::GetPingResults:  Unknown error creating Ping Engine!"},
        {1000, "Network Search error:  Invalid Ping Parameters."},
        {2000, "Network Search error:  Ping busy."},
        {3000, "Network Search error:  Error starting ping thread."},
        {42, "Network Search error:  Unknown."},
    };
    for (const Case& c : cases) {
        CPingRage search;
        FakePing ping;
        // Only call 0 fails, and the second batch must still be pinged: a failed batch is logged
        // once and the search goes on.
        ping.code = [&](std::size_t call) { return call == 0 ? c.code : 0; };
        search.SetPingFunction(ping.Function());
        ClearEngineLog();
        RecordingProgress progress;
        // 300 addresses: one full batch and the remainder.
        EXPECT_EQ(search.SearchRange("10.0.0.0", "10.0.1.43", kTimeoutMs, "", progress), S_OK);
        ASSERT_EQ(ping.batches.size(), 2u) << c.code;
        EXPECT_EQ(ping.batches[0].size(), 256u);
        EXPECT_EQ(ping.batches[0].front(), "10.0.0.0");
        EXPECT_EQ(ping.batches[0].back(), "10.0.0.255");
        EXPECT_EQ(ping.batches[1].size(), 44u);
        EXPECT_EQ(ping.batches[1].back(), "10.0.1.43");
        // The failure reaches the error handler exactly once and shows no message box.
        EXPECT_EQ(EngineLog(), std::vector<std::string>{c.text});
        EXPECT_TRUE(progress.Saw(search_text::kSearchFor));
        // The progress window is gone once SearchRange returns, even after a failed batch.
        EXPECT_FALSE(progress.WindowExists());
    }
}

TEST(SearchRange, StopWhileAddressesAreCollectedPingsNothingAndKeepsNoResults) {
    CPingRage search;
    FakePing ping;
    search.SetPingFunction(ping.Function());
    sink::Capture boxes;
    RecordingProgress progress;
    progress.StopAt("10.0.0.5");
    EXPECT_EQ(search.SearchRange("10.0.0.1", "10.0.0.9", kTimeoutMs, "public", progress), S_OK);
    EXPECT_TRUE(ping.batches.empty());
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{search_text::kCancelled});
    EXPECT_EQ(progress.Address(), "10.0.0.5");
    EXPECT_FALSE(progress.WindowExists());
}

TEST(SearchRange, SearchPortHeldElsewhereIsReportedAndAsksNoHost) {
    // The search's port is the base port 31490 + 103.
    snmp::test::Socket holder(snmp::IpAddress{}, 31593);
    CPingRage search;
    search.SetPingFunction([](std::span<const std::string>, std::span<BYTE> results, DWORD*) {
        std::fill(results.begin(), results.end(), snmp::PING_REPLIED);
        return 0;
    });
    ClearEngineLog();
    RecordingProgress progress;
    EXPECT_EQ(search.SearchRange("127.0.9.1", "127.0.9.2", kTimeoutMs, "public", progress), S_OK);
    // Two texts: the port message, then the search's report of the exception. Together with the
    // missing v2c status and the empty results, this shows that the search stops before asking any
    // host.
    EXPECT_EQ(EngineLog(),
              (std::vector<std::string>{
                  "UDP port 31593 cannot be opened: Address already in use. Another program holds it; "
                  "until it is free, SNMP through this port fails (the engine's ports start at its "
                  "BaseUdpPort setting, traps arrive on port 162).",
                  "CPingRage::SearchRange:  SNMP Exception from Udp!  SnmpException=33.\n"}));
    EXPECT_FALSE(progress.Saw("Check for SNMP V2C Device"));
    EXPECT_TRUE(ReadAll(search).empty());
}

// ---------------------------------------------------------------------------------------------
// Against real agents and the real ICMP ping of 127.0.9.x

TEST(SearchAgents, FindsEachHostWithTheVersionItAnswers) {
    snmp::test::SnmpdAgent v2cLow("127.0.9.2");
    snmp::test::SnmpdAgent v2cHigh("127.0.9.10");
    const snmp::test::SnmpdAgent v1Only(
        "127.0.9.5", SnmpV1OnlyConfiguration(".1.3.6.1.4.1.99999.7", "Orvalis v1 agent"), 0);

    CPingRage search;
    sink::Capture boxes;
    RecordingProgress progress;
    EXPECT_EQ(search.SearchRange("127.0.9.1", "127.0.9.12", kTimeoutMs, "", progress), S_OK);
    EXPECT_TRUE(Texts(boxes).empty());
    EXPECT_FALSE(progress.WindowExists());
    // All three probe statuses appear over the twelve hosts, since the hosts answer v2c, v1 or
    // nothing.
    for (const char* status :
         {"Check for SNMP V2C Device", "Check for SNMP V2 Device", "Check for SNMP V1 Device"}) {
        EXPECT_TRUE(progress.Saw(status)) << status;
    }

    const std::vector<Row> rows = ReadAll(search);
    std::vector<std::string> addresses;
    for (const Row& row : rows) {
        addresses.push_back(row.address);
    }
    // Ascending order of the address text, not of the address.
    const std::vector<std::string> expected = {"127.0.9.1", "127.0.9.10", "127.0.9.11", "127.0.9.12",
                                               "127.0.9.2", "127.0.9.3",  "127.0.9.4",  "127.0.9.5",
                                               "127.0.9.6", "127.0.9.7",  "127.0.9.8",  "127.0.9.9"};
    ASSERT_EQ(addresses, expected);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        if (row.address == "127.0.9.2" || row.address == "127.0.9.10") {
            EXPECT_EQ(row.version, 1);
            EXPECT_EQ(row.device, "1.3.6.1.4.1.8072.3.2.10");
            EXPECT_TRUE(AllDigits(row.ifNumber)) << row.ifNumber;
            EXPECT_EQ(row.description, "Orvalis test agent");
        } else if (row.address == "127.0.9.5") {
            EXPECT_EQ(row.version, 0);
            EXPECT_EQ(row.device, "1.3.6.1.4.1.99999.7");
            // The rejected ifNumber stays empty and does not keep sysDescr from being asked.
            EXPECT_EQ(row.ifNumber, "");
            EXPECT_EQ(row.description, "Orvalis v1 agent");
        } else {
            // A host with no agent reads version -1, an empty device and description, and ifNumber
            // "-1". A v1 agent whose ifNumber was refused is told apart by its empty ifNumber.
            EXPECT_EQ(row.version, -1);
            EXPECT_EQ(row.device, "");
            EXPECT_EQ(row.ifNumber, "-1");
            EXPECT_EQ(row.description, "");
        }
    }

    // Exhausted: S_FALSE with the outputs left alone; the iterator starts over on request.
    std::string address = "unchanged";
    std::string device, ifNumber, description;
    LONG version = 99;
    // Reading past the end returns S_FALSE and writes none of the outputs; a new ReadAll starts
    // again from the first row.
    EXPECT_EQ(search.GetIteratorItem(address, device, ifNumber, description, version), S_FALSE);
    EXPECT_EQ(address, "unchanged");
    EXPECT_EQ(version, 99);
    EXPECT_EQ(ReadAll(search).size(), rows.size());

    // The next search replaces the results; agents do not answer a community they do not know.
    RecordingProgress again;
    // The same host with a community no agent knows gives a single ping-only row (-1 and "-1"), so
    // the twelve earlier rows were dropped.
    EXPECT_EQ(search.SearchRange("127.0.9.2", "127.0.9.2", kTimeoutMs, "nobody-knows", again), S_OK);
    const std::vector<Row> second = ReadAll(search);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].address, "127.0.9.2");
    EXPECT_EQ(second[0].version, -1);
    EXPECT_EQ(second[0].ifNumber, "-1");
}

TEST(SearchAgents, StopDuringThePingSkipsTheSnmpPhaseAndClearsTheResults) {
    CPingRage search;
    RecordingProgress progress;
    int answered = 0;
    // The real ping of the batch, with Stop pressed while it runs.
    search.SetPingFunction([&](std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsed) {
        progress.PressStop();
        // The real ping's code is passed through unchanged, so only Stop, and not a ping error,
        // can end this search.
        const int code = snmp::DoPingLsPing(hosts, results, elapsed);
        answered = static_cast<int>(std::count(results.begin(), results.end(), snmp::PING_REPLIED));
        return code;
    });
    sink::Capture boxes;
    EXPECT_EQ(search.SearchRange("127.0.9.1", "127.0.9.4", kTimeoutMs, "public", progress), S_OK);
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{search_text::kCancelled});
    EXPECT_TRUE(progress.Saw(search_text::kSearchFor));
    EXPECT_FALSE(progress.Saw("Check for SNMP V2C Device"));
    EXPECT_TRUE(ReadAll(search).empty());
}

}  // namespace
}  // namespace orvalis::engine
