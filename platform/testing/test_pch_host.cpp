// Builds precompiled GoogleTest headers that the test binaries reuse (see ORVALIS_TEST_PCH in
// cmake/Orvalis.cmake): a program of its own, so that its compile options are a test program's.
