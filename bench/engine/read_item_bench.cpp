// What a one-shot read costs end to end against net-snmp's snmpd on 127.0.0.63:161: the mutex of
// the read taken, the scratch tag and request built, sent from the read port, snmpd's answer matched
// and converted into the tag. Beside it the same GetRequest through the request layer alone (what
// snmpd and the loopback cost), and what opening and closing a transport would add to every read.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/snmp/ratio_reporter.h"
#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/one_shot.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "snmp/item_base.h"
#include "snmp/snmp_class.h"
#include "snmp/udp.h"
#include "snmpd_fixture.h"
#include "store/enums.h"

namespace {

using namespace orvalis;

constexpr const char* kAgent = "127.0.0.63";
constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
constexpr const char* kIfDescr = ".1.3.6.1.2.1.2.2.1.2";
constexpr LONG kV2c = 1;

// One agent and one private registry for the whole run; the read ports lie above base 30610, below
// the ephemeral range.
struct Environment {
    Environment() {
        auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, engine::kEngineKey);
        if (key) {
            key->SetString("BaseUdpPort", "30610");
        }
    }
    orvalis::testing::TempHives hives{"orvalis-read-bench"};
    snmp::test::SnmpdAgent agent{kAgent};
    engine::COneShot oneShot;
};

Environment& Env() {
    static Environment env;
    return env;
}

void ReadItem(benchmark::State& state, const char* oid, LONG index) {
    engine::COneShot& oneShot = Env().oneShot;
    for (auto _ : state) {
        Variant value;
        LONG error = 0;
        bool changed = false;
        const HRESULT hr = oneShot.ReadItem(nullptr, DV_SNMP, kAgent, "public", oid, index, &value, &error,
                                            &changed, kV2c, "", "");
        if (hr != S_OK || error != 0) {
            state.SkipWithError("the agent did not answer");
            break;
        }
        benchmark::DoNotOptimize(value.vt);
    }
}

void BM_ReadItemScalar(benchmark::State& state) {
    ReadItem(state, kSysDescr, 0);
}

// A table cell: one GetNext per row up to the cell, here the first row.
void BM_ReadItemTableCell(benchmark::State& state) {
    ReadItem(state, kIfDescr, 1);
}

void BM_ReadNextItem(benchmark::State& state) {
    engine::COneShot& oneShot = Env().oneShot;
    for (auto _ : state) {
        std::string objId = kIfDescr;
        LONG type = 0;
        LONG error = 0;
        Variant value;
        if (oneShot.ReadNextItem(DV_SNMP, kAgent, "public", kIfDescr, &objId, &type, 1, &value, &error,
                                 nullptr, kV2c, "") != S_OK) {
            state.SkipWithError("the agent did not answer");
            break;
        }
        benchmark::DoNotOptimize(objId.data());
    }
}

// The scratch tag of the comparison: it only keeps what the reply brings.
class Tag final : public snmp::CItemBase {
  public:
    Tag() : CItemBase("Dummy") { SetOid(kSysDescr); }
    void GetValue2(VARIANT* value, LONG* error, bool*, bool) override {
        if (value != nullptr) {
            VariantCopy(value, &m_varValue);
        }
        if (error != nullptr) {
            *error = m_lError;
        }
    }
    Variant GetValue1() override { return m_varValue; }
    void SetValue(const VARIANT& value, LONG error) override {
        m_varValue = Variant(value);
        m_lError = error;
    }
    void SetError(LONG error) override { m_lError = error; }
};

// The same GetRequest through a transport opened once.
void BM_GetRequestOpenTransport(benchmark::State& state) {
    Env();
    snmp::Udp udp(static_cast<std::uint16_t>(engine::BaseUdpPort() + 99), 500, 1);
    udp.start();
    snmp::CSNMPClass snmp(500, 1, kAgent, "public", "", kV2c);
    Tag tag;
    for (auto _ : state) {
        LONG status = 0;
        LONG index = 0;
        if (!snmp.SendItems(snmp::PDU_GET_REQUEST, tag, false, &udp, status, index) || status != 0) {
            state.SkipWithError("the agent did not answer");
            break;
        }
    }
}

// Opening and closing a transport alone: the socket bound and the receive thread started and ended.
void BM_OpenCloseTransport(benchmark::State& state) {
    Env();
    const auto port = static_cast<std::uint16_t>(engine::BaseUdpPort() + 98);
    for (auto _ : state) {
        snmp::Udp udp(port, 500, 1);
        udp.start();
    }
}

BENCHMARK(BM_ReadItemScalar)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadItemTableCell)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadNextItem)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRequestOpenTransport)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCloseTransport)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Env();
    // The goal is a one-shot read within 1 ms (median); the ratio shows what opening and closing the
    // read port adds to snmpd's own answer.
    return orvalis::bench::runWithRatios(argc, argv, {{"BM_GetRequestOpenTransport", "BM_ReadItemScalar"}},
                                         false);
}
