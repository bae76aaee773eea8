// Whole runs through the engine against the same runs on the plain path, byte
// for byte: the console text, the line on standard error that says where a
// fault is, the exit status, and every file written ("infile", "errmsg.txt",
// BayeScan's input and the tables).
// The run plan is forced onto small files, so that every path of the engine
// runs here: blocks of every size against the lines, one worker and several,
// slices of loci in turn and on workers, the whole table counted from the
// classes.
#include "common/platform.h"
#include "common/test_seams.h"
#include "engine/engine.h"
#include "support/block_read_plan.h"
#include "support/in_process_run.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BANDCOUNT_UNDER_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BANDCOUNT_UNDER_SANITIZER
#endif
// A sanitizer reserves terabytes of address space: no limit on it can be set.
#if defined(__linux__) && !defined(BANDCOUNT_UNDER_SANITIZER)
#define BANDCOUNT_ADDRESS_LIMIT
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- one run

run_plan forced;

run_plan forced_plan(const std::string&)
{
    return forced;
}

const char* const absent = "(absent)";

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return absent;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files a run may write.
const char* const written_files[] = {"infile", "errmsg.txt", "b.txt", "t.csv", "l.csv"};

struct run_result {
    int status = 0;
    std::string console, errors;
    std::map<std::string, std::string> files; // every one of written_files, absent or not
};

struct run_input {
    const char* name;
    std::string data;      // "data.txt", given as the argument
    std::string answers;   // standard input
    std::string loci_file; // "loci.txt"; none when empty
    int status;            // of the run on the plain path
    // The plain reader faults on the file or warns about a data line: the
    // engine hands it back.
    bool handed_back = false;
    // Option mode: the arguments before "data.txt" (none: the dialogue), and
    // the missing words among them.
    std::vector<std::string> options = {};
    name_list missing_words = {};
};

// The whole run of the tool in the current directory, under the plan.
run_result run_whole(const run_input& input, const run_plan& plan)
{
    for (const char* name : written_files)
        std::remove(name);
    std::remove("loci.txt");
    write_bytes("data.txt", input.data);
    if (!input.loci_file.empty())
        write_bytes("loci.txt", input.loci_file);

    forced = plan;
    set_run_plan_hook(forced_plan);
    std::vector<std::string> arguments = input.options;
    arguments.push_back("data.txt");
    const in_process_run run = run_in_process(arguments, input.answers);
    set_run_plan_hook(nullptr);
    run_result result;
    result.status = run.status;
    result.console = run.console;
    result.errors = run.errors;
    for (const char* name : written_files)
        result.files[name] = file_bytes(name);
    return result;
}

// ---------------------------------------------------------------- inputs

const int many_loci = 12;

// A header and `lines` data lines (the header is line 1) of `scores` scores
// (1, 0, -1) in populations of 400 lines, CR LF on every third line;
// replaced: line number -> line.
std::string many_lines(int lines, const std::map<int, std::string>& replaced = {}, const char* header = "8 12",
                       int scores = many_loci)
{
    std::string text = std::string(header) + "\n";
    for (int line = 2; line <= lines; ++line) {
        const auto found = replaced.find(line);
        if (found != replaced.end()) {
            text += found->second;
        } else {
            text += "P" + std::to_string(line / 400) + " i" + std::to_string(line);
            for (int k = 0; k < scores; ++k)
                text += " " + std::to_string((line * 7 + k * 5) % 3 - 1);
        }
        text += line % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// CR LF after every line.
std::string crlf_everywhere(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        if (c != '\r')
            out += c;
    }
    return out;
}

// Lines of up to 300 scores, far longer than the blocks of the plans, with
// short lines and lines of more scores than declared between them, and
// scores of 2. clean: the same lengths from names as long, before the 300
// scores (1, 0, -1) of every line.
std::string long_lines(bool clean)
{
    const int scores_per_line[] = {300, 300, 4, 250, 2, 2, 2, 320, 300, 1, 150, 300};
    std::string text = "3 300\n";
    int line = 0;
    for (const int scores : scores_per_line) {
        text += std::string(1, static_cast<char>('A' + line / 4)) + " i" + std::to_string(line);
        if (clean)
            text += std::string(static_cast<std::size_t>(2 * scores), 'n');
        for (int k = 0; k < (clean ? 300 : scores); ++k)
            text += (k + line) % 7 == 0 ? " -1" : " " + std::to_string((k * line) % (clean ? 2 : 3));
        text += "\n";
        ++line;
    }
    return text;
}

// Few rows of many loci: a table of many slices.
std::string few_rows_many_loci()
{
    std::string text = "2 3000\n";
    for (int row = 0; row < 5; ++row) {
        text += (row < 2 ? "A i" : "B i") + std::to_string(row);
        for (int k = 0; k < 3000; ++k)
            text += " " + std::to_string((k * 5 + row * 3) % 3 - 1);
        text += "\n";
    }
    return text + "END\n";
}

// Scores of many spellings (several digits, leading zeros, signs, values
// beyond 32 bits, VT and FF inside a token), tabs between them on some lines:
// each must count as its value does. up_to_one: only spellings of values up
// to 1 (the plain reader warns about a score above 1).
std::string spelled_scores(bool up_to_one)
{
    const char* const all[] = {"0", "1", "-1", "10", "-12", "007", "-0", "2147483648", "-99999999999",
                               "00", "9", "\v1", "\f0", "-\v3", "5", "0", "0"};
    const char* const low[] = {"0", "1", "-1", "01", "-12", "001", "-0", "-2147483649", "-99999999999",
                               "00", "-9", "\v1", "\f0", "-\v3", "-", "0", "1\v7"};
    const char* const* const spellings = up_to_one ? low : all;
    const int kinds = static_cast<int>(sizeof all / sizeof all[0]);
    std::string text = "4 12\n";
    for (int line = 0; line < 3000; ++line) {
        const char* const gap = line % 5 == 0 ? "\t" : " ";
        text += "P" + std::to_string(line / 700) + gap + "i" + std::to_string(line);
        for (int k = 0; k < many_loci; ++k)
            text += gap + std::string(spellings[(line * 5 + k * 7) % kinds]);
        text += "\n";
    }
    return text;
}

// One-digit scores with a minus sign before some ("-1", "-0", "-7"): one at
// every place of a line in turn, on every third line a second one close by,
// blanks or tabs between them, CR LF on every fifth line. digits: the digits
// that come without a minus sign (0 and 1 only, or all ten).
std::string minus_among_digits(int digits)
{
    const char* const minus[] = {"-1", "-0", "-7"};
    std::string text = "3 40\n";
    for (int line = 0; line < 900; ++line) {
        const std::string gap = line % 4 == 3 ? "\t" : " ";
        text += "P" + std::to_string(line / 300) + gap + "i" + std::to_string(line);
        for (int k = 0; k < 40; ++k) {
            const bool negative = k == line % 40 || (line % 3 == 0 && k == (line % 40 + line / 40 % 9 + 1) % 40);
            text += gap + (negative ? std::string(minus[(line + k) % 3]) : std::to_string((line * 3 + k * 7) % digits));
        }
        text += line % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// 3000 lines of 70 equal scores, in populations of 700.
std::string uniform_lines(const std::string& score)
{
    std::string text = "5 70\n";
    for (int line = 0; line < 3000; ++line) {
        text += "P" + std::to_string(line / 700) + " i" + std::to_string(line);
        for (int k = 0; k < 70; ++k)
            text += " " + score;
        text += "\n";
    }
    return text;
}

// The text with every other missing score -1 written as one of the words in
// turn.
std::string with_words(const std::string& text, const std::vector<std::string>& words)
{
    std::string out;
    std::size_t found = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 3, " -1") == 0 && (++found % 2 == 0)) {
            out += " " + words[found / 2 % words.size()];
            at += 2;
            continue;
        }
        out += text[at];
    }
    return out;
}

std::string reversed_loci(int from, int step)
{
    std::string text;
    for (int k = from; k >= 1; k -= step)
        text += std::to_string(k) + " ";
    return text + "0\n";
}

const std::string bad_line = "P4 bad 1 0 1 1 x";

// A line of the many lines' population 3 with these scores after its name.
std::string line_with(const std::string& scores)
{
    return "P3 odd " + scores;
}

const std::string twelve = "1 0 -1 1 0 0 1 -1 1 1 0 1";

std::vector<run_input> run_inputs()
{
    const std::string all = "y\ny\n";
    return {
        {"the worked example", "2 3\nA i1 1 0 1\nA i2 0 0 -1\nB i3 1 1 0\nEND\n", all, "", 0},
        {"many lines", many_lines(3000), all, "", 0},
        {"CR LF line breaks", crlf_everywhere(many_lines(3000)), all, "", 0},
        {"no line feed after the last line", many_lines(2999) + line_with(twelve), all, "", 0},
        {"declared populations differ", many_lines(3000, {}, "3 12"), all, "", 0},
        {"END far into the file, a bad score after it", many_lines(3000, {{2000, "END"}, {2500, bad_line}}), all,
         "", 0},
        {"END after blanks, words after it", many_lines(3000, {{2000, " \tEND of the data"}}), all, "", 0},
        {"a bad score far into the file, END after it", many_lines(3000, {{2000, bad_line}, {2500, "END"}}), all,
         "", -1, true},
        {"a bad score on the last line", many_lines(3000, {{3000, bad_line}}), all, "", -1, true},
        {"END on the first data line", many_lines(3000, {{2, "END"}}), all, "", -1, true},
        {"no loci declared", many_lines(3000, {}, "8 0", 0), all, "", 0},
        {"scores of every spelling up to 1", spelled_scores(true), all, "", 0},
        {"missing scores among scores 0 and 1", minus_among_digits(2), all, "", 0},
        // Counts above 255 of one locus in one population, every row alike.
        {"a band in every individual", uniform_lines("1"), all, "", 0},
        {"no band in any individual", uniform_lines("0"), all, "", 0},
        {"lines longer than a block", long_lines(true), all, "", 0},
        {"few rows, many loci", few_rows_many_loci(), all, "", 0},
        {"typed names", many_lines(3000), "n\nP6\nQ\nP0\nP2\n\x1a\ny\n", "", 0},
        {"typed names, CR LF answers", many_lines(3000), "n\r\nP6\r\nP1\r\n\x1a\r\ny\r\n", "", 0},
        {"typed loci", many_lines(3000), "y\nn\ny\n12 1 3 7 2 0\n", "", 0},
        {"typed loci with repeats", many_lines(3000), "y\nn\ny\n2 2 12 2 0\n", "", 0},
        {"typed names and typed loci", many_lines(3000), "n\nP3\nP1\n\x1a\nn\ny\n5 4 0\n", "", 0},
        {"a typed locus beyond the data", many_lines(3000), "y\nn\ny\n13 0\n", "", -1},
        {"loci from loci.txt", few_rows_many_loci(), "y\nn\nn\n", reversed_loci(3000, 2), 0},
        {"loci from loci.txt, typed names", many_lines(3000), "n\nP5\nP2\n\x1a\nn\nn\n", "12 11 1 2 3 0\n", 0},
        // Data lines the plain reader warns about, first, far into the file
        // and last: the engine hands the file back.
        {"an empty line", many_lines(3000, {{1500, ""}}), all, "", 0, true},
        {"a line of blanks, tabs and CR", many_lines(3000, {{2, " \t \r"}}), all, "", 0, true},
        {"a blank last line", many_lines(3000) + "\n", all, "", 0, true},
        {"fewer scores than loci", many_lines(3000, {{1500, line_with("1 0 1 1 0 1 0 1 1 0 1")}}), all, "", 0, true},
        {"a label alone", many_lines(3000, {{3000, "P7"}}), all, "", 0, true},
        {"more values than loci", many_lines(3000, {{1500, line_with(twelve + " 1")}}), all, "", 0, true},
        {"a word after the scores", many_lines(3000, {{2, line_with(twelve + "\tnote")}}), all, "", 0, true},
        {"no loci declared, values on a line", many_lines(3000, {{1500, line_with("1")}}, "8 0", 0), all, "", 0,
         true},
        {"no loci declared, an empty line", many_lines(3000, {{1500, ""}}, "8 0", 0), all, "", 0, true},
        {"a score of 2", many_lines(3000, {{1500, line_with("1 0 1 1 0 2 0 1 1 0 1 1")}}), all, "", 0, true},
        {"a score of 10 on the last line", many_lines(3000, {{3000, line_with(twelve.substr(2) + " 10")}}), all, "",
         0, true},
        {"a score of 007", many_lines(3000, {{2, line_with("007 " + twelve.substr(2))}}), all, "", 0, true},
        {"scores of every spelling", spelled_scores(false), all, "", 0, true},
        {"missing scores among digits", minus_among_digits(10), all, "", 0, true},
        {"lines of other lengths, scores of 2", long_lines(false), all, "", 0, true},
        {"END inside a name on the last line", many_lines(3000, {{3000, "P7 xENDx 1"}}), all, "", 0, true},
        {"END inside a label far into the file", many_lines(3000, {{1500, "LEGEND " + twelve}}), all, "", 0, true},
        {"END after a score", many_lines(3000, {{1500, line_with("1 END")}}), all, "", 0, true},
        // Option mode: the other files, loci in ranges and repeated, missing words.
        {"BayeScan's input and the table", many_lines(3000), "", "", 0, false,
         {"--all", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"the table of typed populations", many_lines(3000), "", "", 0, false,
         {"--pop", "P5", "--pop", "P1", "--pop", "P5", "--table", "t.csv"}},
        {"loci in ranges", many_lines(3000), "", "", 0, false, {"--loci", "3-5,9-12"}},
        {"loci in ranges, repeated and reversed", many_lines(3000), "", "", 0, false,
         {"--loci", "12,1-3,3,7-9,2", "--bayescan", "b.txt"}},
        {"few rows, many loci, BayeScan's input", few_rows_many_loci(), "", "", 0, false,
         {"--loci", "2900-3000,1-200,7", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"missing words", with_words(many_lines(3000), {"NA", "?"}), "", "", 0, false,
         {"--all", "--missing", "NA", "--missing", "?", "--table", "t.csv"}, {"NA", "?"}},
        {"a missing word not given", with_words(many_lines(3000), {"NA"}), "", "", -1, true, {"--all"}},
        {"a fault after a missing word", with_words(many_lines(3000, {{2500, line_with("1 0 1 1 0 1 0 1 1 x 1 1")}}),
                                                    {"NA"}),
         "", "", -1, true, {"--all", "--missing", "NA"}, {"NA"}},
        {"a missing word written as a score", many_lines(3000), "", "", 0, true, {"--all", "--missing", "0"}, {"0"}},
        {"a missing word written as a negative score", many_lines(3000), "", "", 0, false,
         {"--all", "--missing", "-1"}, {"-1"}},
        // The monomorphic loci told of where the band-count file is written a
        // slice at a time, as where the whole table is counted.
        {"every locus monomorphic, the band-count file alone", uniform_lines("1"), "", "", 0, false, {"--all"}},
        {"few rows, many loci, the band-count file alone", few_rows_many_loci(), "", "", 0, false,
         {"--loci", "2900-3000,1-200"}},
        // BayeScan's input and the table written a slice at a time: slices
        // of every width against the loci, a population that no label bears.
        {"few rows, many loci, every file a slice at a time", few_rows_many_loci(), "", "", 0, false,
         {"--loci", "2900-3000,1-200", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"a population not in the data, BayeScan's input and the table", many_lines(3000), "", "", 0, false,
         {"--pop", "P2", "--pop", "nowhere", "--pop", "P0", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"typed populations in another order, every file a slice at a time", few_rows_many_loci(), "", "", 0, false,
         {"--pop", "B", "--pop", "A", "--pop", "B", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"one typed population, slices of two loci, the last one short", few_rows_many_loci(), "", "", 0, false,
         {"--pop", "B", "--loci", "1-2999", "--bayescan", "b.txt", "--table", "t.csv"}},
        {"the locus table and filters", many_lines(3000), "", "", 0, false,
         {"--all", "--locus-table", "l.csv", "--max-band-freq", "0.5", "--min-scored", "2"}},
        {"filters, the table and BayeScan's input", with_words(many_lines(3000), {"NA"}), "", "", 0, false,
         {"--loci", "1-12,4", "--drop-monomorphic", "--max-missing", "0.4", "--missing", "NA", "--bayescan", "b.txt",
          "--table", "t.csv"},
         {"NA"}},
    };
}

// ---------------------------------------------------------------- plans

// The table counted on workers too, slices of `slice_pairs` pairs at least.
run_plan converting(run_plan plan, unsigned workers, std::size_t slice_pairs)
{
    plan.count_workers = workers;
    plan.slice_pairs = slice_pairs;
    plan.least_table_scores = 0;
    return plan;
}

struct plan_case {
    const char* name;
    run_plan plan;
};

void PrintTo(const plan_case& p, std::ostream* out)
{
    *out << p.name;
}

std::vector<plan_case> engine_plans()
{
    return {
        {"blocks in turn in pieces of 3 bytes, slices on the calling thread", converting(block_read_plan(0, 7, 3), 0, 1)},
        {"one block holds the file, read in pieces of 5 bytes", converting(block_read_plan(0, 1 << 20, 5), 0, 4096)},
        {"blocks on two workers, slices of a few pairs", converting(block_read_plan(2, 13), 1, 3)},
        {"blocks on three workers in pieces of 16 bytes, slices on workers", converting(block_read_plan(3, 64, 16), 3, 5)},
        {"lines longer than a block, slices on several workers", converting(block_read_plan(2, 8), 2, 1 << 16)},
    };
}

} // namespace

// One test for each engine path, so that ctest runs them side by side (and a
// build can run some of them alone, as under wine).
class EngineRuns : public testing::TestWithParam<plan_case> {};

TEST_P(EngineRuns, EveryInputGivesThePlainRunsBytes)
{
    const plan_case& p = GetParam();
    const current_scratch_folder dir;
    for (const run_input& input : run_inputs()) {
        SCOPED_TRACE(input.name);
        const run_result plain = run_whole(input, plain_plan());
        // The reference itself: a run that was meant to end as it did.
        ASSERT_EQ(plain.status, input.status) << plain.console;
        ASSERT_NE(plain.files.at("infile") == absent, input.status == 0);
        // Every fault says where it is; a complete run says nothing there.
        ASSERT_EQ(plain.errors.empty(), input.status == 0) << plain.errors;
        if (p.plan.engine_reads) {
            // The engine reads the file itself, or hands it back.
            std::int32_t declared = 0;
            label_list labels;
            band_class_rows classes;
            EXPECT_EQ(engine_read_aflp_surv(p.plan, "data.txt", input.missing_words, declared, labels, classes),
                      input.handed_back ? engine_read_end::hand_back : engine_read_end::complete);
        }
        const run_result engine = run_whole(input, p.plan);
        EXPECT_EQ(engine.status, plain.status);
        EXPECT_EQ(engine.console, plain.console);
        EXPECT_EQ(engine.errors, plain.errors);
        for (const char* name : written_files)
            EXPECT_TRUE(engine.files.at(name) == plain.files.at(name)) << name << " differs";
    }
}

// The test's name: the plan's, each run of blanks and commas one underscore.
std::string plan_test_name(const testing::TestParamInfo<plan_case>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPath, EngineRuns, testing::ValuesIn(engine_plans()), plan_test_name);

#ifdef BANDCOUNT_ADDRESS_LIMIT
namespace {

// The address space this process takes now (/proc/self/statm: pages).
unsigned long long address_space_bytes()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return pages * 4096;
}

// In a child process: the run under an address-space limit a little above
// what the process takes, its result left in files for the parent.
void run_with_little_memory(const run_input& input, const run_plan& plan)
{
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = address_space_bytes() + (std::size_t{160} << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    const run_result got = run_whole(input, plan);
    write_bytes("result.status", std::to_string(got.status));
    write_bytes("result.console", got.console);
    write_bytes("result.infile", got.files.at("infile"));
    write_bytes("result.errmsg", got.files.at("errmsg.txt"));
    std::_Exit(0);
}

run_result result_left()
{
    run_result result;
    result.status = std::stoi(file_bytes("result.status"));
    result.console = file_bytes("result.console");
    result.files["infile"] = file_bytes("result.infile");
    result.files["errmsg.txt"] = file_bytes("result.errmsg");
    return result;
}

} // namespace

// Rows of 8,000,000 declared loci from lines of a few bytes: the plain
// reader's rows of 32 MB each (the rest of each row 0) cannot be held, 100 of
// them. The engine takes memory for the classes of the first row, then hands
// the file back (its lines hold fewer scores than declared) and the plain
// reader runs out of memory: the run ends as on the plain path. (Out of
// memory on a worker thread of the engine: test_out_of_memory.cpp.)
TEST(EngineRunsDeathTest, OutOfMemoryInAWorkerEndsAsOnThePlainPath)
{
    const current_scratch_folder dir;
    std::string data = "1 8000000\n";
    for (int row = 0; row < 100; ++row)
        data += "A i" + std::to_string(row) + " 1 0 -1\n";
    const run_input input{"rows beyond the memory", data, "y\ny\n", "", -1};
    EXPECT_EXIT(run_with_little_memory(input, plain_plan()), testing::ExitedWithCode(0), "");
    const run_result plain = result_left();
    ASSERT_EQ(plain.status, -1);
    ASSERT_EQ(plain.console.substr(plain.console.size() - 19), "Not enought memory\n");
    const plan_case plans[] = {
        {"blocks on workers", converting(block_read_plan(3, 64), 2, 5)},
        {"blocks on the calling thread", converting(block_read_plan(0, 64), 0, 5)},
    };
    for (const plan_case& p : plans) {
        SCOPED_TRACE(p.name);
        EXPECT_EXIT(run_with_little_memory(input, p.plan), testing::ExitedWithCode(0), "");
        const run_result engine = result_left();
        EXPECT_EQ(engine.status, plain.status);
        EXPECT_EQ(engine.console, plain.console);
        EXPECT_EQ(engine.files, plain.files);
    }
}
#endif
