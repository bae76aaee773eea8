#include "engine/fast_lines.h"

#include <algorithm>

namespace {

// Whether the token is one of the words (sorted) the run reads as a missing
// score.
bool is_missing_word(std::string_view token, const name_list& missing_words)
{
    const auto at = std::lower_bound(missing_words.begin(), missing_words.end(), token,
                                     [](const std::string& word, std::string_view key) { return word < key; });
    return at != missing_words.end() && *at == token;
}

// The score token at p (p < end, not at a separator) into score; p is left
// after it. False when it fails the integer test and is no missing word (a
// missing word reads as -1).
inline bool parse_one_score(const char*& p, const char* end, const name_list& missing_words, std::int32_t& score)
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
    const std::string_view token(start, static_cast<std::size_t>(p - start));
    if (parse_score(token, score))
        return true;
    score = -1;
    return !missing_words.empty() && is_missing_word(token, missing_words);
}

// The line's limits in hand from text.p on.
inline void find_line_limits(piece_text& text)
{
    const void* const feed = std::memchr(text.p, '\n', static_cast<std::size_t>(text.end - text.p));
    text.stop = feed != nullptr ? static_cast<const char*>(feed) : text.end;
    text.cut = feed == nullptr && text.left != 0;
    while (text.cut && text.stop != text.p && !is_separator(static_cast<unsigned char>(text.stop[-1])))
        --text.stop;
    text.holds_end = text.holds_end || text.first_end < (text.cut ? text.end : text.stop);
}

// The next piece of the block after the bytes in hand from text.p on, which
// are moved to the front of the buffer (it grows where they fill it), and
// the line's limits in it. False where nothing is left or the read failed.
bool read_next_piece(piece_text& text)
{
    if (text.left == 0)
        return false;
    const std::size_t kept = static_cast<std::size_t>(text.end - text.p);
    // A token longer than the buffer is read on in pieces that double.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(text.piece_bytes, kept), text.left));
    std::vector<char>& buffer = *text.buffer;
    if (buffer.size() < kept + piece) {
        std::vector<char> larger(kept + piece + piece / 8);
        std::copy(text.p, text.end, larger.data());
        buffer.swap(larger);
    } else if (kept != 0) {
        std::memmove(buffer.data(), text.p, kept);
    }
    text.begin = text.p = buffer.data();
    text.end = text.begin + kept;
    if (text.read_at(text.source, buffer.data() + kept, piece, text.offset) != static_cast<long long>(piece)) {
        text.read_failed = true; // a failed read, or the file cut short since
        text.left = 0;
        return false;
    }
    text.offset += piece;
    text.left -= piece;
    text.end += piece;
    // "END" holds no line feed, so the first "END" in hand lies in the first
    // line that holds one: one search for the bytes in hand, not one per line.
    const std::size_t end_word = std::string_view(text.begin, kept + piece).find("END");
    text.first_end = end_word == std::string_view::npos ? text.end : text.begin + end_word;
    find_line_limits(text);
    return true;
}

// Whether a token follows text.p in the line: a value beyond the loci (a
// read that fails counts as one, so that the line is not taken).
bool token_after(piece_text& text)
{
    do {
        while (text.p != text.stop && is_separator(static_cast<unsigned char>(*text.p)))
            ++text.p;
    } while (text.p == text.stop && text.cut && read_next_piece(text));
    return text.p != text.stop || text.cut;
}

// The label of a data line, text.p left after the individual's name (never
// read); empty for a blank line. Both are whole in hand, and the label valid
// until the next piece is read.
std::string_view label_and_name(piece_text& text)
{
    for (;;) {
        const std::string_view line(text.p, static_cast<std::size_t>((text.cut ? text.end : text.stop) - text.p));
        std::size_t position = 0;
        const std::string_view label = next_token_fast(line, position);
        if (!label.empty())
            next_token_fast(line, position);
        if (!text.cut || position < line.size()) { // a separator after the name
            text.p += position;
            return label;
        }
        if (!read_next_piece(text))
            return {};
    }
}

// The chunk's memory moved to `capacity` bytes, its rows (`used` bytes) kept.
void move_chunk(class_chunk& chunk, std::size_t used, std::size_t capacity)
{
    std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity]);
    std::copy(chunk.bytes.get(), chunk.bytes.get() + used, larger.get());
    chunk.bytes = std::move(larger);
    chunk.capacity = capacity;
}

// Room for the next row of row_bytes at the chunk's end; the chunk grows by
// doubling.
std::uint8_t* next_class_row(class_chunk& chunk, std::size_t row_bytes)
{
    const std::size_t used = chunk.rows * row_bytes;
    if (chunk.capacity - used < row_bytes)
        move_chunk(chunk, used, std::max(used + row_bytes, 2 * chunk.capacity));
    return chunk.bytes.get() + used;
}

// A row is parsed a piece of loci at a time into one byte per class, then
// packed into its planes 16 loci at a time: appending bits one step at a
// time cost more than the parse itself.
const std::int32_t class_piece = 2048;

// The classes of up to `wanted` band scores from p on into out; p is left
// after the last one. Returns how many were read (fewer only where the line
// has no more tokens), or -1 at a score for the plain reader.
std::int32_t parse_class_piece(const char*& p, const char* end, std::int32_t wanted, const name_list& missing_words,
                               std::uint8_t* out)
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
        if (!parse_one_score(p, end, missing_words, score) || score > 1)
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

// The classes of the line's band scores from text.p on into the row of loci
// (above 0) at row. False at a line for the plain reader: a score for it,
// fewer scores than loci or more values.
bool parse_classes_fast(piece_text& text, std::int32_t loci, const name_list& missing_words, std::uint8_t* row)
{
    std::uint8_t classes[class_piece + 16];
    std::uint8_t* const absent = row + plane_bytes(static_cast<std::size_t>(loci));
    for (std::int32_t k = 0; k < loci; k += class_piece) {
        const std::int32_t wanted = std::min(class_piece, loci - k);
        std::int32_t got = 0;
        for (;;) {
            const char* p = text.p; // a local: the classes' bytes written may alias the text
            const std::int32_t more = parse_class_piece(p, text.stop, wanted - got, missing_words, classes + got);
            text.p = p;
            if (more < 0)
                return false;
            got += more;
            if (got == wanted || !text.cut || !read_next_piece(text))
                break;
        }
        if (got != wanted)
            return false;
        std::fill(classes + wanted, classes + wanted + 16, class_missing);
        pack_classes(classes, wanted, row + k / 8, absent + k / 8);
    }
    return !token_after(text);
}

} // namespace

bool parse_data_lines_to_classes(piece_text& text, std::int32_t loci, const name_list& missing_words,
                                 label_list& pop_labels, class_chunk& chunk, bool& hand_back)
{
    const std::size_t row_length = loci > 0 ? static_cast<std::size_t>(loci) : 0;
    const std::size_t row_bytes = class_row_bytes(row_length);
    // A score takes two bytes of text or more, so that this is room for the
    // text's rows unless their lines end early.
    if (row_length > 0 && chunk.capacity == 0)
        move_chunk(chunk, 0, static_cast<std::size_t>(std::max<std::uint64_t>(text.left / (2 * row_length), 1)) * row_bytes);
    hand_back = false;
    for (;;) {
        text.holds_end = false;
        if (text.p != text.end)
            find_line_limits(text);
        else if (!read_next_piece(text))
            return true;
        const std::string_view label = label_and_name(text);
        if (label == "END")
            return false;
        if (label.empty() || text.holds_end) {
            hand_back = true;
            return true;
        }
        append_label(pop_labels, label);
        const bool taken = row_length == 0 ? !token_after(text)
                                           : parse_classes_fast(text, loci, missing_words,
                                                                next_class_row(chunk, row_bytes));
        if (!taken || text.holds_end) { // the line's individual is not stored
            pop_labels.ends.pop_back();
            pop_labels.bytes.resize(pop_labels.ends.empty() ? 0 : pop_labels.ends.back());
            hand_back = true;
            return true;
        }
        ++chunk.rows;
        text.p = text.stop == text.end ? text.end : text.stop + 1;
    }
}

void keep_chunk(class_chunk& chunk, band_class_rows& classes)
{
    if (classes.row_length > 0 && chunk.rows > 0) {
        classes.chunk_starts.push_back(classes.row_total);
        classes.chunks.push_back(std::move(chunk.bytes));
    }
    classes.row_total += chunk.rows;
    chunk = class_chunk{};
}
