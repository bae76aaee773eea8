// The test seams: the few places where the unit tests and the fuzz targets
// replace a piece of the process, so that a whole run can go on inside a test
// (the keyboard from memory, the process end thrown back to the test, a plan
// or a failing rename forced onto a small file). The tool itself never calls
// a setter here; each setter's nullptr restores what the tool does.
#pragma once

#include <cstddef>
#include <string>

struct run_plan;

// Replaces the source of platform_read_stdin (same contract) by one that
// reads from memory.
using stdin_source = std::size_t (*)(char* buffer, std::size_t size);
void set_stdin_source(stdin_source source);

// Forgets all buffered input and every end-of-input mark, as at process
// start: a test runs the tool more than once in one process.
void console_forget_input();

// How the process ends (end_process): by default std::exit. An installed
// function throws, so that a whole run returns to the test instead of
// ending the process; it must never return.
using process_end_hook = void (*)(int status);
void set_process_end_hook(process_end_hook hook);

// plan_run returns what the hook gives, so that a whole run on a small file
// can take any path of the engine.
using run_plan_hook = run_plan (*)(const std::string& path);
void set_run_plan_hook(run_plan_hook hook);

// Called before each rename that puts an output in place, with its number in
// the run (0 for the first); a hook that returns false makes that rename
// fail with the errno it set. Gives back the hook before.
using replace_hook = bool (*)(int number);
replace_hook set_replace_hook(replace_hook hook);
