#include "input/aflp_surv_reader.h"

#include "common/platform.h"
#include "common/tokens.h"
#include "run/fatal_error.h"

#include <fstream>
#include <ios>

namespace {

const std::string cannot_open = "can not find input file";
const std::string error_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE";
const std::string error_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE";
const std::string error_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE";
const std::string error_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE";

// The data file is read in binary mode on every platform: CR is a separator
// anyway, and a Ctrl+Z byte must not end the file on Windows only.
void open_data_file(const std::string& path, std::ifstream& file)
{
    // A NUL byte ends the name the system sees: such a path names no file, and
    // must not open the one named by the bytes before it.
    if (path.find('\0') != std::string::npos || path_is_directory(path))
        throw cannot_open;
    file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw cannot_open;
    // An allocation that fails inside a read comes out as itself, never as
    // the end of the file or a file that cannot be read.
    file.exceptions(std::ios::badbit);
}

struct header_values {
    std::int32_t populations;
    std::int32_t loci;
};

header_values read_header(const std::string& line)
{
    const std::string populations = first_token(line);
    if (!is_integer_token(populations))
        throw error_2;
    const std::string loci = nth_token(line, 2);
    if (!is_integer_token(loci))
        throw error_1;
    return {token_value(populations), token_value(loci)};
}

// One line of the file without its line feed; false when the read found no
// character at all. A read error is the file that cannot be read.
bool read_line(std::ifstream& file, std::string& line)
{
    try {
        if (std::getline(file, line))
            return true;
    } catch (const std::ios_base::failure&) {
        throw cannot_open;
    }
    if (file.bad())
        throw cannot_open;
    return false;
}

// The data lines, one individual each, up to the first line holding "END".
void read_data_lines(std::ifstream& file, std::int32_t loci, label_list& pop_labels, band_row_list& band_rows)
{
    std::string line;
    while (read_line(file, line)) {
        if (line.find("END") != std::string::npos)
            return;
        std::size_t position = 0;
        append_label(pop_labels, next_token(line, position));
        band_row& row = band_rows.emplace_back();
        if (!parse_band_scores(line, loci, row))
            throw error_3;
    }
}

} // namespace

bool parse_band_scores(std::string_view line, std::int32_t loci, band_row& row)
{
    row.clear();
    if (loci <= 0)
        return true;
    row.resize(static_cast<std::size_t>(loci), 0);
    std::size_t position = 0;
    next_token(line, position); // the label
    next_token(line, position); // the individual's name, never read
    for (std::int32_t k = 0; k < loci; ++k) {
        const std::string_view token = next_token(line, position);
        if (token.empty())
            break; // the line has no more tokens: the rest stay 0
        if (!parse_score(token, row[static_cast<std::size_t>(k)]))
            return false;
    }
    return true;
}

std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels,
                                      band_row_list& band_rows)
{
    std::ifstream file;
    open_data_file(path, file);
    std::string line;
    if (!read_line(file, line))
        throw error_4; // an empty file: no individual
    const header_values header = read_header(line);
    read_data_lines(file, header.loci, pop_labels, band_rows);
    // No individual at all (header alone, or END on the second line): one
    // label was stored for each.
    if (label_count(pop_labels) == 0)
        throw error_4;
    return header.populations;
}

std::int32_t read_aflp_surv(const std::string& path, label_list& pop_labels, band_row_list& band_rows)
{
    try {
        return read_aflp_surv_unguarded(path, pop_labels, band_rows);
    } catch (const std::string& message) {
        show_and_write_errmsg_and_exit(message);
    }
}
