// Work split among a few worker threads beside the calling one; how many, the
// run plan says.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(0 .. tasks) once each, on the calling thread and up to `workers`
// more, and returns when all have run. Tasks are begun in order, but must not
// wait for one another unless each thread takes them in order. The first
// exception a task raises is passed on once every thread has ended; tasks not
// yet begun are then skipped. With `helping` false the calling thread only
// waits for the others, and takes tasks only where none could be started.
void run_tasks(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task,
               bool helping = true);
