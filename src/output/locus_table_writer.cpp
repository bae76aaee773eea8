/*
 * Turns the locus checks into CSV rows, one per check whether the locus was kept or not. Rows
 * collect in one gathered text, which is handed to the stream whenever it is full and once more
 * after the loop.
 */
#include "output/locus_table_writer.h"

#include "common/decimal_text.h"
#include "output/band_table_writer.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <string>

namespace {

const char* const header = "locus,marker,individuals,absent,present,missing,band_frequency,commonest_share,"
                           "populations_unscored,kept,position,reason\n";

void append_number_field(std::string& text, std::int64_t value)
{
    append_decimal(text, value);
    text += ',';
}

} // namespace

void write_locus_table(std::ostream& out, const locus_check_list& checks, const index_list& loci_index,
                       const name_list& marker_names)
{
    gathered_text gathered{out, header};
    std::string& text = gathered.text;
    text.reserve(gathered_bytes + 256);
    std::int64_t position = 0;
    for (std::size_t j = 0; j < checks.size(); ++j) {
        const locus_check& check = checks[j];
        // A check beyond the end of loci_index gets -1, which is written as locus 0 with an empty
        // marker.
        const std::int64_t locus = j < loci_index.size() ? std::int64_t{loci_index[j]} : -1;
        const auto scored = static_cast<std::uint64_t>(scored_at(check));
        append_number_field(text, locus + 1);
        append_csv_field(text, marker_of(marker_names, locus));
        text += ',';
        append_number_field(text, check.individuals);
        append_number_field(text, check.absent);
        append_number_field(text, check.present);
        append_number_field(text, missing_at(check));
        append_four_decimals(text, static_cast<std::uint64_t>(check.present), scored);
        text += ',';
        // With 30 absent and 10 present of 40 scored, band_frequency is 0.2500 and this share
        // 0.7500.
        append_four_decimals(text, static_cast<std::uint64_t>(std::max(check.absent, check.present)), scored);
        text += ',';
        append_number_field(text, check.populations_unscored);
        const bool kept = check.why == left_out::no;
        text += kept ? "yes," : "no,";
        // Only kept loci advance position: kept, left out, kept gives 1, empty, 2. The comma below
        // is written either way, so the columns stay aligned.
        if (kept)
            append_decimal(text, ++position);
        text += ',';
        append_csv_field(text, check.reason);
        text += '\n';
        flush_when_full(gathered);
    }
    flush_gathered(gathered);
}
