#include "input/aflp_surv_reader.h"

#include "common/platform.h"
#include "input/tokens.h"
#include "run/fatal_error.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

const std::string cannot_open = "can not find input file";
const std::string error_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE";
const std::string error_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE";
const std::string error_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE";
const std::string error_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE";

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// The data file is read in binary mode on every platform: CR is a separator
// anyway, and a Ctrl+Z byte must not end the file on Windows only.
file_handle open_data_file(const std::string& path)
{
    if (path_is_directory(path))
        return nullptr;
    return file_handle(std::fopen(path.c_str(), "rb"));
}

struct header_values {
    std::int32_t populations;
    std::int32_t loci;
};

header_values read_header(std::string_view line_view)
{
    const std::string line(line_view);
    const std::string populations = first_token(line);
    if (!is_integer_token(populations))
        throw error_2;
    const std::string loci = nth_token(line, 2);
    if (!is_integer_token(loci))
        throw error_1;
    return {token_value(populations), token_value(loci)};
}

void read_data_line(std::string_view line, std::int32_t loci, label_list& pop_labels,
                    band_row_list& band_rows)
{
    std::size_t position = 0;
    pop_labels.emplace_back(next_token(line, position));
    band_row row;
    if (!parse_band_scores(line, loci, row))
        throw error_3;
    band_rows.push_back(std::move(row));
}

// Calls each_line with every line of the file (without its line feed), in
// order; a last line without a line feed is still a line. each_line returns
// false to stop reading.
template <class Each_line>
void for_each_line(std::FILE* file, Each_line each_line)
{
    // One buffer, grown to hold the longest line; lines are handed out in place.
    std::vector<char> buffer(1 << 20);
    std::size_t start = 0;   // first byte of the current line
    std::size_t scanned = 0; // bytes from start already known to hold no LF
    std::size_t filled = 0;
    bool at_end = false;
    for (;;) {
        const char* const base = buffer.data();
        const void* const found = std::memchr(base + start + scanned, '\n', filled - start - scanned);
        if (found != nullptr) {
            const auto stop = static_cast<std::size_t>(static_cast<const char*>(found) - base);
            if (!each_line(std::string_view(base + start, stop - start)))
                return;
            start = stop + 1;
            scanned = 0;
            continue;
        }
        scanned = filled - start;
        if (at_end) {
            if (filled > start)
                each_line(std::string_view(base + start, filled - start));
            return;
        }
        if (start > 0) {
            std::memmove(buffer.data(), base + start, filled - start);
            filled -= start;
            start = 0;
        }
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
        if (got == 0) {
            if (std::ferror(file))
                throw cannot_open;
            at_end = true;
        }
        filled += got;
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
    std::int32_t* score = row.data();
    for (std::int32_t k = 0; k < loci; ++k) {
        const std::string_view token = next_token(line, position);
        if (token.empty())
            break; // the line has no more tokens: the rest stay 0
        if (!parse_score(token, score[k]))
            return false;
    }
    return true;
}

std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels,
                                      band_row_list& band_rows)
{
    const file_handle file = open_data_file(path);
    if (!file)
        throw cannot_open;
    long line_count = 0;
    header_values header{0, 0};
    for_each_line(file.get(), [&](std::string_view line) {
        ++line_count;
        if (line_count == 1) {
            header = read_header(line);
            return true;
        }
        // "END" anywhere in a data line ends the data, before any score is read.
        if (line.find("END") != std::string_view::npos)
            return false;
        read_data_line(line, header.loci, pop_labels, band_rows);
        return true;
    });
    // No individual at all (empty file, header alone, or END on the second line).
    if (band_rows.empty())
        throw error_4;
    return header.populations;
}

std::int32_t read_aflp_surv(const std::string& path, label_list& pop_labels,
                            band_row_list& band_rows)
{
    try {
        return read_aflp_surv_unguarded(path, pop_labels, band_rows);
    } catch (const std::string& message) {
        show_and_write_errmsg_and_exit(message);
    }
}
