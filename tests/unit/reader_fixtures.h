// The reader's fixture files and what the plain reader gives for each, for
// the reader's tests and the engine's reads against it.
#pragma once

#include "input/aflp_surv_reader.h"
#include "label_lists.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

// Runs the plain reader over fixture files and holds tables of the result wanted for each. The
// names in read_cases and fault_cases are bare file names, so they pass through fixture to become
// paths before read_file can open them. read_file calls read_unguarded and folds both outcomes, a
// finished read and a raised message, into one read_result that compares field by field with a
// table entry.
inline std::string fixture(const std::string& name)
{
    return std::string(BANDCOUNT_FIXTURES) + "/reader/" + name;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps line feeds, carriage returns and NUL bytes as given, so a test decides the
    // exact bytes the reader meets.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}


// After a fault, populations is still 0, since the assignment in read_file never took place, while
// labels and rows hold whatever the reader had stored by then.
struct read_result {
    std::int32_t populations = 0;
    name_list labels;
    band_row_list rows;
    std::string fault; // the fatal message, empty after a complete read
};

// The read as the run makes it, without missing tokens; raises the fault's message.
inline std::int32_t read_unguarded(const std::string& path, label_list& labels, band_row_list& rows)
{
    // Notes and progress are required by the reader but dropped on return; a test that wants them
    // must call the reader itself.
    reading_notes notes;
    read_progress progress;
    return read_aflp_surv_unguarded(path, labels, rows, {}, notes, progress);
}

// Only a thrown std::string counts as a fault; an exception of another type passes through to the
// test.
inline read_result read_file(const std::string& path)
{
    read_result result;
    label_list labels;
    try {
        result.populations = read_unguarded(path, labels, result.rows);
    } catch (const std::string& message) {
        result.fault = message;
    }
    // Converted after the try block, so that labels stored before a fault are kept as well.
    result.labels = strings_of(labels);
    return result;
}

// These strings must stay above fault_cases, which copies them while it is initialized.
inline const std::string error_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE";
inline const std::string error_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE";
inline const std::string error_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE";
inline const std::string error_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE";
inline const std::string cannot_open = "can not find input file";

// The population count is the reader's return value and need not match the labels:
// declared_count_differs.txt gives 5 with the labels A, B, A.
struct read_case {
    const char* file;
    std::int32_t populations;
    name_list labels;
    band_row_list rows;
    // The file holds a data line the plain reader warns about: the engine
    // hands it back.
    bool odd = false;
};

inline const name_list overview_labels = {"A", "A", "B"};
inline const band_row_list overview_rows = {{1, 0, 1}, {0, 0, -1}, {1, 1, 0}};

// Labels with a NUL need the s suffix: "A\0B"s has three characters, where a plain literal would
// end after the A.
inline const std::vector<read_case> read_cases = {
    {"overview.txt", 2, overview_labels, overview_rows},
    {"overview_crlf.txt", 2, overview_labels, overview_rows},
    {"overview_tabs.txt", 2, overview_labels, overview_rows},
    {"overview_no_final_line_feed.txt", 2, overview_labels, overview_rows},
    {"header_extra_tokens.txt", 2, overview_labels, overview_rows},
    {"last_line_one_byte.txt", 1, {"A", "B"}, {{1}, {0}}, true},
    {"legend_label.txt", 2, {"A", "B"}, {{1, 0, 1}, {0, 1, 1}}, true},
    {"end_inside_name.txt", 1, {"A"}, {{1, 0}}, true},
    {"end_after_bad_score.txt", 1, {"A"}, {{1, 0}}, true},
    {"end_after_scores.txt", 1, {"A"}, {{1, 0}}, true},
    {"lines_after_end.txt", 1, {"A"}, {{1, 0}}},
    {"lower_case_end.txt", 1, {"A", "end", "End", "A"}, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}, true},
    {"blank_data_lines.txt", 2, {"A", "", "", "B"}, {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, true},
    {"header_then_empty_line.txt", 4, {""}, {{0, 0}}, true},
    {"short_and_long_rows.txt", 1, {"A", "A", "A", "A"}, {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {2, -1, 0}}, true},
    {"loci_zero.txt", 2, {"A", "B"}, {{}, {}}, true},
    {"loci_negative.txt", 2, {"A", "B"}, {{}, {}}, true},
    {"header_single_integer.txt", 3, {"A", "B"}, {{}, {}}, true},
    {"header_empty_line.txt", 0, {"A", "B"}, {{}, {}}, true},
    {"score_minus_alone.txt", 1, {"A", "A"}, {{0, -1, 2}, {0, 7, 5}}, true},
    {"bad_score_beyond_loci.txt", 1, {"A", "A"}, {{1, 0}, {0, 1}}, true},
    {"nul_in_label.txt", 1, {"A\0B"s, "A\0B"s, "A"}, {{1, 0}, {0, 1}, {1, 1}}},
    {"high_bytes_in_label.txt", 1, {"\xe9t\xe9", "\xff\x80"}, {{1}, {0}}},
    {"declared_count_differs.txt", 5, {"A", "B", "A"}, {{1}, {0}, {1}}},
};

struct fault_case {
    const char* file;
    std::string message;
};

// Each message is compared as a whole with read_result::fault, so its wording is part of what is
// tested.
inline const std::vector<fault_case> fault_cases = {
    {"no_such_file.txt", cannot_open},
    {"error1_loci_not_integer.txt", error_1},
    {"error2_populations_not_integer.txt", error_2},
    {"error2_both_words.txt", error_2},
    {"error2_byte_order_mark.txt", error_2},
    {"error2_end_on_first_line.txt", error_2},
    {"error3_bad_score.txt", error_3},
    {"error3_plus_sign.txt", error_3},
    {"error4_header_only.txt", error_4},
    {"error4_header_only_no_line_feed.txt", error_4},
    {"error4_single_line_feed.txt", error_4},
    {"error4_empty.txt", error_4},
    {"error4_end_on_second_line.txt", error_4},
};
