// The whole run of the tool inside a test process, for the unit tests and the
// fuzz targets: the answers come from memory, a line per read as a terminal
// gives them; the console text is caught; and the end of the run, which would
// end the process, is thrown back here with its exit status.
#pragma once

#include "common/console_input.h"
#include "common/platform.h"
#include "common/fatal_error.h"
#include "common/test_seams.h"
#include "run/run_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

struct in_process_run {
    int status = 0;
    std::string console;
    std::string errors; // standard error: the line that says where a fault is
};

namespace in_process_detail {

struct run_ended {
    int status;
};

[[noreturn]] inline void throw_run_ended(int status)
{
    throw run_ended{status};
}

inline const char* typed = nullptr;
inline std::size_t typed_left = 0;

inline std::size_t read_typed(char* buffer, std::size_t size)
{
    const void* const line_feed = std::memchr(typed, '\n', typed_left);
    std::size_t count =
        line_feed == nullptr ? typed_left : static_cast<std::size_t>(static_cast<const char*>(line_feed) - typed) + 1;
    count = std::min(count, size);
    std::memcpy(buffer, typed, count);
    typed += count;
    typed_left -= count;
    return count;
}

inline void do_nothing() {}

} // namespace in_process_detail

// Runs bandcount with these arguments (the program name is put before them)
// and these answers typed, in the current directory; before_run() is called
// last before the run starts (to arm a failure, say). Standard input, the
// console and the process end are the process's own again afterwards.
template <typename Before = void (*)()>
in_process_run run_in_process(const std::vector<std::string>& arguments, const std::string& answers,
                              const Before& before_run = in_process_detail::do_nothing)
{
    using namespace in_process_detail;
    std::vector<std::string> words{"bandcount"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    typed = answers.data();
    typed_left = answers.size();
    console_forget_input();
    set_stdin_source(read_typed);
    set_process_end_hook(throw_run_ended);
    std::ostringstream console;
    std::streambuf* const standard_output = std::cout.rdbuf(console.rdbuf());
    std::cout.clear();
    std::ostringstream errors;
    std::streambuf* const standard_error = std::cerr.rdbuf(errors.rdbuf());
    in_process_run result;
    before_run();
    try {
        run_bandcount(static_cast<int>(words.size()), argv.data());
    } catch (const run_ended& end) {
        result.status = end.status;
    }
    std::cout.rdbuf(standard_output);
    std::cout.clear();
    std::cerr.rdbuf(standard_error);
    std::cerr.clear();
    set_process_end_hook(nullptr);
    set_stdin_source(nullptr);
    result.console = console.str();
    result.errors = errors.str();
    return result;
}
