// The pending outputs of a run: written under temporary names beside their
// targets, put in place all together or not at all, and removed at every
// end but a complete run's.
#include "common/platform.h"
#include "common/process_end.h"
#include "common/test_seams.h"
#include "output/output_file.h"
#include "support/scratch_folder.h"
#include "unit/folder_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

using namespace folder_files;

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

TEST(PendingOutput, PiecesOfEverySizeAreWrittenInOrder)
{
    // Small pieces gathered, large ones written as they are after what is
    // gathered: whatever the sizes, the file holds the pieces in order.
    current_scratch_folder dir;
    output_failure failure;
    std::ostream* out = open_pending_output();
    ASSERT_NE(out, nullptr);
    const std::size_t sizes[] = {1,     84,    4095,  4096,    4097,    65535,   65536, 65537, 3,
                                 590123, 12,   1 << 20, (1 << 20) + 1, 2, 3 << 20, 7, 4096 * 37, 999999};
    std::string expected;
    for (std::size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        std::string piece(sizes[k], static_cast<char>('a' + k));
        for (std::size_t at = 0; at < piece.size(); at += 1000)
            piece[at] = static_cast<char>('0' + at % 10);
        out->write(piece.data(), static_cast<std::streamsize>(piece.size()));
        expected += piece;
    }
    EXPECT_TRUE(commit_pending_outputs(failure));
    EXPECT_TRUE(read_file("infile") == expected) << "the file differs";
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
