// libFuzzer target: the whole run of the tool. The input is split at the
// separator line "\n===\n" into up to four parts:
//   1. the data file ("data.txt", given as the single argument);
//   2. what is typed at the console; when it starts with "data.txt" the run
//      gets no argument and the file name is typed;
//   3. "loci.txt" (missing when there is no third part);
//   4. an "infile" that exists before the run (none without a fourth part).
// The run ends through the process end hook, which throws instead of ending the
// process, and standard input comes from memory, one line per read like a
// terminal. Checked: the exit status is 0 or -1; a run that ends with -1
// leaves an existing "infile" exactly as it was; a run that ends with 0 leaves
// an "infile" and no "errmsg.txt".
#include "common/console_input.h"
#include "common/platform.h"
#include "fuzz_support.h"
#include "run/fatal_error.h"
#include "run/run_driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string separator = "\n===\n";
const std::string data_path = "data.txt";

struct run_ended {
    int status;
};

[[noreturn]] void throw_run_ended(int status)
{
    throw run_ended{status};
}

// Standard input from memory.
const char* typed = nullptr;
std::size_t typed_left = 0;

std::size_t read_typed(char* buffer, std::size_t size)
{
    const void* const line_feed = std::memchr(typed, '\n', typed_left);
    std::size_t count = line_feed == nullptr
                            ? typed_left
                            : static_cast<std::size_t>(static_cast<const char*>(line_feed) - typed) + 1;
    if (count > size)
        count = size;
    std::memcpy(buffer, typed, count);
    typed += count;
    typed_left -= count;
    return count;
}

std::vector<std::string> split_parts(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < 3) {
        const std::size_t found = bytes.find(separator, start);
        if (found == std::string::npos)
            break;
        parts.push_back(bytes.substr(start, found - start));
        start = found + separator.size();
    }
    parts.push_back(bytes.substr(start));
    parts.resize(4 > parts.size() ? parts.size() : 4);
    return parts;
}

// The console output of every run goes here, dropped before the next run.
std::ostringstream console;

// Where the runs write "infile" and "errmsg.txt".
std::string scratch_directory;

int run_tool(const std::string& answers)
{
    std::string program = "bandcount";
    std::string argument = data_path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const int argc = answers.compare(0, data_path.size(), data_path) == 0 ? 1 : 2;
    typed = answers.data();
    typed_left = answers.size();
    console_forget_input();
    console.str("");
    std::cout.clear();
    try {
        run_bandcount(argc, argv);
    } catch (const run_ended& end) {
        return end.status;
    }
}

// One run in the scratch directory, with the files of the input.
void run_in_scratch(const std::vector<std::string>& parts)
{
    std::remove("infile");
    std::remove("errmsg.txt");
    std::remove("loci.txt");
    write_whole_file(data_path, parts[0]);
    if (parts.size() > 2)
        write_whole_file("loci.txt", parts[2]);
    if (parts.size() > 3)
        write_whole_file("infile", parts[3]);

    const int status = run_tool(parts.size() > 1 ? parts[1] : std::string());
    if (status != 0 && status != -1)
        fail_expectation("the run ended with a status other than 0 and -1");
    std::string infile, errmsg;
    if (status == -1 && parts.size() > 3 && (!read_whole_file("infile", infile) || infile != parts[3]))
        fail_expectation("a failed run changed an existing infile");
    if (status == 0 && !read_whole_file("infile", infile))
        fail_expectation("a complete run left no infile");
    if (status == 0 && read_whole_file("errmsg.txt", errmsg))
        fail_expectation("a complete run wrote errmsg.txt");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch_directory = make_scratch_directory("bandcount-fuzz-run");
    set_process_end_hook(throw_run_ended);
    set_stdin_source(read_typed);
    std::cout.rdbuf(console.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts =
        split_parts(std::string(reinterpret_cast<const char*>(data), size));
    if (declared_loci(parts[0]) > max_fuzzed_loci)
        return -1; // not kept in the corpus
    enter_directory(scratch_directory);
    run_in_scratch(parts);
    leave_directory();
    return 0;
}
