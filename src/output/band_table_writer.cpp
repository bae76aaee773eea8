#include "output/band_table_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <cstring>
#include <string>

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

char* copy_text(char* out, const char* text, std::size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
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
    const std::int64_t locus = position < loci_index.size() ? std::int64_t{loci_index[position]} : -1;
    // position,locus,marker, the same on each row of the locus
    const std::size_t start = text.size();
    append_decimal(text, static_cast<std::int64_t>(position + 1));
    text += ',';
    append_decimal(text, locus + 1);
    text += ',';
    append_csv_field(text, marker_of(marker_names, locus));
    text += ',';
    const std::size_t locus_fields = text.size() - start;
    std::size_t room = rows * (locus_fields + row_end_room);
    for (std::size_t i = 0; i < rows; ++i)
        room += population_fields[i].size();
    // The rows written into room made at once, then cut to what they took:
    // no allocation and no append's checks per row.
    make_room(text, room);
    const std::size_t end = text.size();
    text.resize(end + room);
    char* const first = &text[start];
    char* out = &text[end];
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0)
            out = copy_text(out, first, locus_fields);
        out = copy_text(out, population_fields[i].data(), population_fields[i].size());
        out = format_row_end(out, pop_sizes[i], counts[i]);
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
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
