// The run plan: which path a run takes and on how many threads, decided once
// from the data file's size and the CPUs this process may use, and passed
// down to the reader and the conversion. The plain path (the reader's loop
// over the data lines, the table counted whole, then written) is the
// reference; the engine's paths give the same bytes faster on large files.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The engine's fixed sizes, each named once here with why (the thresholds of
// the plan's decisions are named in run_plan.cpp).
//
// A worker thread's heap of its own (a glibc arena): glibc maps such heaps
// this size at a time, aligned to it; the heaps are also grown in steps of
// this size, so that the few pages touched before their huge-page advice are
// a small share.
inline constexpr std::size_t worker_heap_bytes = std::size_t{64} << 20;
// The reading thread's heap grows in smaller steps where the workers have no
// heap of their own, which is where address space is short.
inline constexpr std::size_t shared_heap_step = std::size_t{16} << 20;
// The engine's threads hold nothing large on their stacks: this much, not
// the default's 8 MiB of address space each.
inline constexpr std::size_t thread_stack_bytes = std::size_t{1} << 20;
// Beyond this a line is read in short reads: a block as long as the line
// would make the blocks of the short lines after it as large.
inline constexpr std::size_t largest_line_hint = std::size_t{64} << 20;
// The text of the blocks in hand with workers at most, however long the
// lines (their slots are then fewer): memory stays bounded.
inline constexpr std::size_t text_in_hand_bytes = std::size_t{24} << 20;
// The mapped pages parsed are let go this many bytes at a time: each time,
// every core that runs a worker must forget them, so not page by page; the
// run's resident memory grows by no more than this.
inline constexpr std::uint64_t mapped_let_go_bytes = std::uint64_t{32} << 20;
// The (absent, present) tallies of a block of loci counted together stay in
// a core's second-level cache: this many pairs of 4-byte counts.
inline constexpr std::size_t tally_pairs = 32768;
// While counting, the cache lines of the row this many rows on are asked for
// in advance: a block reads too short a run of each row for the hardware to
// fetch ahead by itself.
inline constexpr std::size_t prefetch_rows = 4;

struct run_plan {
    // Reading: the data lines of a large file are read a block of whole
    // lines at a time and parsed on read_workers threads beside the reading
    // one (0: the blocks in turn on the reading thread).
    bool engine_reads = false;
    unsigned read_workers = 0;
    std::size_t block_bytes = std::size_t{1} << 20;
    // With workers, they read their blocks themselves by positioned reads,
    // the blocks handed out on a thread of its own; where this is set, they
    // parse them straight from the file mapped into memory instead (Linux, an
    // unlimited address space), with no copy.
    bool maps_file = false;
    // Huge pages allowed for the rows' memory, or where classes are kept for
    // the room of the labels; the engine's read asks whether the kernel has
    // them at hand (see huge_pages_for), unless the plan was forced (tests:
    // probe_huge_pages off, huge_pages then taken as it is).
    bool huge_pages = false;
    bool probe_huge_pages = false;
    // The engine reads the rows as the classes of their scores, two bits
    // each, and counts and writes the table from them itself (see
    // band_classes.h): where it reads, and the selected loci are all
    // different. Else the plain table is counted from the rows it read.
    bool keeps_classes = false;

    // Conversion from the classes: the table is counted and written a slice
    // of loci at a time (the whole table would take memory of the order of
    // the scores'), on count_workers threads beside the calling one, each
    // slice written in file order by the thread that counted it.
    unsigned count_workers = 0;
    std::size_t slice_pairs = 32768; // (absent, present) pairs of a slice, at least (see slice_width)
    // Smaller tables: a slice counted in turn stays on one thread.
    std::size_t least_table_scores = 0;

    // The limit on the process's address space (ulimit -v, the h_vmem of
    // batch systems), 0 for none: the worker threads' heaps are then bounded
    // by what the limit leaves beside the run's memory.
    unsigned long long address_space_bytes = 0;
};

// The plain path alone.
run_plan plain_plan();

// What the run asks of the plan beside the data file and the loci.
struct run_asks {
    // The plain reader reads the file whatever its size (the run needs what
    // only it finds).
    bool plain_reader_must_read = false;
    // The plain table is counted whole, from the rows of scores: the engine
    // may read them, but keeps no classes and converts nothing.
    bool table_needed_whole = false;
};

// The plan for a run on the data file at path on this machine, or the
// installed hook's plan, for the loci chosen (nullptr: all of them) and what
// the run asks.
run_plan plan_run(const std::string& path, const index_list* chosen_loci, const run_asks& asks);

// The plan for a file of file_bytes on cpus CPUs, in an address space of
// address_space_bytes (0: unlimited).
run_plan plan_for(unsigned long long file_bytes, unsigned cpus, unsigned long long address_space_bytes = 0);

// The limit on the process's address space (RLIMIT_AS), 0 for none (always
// on Windows).
unsigned long long address_space_limit();

// The CPUs this process may use: the affinity mask, and the cgroup's CPU
// quota where one is set (Linux); the process affinity mask (Windows).
unsigned usable_cpus();

// The CPUs of a cgroup's quota, from the text of its "cpu.max" ("QUOTA
// PERIOD" in microseconds, or "max PERIOD" for none), rounded up: 0 where no
// quota is set or the text is not such a quota.
unsigned quota_cpus(const std::string& cpu_max);

// How many heaps of their own (worker_heap_bytes of address space each) the
// plan's worker threads may take beside the reading thread's, for a run of at most
// this many scores and individuals: all the workers' where the address space
// is unlimited or roomy, fewer where it leaves less room beyond the run's
// memory and a margin for the rest, none where it leaves no more.
unsigned worker_heaps(const run_plan& plan, unsigned long long scores, unsigned long long individuals);

// The workers for the slices of a table of `rows` individuals in
// `populations`: one more thread than this counts, formats and writes them,
// each slice in its turn. At most the plan's workers, no more than keep the
// writing busy.
unsigned slice_workers(const run_plan& plan, std::size_t rows, std::size_t populations);

// The workers that count one slice in turn (few slices over many rows): at
// most the plan's, and no more than the memory keeps busy.
unsigned slice_counting_workers(const run_plan& plan);

// The loci of each slice of a table of `loci` selected loci in `populations`
// that `workers` + 1 threads count, format and write (workers 0: the slices
// in turn on the calling thread): the plan's slice_pairs a slice at least,
// more where the loci give every thread several slices all the same.
std::size_t slice_width(const run_plan& plan, std::size_t loci, std::size_t populations, unsigned workers);

// Whether `bytes` of fresh memory (the rows of scores, or the room of the
// labels where classes are kept) go to huge pages: the plan allows them, and,
// where it probes, the room is large and as many fresh huge pages come fast
// (see huge_pages_at_hand). A probe: called once for each room, by the read.
bool huge_pages_for(const run_plan& plan, unsigned long long bytes);

// Whether the loci are all different and none is below 0.
bool all_different(const index_list& loci_index);
