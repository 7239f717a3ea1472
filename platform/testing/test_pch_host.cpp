// Builds the precompiled GoogleTest headers that every test binary reuses (see orvalis_test in
// cmake/Orvalis.cmake); a program of its own so that its compile options are a test program's.
