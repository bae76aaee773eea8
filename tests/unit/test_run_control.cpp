// The yes/no answers, the closing banner, the fatal ends and the pending
// output file that becomes "infile".
#include "common/console_input.h"
#include "common/platform.h"
#include "common/process_end.h"
#include "common/fatal_error.h"
#include "common/test_seams.h"
#include "output/output_file.h"
#include "run/run_driver.h"
#include "support/scratch_folder.h"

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

// Text mode, so that line breaks read back as "\n" on every system.
std::string read_file(const std::string& name)
{
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(name) << text;
}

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

TEST(PendingOutput, CommitReplacesInfileInOneStep)
{
    current_scratch_folder dir;
    output_failure failure;
    write_file("infile", "old infile, longer than the new one\n");
    std::ostream* out = open_pending_output();
    ASSERT_NE(out, nullptr);
    *out << "0\n1\n";
    out->flush();
    EXPECT_EQ(read_file("infile"), "old infile, longer than the new one\n");
    EXPECT_EQ(directory_names().size(), 2u); // "infile" and the temporary file
    EXPECT_TRUE(commit_pending_outputs(failure));
    EXPECT_EQ(read_file("infile"), "0\n1\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

TEST(PendingOutput, CommitCreatesInfile)
{
    current_scratch_folder dir;
    output_failure failure;
    std::ostream* out = open_pending_output();
    ASSERT_NE(out, nullptr);
    const std::string text(3 << 20, 'x'); // more than the stream's buffer
    *out << text;
    EXPECT_TRUE(commit_pending_outputs(failure));
    EXPECT_EQ(read_file("infile"), text);
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

TEST(PendingOutput, DiscardLeavesTheOldInfileAndNoTemporaryFile)
{
    current_scratch_folder dir;
    output_failure failure;
    write_file("infile", "old infile\n");
    std::ostream* out = open_pending_output();
    ASSERT_NE(out, nullptr);
    *out << std::string(3 << 20, 'x');
    discard_pending_outputs();
    EXPECT_TRUE(commit_pending_outputs(failure)); // nothing left to put in place
    EXPECT_EQ(read_file("infile"), "old infile\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
    discard_pending_outputs(); // nothing pending: no effect
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

// A console event (Windows) or a signal (POSIX) removes the temporary file
// while the run still writes to it.
TEST(PendingOutput, TemporaryFileCanBeRemovedWhileOpen)
{
    current_scratch_folder dir;
    write_file("infile", "old infile\n");
    std::ostream* const out = open_pending_output();
    ASSERT_NE(out, nullptr);
    *out << std::string(3 << 20, 'x');
    const std::string temporary = "infile." + std::to_string(process_number()) + "-0.tmp";
    EXPECT_EQ(std::remove(temporary.c_str()), 0);
    *out << "more\n";
    discard_pending_outputs();
    EXPECT_EQ(read_file("infile"), "old infile\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

TEST(PendingOutput, DirectoryNamedInfileCannotBeOpened)
{
    current_scratch_folder dir;
    fs::create_directory("infile");
    EXPECT_EQ(open_pending_output(), nullptr);
    EXPECT_TRUE(fs::is_directory("infile"));
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

TEST(PendingOutput, TemporaryNameInUseIsNotTouched)
{
    current_scratch_folder dir;
    output_failure failure;
    const std::string taken = "infile." + std::to_string(process_number()) + "-0.tmp";
    write_file(taken, "someone else's file\n");
    std::ostream* out = open_pending_output();
    ASSERT_NE(out, nullptr);
    *out << "0\n";
    EXPECT_TRUE(commit_pending_outputs(failure));
    EXPECT_EQ(read_file("infile"), "0\n");
    EXPECT_EQ(read_file(taken), "someone else's file\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile", taken}));
}

// Several outputs of one run: none is in place before all are complete.
TEST(PendingOutputs, CommittedTogether)
{
    current_scratch_folder dir;
    output_failure failure;
    write_file("a.txt", "old a\n");
    std::ostream* const a = open_pending_output("a.txt");
    std::ostream* const b = open_pending_output("b.txt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    *a << "new a\n";
    *b << std::string(3 << 20, 'b');
    EXPECT_EQ(read_file("a.txt"), "old a\n");
    EXPECT_FALSE(fs::exists("b.txt"));
    EXPECT_TRUE(commit_pending_outputs(failure));
    EXPECT_EQ(read_file("a.txt"), "new a\n");
    EXPECT_EQ(read_file("b.txt"), std::string(3 << 20, 'b'));
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(PendingOutputs, DiscardRemovesEveryTemporaryFile)
{
    current_scratch_folder dir;
    write_file("a.txt", "old a\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        std::ostream* const out = open_pending_output(name);
        ASSERT_NE(out, nullptr);
        *out << name;
    }
    EXPECT_EQ(directory_names().size(), 4u); // "a.txt" and three temporary files
    discard_pending_outputs();
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(read_file("a.txt"), "old a\n");
}

// The three outputs of a run, two of them replacing old files: a rename that
// fails, or a signal, at any of the three renames leaves every old file as
// it was, no new one, and nothing beside them.
const char* const three_outputs[] = {"infile", "b.txt", "t.csv"};

void open_three_outputs()
{
    write_file("infile", "old infile\n");
    write_file("t.csv", "old table\n");
    for (const char* name : three_outputs) {
        std::ostream* const out = open_pending_output(name);
        ASSERT_NE(out, nullptr);
        *out << "new " << name << "\n";
    }
}

void expect_old_three()
{
    EXPECT_EQ(read_file("infile"), "old infile\n");
    EXPECT_FALSE(fs::exists("b.txt"));
    EXPECT_EQ(read_file("t.csv"), "old table\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile", "t.csv"}));
}

int failing_rename = -1;

bool fail_at_one_rename(int number)
{
    if (number != failing_rename)
        return true;
    errno = EACCES;
    return false;
}

TEST(PendingOutputs, FailedRenameAtAnyOfThreePutsEveryOldFileBack)
{
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        current_scratch_folder dir;
        open_three_outputs();
        failing_rename = at;
        const replace_hook before = set_replace_hook(fail_at_one_rename);
        output_failure failure;
        EXPECT_FALSE(commit_pending_outputs(failure));
        set_replace_hook(before);
        EXPECT_FALSE(failure.written);
        EXPECT_EQ(failure.path, three_outputs[at]);
        EXPECT_EQ(failure.reason, EACCES);
        EXPECT_EQ(failure.states, "");
        expect_old_three();
    }
}

// The second rename fails after the old band-count file's second name is
// gone: the system cannot put it back, and every output's state is told.
bool lose_the_kept_file(int number)
{
    if (number != 1)
        return true;
    for (const std::string& name : directory_names()) {
        if (name.rfind("infile.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0)
            std::remove(name.c_str());
    }
    errno = EACCES;
    return false;
}

TEST(PendingOutputs, OldFileThatCannotBePutBackIsTold)
{
    current_scratch_folder dir;
    open_three_outputs();
    const replace_hook before = set_replace_hook(lose_the_kept_file);
    output_failure failure;
    EXPECT_FALSE(commit_pending_outputs(failure));
    set_replace_hook(before);
    EXPECT_EQ(failure.path, "b.txt");
    const std::string kept = "infile." + std::to_string(process_number()) + "-0.old";
    EXPECT_EQ(failure.states, "infile: new, its old file kept as " + kept + "; b.txt: as it was; t.csv: as it was");
    EXPECT_EQ(read_file("infile"), "new infile\n");
    EXPECT_EQ(read_file("t.csv"), "old table\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile", "t.csv"}));
}

#ifndef _WIN32
// A file-size limit of 0: every write fails, and with SIGXFSZ ignored the
// failure reaches the commit instead of killing the process.
void forbid_file_growth()
{
    rlimit none{};
    ::setrlimit(RLIMIT_FSIZE, &none);
}

TEST(PendingOutputDeathTest, WriteFailureKeepsTheOldInfile)
{
    current_scratch_folder dir;
    output_failure failure;
    write_file("infile", "old infile\n");
    EXPECT_EXIT(
        {
            platform_init();
            forbid_file_growth();
            std::ostream* out = open_pending_output();
            if (out == nullptr)
                std::_Exit(3);
            *out << std::string(3 << 20, 'x');
            std::_Exit(commit_pending_outputs(failure) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("infile"), "old infile\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"infile"}));
}

void limit_file_size(rlim_t bytes)
{
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// One output's write fails (past the size limit): no output is put in place.
TEST(PendingOutputsDeathTest, OneFailedWriteKeepsEveryOldFile)
{
    current_scratch_folder dir;
    output_failure failure;
    write_file("a.txt", "old a\n");
    write_file("b.txt", "old b\n");
    EXPECT_EXIT(
        {
            platform_init();
            limit_file_size(1 << 20);
            std::ostream* a = open_pending_output("a.txt");
            std::ostream* b = open_pending_output("b.txt");
            if (a == nullptr || b == nullptr)
                std::_Exit(3);
            *a << "new a\n";
            *b << std::string(3 << 20, 'b');
            std::_Exit(commit_pending_outputs(failure) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file("a.txt"), "old a\n");
    EXPECT_EQ(read_file("b.txt"), "old b\n");
    EXPECT_EQ(directory_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

int signalled_rename = -1;

bool signal_at_one_rename(int number)
{
    if (number == signalled_rename)
        std::raise(SIGTERM);
    return true;
}

TEST(PendingOutputsDeathTest, SignalAtAnyOfThreeRenamesPutsEveryOldFileBack)
{
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        current_scratch_folder dir;
        EXPECT_EXIT(
            {
                platform_init();
                watch_process_end();
                open_three_outputs();
                signalled_rename = at;
                set_replace_hook(signal_at_one_rename);
                output_failure failure;
                commit_pending_outputs(failure);
                std::_Exit(4);
            },
            testing::KilledBySignal(SIGTERM), "");
        expect_old_three();
    }
}

// The tests and fuzz targets run the tool many times in one process, each run
// watching the signals again: a signal still removes the pending file and ends
// the process by that signal, as after a single watch.
TEST(PendingOutputsDeathTest, SignalAfterRepeatedWatchesEndsTheProcess)
{
    current_scratch_folder dir;
    EXPECT_EXIT(
        {
            platform_init();
            watch_process_end();
            watch_process_end();
            std::ostream* out = open_pending_output("a.txt");
            if (out == nullptr)
                std::_Exit(3);
            std::raise(SIGUSR1);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGUSR1), "");
    EXPECT_EQ(directory_names(), std::vector<std::string>{});
}
#endif

} // namespace
