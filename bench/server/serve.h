#pragma once
// The Orvalis server as a process of the benchmark's own (the benchmark binary run with --serve).

namespace orvalis::bench {

// Runs the server on the configuration the registry's hives name until standard input ends.
int ServeMain();

}  // namespace orvalis::bench
