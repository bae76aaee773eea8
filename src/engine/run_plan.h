// The run plan: which path a run takes and on how many threads, decided once
// from the data file's size and the CPUs this process may use, and passed
// down to the reader and the conversion. The plain path (the reader's loop
// over the data lines, the table counted whole, then written) is the
// reference; the engine's paths give the same bytes faster on large files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The engine's fixed sizes, each named once here with why (the thresholds of
// the plan's decisions are named in run_plan.cpp).
//
// A worker thread's heap of its own (a glibc arena): glibc maps such heaps
// this size at a time; each is made writable whole (see worker_memory.cpp).
inline constexpr std::size_t worker_heap_bytes = std::size_t{64} << 20;
// The engine's threads hold nothing large on their stacks: this much, not
// the default's 8 MiB of address space each.
inline constexpr std::size_t thread_stack_bytes = std::size_t{1} << 20;
// Beyond this a line is read in short reads: a block as long as the line
// would make the blocks of the short lines after it as large.
inline constexpr std::size_t largest_line_hint = std::size_t{64} << 20;
// The (absent, present) tallies of a block of loci counted together stay in
// a core's second-level cache: this many pairs of 4-byte counts.
inline constexpr std::size_t tally_pairs = 32768;
// While counting, the cache lines of the row this many rows on are asked for
// in advance: a block reads too short a run of each row for the hardware to
// fetch ahead by itself.
inline constexpr std::size_t prefetch_rows = 4;

struct run_plan {
    // Reading: the data lines of a large file are read a block of whole
    // lines at a time, by positioned reads, and parsed into the classes of
    // their scores on read_workers threads, each reading the blocks handed
    // out to it (0: the blocks in turn on the calling thread).
    bool engine_reads = false;
    unsigned read_workers = 0;
    std::size_t block_bytes = std::size_t{1} << 20;
    // Each block is read in pieces that stay in a core's second-level cache.
    std::size_t piece_bytes = std::size_t{256} << 10;
    // In a limited address space (ulimit -v, a batch system's h_vmem) the
    // worker threads allocate from one heap with the calling thread, and no
    // room for the individuals is reserved ahead.
    bool shares_one_heap = false;

    // Conversion from the classes: the table is counted a slice of loci at a
    // time on count_workers threads beside the calling one.
    unsigned count_workers = 0;
    std::size_t slice_pairs = 32768; // (absent, present) pairs of a slice, at least
    // Smaller tables: a slice counted in turn stays on one thread.
    std::size_t least_table_scores = 0;
};

// The plain path alone.
run_plan plain_plan();

// The plan for a run on the data file at path on this machine, or the
// installed hook's plan.
run_plan plan_run(const std::string& path);

// The plan for a file of file_bytes on cpus CPUs, in an address space
// limited or not.
run_plan plan_for(unsigned long long file_bytes, unsigned cpus, bool limited_address_space);

// The CPUs this process may use: the affinity mask, and the cgroup's CPU
// quota where one is set (Linux); the process affinity mask (Windows).
unsigned usable_cpus();

// The CPUs of a cgroup's quota, from the text of its "cpu.max" ("QUOTA
// PERIOD" in microseconds, or "max PERIOD" for none), rounded up: 0 where no
// quota is set or the text is not such a quota.
unsigned quota_cpus(const std::string& cpu_max);
