// libFuzzer target: the whole run of the tool. The input is split at the
// separator line "\n===\n" into up to four parts:
//   1. the data file ("data.txt", given as the single argument);
//   2. what is typed at the console; when it starts with "data.txt" the run
//      gets no argument and the file name is typed;
//   3. "loci.txt" (missing when there is no third part);
//   4. an "infile" that exists before the run (none without a fourth part).
// The whole run happens inside this process, as in the unit tests
// (tests/support/in_process_run.h). Checked: the exit status is 0 or -1; a run
// that ends with -1 leaves an existing "infile" exactly as it was; a run that
// ends with 0 leaves an "infile" and no "errmsg.txt".
#include "fuzz_support.h"
#include "support/in_process_run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string separator = "\n===\n";
const std::string data_path = "data.txt";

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

// Where the runs write "infile" and "errmsg.txt".
std::string scratch_directory;

// The run gets no argument when the answers start with the file name.
int run_tool(const std::string& answers)
{
    const bool typed_name = answers.compare(0, data_path.size(), data_path) == 0;
    return run_in_process(typed_name ? std::vector<std::string>{} : std::vector<std::string>{data_path}, answers)
        .status;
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
