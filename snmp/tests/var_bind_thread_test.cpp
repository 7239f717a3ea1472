#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "snmp/snmp_pdu.h"

namespace orvalis::snmp {
namespace {

// The text of a read name is made on its first use; threads that ask for it at the same moment must all
// get the whole text, and the ThreadSanitizer build checks that they do so without a race.
TEST(VarBindThreads, ConcurrentFirstUseOfReadNames) {
    SnmpPdu sent;
    sent.version = 1;
    sent.community = "public";
    sent.type = PDU_GET_RESPONSE;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        // Short names stay inside the var bind, long ones take the heap.
        names.push_back(i % 2 == 0
                            ? "1.3.6.1.2.1.2.2.1.10." + std::to_string(i)
                            : "1.3.6.1.4.1.99999.1.2.3.4.5.6.7.8.9.10.11.12.13." + std::to_string(i * 1000));
        VarBind v;
        v.setName(names.back());
        v.setType(TAG_INTEGER);
        v.setInteger(i);
        sent.addVarBind(v);
    }
    const auto bytes = sent.encode();

    for (int round = 0; round < 50; ++round) {
        SnmpPdu received;
        received.decode(bytes.data(), bytes.size());
        std::atomic<int> ready{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                for (std::size_t k = 0; k < names.size(); ++k) {
                    // Each thread walks the list from another place, so first uses collide.
                    const std::size_t i = (k + static_cast<std::size_t>(t) * 10) % names.size();
                    const VarBind& v = received.varBind(static_cast<std::ptrdiff_t>(i));
                    // A copy taken while another thread makes the text has a whole name of its own.
                    const VarBind copy = v;
                    if (v.name() != names[i] || copy.name() != names[i]) {
                        wrong.fetch_add(1);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace orvalis::snmp
