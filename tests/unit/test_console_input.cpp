// The console-input layer: lines, words, the discarded character, end of input
// by end of file or Ctrl+Z, and the reset. The layer keeps one process-wide
// buffer and end-of-input state, so the POSIX scenarios run in a forked child
// whose standard input is a pipe (or a pseudo-terminal); elsewhere, and for the
// terminal-like end of file, standard input comes from memory.
#include "common/console_input.h"
#include "common/platform.h"
#include "common/test_seams.h"

#include "visible_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A read's text in quotes, its awkward bytes as escapes; a long line as its
// length and its last bytes.
std::string shown(const std::string& text)
{
    if (text.size() > 64)
        return "[" + std::to_string(text.size()) + " bytes ending " + shown(text.substr(text.size() - 8)) + "]";
    return "\"" + visible(text) + "\"";
}

// Runs the operations, one letter each, and tells what the reads gave:
//   L console_read_line -> L+"text" (ended by a line feed) or L-"text" (by end of input)
//   W console_read_word -> W"text"
//   D console_discard_char, R console_reset
//   P writes "?" to standard output without flushing it (a prompt)
//   S writes "#" to standard output and flushes it (a sign to the feeding side)
std::string perform(const std::string& ops)
{
    std::string transcript;
    std::string text;
    for (const char op : ops) {
        switch (op) {
        case 'L': {
            const bool ended_by_line_feed = console_read_line(text);
            transcript += (ended_by_line_feed ? " L+" : " L-") + shown(text);
            break;
        }
        case 'W':
            console_read_word(text);
            transcript += " W" + shown(text);
            break;
        case 'D':
            console_discard_char();
            break;
        case 'R':
            console_reset();
            break;
        case 'P':
            std::cout << "?";
            break;
        case 'S':
            std::cout << "#" << std::flush;
            break;
        default:
            transcript += " bad op";
        }
    }
    return transcript.empty() ? transcript : transcript.substr(1);
}

// Standard input from memory: read call i gives chunk i; an empty chunk, or
// running out of chunks, is an end of file (a terminal gives more after it).
std::vector<std::string> memory_chunks;
std::size_t memory_next = 0;

std::size_t read_memory(char* buffer, std::size_t size)
{
    if (memory_next >= memory_chunks.size())
        return 0;
    std::string& chunk = memory_chunks[memory_next];
    const std::size_t got = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), got);
    chunk.erase(0, got);
    if (chunk.empty())
        ++memory_next;
    return got;
}

std::string perform_from_memory(const std::vector<std::string>& chunks, const std::string& ops)
{
    memory_chunks = chunks;
    memory_next = 0;
    console_forget_input();
    set_stdin_source(read_memory);
    std::ostringstream prompts; // P and S write here, not among the test results
    std::streambuf* const console = std::cout.rdbuf(prompts.rdbuf());
    const std::string transcript = perform(ops);
    std::cout.rdbuf(console);
    set_stdin_source(nullptr);
    console_forget_input();
    return transcript;
}

// A piece of standard input, written once the reads have taken every piece
// before it and the child's standard output has shown shown_before.
struct chunk {
    std::string shown_before;
    std::string bytes;
};

struct console_case {
    const char* name;
    std::vector<chunk> input;
    std::string ops;
    std::string transcript;
};

const std::string long_line = std::string(70000, 'x') + "tail";

const std::vector<console_case> console_cases = {
    {"lines ended by LF", {{"", "Pop1\nPop 2 \n\n\tlast\n"}}, "LLLLL",
     R"(L+"Pop1" L+"Pop 2 " L+"" L+"\x09last" L-"")"},
    {"lines ended by CR LF", {{"", "Pop1\r\n\r\nPop2\r\n"}}, "LLLL",
     R"(L+"Pop1" L+"" L+"Pop2" L-"")"},
    {"CR not followed by LF is kept", {{"", "a\rb\r\n\r\r\n\r \nc\r"}}, "LLLL",
     R"(L+"a\x0db" L+"\x0d" L+"\x0d " L-"c\x0d")"},
    {"last line without LF", {{"", "Pop1\nPop2"}}, "LLL", R"(L+"Pop1" L-"Pop2" L-"")"},
    {"empty input", {{"", ""}}, "LWDL", R"(L-"" W"" L-"")"},
    {"line longer than the read buffer", {{"", long_line + "\r\nnext\n"}}, "LL",
     "L+" + shown(long_line) + R"( L+"next")"},
    {"Ctrl+Z at line start, rest of the line dropped after reset",
     {{"", "Pop1\n\x1a dropped\nnext\n"}}, "LLRLL", R"(L+"Pop1" L-"" L+"next" L-"")"},
    {"Ctrl+Z mid-line", {{"", "Pop1\x1a" "abc\nnext\n"}}, "LRLL", R"(L-"Pop1" L+"next" L-"")"},
    {"Ctrl+Z alone on its line", {{"", "\x1a\nnext\n"}}, "LRL", R"(L-"" L+"next")"},
    {"Ctrl+Z inside the dropped rest is dropped too", {{"", "a\x1a" "b\x1a" "c\nnext\n"}}, "LRL",
     R"(L-"a" L+"next")"},
    {"Ctrl+Z line that ends the input", {{"", "a\x1a rest"}}, "LRLRL", R"(L-"a" L-"" L-"")"},
    {"end of input sticky until reset", {{"", "a\x1a\nb\nc\n"}}, "LLWDLRL",
     R"(L-"a" L-"" W"" L-"" L+"b")"},
    {"reset without end of input changes nothing", {{"", "a\nb\n"}}, "LRLRL",
     R"(L+"a" L+"b" L-"")"},
    {"a second reset keeps the pending drop", {{"", "a\x1a rest\nnext\n"}}, "LRRL",
     R"(L-"a" L+"next")"},
    {"word then CR LF discarded", {{"", "data.txt\r\ny\n"}}, "WDL", R"(W"data.txt" L+"y")"},
    {"word then LF discarded", {{"", "data.txt\ny\n"}}, "WDL", R"(W"data.txt" L+"y")"},
    {"word then one blank discarded", {{"", "data.txt  y\n"}}, "WDL", R"(W"data.txt" L+" y")"},
    {"word then one tab discarded", {{"", "data.txt\t\ty\n"}}, "WDL", R"(W"data.txt" L+"\x09y")"},
    {"word then a lone CR discarded", {{"", "data.txt\rxy\n"}}, "WDL", R"(W"data.txt" L+"xy")"},
    {"word leaves its ending blank unread", {{"", "data.txt y\n"}}, "WL", R"(W"data.txt" L+" y")"},
    {"empty lines and blanks before the word passed over",
     {{"", "\n\r\n  \t\n\v\f data.txt\nrest"}}, "WDL", R"(W"data.txt" L-"rest")"},
    {"words one after another", {{"", " a  b\nc\n"}}, "WWWL", R"(W"a" W"b" W"c" L+"")"},
    {"word keeps bytes above 127", {{"", "d\xe9j\xe0.txt\n"}}, "WDL", R"(W"d\xe9j\xe0.txt" L-"")"},
    {"word at the end of input", {{"", "data.txt"}}, "WDL", R"(W"data.txt" L-"")"},
    {"word ended by Ctrl+Z", {{"", "data\x1a.txt\ny\n"}}, "WDLRL", R"(W"data" L-"" L+"y")"},
    {"discard at the end of input", {{"", ""}}, "DRDL", R"(L-"")"},
    // Pieces that arrive by separate reads, as from a terminal.
    {"CR and LF in separate reads", {{"", "name\r"}, {"", "\nnext\n"}}, "LL",
     R"(L+"name" L+"next")"},
    {"word, CR and LF in separate reads", {{"", "data.txt\r"}, {"", "\ny\n"}}, "WDL",
     R"(W"data.txt" L+"y")"},
    {"word ended by a read boundary goes on", {{"", "data"}, {"", ".txt\n"}}, "WL",
     R"(W"data.txt" L+"")"},
    {"reset reads nothing: the rest of a Ctrl+Z line comes later",
     {{"", "Pop1\x1a"}, {"#", "rest of line\n"}, {"", "next\n"}}, "LRSL", R"(L-"Pop1" L+"next")"},
    {"Ctrl+Z and its LF in separate reads", {{"", "\x1a"}, {"#", "\n"}, {"", "next\n"}}, "LRSL",
     R"(L-"" L+"next")"},
    // The prompt must be on screen before the layer waits for input.
    {"standard output flushed before each read that waits",
     {{"?", "a\n"}, {"??", "\r\n"}, {"???", "  word\n"}}, "PLPDPWPL", R"(L+"a" W"word" L+"")"},
};

#ifndef _WIN32

void write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

// Waits until fd has nothing left to read (taken by the child); false after 10 s.
bool wait_until_drained(int fd)
{
    for (int waited = 0; waited < 10000; ++waited) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) != 0 || pending == 0)
            return true;
        ::usleep(1000);
    }
    return false;
}

// Reads fd into seen until seen holds wanted; false after 10 s or at end of file.
bool wait_for_output(int fd, std::string& seen, const std::string& wanted)
{
    while (seen.find(wanted) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        char piece[256];
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got <= 0)
            return false;
        seen.append(piece, static_cast<std::size_t>(got));
    }
    return true;
}

std::string read_all(int fd)
{
    std::string all;
    char piece[4096];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got <= 0)
            return all;
        all.append(piece, static_cast<std::size_t>(got));
    }
}

// Forks a child that runs the operations with child_stdin as its standard input
// and the write end of output as its standard output; the transcript comes back
// through report. The child gives up after 20 s, so a read that waits for
// input that never comes fails the test instead of hanging it.
pid_t start_child(int child_stdin, const int (&output)[2], const int (&report)[2],
                  const std::vector<int>& parent_only, const std::string& ops)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::alarm(20);
    ::dup2(child_stdin, 0);
    ::dup2(output[1], 1);
    for (const int fd : parent_only)
        ::close(fd);
    ::close(output[0]);
    ::close(report[0]);
    write_all(report[1], perform(ops));
    std::fflush(nullptr);
    ::_exit(0);
}

// The child's transcript, or what went wrong with it.
std::string finish_child(pid_t pid, int report_fd, const std::string& problem)
{
    if (!problem.empty())
        ::kill(pid, SIGKILL);
    const std::string transcript = read_all(report_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!problem.empty())
        return problem + "; so far: " + transcript;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally (status " + std::to_string(status) + "): " + transcript;
    return transcript;
}

std::string perform_through_pipe(const std::vector<chunk>& input, const std::string& ops)
{
    int in[2];
    int output[2];
    int report[2];
    if (::pipe(in) != 0 || ::pipe(output) != 0 || ::pipe(report) != 0)
        return "no pipe";
    const pid_t pid = start_child(in[0], output, report, {in[1]}, ops);
    ::close(in[0]);
    ::close(output[1]);
    ::close(report[1]);
    // A child that stops reading early must not end this process by SIGPIPE.
    const auto old_sigpipe = std::signal(SIGPIPE, SIG_IGN);
    std::string seen;
    std::string problem;
    for (std::size_t i = 0; i < input.size() && problem.empty(); ++i) {
        if (i > 0 && !wait_until_drained(in[1]))
            problem = "piece " + std::to_string(i - 1) + " never read";
        else if (!wait_for_output(output[0], seen, input[i].shown_before))
            problem = "output " + shown(seen) + " never showed " + shown(input[i].shown_before);
        else
            write_all(in[1], input[i].bytes);
    }
    ::close(in[1]);
    const std::string transcript = finish_child(pid, report[0], problem);
    std::signal(SIGPIPE, old_sigpipe);
    ::close(output[0]);
    ::close(report[0]);
    return transcript;
}

#endif

std::string perform_on_standard_input(const std::vector<chunk>& input, const std::string& ops)
{
#ifndef _WIN32
    return perform_through_pipe(input, ops);
#else
    // No fork here: the same reads from memory, one piece per read.
    std::vector<std::string> pieces;
    for (const chunk& piece : input)
        if (!piece.bytes.empty())
            pieces.push_back(piece.bytes);
    return perform_from_memory(pieces, ops);
#endif
}

} // namespace

TEST(ConsoleInput, ScenariosOnStandardInput)
{
    for (const console_case& c : console_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perform_on_standard_input(c.input, c.ops), c.transcript);
    }
}

TEST(ConsoleInput, EndOfFileStaysUntilResetThenReadingGoesOn)
{
    // Like a terminal after Ctrl+D: an empty read, then more input.
    struct eof_case {
        const char* name;
        std::vector<std::string> reads;
        std::string ops;
        std::string transcript;
    };
    const std::vector<eof_case> cases = {
        {"at line start", {"Pop1\n", "", "next\n"}, "LLLWRL", R"(L+"Pop1" L-"" L-"" W"" L+"next")"},
        {"mid-line", {"Pop1", "", "next\n"}, "LLRL", R"(L-"Pop1" L-"" L+"next")"},
        {"nothing dropped after it", {"Pop1", "", "rest\n"}, "LRL", R"(L-"Pop1" L+"rest")"},
        {"twice", {"", "", "a\n"}, "LRLRL", R"(L-"" L-"" L+"a")"},
        {"ends a word", {"data.txt", "", "y\n"}, "WDLRL", R"(W"data.txt" L-"" L+"y")"},
    };
    for (const eof_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perform_from_memory(c.reads, c.ops), c.transcript);
    }
}

#ifndef _WIN32

TEST(ConsoleInput, TerminalEndOfFileStaysUntilReset)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        GTEST_SKIP() << "pseudo-terminal cannot be opened here";
    }
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    mode.c_lflag |= ICANON;
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ISIG)); // no echo, Ctrl+Z no signal
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
    // Ctrl+D at a line start makes the reading side's read give 0 bytes once;
    // the line after it comes with the next read.
    const std::string typed = "Pop1\n\x04next\nPop2\x1a rest\nlast\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

    int output[2];
    int report[2];
    ASSERT_EQ(::pipe(output), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = start_child(slave, output, report, {master}, "LLLRLLRL");
    ::close(slave);
    ::close(output[1]);
    ::close(report[1]);
    const std::string transcript = finish_child(pid, report[0], "");
    ::close(master);
    ::close(output[0]);
    ::close(report[0]);
    EXPECT_EQ(transcript, R"(L+"Pop1" L-"" L-"" L+"next" L-"Pop2" L+"last")");
}

#endif
