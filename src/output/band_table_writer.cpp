#include "output/band_table_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const header = "position,locus,marker,population,individuals,absent,present,missing,band_frequency\n";

// The longest end of a row after the population's fields: absent, present,
// missing, band_frequency, their commas and the line end.
const std::size_t row_end_room = 3 * decimal_room + 3 + four_decimals_room + 1;

// absent,present,missing,band_frequency and the line end of a population of
// size individuals from out on (row_end_room bytes free); returns the end.
char* format_row_end(char* out, std::int32_t size, const count_pair& pair)
{
    out = format_decimal(out, pair.first);
    *out++ = ',';
    out = format_decimal(out, pair.second);
    *out++ = ',';
    out = format_decimal(out, std::int64_t{size} - pair.first - pair.second);
    *out++ = ',';
    out = format_four_decimals(out, static_cast<std::uint64_t>(pair.second),
                               static_cast<std::uint64_t>(std::int64_t{pair.first} + pair.second));
    *out++ = '\n';
    return out;
}

// Populations of fewer individuals than this (most of AFLP data) have the
// ends of their rows copied from texts made once per thread and size, one
// for each count of absent and present: formatting each cost the large
// tables more than the rest of the row.
const std::int32_t small_population = 64;

// An entry of those texts: the end of a row, its length in the last byte.
const std::size_t row_end_entry = 32;

// The entry of absent a and present p (a + p at most the size).
std::size_t row_end_index(std::int32_t a, std::int32_t p)
{
    const auto scored = static_cast<std::size_t>(a) + static_cast<std::size_t>(p);
    return (scored * (scored + 1) / 2 + static_cast<std::size_t>(p)) * row_end_entry;
}

// The ends of the rows of a population of size individuals (below
// small_population), made by format_row_end at the first call for the size.
const char* row_ends_of(std::int32_t size)
{
    thread_local std::vector<std::string> made(small_population);
    std::string& ends = made[static_cast<std::size_t>(size)];
    if (ends.empty()) {
        ends.assign(row_end_index(0, size + 1), '\0');
        char text[row_end_room];
        for (std::int32_t p = 0; p <= size; ++p) {
            for (std::int32_t a = 0; a + p <= size; ++a) {
                char* const entry = &ends[row_end_index(a, p)];
                const auto length = static_cast<std::size_t>(format_row_end(text, size, count_pair(a, p)) - text);
                std::memcpy(entry, text, length);
                entry[row_end_entry - 1] = static_cast<char>(length);
            }
        }
    }
    return ends.data();
}

// The row-end texts of the first `rows` populations into ends, null for a
// population not small.
void row_ends_of_populations(const index_list& pop_sizes, std::size_t rows, std::vector<const char*>& ends)
{
    ends.resize(rows);
    for (std::size_t i = 0; i < rows; ++i)
        ends[i] = pop_sizes[i] >= 0 && pop_sizes[i] < small_population ? row_ends_of(pop_sizes[i]) : nullptr;
}

// The fields of a row are a few bytes each: copied by overlapping words of
// a fixed size, which the compiler writes inline (a call of memcpy for each
// field cost more than the row's digits).
char* copy_text(char* out, const char* text, std::size_t size)
{
    if (size >= 8 && size <= 16) {
        std::memcpy(out, text, 8);
        std::memcpy(out + size - 8, text + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(out, text, 4);
        std::memcpy(out + size - 4, text + size - 4, 4);
    } else if (size < 4) {
        for (std::size_t k = 0; k < size; ++k)
            out[k] = text[k];
    } else {
        std::memcpy(out, text, size);
    }
    return out + size;
}

// position,locus,marker, with their commas: the same on each row of the locus
// at 0-based position.
void format_locus_fields(std::string& fields, std::size_t position, const index_list& loci_index,
                         const name_list& marker_names)
{
    const std::int64_t locus = position < loci_index.size() ? std::int64_t{loci_index[position]} : -1;
    fields.clear();
    append_decimal(fields, static_cast<std::int64_t>(position + 1));
    fields += ',';
    append_decimal(fields, locus + 1);
    fields += ',';
    append_csv_field(fields, marker_of(marker_names, locus));
    fields += ',';
}

// The widest text of a locus's rows of the first `rows` populations.
std::size_t rows_room(std::size_t locus_fields, const name_list& population_fields, std::size_t rows)
{
    std::size_t room = rows * (locus_fields + row_end_room);
    for (std::size_t i = 0; i < rows; ++i)
        room += population_fields[i].size();
    return room;
}

// The rows of a locus for the first `rows` populations from out on
// (rows_room bytes free), population i's counts absent[i * stride] and
// present[i * stride], the ends of its rows row_ends[i] where it is small;
// returns the end. The one formatter of the rows, for the whole table and
// for a slice's text alike.
char* format_locus_rows(char* out, const std::string& locus_fields, const name_list& population_fields,
                        const index_list& pop_sizes, std::size_t rows, const std::int32_t* absent,
                        const std::int32_t* present, std::size_t stride, const char* const* row_ends)
{
    for (std::size_t i = 0; i < rows; ++i) {
        out = copy_text(out, locus_fields.data(), locus_fields.size());
        out = copy_text(out, population_fields[i].data(), population_fields[i].size());
        const std::int32_t a = absent[i * stride];
        const std::int32_t p = present[i * stride];
        if (row_ends[i] == nullptr || a < 0 || p < 0 || std::int64_t{a} + p > pop_sizes[i]) {
            out = format_row_end(out, pop_sizes[i], count_pair(a, p));
            continue;
        }
        const char* const entry = row_ends[i] + row_end_index(a, p);
        std::memcpy(out, entry, row_end_entry);
        out += static_cast<unsigned char>(entry[row_end_entry - 1]);
    }
    return out;
}

} // namespace

name_list band_table_populations(const name_list& pop_names, const index_list& pop_sizes)
{
    name_list fields(pop_sizes.size());
    for (std::size_t i = 0; i < pop_sizes.size(); ++i) {
        append_csv_field(fields[i], i < pop_names.size() ? std::string_view(pop_names[i]) : std::string_view());
        fields[i] += ',';
        append_decimal(fields[i], pop_sizes[i]);
        fields[i] += ',';
    }
    return fields;
}

std::string_view marker_of(const name_list& marker_names, std::int64_t locus)
{
    if (locus < 0 || static_cast<std::uint64_t>(locus) >= marker_names.size())
        return {};
    return marker_names[static_cast<std::size_t>(locus)];
}

void append_band_table_header(std::string& text)
{
    text += header;
}

void append_band_table_locus(std::string& text, std::size_t position, const locus_counts& counts,
                             const index_list& loci_index, const name_list& marker_names,
                             const name_list& population_fields, const index_list& pop_sizes)
{
    const std::size_t rows = std::min({pop_sizes.size(), population_fields.size(), counts.size()});
    if (rows == 0)
        return; // no row for the locus
    // The entry's pairs as the engine's tallies of a single locus hold them.
    thread_local index_list columns;
    columns.resize(2 * rows);
    for (std::size_t i = 0; i < rows; ++i) {
        columns[2 * i] = counts[i].first;
        columns[2 * i + 1] = counts[i].second;
    }
    thread_local std::string fields;
    format_locus_fields(fields, position, loci_index, marker_names);
    const std::size_t room = rows_room(fields.size(), population_fields, rows);
    // The rows written into room made at once, then cut to what they took:
    // no allocation and no append's checks per row.
    make_room(text, room);
    const std::size_t end = text.size();
    text.resize(end + room);
    thread_local std::vector<const char*> row_ends;
    row_ends_of_populations(pop_sizes, rows, row_ends);
    char* const out = format_locus_rows(&text[end], fields, population_fields, pop_sizes, rows, columns.data(),
                                        columns.data() + 1, 2, row_ends.data());
    text.resize(static_cast<std::size_t>(out - text.data()));
}

std::size_t format_band_table_columns(const std::int32_t* counts, std::size_t loci, std::size_t first,
                                      const index_list& loci_index, const name_list& marker_names,
                                      const name_list& population_fields, const index_list& pop_sizes,
                                      std::vector<char>& text, std::size_t at)
{
    std::size_t used = std::min(at, text.size());
    const std::size_t rows = std::min(pop_sizes.size(), population_fields.size());
    if (rows == 0)
        return used; // no row for any locus
    thread_local std::string fields;
    thread_local std::vector<const char*> row_ends;
    row_ends_of_populations(pop_sizes, rows, row_ends);
    for (std::size_t j = 0; j < loci; ++j) {
        format_locus_fields(fields, first + j, loci_index, marker_names);
        char* const start = text_room(text, used, rows_room(fields.size(), population_fields, rows));
        const char* const end = format_locus_rows(start, fields, population_fields, pop_sizes, rows, counts + j,
                                                  counts + loci + j, 2 * loci, row_ends.data());
        used += static_cast<std::size_t>(end - start);
    }
    return used;
}

void write_band_table(std::ostream& out, const band_count_table& band_counts, const index_list& loci_index,
                      const name_list& marker_names, const name_list& pop_names, const index_list& pop_sizes)
{
    gathered_text gathered{out, header};
    gathered.text.reserve(gathered_bytes + 256);
    const name_list population_fields = band_table_populations(pop_names, pop_sizes);
    for (std::size_t j = 0; j < band_counts.size(); ++j) {
        append_band_table_locus(gathered.text, j, band_counts[j], loci_index, marker_names, population_fields,
                                pop_sizes);
        flush_when_full(gathered);
    }
    flush_gathered(gathered);
}
