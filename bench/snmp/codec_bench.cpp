// Encode and decode of one SNMPv2c GetResponse with 25 ifTable-like var binds, ours beside net-snmp's.
// clang-format off
// net-snmp needs its configuration header first.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>
// clang-format on

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "snmp/snmp_pdu.h"

using namespace orvalis::snmp;

namespace {

// 5 rows of five columns give the 25 var binds.
constexpr int kRows = 5;
const char* const kDescr = "GigabitEthernet0/1";

// ifInOctets, ifSpeed, ifDescr, ifOperStatus, ifLastChange for five interfaces.
SnmpPdu ourResponse() {
    SnmpPdu pdu;
    // In the SNMP message, version 1 stands for v2c (0 is v1).
    pdu.version = 1;
    pdu.community = "public";
    pdu.type = PDU_GET_RESPONSE;
    pdu.requestId = 123456;
    pdu.errorStatus = 0;
    pdu.errorIndex = 0;
    for (int row = 1; row <= kRows; ++row) {
        const std::string index = "." + std::to_string(row);
        VarBind v;
        v.setName("1.3.6.1.2.1.2.2.1.10" + index);
        v.setType(TAG_COUNTER32);
        // 3,000,000,000 is 0xB2D05E00: it fits Counter32 but has its top bit set, so BER needs an
        // extra leading zero byte for it.
        v.setUnsigned(3000000000u + static_cast<unsigned>(row));
        pdu.addVarBind(v);
        v.setName("1.3.6.1.2.1.2.2.1.5" + index);
        v.setType(TAG_GAUGE32);
        v.setUnsigned(1000000000u);
        pdu.addVarBind(v);
        v.setName("1.3.6.1.2.1.2.2.1.2" + index);
        v.setType(TAG_OCTET_STRING);
        v.setText(kDescr);
        pdu.addVarBind(v);
        v.setName("1.3.6.1.2.1.2.2.1.8" + index);
        v.setType(TAG_INTEGER);
        v.setInteger(1);
        pdu.addVarBind(v);
        v.setName("1.3.6.1.2.1.2.2.1.9" + index);
        v.setType(TAG_TIMETICKS);
        v.setUnsigned(123456789u);
        pdu.addVarBind(v);
    }
    return pdu;
}

// Builds the same 25 var binds, with the same values, in net-snmp's own structures, so both
// encoders work on the same content.
netsnmp_pdu* theirResponse() {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = 123456;
    pdu->errstat = 0;
    pdu->errindex = 0;
    for (int row = 1; row <= kRows; ++row) {
        const auto add = [&](oid column, u_char type, const void* value, size_t length) {
            // Ten fixed arcs, then the column and the row, make the 11 sub-identifiers passed as
            // the length.
            oid name[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, column, static_cast<oid>(row)};
            snmp_pdu_add_variable(pdu, name, 11, type, value, length);
        };
        const u_long inOctets = 3000000000u + static_cast<unsigned>(row);
        const u_long speed = 1000000000u;
        const long status = 1;
        const u_long lastChange = 123456789u;
        add(10, ASN_COUNTER, &inOctets, sizeof inOctets);
        add(5, ASN_GAUGE, &speed, sizeof speed);
        // The length excludes the terminating NUL: 18 bytes for "GigabitEthernet0/1".
        add(2, ASN_OCTET_STR, kDescr, std::char_traits<char>::length(kDescr));
        add(8, ASN_INTEGER, &status, sizeof status);
        add(9, ASN_TIMETICKS, &lastChange, sizeof lastChange);
    }
    return pdu;
}

// snmp_build takes the version and community from a session, not from the PDU. The community
// points to a literal whose length, 6, is set by hand.
struct TheirSession {
    netsnmp_session session;
    TheirSession() {
        snmp_sess_init(&session);
        session.version = SNMP_VERSION_2c;
        session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
        session.community_len = 6;
    }
};

void Ours_Encode(benchmark::State& state) {
    const SnmpPdu pdu = ourResponse();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = pdu.encode();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    // The size of the last encoding, reported beside the time.
    state.counters["bytes"] = static_cast<double>(size);
}

void Ours_Decode(benchmark::State& state) {
    // Encoded once, outside the loop; each iteration decodes into a fresh PDU, so the measured
    // decode time includes building that PDU.
    const auto bytes = ourResponse().encode();
    for (auto _ : state) {
        SnmpPdu pdu;
        pdu.decode(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(pdu.varBindCount());
    }
}

void NetSnmp_Build(benchmark::State& state) {
    TheirSession session;
    netsnmp_pdu* pdu = theirResponse();
    // One packet buffer for the whole run, as large as net-snmp's own send path starts with.
    size_t capacity = 2048;
    auto* packet = static_cast<u_char*>(std::malloc(capacity));
    size_t offset = 0;
    for (auto _ : state) {
        offset = 0;
        // The buffer and capacity are passed by pointer so that snmp_build can replace them.
        // Offset is reset each round so every build starts from an empty packet.
        if (snmp_build(&packet, &capacity, &offset, &session.session, pdu) != 0) {
            state.SkipWithError("snmp_build failed");
            break;
        }
        benchmark::DoNotOptimize(packet);
    }
    // After the last build, offset is the message length.
    state.counters["bytes"] = static_cast<double>(offset);
    std::free(packet);
    snmp_free_pdu(pdu);
}

void NetSnmp_Parse(benchmark::State& state) {
    const auto bytes = ourResponse().encode();
    // A mutable byte copy, because net-snmp's parse calls take non-const pointers.
    std::vector<u_char> copy(bytes.begin(), bytes.end());
    for (auto _ : state) {
        u_char community[256];
        size_t communityLength = sizeof community;
        long version = 0;
        size_t length = copy.size();
        // Parses the version and community, returns a pointer to the PDU, and leaves in length the
        // bytes that remain for snmp_pdu_parse.
        u_char* data = snmp_comstr_parse(copy.data(), &length, community, &communityLength, &version);
        netsnmp_pdu* pdu = snmp_pdu_create(0);
        pdu->version = version;
        // The PDU is freed on failure too, before leaving the loop.
        if (data == nullptr || snmp_pdu_parse(pdu, data, &length) != 0) {
            state.SkipWithError("net-snmp parse failed");
            snmp_free_pdu(pdu);
            break;
        }
        benchmark::DoNotOptimize(pdu->variables);
        snmp_free_pdu(pdu);
    }
}

}  // namespace

// Each net-snmp benchmark is registered right after its counterpart, matching the pairs passed to
// runWithRatios.
BENCHMARK(Ours_Encode);
BENCHMARK(NetSnmp_Build);
BENCHMARK(Ours_Decode);
BENCHMARK(NetSnmp_Parse);

int main(int argc, char** argv) {
    // Keep net-snmp away from MIB files and the user's configuration.
    setenv("MIBS", "", 1);
    setenv("SNMPCONFPATH", "/nonexistent", 1);
    // net-snmp writes lengths of 128 to 255 in the shorter 0x81 form, so its message is a few bytes smaller;
    // both parse the same message (ours) in the decode pair.
    return orvalis::bench::runWithRatios(
        argc, argv, {{"Ours_Encode", "NetSnmp_Build"}, {"Ours_Decode", "NetSnmp_Parse"}}, true);
}
