// Every thread of the engine: a pool of threads made once per run (at the
// first call that needs them, then kept, idle, for the rest of the run), and
// the two ways the engine spreads work over them, as kt_for and kt_pipeline
// do: a parallel loop and an ordered pipeline. With no worker asked for (one
// CPU), each runs as a plain loop on the calling thread and no thread is
// made; where the system gives fewer threads than asked for, those there are
// do the work.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Runs task(0 .. tasks) once each on the calling thread and up to `workers`
// pool threads, and returns when all have run. Tasks are begun in order, but
// must not wait for one another. The first exception a task raises is passed
// on once every task begun has ended; tasks not yet begun are then skipped.
void parallel_for(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task);

// Blocks (of a file, slices of a table) worked on by several threads and
// taken back in order, through slot_count slots (at least 1), so that memory stays bounded
// however long the file is: read(slot) fills a free slot with the next block
// on a pool thread of its own (one call at a time, each slot read only after
// it was taken) and returns false when there is none; work(slot) runs on one
// of `workers` pool threads and must not throw; take(slot) gets each worked
// block on the calling thread, in the order of reading, and returns false to
// stop; each of side_takes gets each worked block too, in the same order, on
// a pool thread of its own (a file of its own written beside the others),
// must not throw, and stops nothing (what it returns is not used). read and the takes may run at the same time and must
// share nothing but the slots. With no worker (workers 0, or not threads
// enough to be had) every block is read, worked and taken in turn on the
// calling thread. Returns after the last block was taken by every take or
// take stopped; an exception from read or take stops the pipeline and is
// passed on.
void ordered_pipeline(unsigned workers, std::size_t slot_count, const std::function<bool(std::size_t)>& read,
                      const std::function<void(std::size_t)>& work, const std::function<bool(std::size_t)>& take,
                      const std::vector<std::function<bool(std::size_t)>>& side_takes = {});
