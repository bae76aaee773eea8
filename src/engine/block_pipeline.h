// Blocks of a file worked on by several threads and taken back in file order.
// The calling thread reads the blocks and takes the results, worker threads
// do the work in between, and at most a fixed number of blocks are in hand at
// any time, so memory stays bounded however long the file is.
#pragma once

#include <cstddef>
#include <functional>

// Runs the blocks through slot_count slots (at least 1): read(slot) fills a
// free slot with the next block on the calling thread and returns false when
// there is none; work(slot) runs on one of the worker threads and must not
// throw; take(slot) gets each worked block on the calling thread, in the order
// of reading, and returns false to stop. With no worker thread (workers 0, or
// none could be started) every block is read, worked and taken in turn on the
// calling thread. Returns after the last block was taken or take stopped; an
// exception from read or take stops the workers and is passed on.
void run_block_pipeline(unsigned workers, std::size_t slot_count,
                        const std::function<bool(std::size_t)>& read,
                        const std::function<void(std::size_t)>& work,
                        const std::function<bool(std::size_t)>& take);

// The same, with the reading on a thread of its own beside the workers, for
// when taking costs as much as reading: reading then goes on while the
// calling thread takes. read runs on that thread (one call at a time, each
// slot read only after it was taken), take on the calling thread, so the two
// may run at the same time and must share nothing but the slots. An
// exception from read is passed on as soon as it is seen. With no worker
// thread, or when no thread can be started, it is run_block_pipeline.
void run_block_pipeline_reading_apart(unsigned workers, std::size_t slot_count,
                                      const std::function<bool(std::size_t)>& read,
                                      const std::function<void(std::size_t)>& work,
                                      const std::function<bool(std::size_t)>& take);
