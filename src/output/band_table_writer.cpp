#include "output/band_table_writer.h"

#include <charconv>
#include <string>

namespace {

const char* const header = "position,locus,population,individuals,absent,present,missing,band_frequency\n";

// The text is gathered and handed to the stream in large writes.
const std::size_t flush_at = std::size_t{1} << 20;

void append_number(std::string& text, std::int64_t value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

void append_field(std::string& text, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        text.append(field.data(), field.size());
        return;
    }
    text += '"';
    for (const char c : field) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
}

void append_frequency(std::string& text, std::int64_t absent, std::int64_t present)
{
    const std::int64_t scored = absent + present;
    if (scored <= 0)
        return;
    // Whole numbers only: the same digits on every platform and in every
    // locale, and a half at the fifth decimal always rounded up.
    const std::int64_t ten_thousandths = (present * 20000 + scored) / (2 * scored);
    append_number(text, ten_thousandths / 10000);
    text += '.';
    char digits[4];
    std::int64_t rest = ten_thousandths % 10000;
    for (int k = 3; k >= 0; --k, rest /= 10)
        digits[k] = static_cast<char>('0' + rest % 10);
    text.append(digits, 4);
}

// The fields of one row, after position and locus.
void append_population(std::string& text, std::string_view name, std::int32_t size, const count_pair& pair)
{
    append_field(text, name);
    text += ',';
    append_number(text, size);
    text += ',';
    append_number(text, pair.first);
    text += ',';
    append_number(text, pair.second);
    text += ',';
    append_number(text, std::int64_t{size} - pair.first - pair.second);
    text += ',';
    append_frequency(text, pair.first, pair.second);
    text += '\n';
}

} // namespace

void write_band_table(std::ostream& out, const band_count_table& band_counts, const index_list& loci_index,
                      const name_list& pop_names, const index_list& pop_sizes)
{
    std::string text = header;
    text.reserve(flush_at + 256);
    for (std::size_t j = 0; j < band_counts.size(); ++j) {
        const std::int64_t locus = j < loci_index.size() ? std::int64_t{loci_index[j]} + 1 : 0;
        for (std::size_t i = 0; i < pop_sizes.size() && i < band_counts[j].size(); ++i) {
            append_number(text, static_cast<std::int64_t>(j + 1));
            text += ',';
            append_number(text, locus);
            text += ',';
            append_population(text, i < pop_names.size() ? std::string_view(pop_names[i]) : std::string_view(),
                              pop_sizes[i], band_counts[j][i]);
            if (text.size() >= flush_at) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                text.clear();
            }
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string csv_field(std::string_view text)
{
    std::string field;
    append_field(field, text);
    return field;
}

std::string band_frequency_text(std::int64_t absent, std::int64_t present)
{
    std::string text;
    append_frequency(text, absent, present);
    return text;
}
