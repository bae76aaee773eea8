// The run plan: which path a run takes and on how many threads, decided once
// from the data file's size and the CPUs this process may use, and passed
// down to the reader and the conversion. The plain path (the reader's loop
// over the data lines, the table counted whole, then written) is the
// reference; the engine's paths give the same bytes faster on large files.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <string>

struct run_plan {
    unsigned cpus = 1; // CPUs this process may use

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
    // The rows' memory in huge pages, where the kernel has them at hand;
    // where classes are kept, huge pages allowed for the room of the labels
    // (see huge_pages_for).
    bool huge_pages = false;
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

// For tests only: plan_run returns what the hook gives, so that a whole run on
// a small file can take any path of the engine. nullptr restores the plan
// from the file and the CPUs.
using run_plan_hook = run_plan (*)(const std::string& path);
void set_run_plan_hook(run_plan_hook hook);

// The plan for a file of file_bytes on cpus CPUs, in an address space of
// address_space_bytes (0: unlimited).
run_plan plan_for(unsigned long long file_bytes, unsigned cpus, unsigned long long address_space_bytes = 0);

// The limit on the process's address space (RLIMIT_AS), 0 for none (always
// on Windows).
unsigned long long address_space_limit();

// The CPUs this process may use: the affinity mask, and the cgroup's CPU
// quota where one is set (Linux); the process affinity mask (Windows).
unsigned usable_cpus();

// How many heaps of their own (64 MiB of address space each) the plan's
// worker threads may take beside the reading thread's, for a run of at most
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

// Whether `bytes` of room for the labels, where classes are kept, go to huge
// pages: the plan allows them, the room is large, and as many fresh huge
// pages come fast (see huge_pages_at_hand).
bool huge_pages_for(const run_plan& plan, unsigned long long bytes);

// Whether the loci are all different and none is below 0.
bool all_different(const index_list& loci_index);
