#pragma once
// How the server process uses the C library's allocator, set once at start-up, before the server's
// own threads exist. The server program and the benchmark's served process both call it, so that
// what the benchmark measures is what runs.

namespace orvalis::server {

// The engine runs about a hundred threads. With the allocator's default, every thread that
// allocates may get an arena of its own (up to eight per core), each keeping freed memory and
// partly used pages of its own: megabytes that no item needs. Two arenas shared by all threads
// keep the heap compact; the threads' allocations are short and rarely contend.
//
// Large blocks are mapped on their own, and a thread of its own gives the memory that bursts
// leave free (a client subscribing to tens of thousands of items, the configuration read at
// start-up) back to the system every few seconds: freed blocks between long-lived ones would
// otherwise stay resident for good.
void SetUpProcessMemory();

}  // namespace orvalis::server
