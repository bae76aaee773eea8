// Runs of equal adjacent labels (all populations) and the sizes of typed
// population names.
#include "selection/pop_selection.h"

#include "label_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Catches what is written to std::cout while it lives.
struct cout_capture {
    // This member must stay declared before saved, because members are initialised in declaration
    // order and the initialiser of saved already hands the buffer of text to std::cout.
    std::ostringstream text;
    // rdbuf(new) installs the new buffer and returns the one it replaced, so this single
    // initialiser both starts the capture and keeps what the destructor has to put back.
    std::streambuf* const saved = std::cout.rdbuf(text.rdbuf());
    // The body of a destructor runs before the members are destroyed, so std::cout has its own
    // buffer back before text goes away, even when a failed ASSERT leaves the test early.
    ~cout_capture() { std::cout.rdbuf(saved); }
};

// Expected warning for a typed name that no label equals. It ends in a line break, so a case can
// join several warnings with + in the order they should be printed.
std::string not_in_data(const std::string& name)
{
    return "WARNING: population \"" + name + "\" is not in the data file\n";
}

// Expected warning for a typed name with more than one run. first_size is the length of the first
// run alone, not the sum: for A, A, B, A, A it is 2, with runs also 2.
std::string in_runs(const std::string& name, int runs, int first_size)
{
    return "WARNING: population \"" + name + "\" appears in " + std::to_string(runs) +
           " separate runs of the data file; only its first run, of " + std::to_string(first_size) +
           " individuals, is counted\n";
}

// One list of labels with the three parallel results expected from it: entry i of names, sizes and
// starts describes run i, so the three lists have equal length in each case.
struct run_case {
    const char* title;
    name_list labels;
    name_list names;   // name_runs
    index_list sizes;  // size_runs, one slot per run
    index_list starts; // list_run_starts
};

// Labels with a NUL byte are built with an explicit length, since a std::string made from a plain
// literal would stop at the NUL and turn "A\0" into "A". For A, A, B, B, B, D the label changes at
// rows 2 and 5, which gives starts 0, 2, 5 and sizes 2, 3, 1.
const run_case run_cases[] = {
    {"three runs", {"A", "A", "B", "B", "B", "D"}, {"A", "B", "D"}, {2, 3, 1}, {0, 2, 5}},
    {"a label back after another forms its own run", {"A", "B", "A"}, {"A", "B", "A"}, {1, 1, 1}, {0, 1, 2}},
    {"single individual", {"A"}, {"A"}, {1}, {0}},
    {"later run of a label", {"A", "A", "B", "A"}, {"A", "B", "A"}, {2, 1, 1}, {0, 2, 3}},
    {"one long run", {"P", "P", "P", "P", "P"}, {"P"}, {5}, {0}},
    {"case matters", {"pop", "Pop", "Pop", "POP"}, {"pop", "Pop", "POP"}, {1, 2, 1}, {0, 1, 3}},
    {"a prefix is another label", {"AB", "A", "A", "AB"}, {"AB", "A", "AB"}, {1, 2, 1}, {0, 1, 3}},
    {"empty labels form a run", {"", "", "X", ""}, {"", "X", ""}, {2, 1, 1}, {0, 2, 3}},
    {"an embedded NUL byte counts", {std::string("A\0", 2), "A", std::string("A\0", 2)},
     {std::string("A\0", 2), "A", std::string("A\0", 2)}, {1, 1, 1}, {0, 1, 2}},
    {"non-ASCII bytes compared as bytes", {"\xc3\xa9", "\xc3\xa9", "\xc3\xa8"}, {"\xc3\xa9", "\xc3\xa8"},
     {2, 1}, {0, 2}},
    {"no individuals", {}, {}, {}, {}},
};

TEST(PopRuns, NamesSizesAndStartsOfEachRun)
{
    for (const run_case& c : run_cases) {
        SCOPED_TRACE(c.title);
        const label_list labels = labels_of(c.labels);
        index_list starts;
        // The starts found here feed both name_runs and size_runs below, so a wrong start shows up
        // in the names and sizes as well.
        list_run_starts(labels, starts);
        EXPECT_EQ(starts, c.starts);

        name_list names;
        name_runs(labels, starts, names);
        EXPECT_EQ(names, c.names);

        // size_runs fills slots that already exist, while the two calls above append; the list
        // therefore needs its length beforehand.
        index_list sizes(c.names.size(), 0); // as the run driver gives it
        // The total number of labels is passed along because the last run has no following start
        // to end it: with 6 labels and a last start of 5, its size is 1.
        size_runs(c.labels.size(), starts, sizes);
        EXPECT_EQ(sizes, c.sizes);

        // All populations: the three at once, as the run takes them.
        name_list all_names;
        index_list all_sizes, all_starts;
        cout_capture warnings; // the declared count differs
        // The expected number of runs is passed as the declared count, so in a case such as A, B,
        // A the two counts agree and only the label that comes back is left to warn of.
        select_all_populations(static_cast<std::int32_t>(c.names.size()), labels, all_names, all_sizes, all_starts);
        EXPECT_EQ(all_names, c.names);
        EXPECT_EQ(all_sizes, c.sizes);
        EXPECT_EQ(all_starts, c.starts);
    }
}

// The values already in a list must survive, and the new entries must not be shifted by them: the
// start 7 stays and the added rows still count from 0.
TEST(PopRuns, ListsAppendToWhatIsThere)
{
    name_list names = {"kept"};
    name_runs(labels_of({"A", "B"}), {0, 1}, names);
    EXPECT_EQ(names, (name_list{"kept", "A", "B"}));

    index_list starts = {7};
    list_run_starts(labels_of({"A", "B"}), starts);
    EXPECT_EQ(starts, (index_list{7, 0, 1}));
}

// With a slot count other than the number of runs the sizes stay inside
// pop_sizes: the first runs fill the first slots, the last run goes into the
// last slot, untouched slots keep what they held.
struct slot_case {
    const char* title;
    name_list labels;
    index_list slots_before;
    index_list slots_after;
};

// The slots begin at -7, which no size can be, so a slot that was not written is easy to tell.
// Runs of 2, 3 and 1 in five slots give 2, 3, -7, -7, 1, since the last run skips to the last
// slot; in two slots they give 2, 1, and the run of 3 is not kept.
const slot_case slot_cases[] = {
    {"more slots than runs", {"A", "A", "B", "B", "B", "D"}, {-7, -7, -7, -7, -7}, {2, 3, -7, -7, 1}},
    {"one slot fewer than runs", {"A", "A", "B", "B", "B", "D"}, {-7, -7}, {2, 1}},
    {"two slots fewer than runs", {"A", "A", "B", "B", "B", "D"}, {-7}, {1}},
    {"many runs, one slot", {"A", "B", "C", "D", "E", "F", "G", "G"}, {-7}, {2}},
    {"no slot", {"A", "B", "C"}, {}, {}},
    {"single run, three slots", {"A", "A"}, {-7, -7, -7}, {-7, -7, 2}},
    {"no individuals", {}, {-7, -7}, {-7, -7}},
};

TEST(PopRuns, SizesStayInsideTheSlotsGiven)
{
    for (const slot_case& c : slot_cases) {
        SCOPED_TRACE(c.title);
        index_list starts;
        list_run_starts(labels_of(c.labels), starts);
        index_list sizes = c.slots_before;
        size_runs(c.labels.size(), starts, sizes);
        EXPECT_EQ(sizes, c.slots_after);
    }
}

// Many labels are scanned on several threads, a part each: runs that cross
// the parts' edges, runs of one row at an edge and labels that come back must
// give what a plain scan gives.
TEST(PopRuns, ManyLabelsGiveWhatAPlainScanGives)
{
    const std::size_t rows = 700001;
    name_list strings;
    strings.reserve(rows);
    std::uint32_t state = 5u;
    std::string label = "P0";
    for (std::size_t j = 0; j < rows; ++j) {
        // The arithmetic is on 32-bit unsigned values, which wrap by definition, so the same seed
        // gives the same labels on each platform. The top byte decides whether a label is drawn: 3
        // of its 256 values do so.
        state = state * 1664525u + 1013904223u;
        // Bits from 8 up pick one of four names and the lowest bit adds a NUL and an x, so P1 and
        // P1 followed by those two bytes are different labels that agree up to the NUL. A draw may
        // give the current label again, and then no run starts.
        if ((state >> 24) < 3) // about one row in 85 starts a run
            label = "P" + std::to_string((state >> 8) % 4) + ((state & 1) != 0 ? std::string("\0x", 2) : "");
        strings.push_back(label);
    }
    strings[1] = "single"; // a run of one row at the start
    // The last row differs from its neighbour, so the final run starts at row 700000 and has size
    // 1.
    strings.back() = "last";
    // The labels are built only after both edits, so that the plain scan below and the function
    // under test see the same rows.
    const label_list labels = labels_of(strings);
    name_list names;
    index_list starts;
    for (std::size_t j = 0; j < rows; ++j) {
        // The test for j == 0 has to come first, as j - 1 would wrap round on the first row.
        if (j == 0 || strings[j] != strings[j - 1]) {
            names.push_back(strings[j]);
            starts.push_back(static_cast<std::int32_t>(j));
        }
    }
    index_list sizes;
    // A run ends where the next one starts; the last run has no next start and is closed by the
    // number of rows, here 700001 - 700000 = 1.
    for (std::size_t run = 0; run < starts.size(); ++run)
        sizes.push_back((run + 1 < starts.size() ? starts[run + 1] : static_cast<std::int32_t>(rows)) - starts[run]);
    // About 8200 rows draw a label, and some draws repeat the current one. This bound makes sure
    // that enough runs are left for the comparison to mean something.
    ASSERT_GT(starts.size(), 5000u);

    name_list listed;
    index_list counted, found;
    select_all_populations(static_cast<std::int32_t>(starts.size()), labels, listed, counted, found);
    // Comparing to a bool keeps a failure short: it names the expression and does not print
    // thousands of entries.
    EXPECT_TRUE(listed == names);
    EXPECT_TRUE(counted == sizes);
    EXPECT_TRUE(found == starts);
}

// Serves two tests: one compares sizes, with one entry per typed name, and the other compares the
// warnings printed for the same names.
struct named_case {
    const char* title;
    name_list labels;
    name_list typed;
    index_list sizes;
    // A case that leaves this out expects silence, as when each typed name has exactly one run.
    std::string warnings = {}; // what the user is warned of the typed names
};

// Warnings about absent names come before those about several runs, each group in typed order. In
// the long case B, Z, A, E, B, Y gives Z and Y first, then B, A and B again, because B was typed
// twice; E has a single run of 2 and stays silent.
const named_case named_cases[] = {
    {"first run only", {"A", "A", "B", "A", "A"}, {"A"}, {2}, in_runs("A", 2, 2)},
    {"typed order, a name twice", {"A", "A", "B"}, {"B", "A", "B"}, {1, 2, 1}},
    {"name of a later run", {"A", "B", "B", "B"}, {"B"}, {3}},
    {"name borne by no label", {"A", "B"}, {"C"}, {0}, not_in_data("C")},
    {"empty name, no empty label", {"A", "B"}, {"A", "", "B"}, {1, 0, 1}, not_in_data("")},
    {"empty name over empty labels", {"A", "", "", "B"}, {""}, {2}},
    {"trailing space", {"A", "A"}, {"A "}, {0}, not_in_data("A ")},
    {"leading space", {"A", "A"}, {" A"}, {0}, not_in_data(" A")},
    {"other letter case", {"Pop1", "Pop1"}, {"pop1", "POP1"}, {0, 0}, not_in_data("pop1") + not_in_data("POP1")},
    {"tab inside the name", {"A", "B"}, {"A\tB"}, {0}, not_in_data("A\tB")},
    {"a prefix of a label", {"AB", "AB"}, {"A"}, {0}, not_in_data("A")},
    {"no labels", {}, {"A", ""}, {0, 0}, not_in_data("A") + not_in_data("")},
    {"no names", {"A"}, {}, {}},
    {"names absent first, then those of several runs, each in typed order",
     {"A", "B", "A", "A", "C", "A", "B", "E", "E"}, {"B", "Z", "A", "E", "B", "Y"}, {1, 0, 1, 2, 1, 0},
     not_in_data("Z") + not_in_data("Y") + in_runs("B", 2, 1) + in_runs("A", 3, 1) + in_runs("B", 2, 1)},
    {"runs of empty labels", {"", "A", "", "", "A", ""}, {""}, {1}, in_runs("", 3, 1)},
    {"an embedded NUL byte counts", {std::string("A\0", 2), "A", "A", std::string("A\0", 2)},
     {"A", std::string("A\0", 2), std::string("A\0B", 3)}, {2, 1, 0},
     not_in_data(std::string("A\0B", 3)) + in_runs(std::string("A\0", 2), 2, 1)},
};

struct start_case {
    const char* title;
    name_list names;
    name_list labels;
    index_list expected;
};

// A start is the row, counted from 0, of the first label equal to the name, or -1 when there is
// none. Names are compared whole, so "A " does not find A.
const start_case start_cases[] = {
    {"first rows", {"A", "B"}, {"A", "A", "B"}, {0, 2}},
    {"typed order, a name twice", {"B", "A", "B"}, {"A", "A", "B"}, {2, 0, 2}},
    {"first of two runs", {"A"}, {"B", "A", "B", "A"}, {1}},
    {"no such label", {"C"}, {"A", "B"}, {-1}},
    {"no labels", {"A"}, {}, {-1}},
    {"no names", {}, {"A"}, {}},
    {"empty name", {""}, {"A", "", "B"}, {1}},
    {"other case", {"a"}, {"A", "a"}, {1}},
    {"trailing space", {"A "}, {"A", "B"}, {-1}},
};

TEST(NamedPopStarts, FirstRowBearingEachName)
{
    for (const start_case& c : start_cases) {
        SCOPED_TRACE(c.title);
        // Four old entries are longer than the result of each case, so leftovers would show. Here
        // the list is replaced, unlike in list_run_starts, which appends.
        index_list starts = {9, 9, 9, 9}; // replaced, one slot per name
        list_named_pop_starts(c.names, labels_of(c.labels), starts);
        EXPECT_EQ(starts, c.expected);
    }
}

TEST(NamedPopSizes, EachNameGetsTheSizeOfItsFirstRun)
{
    for (const named_case& c : named_cases) {
        SCOPED_TRACE(c.title);
        // Starting from -7 shows that the 0 of an absent name is really written and not merely
        // left over.
        index_list sizes(c.typed.size(), -7);
        count_named_pop_sizes(c.typed, labels_of(c.labels), sizes);
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST(NamedPopSizes, UserIsToldOfNamesThatCountNothingOrOnlyTheirFirstRun)
{
    for (const named_case& c : named_cases) {
        SCOPED_TRACE(c.title);
        cout_capture out;
        warn_about_typed_pop_names(c.typed, labels_of(c.labels));
        EXPECT_EQ(out.text.str(), c.warnings);
    }
}

// With fewer slots than names the surplus names are dropped; with more, the extra slots keep their
// value. B alone in three slots gives 1, -7, -7, so a size stays at its name's position, where
// size_runs would move the last one to the end.
TEST(NamedPopSizes, WritesOnlySlotsThatExist)
{
    const label_list labels = labels_of({"A", "A", "B"});
    index_list fewer(1, -7);
    count_named_pop_sizes({"A", "B", "C"}, labels, fewer);
    EXPECT_EQ(fewer, (index_list{2}));

    index_list more(3, -7);
    count_named_pop_sizes({"B"}, labels, more);
    EXPECT_EQ(more, (index_list{1, -7, -7}));
}

} // namespace

// Labels that come back after other labels, with all populations: how many,
// and the first line (the header being line 1) where one comes back.
struct repeated_case {
    const char* title;
    name_list labels;
    std::size_t repeated_labels;
    std::int32_t further_run; // row of the first further run, -1 for none
    std::int32_t first_run;   // row of that label's first run
};

// The count is of labels, not of further runs: A, B, A, B, A gives 2. The rows belong to the
// earliest return, so in A, B, C, B, A they are 3 and 1, for B, although A is the first label.
const repeated_case repeated_cases[] = {
    {"every label in one run", {"A", "A", "B", "C"}, 0, -1, -1},
    {"one label back", {"A", "B", "A"}, 1, 2, 0},
    {"the first further run, not the first label", {"A", "B", "C", "B", "A"}, 2, 3, 1},
    {"three runs of one label count it once", {"A", "B", "A", "B", "A"}, 2, 2, 0},
    {"empty labels come back too", {"", "X", "", "X"}, 2, 2, 0},
    {"a label back after a long run", {"A", "A", "A", "B", "A"}, 1, 4, 0},
    {"case matters", {"a", "A", "a"}, 1, 2, 0},
    {"no individuals", {}, 0, -1, -1},
};

TEST(PopRuns, LabelsBackInLaterRunsAreFound)
{
    for (const repeated_case& c : repeated_cases) {
        SCOPED_TRACE(c.title);
        const label_list labels = labels_of(c.labels);
        index_list starts;
        list_run_starts(labels, starts);
        // find_repeated_runs works on the starts of these same labels, so list_run_starts has to
        // come first.
        const repeated_runs found = find_repeated_runs(labels, starts);
        EXPECT_EQ(found.labels, c.repeated_labels);
        EXPECT_EQ(found.further_run, c.further_run);
        EXPECT_EQ(found.first_run, c.first_run);
    }
}

TEST(PopRuns, AllPopulationsWarnOfTheCountAndOfLabelsBack)
{
    struct {
        std::int32_t declared;
        name_list labels;
        std::string warned;
    } cases[] = {
        {2, {"A", "B"}, ""},
        {3, {"A", "B"}, "WARNING: populations declared in the header: 3, found in the data file: 2\n"},
        {3, {"A", "B", "A"},
         "WARNING: 1 population labels appear in more than one run of lines (the first is \"A\", at lines 2 "
         "and 4); each run was counted as a population of its own\n"},
        {1, {"P1", "P2", "P1", "P2"},
         "WARNING: populations declared in the header: 1, found in the data file: 4\n"
         "WARNING: 2 population labels appear in more than one run of lines (the first is \"P1\", at lines 2 "
         "and 4); each run was counted as a population of its own\n"},
    };
    for (const auto& c : cases) {
        cout_capture console;
        name_list names;
        index_list sizes, starts;
        select_all_populations(c.declared, labels_of(c.labels), names, sizes, starts);
        EXPECT_EQ(console.text.str(), c.warned);
        EXPECT_EQ(names, c.labels); // every label here starts a run
        EXPECT_EQ(sizes, index_list(c.labels.size(), 1));
    }
}

// A leading =, + or @ is enough for a warning, while a leading minus is not: -1a is counted, but -
// and -x are not. A sign further inside, as in a=b or B-1, does not matter. The escape byte in a
// name must be printed as the text \x1B, so that a terminal does not act on it.
TEST(Selection, NamesThatASpreadsheetReadsAsAFormulaAreWarnedOf)
{
    const struct {
        name_list names;
        std::string table;
        std::string warned;
    } cases[] = {
        {{"A", "a=b", "-", "-x", "B-1"}, "t.csv", ""},
        {{"A", "=1+41", "+x", "@y", "-1a"}, "t.csv",
         "WARNING: 4 population names in t.csv may be read as a formula by a spreadsheet (the first is \"=1+41\")\n"},
        {{"=\x1b[2J"}, "t.csv",
         "WARNING: 1 population names in t.csv may be read as a formula by a spreadsheet (the first is "
         "\"=\\x1B[2J\")\n"},
        {{"=1+41"}, "", ""}, // no table written
    };
    for (const auto& c : cases) {
        cout_capture console;
        warn_about_formula_names(c.names, c.table);
        EXPECT_EQ(console.text.str(), c.warned);
    }
}

TEST(Selection, AnEmptySelectionIsWarnedOfLast)
{
    const std::string no_pop = "WARNING: no population was selected; the band-count file holds no population\n";
    const std::string no_locus = "WARNING: no locus was selected; the band-count file holds no locus\n";
    // BayeScan 2.1 cannot read a file of no locus ([loci]=0).
    const std::string no_locus_for_bayescan = "WARNING: no locus was selected; the band-count file holds no locus, "
                                              "and BayeScan cannot read b.txt, which holds none\n";
    // The words about BayeScan need both an empty choice of loci and a file name in bayescan. With
    // no population but some loci the plain warning stays, and when both are empty the one about
    // populations comes first.
    const struct {
        std::size_t populations, loci;
        std::string bayescan;
        std::string warned;
    } cases[] = {{2, 3, "", ""},
                 {0, 3, "", no_pop},
                 {2, 0, "", no_locus},
                 {0, 0, "", no_pop + no_locus},
                 {2, 3, "b.txt", ""},
                 {0, 3, "b.txt", no_pop},
                 {2, 0, "b.txt", no_locus_for_bayescan},
                 {0, 0, "b.txt", no_pop + no_locus_for_bayescan}};
    for (const auto& c : cases) {
        cout_capture console;
        warn_about_empty_selection(c.populations, c.loci, c.bayescan);
        EXPECT_EQ(console.text.str(), c.warned);
    }
}
