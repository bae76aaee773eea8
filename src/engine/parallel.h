// Work split among a few worker threads beside the calling one; how many, the
// run plan says.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(0 .. tasks) once each, on the calling thread and up to `workers`
// more, and returns when all have run. Tasks must not depend on one another's
// order. The first exception a task raises is passed on once every thread has
// ended; tasks not yet begun are then skipped.
void run_tasks(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task);
