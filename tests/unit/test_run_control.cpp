// The yes/no answers, the closing banner and the fatal ends.
#include "common/console_input.h"
#include "common/platform.h"
#include "common/process_end.h"
#include "common/fatal_error.h"
#include "common/test_seams.h"
#include "output/output_file.h"
#include "run/run_driver.h"
#include "support/scratch_folder.h"
#include "unit/folder_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using namespace folder_files;

// Points standard output at a descriptor (a file or standard error).
void redirect_stdout_to_fd(int fd)
{
    std::cout.flush();
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(fd, 1);
#else
    ::dup2(fd, 1);
#endif
}

// Sends everything written to standard output from here on into a file.
void redirect_stdout_to(const char* name)
{
#ifdef _WIN32
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    redirect_stdout_to_fd(fd);
    _close(fd);
#else
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    redirect_stdout_to_fd(fd);
    ::close(fd);
#endif
}

// Standard input becomes a pipe that holds input and is then closed; the
// console layer starts afresh, as at process start.
void feed_stdin_through_pipe(const std::string& input)
{
    set_stdin_source(nullptr);
    console_forget_input();
    int ends[2];
#ifdef _WIN32
    if (_pipe(ends, 4096, _O_BINARY) != 0 ||
        _write(ends[1], input.data(), static_cast<unsigned>(input.size())) != static_cast<int>(input.size()))
        std::_Exit(3);
    _close(ends[1]);
    _dup2(ends[0], 0);
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
#else
    if (::pipe(ends) != 0 ||
        ::write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        std::_Exit(3);
    ::close(ends[1]);
    ::dup2(ends[0], 0);
#endif
}

// ask_yes in a death test child: the answer becomes the exit code (10 yes,
// 20 no) and standard output goes to standard error, where the prompt is
// matched exactly.
TEST(AskYesDeathTest, OnlyTheSingleLetterYMeansYes)
{
    const std::string prompt = "Use all loci (Y/N)";
    const struct {
        const char* title;
        std::string input;
        bool yes;
    } answers[] = {
        {"y", "y\n", true},
        {"Y", "Y\n", true},
        {"y with a carriage return", "y\r\n", true},
        {"only the first line is the answer", "y\nn\n", true},
        {"empty line", "\n", false},
        {"n", "n\n", false},
        {"N", "N\n", false},
        {"yes", "yes\n", false},
        {"Yes", "Yes\n", false},
        {"blank before", " y\n", false},
        {"blank after", "y \n", false},
        {"tab before", "\ty\n", false},
        {"two letters", "yy\n", false},
        {"first line empty, y on the next", "\ny\n", false},
        {"end of input before any character", "", false},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.title);
        EXPECT_EXIT(
            {
                feed_stdin_through_pipe(a.input);
                redirect_stdout_to_fd(2);
                const bool yes = ask_yes(prompt);
                std::cout.flush();
                std::_Exit(yes ? 10 : 20);
            },
            testing::ExitedWithCode(a.yes ? 10 : 20), testing::Matcher<const std::string&>(prompt));
    }
}

TEST(Banner, FramesTheMessage)
{
    const std::string rule = "--------------------------------------------\n";
    const std::string notice = version_text() + ": AFLP band counts from AFLP-SURV data files\n";
    for (const std::string message : {"DONE", "", "two words"}) {
        SCOPED_TRACE(message);
        std::ostringstream out;
        print_banner(out, message);
        EXPECT_EQ(out.str(), "\n\n" + message + "\n\n" + rule + notice + rule + "\n");
    }
    EXPECT_EQ(rule.size(), 45u); // 44 hyphens and the line break
    EXPECT_EQ(version_text().rfind("bandcount ", 0), 0u);
}

// Every fatal end: exit status -1, its own console text, "errmsg.txt"
// replaced or left alone, and a pending output file removed with "infile" as
// it was.
struct fatal_case {
    const char* title;
    void (*end)(const std::string& message);
    const char* shown;
    const char* errmsg; // nullptr: the earlier "errmsg.txt" stays
};

const fatal_case fatal_cases[] = {
    {"write_errmsg_and_exit", [](const std::string& m) { write_errmsg_and_exit(m); }, "",
     "FORMAT ERROR-2 IN AFLP-SURV FILE\n"},
    {"show_and_write_errmsg_and_exit", [](const std::string& m) { show_and_write_errmsg_and_exit(m, ""); },
     "FORMAT ERROR-2 IN AFLP-SURV FILE", "FORMAT ERROR-2 IN AFLP-SURV FILE\n"},
    {"print_error_and_exit", [](const std::string& m) { print_error_and_exit(m, ""); },
     "FORMAT ERROR-2 IN AFLP-SURV FILE\n", nullptr},
    {"exit_out_of_memory", [](const std::string&) { exit_out_of_memory(); }, "Not enought memory\n", nullptr},
};

// Exit status -1: Windows keeps the whole value, POSIX its low eight bits.
#ifdef _WIN32
const int fatal_exit_code = -1;
#else
const int fatal_exit_code = 255;
#endif

const char* const earlier_errmsg = "an earlier, longer message\nof two lines\n";

TEST(FatalEndDeathTest, StatusConsoleErrmsgAndPendingOutput)
{
    for (const fatal_case& c : fatal_cases) {
        SCOPED_TRACE(c.title);
        current_scratch_folder dir;
        write_file("errmsg.txt", earlier_errmsg);
        write_file("infile", "old infile\n");
        EXPECT_EXIT(
            {
                redirect_stdout_to("stdout.txt");
                std::ostream* out = open_pending_output();
                if (out == nullptr)
                    std::_Exit(3);
                *out << std::string(3 << 20, '7'); // more than the stream's buffer
                c.end("FORMAT ERROR-2 IN AFLP-SURV FILE");
            },
            testing::ExitedWithCode(fatal_exit_code), "");
        EXPECT_EQ(read_file("stdout.txt"), c.shown);
        EXPECT_EQ(read_file("errmsg.txt"), c.errmsg ? c.errmsg : earlier_errmsg);
        EXPECT_EQ(read_file("infile"), "old infile\n");
        EXPECT_EQ(directory_names(), (std::vector<std::string>{"errmsg.txt", "infile", "stdout.txt"}));
    }
}

TEST(FatalEndDeathTest, ErrmsgCreatedWhenAbsent)
{
    current_scratch_folder dir;
    EXPECT_EXIT(write_errmsg_and_exit("can not find input file"), testing::ExitedWithCode(fatal_exit_code), "");
    EXPECT_EQ(read_file("errmsg.txt"), "can not find input file\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"errmsg.txt"}));
}

TEST(FatalEndDeathTest, ErrmsgThatCannotBeWrittenStillEndsTheRun)
{
    current_scratch_folder dir;
    fs::create_directory("errmsg.txt");
    EXPECT_EXIT(
        {
            redirect_stdout_to("stdout.txt");
            show_and_write_errmsg_and_exit("FORMAT ERROR-1 IN AFLP-SURV FILE", "");
        },
        testing::ExitedWithCode(fatal_exit_code), "");
    EXPECT_EQ(read_file("stdout.txt"), "FORMAT ERROR-1 IN AFLP-SURV FILE");
    EXPECT_TRUE(fs::is_directory("errmsg.txt"));
    EXPECT_TRUE(fs::is_empty("errmsg.txt"));
}

} // namespace
