// Linked into every test binary (as an object, see orvalis_test): under AddressSanitizer, the leak
// check runs once all tests are done, while the program is quiet, instead of at exit. At exit it
// would run while the static destructors of Qt and of the C++ runtime end and unmap what threads
// still use, and LeakSanitizer's tracer, scanning those threads, then sometimes faults itself
// ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error") after every test has
// passed. The check is the same one, with the same suppressions; it only runs earlier.

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_LEAK_CHECK 1
#endif

#ifdef ORVALIS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckAtEnd : public ::testing::Environment {
  public:
    void TearDown() override { __lsan_do_leak_check(); }
};

// Registered before main, as GoogleTest allows; its TearDown runs after every test.
[[maybe_unused]] ::testing::Environment* const g_leakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckAtEnd);

}  // namespace
#endif
