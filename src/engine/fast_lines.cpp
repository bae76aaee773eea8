#include "engine/fast_lines.h"

#include "engine/huge_pages.h"

#include <algorithm>

namespace {

// The score token at p (p < end, not at a separator) into score; p is left
// after it. False when it fails the integer test.
inline bool parse_one_score(const char*& p, const char* end, std::int32_t& score)
{
    // One digit, or a minus sign and one digit, then a separator or the
    // line's end: what breaks the runs (missing scores, the last scores of a
    // line). The separator after it is taken too.
    const auto c = static_cast<unsigned char>(*p);
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (is_digit(c) && (left == 1 || is_separator(static_cast<unsigned char>(p[1])))) {
        score = c - '0';
        p += left == 1 ? 1 : 2;
        return true;
    }
    if (c == '-' && left >= 2 && is_digit(static_cast<unsigned char>(p[1])) &&
        (left == 2 || is_separator(static_cast<unsigned char>(p[2])))) {
        score = '0' - p[1];
        p += left == 2 ? 2 : 3;
        return true;
    }
    const char* const start = p;
    while (p != end && !is_separator(static_cast<unsigned char>(*p)))
        ++p;
    return parse_score(std::string_view(start, static_cast<std::size_t>(p - start)), score);
}

} // namespace

std::int32_t parse_scores_fast(std::string_view text, std::size_t& position, std::int32_t loci,
                               std::int32_t* scores)
{
    const char* p = text.data() + position;
    const char* const end = text.data() + text.size();
    std::int32_t k = 0;
    // p is at a token, at a separator or at the end at the top of each turn.
    while (k < loci) {
        if (loci - k >= 8 && end - p >= 16) {
            const int count = line_kernels::eight_run_scores(p, scores + k);
            k += count;
            p += 2 * count;
            if (count == 8)
                continue;
        } else if (loci - k >= 4 && end - p >= 8 && line_kernels::four_run_scores(p, scores + k)) {
            k += 4;
            p += 8;
            continue;
        }
        if (p == end)
            break; // the line has no more tokens
        if (is_separator(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (!parse_one_score(p, end, scores[k]) || scores[k] > 1)
            return -1;
        ++k;
    }
    position = static_cast<std::size_t>(p - text.data());
    return k;
}

namespace {

// Rows longer than this are read through a small buffer, so that each score
// is written to the row once, and not first zeroed (a long row does not stay
// in the cache between the two).
const std::int32_t long_row = 8192;

// False at a score for the plain reader, or where the line holds fewer
// scores than loci; position is left after the last score.
bool read_long_row(std::string_view line, std::size_t& position, std::int32_t loci, band_row& row)
{
    std::int32_t part[2048];
    const auto part_size = static_cast<std::int32_t>(sizeof part / sizeof part[0]);
    while (static_cast<std::int32_t>(row.size()) < loci) {
        const std::int32_t wanted = std::min(part_size, loci - static_cast<std::int32_t>(row.size()));
        if (parse_scores_fast(line, position, wanted, part) != wanted)
            return false;
        row.insert(row.end(), part, part + wanted);
    }
    return true;
}

// Whether a token follows position in the line: a value beyond the loci.
bool token_after(std::string_view line, std::size_t position)
{
    for (; position < line.size(); ++position) {
        if (!is_separator(static_cast<unsigned char>(line[position])))
            return true;
    }
    return false;
}

// The label of a data line, position left after the individual's name (never
// read); empty for a blank line.
std::string_view label_and_name(std::string_view line, std::size_t& position)
{
    const std::string_view label = next_token_fast(line, position);
    if (!label.empty())
        next_token_fast(line, position);
    return label;
}

// The advice for a row before its memory is first touched: the reading
// thread's heap grows in large steps, advised as a whole; a worker's heap is
// advised once. (Advice for each row alone would split the heap's mapping at
// every row, up to the system's limit on mappings.)
void advise_row(row_advice advice, const band_row& row)
{
    if (advice == row_advice::reading_heap)
        advise_heap_growth();
    else if (advice == row_advice::worker_heap)
        advise_thread_heap(row.data());
}

// One data line into the collections; false, with nothing stored, at a line
// for the plain reader (see parse_data_lines_fast).
bool read_data_line(std::string_view line, std::int32_t loci, row_advice advice, label_list& pop_labels,
                    band_row_list& band_rows)
{
    std::size_t position = 0;
    const std::string_view label = label_and_name(line, position);
    if (label.empty())
        return false;
    if (loci <= 0) {
        if (token_after(line, position))
            return false;
        band_rows.emplace_back();
    } else if (loci <= long_row) {
        if (advice == row_advice::reading_heap)
            advise_heap_growth(); // before the row takes memory from the heap
        band_row& row = band_rows.emplace_back(static_cast<std::size_t>(loci));
        if (advice == row_advice::worker_heap)
            advise_thread_heap(row.data());
        if (parse_scores_fast(line, position, loci, row.data()) != loci || token_after(line, position)) {
            band_rows.pop_back();
            return false;
        }
    } else {
        band_row row;
        row.reserve(static_cast<std::size_t>(loci));
        advise_row(advice, row);
        if (!read_long_row(line, position, loci, row) || token_after(line, position))
            return false;
        band_rows.push_back(std::move(row));
    }
    append_label(pop_labels, label);
    return true;
}

// Runs read_line(line) on each data line of text in order, as
// parse_data_lines_fast describes: false at a line holding "END", true when
// text ran out or at a line for the plain reader (read_line returned false,
// or the line holding "END" does not start with it: hand_back set).
template <typename Read>
bool for_each_data_line(std::string_view text, bool& hand_back, const Read& read_line)
{
    hand_back = false;
    // "END" holds no line feed, so the block's first "END" lies in the first
    // line that holds one: one search for the block, not one per line.
    const std::size_t first_end = text.find("END");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        const std::string_view line = text.substr(start, stop - start);
        if (first_end < stop) {
            std::size_t position = 0;
            hand_back = next_token_fast(line, position) != "END";
            return hand_back;
        }
        if (!read_line(line)) {
            hand_back = true;
            return true;
        }
        start = stop + 1;
    }
    return true;
}

} // namespace

bool parse_data_lines_fast(std::string_view text, std::int32_t loci, row_advice advice, label_list& pop_labels,
                           band_row_list& band_rows, bool& hand_back)
{
    return for_each_data_line(text, hand_back, [&](std::string_view line) {
        return read_data_line(line, loci, advice, pop_labels, band_rows);
    });
}

namespace {

// The chunk's memory moved to `room` bytes, its rows (`used` bytes) kept;
// with huge pages the new memory is advised as the rows' is.
void move_chunk(class_chunk& chunk, std::size_t used, std::size_t room, row_advice advice)
{
    if (advice == row_advice::reading_heap)
        advise_heap_growth();
    std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[room]);
    if (advice == row_advice::worker_heap)
        advise_thread_heap(larger.get());
    std::copy(chunk.bytes.get(), chunk.bytes.get() + used, larger.get());
    chunk.bytes = std::move(larger);
    chunk.room = room;
}

// Room for the next row of row_bytes at the chunk's end; the chunk grows by
// doubling.
std::uint8_t* next_class_row(class_chunk& chunk, std::size_t row_bytes, row_advice advice)
{
    const std::size_t used = chunk.rows * row_bytes;
    if (chunk.room - used < row_bytes)
        move_chunk(chunk, used, std::max(used + row_bytes, 2 * chunk.room), advice);
    return chunk.bytes.get() + used;
}

// A row is parsed a piece of loci at a time into one byte per class (as
// below), then packed into its planes 16 loci at a time: appending bits one
// step at a time cost more than the parse itself.
const std::int32_t class_piece = 2048;

// The classes of up to `wanted` band scores from p on into out, as
// parse_scores_fast reads the scores; p is left after the last one. Returns
// how many were read (fewer only where the line has no more tokens), or -1
// at a score for the plain reader.
std::int32_t parse_class_piece(const char*& p, const char* end, std::int32_t wanted, std::uint8_t* out)
{
    std::int32_t k = 0;
    while (k < wanted) {
        if (wanted - k >= 8 && end - p >= 16) {
            // The usual run of eight scores, one of them perhaps missing; else
            // as many of the first as have the form of a run.
            const int bytes = line_kernels::eight_classes(p, end - p >= 17, out + k);
            k += bytes / 2;
            p += bytes;
            if (bytes >= 16)
                continue;
        }
        if (p == end)
            break;
        if (is_separator(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        std::int32_t score = 0;
        if (!parse_one_score(p, end, score) || score > 1)
            return -1;
        out[k++] = score_class(score);
    }
    return k;
}

// The planes' bytes of `count` classes (count rounded up to 16 in classes,
// the bytes past count missing), at present and absent: count / 8 bytes each,
// rounded up.
void pack_classes(const std::uint8_t* classes, std::int32_t count, std::uint8_t* present, std::uint8_t* absent)
{
    for (std::int32_t i = 0; i < count; i += 16) {
        unsigned ones = 0;
        unsigned zeros = 0;
        line_kernels::class_bits(classes + i, ones, zeros);
        present[i / 8] = static_cast<std::uint8_t>(ones);
        absent[i / 8] = static_cast<std::uint8_t>(zeros);
        if (count - i > 8) {
            present[i / 8 + 1] = static_cast<std::uint8_t>(ones >> 8);
            absent[i / 8 + 1] = static_cast<std::uint8_t>(zeros >> 8);
        }
    }
}

// The classes of the line's band scores after position into the row of
// loci (above 0) at row. False at a line for the plain reader: a score for
// it, fewer scores than loci or more values.
bool parse_classes_fast(std::string_view line, std::size_t position, std::int32_t loci, std::uint8_t* row)
{
    const char* p = line.data() + position;
    const char* const end = line.data() + line.size();
    std::uint8_t classes[class_piece + 16];
    std::uint8_t* const absent = row + plane_bytes(static_cast<std::size_t>(loci));
    for (std::int32_t k = 0; k < loci; k += class_piece) {
        const std::int32_t wanted = std::min(class_piece, loci - k);
        if (parse_class_piece(p, end, wanted, classes) != wanted)
            return false;
        std::fill(classes + wanted, classes + wanted + 16, class_missing);
        pack_classes(classes, wanted, row + k / 8, absent + k / 8);
    }
    return !token_after(line, static_cast<std::size_t>(p - line.data()));
}

} // namespace

bool parse_data_lines_to_classes(std::string_view text, std::int32_t loci, row_advice advice,
                                 label_list& pop_labels, class_chunk& chunk, bool& hand_back)
{
    const std::size_t row_length = loci > 0 ? static_cast<std::size_t>(loci) : 0;
    const std::size_t row_bytes = class_row_bytes(row_length);
    // A score takes two bytes of text or more, so that this is room for the
    // text's rows unless their lines end early. No more: room left unused
    // in a huge page is cleared all the same.
    if (row_length > 0 && chunk.room == 0)
        move_chunk(chunk, 0, std::max<std::size_t>(text.size() / (2 * row_length), 1) * row_bytes, advice);
    return for_each_data_line(text, hand_back, [&](std::string_view line) {
        std::size_t position = 0;
        const std::string_view label = label_and_name(line, position);
        if (label.empty())
            return false;
        if (row_length == 0 ? token_after(line, position)
                            : !parse_classes_fast(line, position, loci, next_class_row(chunk, row_bytes, advice)))
            return false;
        append_label(pop_labels, label);
        ++chunk.rows;
        return true;
    });
}

void keep_chunk(class_chunk& chunk, band_class_rows& kept)
{
    if (kept.row_length > 0 && chunk.rows > 0) {
        kept.chunk_starts.push_back(kept.row_total);
        try {
            kept.chunks.push_back(std::move(chunk.bytes));
        } catch (...) {
            kept.chunk_starts.pop_back(); // no chunk without its start
            throw;
        }
    }
    kept.row_total += chunk.rows;
    chunk = class_chunk{};
}
