// Work split over the machine's cores, for the large files: a few worker
// threads beside the calling one.
#pragma once

#include <cstddef>
#include <functional>

// How many worker threads to start beside the calling thread: one fewer than
// the machine's cores, at most `most` (6 by default: parsing and counting are
// bound by memory beyond that), 0 where the number of cores is unknown or 1.
unsigned spare_cores(unsigned most = 6);

// Runs task(0 .. tasks) once each, on the calling thread and up to `workers`
// more, and returns when all have run. Tasks must not depend on one another's
// order. The first exception a task raises is passed on once every thread has
// ended; tasks not yet begun are then skipped.
void run_tasks(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task);
