#include "input/aflp_surv_reader.h"

#include "common/platform.h"
#include "common/shown_text.h"
#include "common/tokens.h"
#include "common/fatal_error.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ios>
#include <utility>

namespace {

const std::string cannot_open = "can not find input file";
const std::string error_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE";
const std::string error_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE";
const std::string error_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE";
const std::string error_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE";

// The fault's message is raised as it is; where the fault is goes beside it.
[[noreturn]] void fail(reading_notes& notes, const std::string& message, std::string detail)
{
    notes.fault_detail = std::move(detail);
    throw message;
}

std::string at_line(const std::string& path, std::uint64_t line)
{
    return shown_name(path) + ", line " + std::to_string(line);
}

// The data file is read in binary mode on every platform: CR is a separator
// anyway, and a Ctrl+Z byte must not end the file on Windows only.
void open_data_file(const std::string& path, std::ifstream& file, reading_notes& notes)
{
    if (path.empty())
        fail(notes, cannot_open, "the data file's name is empty");
    // A NUL byte ends the name the system sees: such a path names no file, and
    // must not open the one named by the bytes before it.
    if (path.find('\0') != std::string::npos)
        fail(notes, cannot_open, shown_name(path) + ": a file name cannot hold a NUL byte");
    errno = path_is_directory(path) ? EISDIR : 0;
    if (errno == 0)
        file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        const int reason = errno;
        fail(notes, cannot_open, shown_name(path) + ": " + system_reason(reason));
    }
    // An allocation that fails inside a read comes out as itself, never as
    // the end of the file or a file that cannot be read.
    file.exceptions(std::ios::badbit);
}

struct header_values {
    std::int32_t populations;
    std::int32_t loci;
};

bool starts_with_byte_order_mark(const std::string& line)
{
    return line.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

header_values read_header(const std::string& line, const std::string& path, reading_notes& notes)
{
    const std::string populations = first_token(line);
    if (!is_integer_token(populations))
        fail(notes, error_2,
             at_line(path, 1) + ": the first value of the header, " + shown_token(populations) +
                 ", is not an integer (the number of populations)" +
                 (starts_with_byte_order_mark(line) ? "; the file starts with a byte-order mark" : ""));
    const std::string loci = nth_token(line, 2);
    if (!is_integer_token(loci))
        fail(notes, error_1,
             at_line(path, 1) + ": the second value of the header, " + shown_token(loci) +
                 ", is not an integer (the number of loci)");
    return {token_value(populations), token_value(loci)};
}

// Line number of the file without its line feed; false when the read found
// no character at all. A read error is the file that cannot be read.
bool read_line(std::ifstream& file, std::string& line, const std::string& path, std::uint64_t number,
               reading_notes& notes)
{
    try {
        if (std::getline(file, line))
            return true;
        if (!file.bad())
            return false;
    } catch (const std::ios_base::failure&) {
        // the read failed: reported below
    }
    const int reason = errno;
    fail(notes, cannot_open,
         at_line(path, number) + ": " + (reason != 0 ? system_reason(reason) : "the file cannot be read"));
}

// The line that ended the data: its number (0 for the end of the file) and
// its first token holding END, cut.
struct data_end {
    std::uint64_t line = 0;
    std::string token;
    bool exact = false; // the line's first token is END itself
};

data_end find_end_token(std::string_view line, std::uint64_t number)
{
    data_end end;
    end.line = number;
    std::size_t position = 0;
    for (bool first = true;; first = false) {
        const std::string_view token = next_token(line, position);
        if (token.empty() || token.find("END") != std::string_view::npos) {
            end.token = cut_token(token);
            end.exact = first && token == "END";
            return end;
        }
    }
}

bool has_digit(std::string_view token)
{
    for (const char c : token) {
        if (is_digit(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

std::string bad_score_detail(const std::string& path, std::uint64_t number, const std::string& line,
                             const line_scores& seen)
{
    std::string detail = at_line(path, number) + " (individual " + escaped_token(nth_token(line, 2)) +
                         "), locus " + std::to_string(seen.bad_locus + 1) + ": " + shown_token(seen.bad_token) +
                         " is not an integer band score";
    // A word or a mark where a score should be is nearly always how another
    // program wrote a missing score.
    if (!has_digit(seen.bad_token))
        return detail + "; write a missing score as -1, or run with --missing " + escaped_token(seen.bad_token);
    return detail + "; write band scores as integers: 1 present, 0 absent, -1 missing";
}

void note_scores(const line_scores& seen, bool blank, std::int32_t loci, std::uint64_t number,
                 reading_notes& notes)
{
    if (blank) {
        notice(notes.blank_lines, number);
        return;
    }
    if (seen.given < loci)
        notice(notes.short_lines, number);
    if (seen.more_values)
        notice(notes.long_lines, number);
    if (seen.high > 0) {
        if (notes.high_scores.count == 0) {
            notes.high_scores.first_line = number;
            notes.high_token = cut_token(seen.first_high_token);
            notes.high_locus = seen.first_high + 1;
        }
        notes.high_scores.count += static_cast<std::uint64_t>(seen.high);
    }
}

struct read_state {
    const std::string& path;
    const name_list& missing_tokens;
    reading_notes& notes;
    read_progress& progress;
    std::uint64_t bytes = 0; // read so far, line feeds included
};

// The data lines, one individual each, up to the first line holding "END".
data_end read_data_lines(std::ifstream& file, std::int32_t loci, label_list& pop_labels, band_row_list& band_rows,
                         read_state& state)
{
    std::string line;
    line_scores seen;
    for (std::uint64_t number = 2; read_line(file, line, state.path, number, state.notes); ++number) {
        state.bytes += line.size() + 1;
        note_progress(state.progress, state.bytes);
        if (line.find("END") != std::string::npos) {
            const data_end end = find_end_token(line, number);
            if (!end.exact) {
                state.notes.end_line = number;
                state.notes.end_token = end.token;
            }
            return end;
        }
        std::size_t position = 0;
        const std::string_view label = next_token(line, position);
        append_label(pop_labels, label);
        band_row& row = band_rows.emplace_back();
        if (!read_band_scores(line, loci, state.missing_tokens, row, seen))
            fail(state.notes, error_3, bad_score_detail(state.path, number, line, seen));
        note_scores(seen, label.empty(), loci, number, state.notes);
    }
    return data_end{};
}

// Why a file gives no individual at all.
std::string no_individual_detail(const std::string& path, std::uint64_t lines, const data_end& end)
{
    if (lines == 0)
        return shown_name(path) + ": the file is empty";
    if (end.line == 0)
        return shown_name(path) + ": the file holds the header line and no data line";
    return at_line(path, end.line) + ": " +
           (end.exact ? std::string("END") : shown_token(end.token) + " contains END, which") +
           " ends the data before the first individual";
}

// A search, so that many words cost hardly more than one.
bool is_missing_token(std::string_view token, const name_list& missing_tokens)
{
    const auto at = std::lower_bound(missing_tokens.begin(), missing_tokens.end(), token,
                                     [](const std::string& word, std::string_view sought) { return word < sought; });
    return at != missing_tokens.end() && *at == token;
}

} // namespace

bool read_band_scores(std::string_view line, std::int32_t loci, const name_list& missing_tokens, band_row& row,
                      line_scores& seen)
{
    seen = line_scores{};
    row.clear();
    const std::int32_t scores = loci > 0 ? loci : 0;
    row.resize(static_cast<std::size_t>(scores), 0);
    std::size_t position = 0;
    next_token(line, position); // the label
    next_token(line, position); // the individual's name, never read
    for (std::int32_t k = 0; k < scores; ++k) {
        const std::string_view token = next_token(line, position);
        if (token.empty())
            return true; // the line has no more tokens: the rest stay 0
        ++seen.given;
        std::int32_t& score = row[static_cast<std::size_t>(k)];
        if (!missing_tokens.empty() && is_missing_token(token, missing_tokens)) {
            score = -1;
            continue;
        }
        if (!parse_score(token, score)) {
            seen.bad_locus = k;
            seen.bad_token = token;
            return false;
        }
        if (score > 1 && seen.high++ == 0) {
            seen.first_high = k;
            seen.first_high_token = token;
        }
    }
    seen.more_values = !next_token(line, position).empty();
    return true;
}

std::size_t read_marker_names(std::string_view header_line, std::int32_t loci, name_list& marker_names)
{
    marker_names.clear();
    std::size_t position = 0;
    next_token(header_line, position); // the populations
    next_token(header_line, position); // the loci
    const std::size_t names_start = position;
    std::size_t names = 0;
    while (!next_token(header_line, position).empty())
        ++names;
    if (loci <= 0 || names != static_cast<std::size_t>(loci))
        return names;
    marker_names.reserve(names);
    position = names_start;
    for (std::size_t k = 0; k < names; ++k)
        marker_names.emplace_back(next_token(header_line, position));
    return names;
}

std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels, band_row_list& band_rows,
                                      const name_list& missing_tokens, reading_notes& notes,
                                      read_progress& progress)
{
    std::ifstream file;
    open_data_file(path, file, notes);
    std::string line;
    if (!read_line(file, line, path, 1, notes))
        fail(notes, error_4, no_individual_detail(path, 0, data_end{}));
    const header_values header = read_header(line, path, notes);
    notes.loci = header.loci > 0 ? header.loci : 0;
    notes.header_line = line;
    name_list missing_sorted = missing_tokens;
    std::sort(missing_sorted.begin(), missing_sorted.end());
    read_state state{path, missing_sorted, notes, progress, line.size() + 1};
    const data_end end = read_data_lines(file, header.loci, pop_labels, band_rows, state);
    // No individual at all (header alone, or END on the second line): one
    // label was stored for each.
    if (label_count(pop_labels) == 0)
        fail(notes, error_4, no_individual_detail(path, 1, end));
    return header.populations;
}

std::int32_t read_aflp_surv(const std::string& path, label_list& pop_labels, band_row_list& band_rows,
                            const name_list& missing_tokens, reading_notes& notes)
{
    read_progress progress;
    start_progress(progress, path);
    try {
        const std::int32_t populations =
            read_aflp_surv_unguarded(path, pop_labels, band_rows, missing_tokens, notes, progress);
        end_progress(progress);
        return populations;
    } catch (const std::string& message) {
        end_progress(progress);
        show_and_write_errmsg_and_exit(message, notes.fault_detail);
    } catch (...) {
        end_progress(progress); // out of memory: the message goes on a clean line
        throw;
    }
}
