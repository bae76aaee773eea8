#include "output/band_table_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <string>

namespace {

const char* const header = "position,locus,marker,population,individuals,absent,present,missing,band_frequency\n";

// The fields of one row, after position, locus and marker.
void append_population(std::string& text, std::string_view name, std::int32_t size, const count_pair& pair)
{
    append_csv_field(text, name);
    text += ',';
    append_decimal(text, size);
    text += ',';
    append_decimal(text, pair.first);
    text += ',';
    append_decimal(text, pair.second);
    text += ',';
    append_decimal(text, std::int64_t{size} - pair.first - pair.second);
    text += ',';
    append_four_decimals(text, static_cast<std::uint64_t>(pair.second),
                         static_cast<std::uint64_t>(std::int64_t{pair.first} + pair.second));
    text += '\n';
}

} // namespace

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
                             const index_list& loci_index, const name_list& marker_names, const name_list& pop_names,
                             const index_list& pop_sizes)
{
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
    for (std::size_t i = 0; i < pop_sizes.size() && i < counts.size(); ++i) {
        if (i > 0)
            text.append(text, start, locus_fields);
        append_population(text, i < pop_names.size() ? std::string_view(pop_names[i]) : std::string_view(),
                          pop_sizes[i], counts[i]);
    }
    if (pop_sizes.empty() || counts.empty())
        text.resize(start); // no row for the locus
}

void write_band_table(std::ostream& out, const band_count_table& band_counts, const index_list& loci_index,
                      const name_list& marker_names, const name_list& pop_names, const index_list& pop_sizes)
{
    gathered_text gathered{out, header};
    gathered.text.reserve(gathered_bytes + 256);
    for (std::size_t j = 0; j < band_counts.size(); ++j) {
        append_band_table_locus(gathered.text, j, band_counts[j], loci_index, marker_names, pop_names, pop_sizes);
        flush_when_full(gathered);
    }
    flush_gathered(gathered);
}
