/*
 * Gives the fuzz targets a scratch directory, whole-file reads and writes, and one way to stop. A
 * target makes its directory once, then enters and leaves it around each input, sharing the
 * descriptor of the directory it started in. Failed setup, directory changes and writes abort the
 * process, while a failed read is returned to the caller.
 */
#include "fuzz_support.h"

#include "common/tokens.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

namespace {

int fuzzer_directory = -1;
std::string scratch_made; // removed when the fuzzer ends normally

void remove_scratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch_made, ignored);
}

} // namespace

std::int32_t declared_loci(const std::string& data)
{
    // Without a newline, find gives npos and substr takes all the data as the header.
    const std::string loci = nth_token(data.substr(0, data.find('\n')), 2);
    return is_integer_token(loci) ? token_value(loci) : 0;
}

std::string make_scratch_directory(const char* name_prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                          name_prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        fail_expectation("cannot create the scratch directory");
    scratch_made = pattern;
    // abort skips exit handlers, so a failed expectation leaves the scratch files behind.
    std::atexit(remove_scratch);
    return pattern;
}

void enter_directory(const std::string& path)
{
    // Opened once, before the first chdir, while "." is still the starting directory.
    if (fuzzer_directory < 0)
        fuzzer_directory = ::open(".", O_RDONLY | O_DIRECTORY);
    if (fuzzer_directory < 0 || ::chdir(path.c_str()) != 0)
        fail_expectation("cannot enter the scratch directory");
}

void leave_directory()
{
    if (::fchdir(fuzzer_directory) != 0)
        fail_expectation("cannot return to the fuzzer's directory");
}

void write_whole_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush())
        fail_expectation("cannot write a scratch file");
}

bool read_whole_file(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream whole;
    // An empty file sets failbit on whole, not on in, so it still reads as empty content and true.
    whole << in.rdbuf();
    content = whole.str();
    return !in.bad();
}

void fail_expectation(const char* what)
{
    std::fprintf(stderr, "bandcount fuzz expectation failed: %s\n", what);
    std::abort();
}
