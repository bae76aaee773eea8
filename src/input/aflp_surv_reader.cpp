#include "input/aflp_surv_reader.h"

#include "common/huge_pages.h"
#include "common/parallel.h"
#include "common/platform.h"
#include "common/block_pipeline.h"
#include "input/tokens.h"
#include "run/fatal_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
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
    // A NUL byte ends the name the system sees: such a path names no file, and
    // must not open the one named by the bytes before it.
    if (path.find('\0') != std::string::npos || path_is_directory(path))
        return nullptr;
    return file_handle(std::fopen(path.c_str(), "rb"));
}

// The size of the open file in bytes, 0 when it cannot be told (a pipe, say).
std::size_t file_size(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw cannot_open;
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// Files from this size on get the memory hints: below it they gain nothing.
const std::size_t large_file = std::size_t{32} << 20;

// Room for the individuals that a file of file_bytes holds when its lines are
// like its first data line, so that the collections need not grow by doubling
// (reserved capacity that stays unused is never touched). A guess far off
// costs nothing but the growth it was meant to spare.
void reserve_for_individuals(std::size_t file_bytes, std::size_t first_line_bytes,
                             label_list& pop_labels, band_row_list& band_rows)
{
    const std::size_t estimate = file_bytes / (first_line_bytes + 1);
    const std::size_t room = pop_labels.size() + estimate + estimate / 8 + 16;
    try {
        pop_labels.reserve(room);
        band_rows.reserve(room);
    } catch (const std::bad_alloc&) {
        return; // the guess was too large: grow as needed instead
    } catch (const std::length_error&) {
        return;
    }
    // Large enough, they are mappings of their own. (The heap is advised
    // only where the rows come from it, on the reading thread: with worker
    // threads it holds the text of the blocks, which huge pages would make
    // take more memory, not less time.)
    advise_huge_pages(pop_labels.data(), pop_labels.capacity() * sizeof(std::string));
    advise_huge_pages(band_rows.data(), band_rows.capacity() * sizeof(band_row));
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

// The 8 bytes at p as a number, the first byte lowest.
inline std::uint64_t load_little_endian(const char* p)
{
    std::uint64_t word = 0;
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
    std::memcpy(&word, p, sizeof word);
#else
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | static_cast<unsigned char>(p[i]);
#endif
    return word;
}

// Four one-digit scores, each followed by the same blank ("0 1 1 0 ", or the
// same with tabs), from the 8 bytes at p: the commonest layout of score data,
// taken a word at a time. False, with nothing stored, for anything else.
inline bool parse_four_single_digits(const char* p, std::int32_t* out)
{
    const std::uint64_t word = load_little_endian(p);
    const std::uint64_t blanks = word & 0xFF00FF00FF00FF00ULL;
    if (blanks != 0x2000200020002000ULL && blanks != 0x0900090009000900ULL)
        return false;
    // One byte in each 16-bit lane: bit 15 survives the subtraction only for
    // bytes from '0', bit 7 or 8 of the sum is set only for bytes above '9'.
    const std::uint64_t digits = word & 0x00FF00FF00FF00FFULL;
    const std::uint64_t from_zero = (digits | 0x8000800080008000ULL) - 0x0030003000300030ULL;
    const std::uint64_t above_nine = digits + 0x0046004600460046ULL;
    if ((from_zero & 0x8000800080008000ULL) != 0x8000800080008000ULL ||
        (above_nine & 0x0180018001800180ULL) != 0)
        return false;
    const std::uint64_t values = digits - 0x0030003000300030ULL;
    out[0] = static_cast<std::int32_t>(values & 0xFF);
    out[1] = static_cast<std::int32_t>((values >> 16) & 0xFF);
    out[2] = static_cast<std::int32_t>((values >> 32) & 0xFF);
    out[3] = static_cast<std::int32_t>(values >> 48);
    return true;
}

#ifdef BANDCOUNT_SSE2
// Up to eight one-digit scores from the 16 bytes at p, each digit followed by
// one separator (space, tab or CR), into out[0 .. 8). Returns how many of the
// byte pairs from the start have that form; out from there on is left 0.
inline int parse_eight_single_digits(const char* p, std::int32_t* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i nine = _mm_set1_epi8(9);
    const int digits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(values, nine), nine));
    const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    // Bit 2i set when pair i is a digit and a separator.
    const unsigned pairs = static_cast<unsigned>(digits & (_mm_movemask_epi8(blanks) >> 1)) & 0x5555u;
    const __m128i low = _mm_and_si128(values, _mm_set1_epi16(0x00FF));
    const __m128i zero = _mm_setzero_si128();
    __m128i first = _mm_unpacklo_epi16(low, zero);
    __m128i second = _mm_unpackhi_epi16(low, zero);
    // A branch, not arithmetic, for the usual full run: the next load then
    // need not wait for this one's result.
    int count = 8;
    if (pairs != 0x5555u) {
        count = count_trailing_zeros(~pairs & 0x5555u) / 2;
        const __m128i wanted = _mm_set1_epi32(count);
        first = _mm_and_si128(first, _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), wanted));
        second = _mm_and_si128(second, _mm_cmplt_epi32(_mm_setr_epi32(4, 5, 6, 7), wanted));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), second);
    return count;
}
#endif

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

// Up to loci band scores from the text after position into scores;
// position is left after the last one read. Returns how many were read (fewer
// than loci only where the line has no more tokens), or -1 at a score that
// fails the integer test.
std::int32_t parse_scores(std::string_view text, std::size_t& position, std::int32_t loci,
                          std::int32_t* scores)
{
    const char* p = text.data() + position;
    const char* const end = text.data() + text.size();
    std::int32_t k = 0;
    // p is at a token, at a separator or at the end at the top of each turn.
    while (k < loci) {
#ifdef BANDCOUNT_SSE2
        if (loci - k >= 8 && end - p >= 16) {
            const int count = parse_eight_single_digits(p, scores + k);
            k += count;
            p += 2 * count;
            if (count == 8)
                continue;
        } else
#endif
        if (loci - k >= 4 && end - p >= 8 && parse_four_single_digits(p, scores + k)) {
            k += 4;
            p += 8;
            continue;
        }
        if (p == end)
            break; // the line has no more tokens: the rest stay 0
        if (is_separator(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (!parse_one_score(p, end, scores[k]))
            return -1;
        ++k;
    }
    position = static_cast<std::size_t>(p - text.data());
    return k;
}

// Rows longer than this are read through a small buffer, so that each
// score is written to the row once, and not first zeroed (a long row does not
// stay in the cache between the two).
const std::int32_t long_row = 8192;

void read_long_row(std::string_view line, std::size_t position, std::int32_t loci, band_row& row)
{
    std::int32_t part[2048];
    const auto part_size = static_cast<std::int32_t>(sizeof part / sizeof part[0]);
    while (static_cast<std::int32_t>(row.size()) < loci) {
        const std::int32_t wanted = std::min(part_size, loci - static_cast<std::int32_t>(row.size()));
        const std::int32_t got = parse_scores(line, position, wanted, part);
        if (got < 0)
            throw error_3;
        row.insert(row.end(), part, part + got);
        if (got < wanted)
            break; // the line has no more tokens: the rest are 0
    }
    row.resize(static_cast<std::size_t>(loci), 0);
}

// Rows from this size on are mapped on their own rather than taken from a heap.
const std::size_t own_mapping_bytes = std::size_t{32} << 20;

// heap_hints: whether the row may take the heap hints, which keep state of
// their own and so belong to the reading thread alone.
void read_data_line(std::string_view line, std::int32_t loci, bool heap_hints, label_list& pop_labels,
                    band_row_list& band_rows)
{
    std::size_t position = 0;
    pop_labels.emplace_back(next_token(line, position));
    next_token(line, position); // the individual's name, never read
    if (loci <= 0) {
        band_rows.emplace_back();
    } else if (loci <= long_row) {
        // The heap's growth is advised before the row takes memory from it:
        // only the few pages that a growth touches itself miss huge pages.
        if (heap_hints)
            advise_heap_growth();
        band_row& row = band_rows.emplace_back(static_cast<std::size_t>(loci));
        if (!heap_hints)
            advise_thread_heap(row.data());
        if (parse_scores(line, position, loci, row.data()) < 0)
            throw error_3;
    } else {
        band_row row;
        row.reserve(static_cast<std::size_t>(loci));
        // Before the row's memory is first touched: the heap it comes from as
        // a whole (advice for each row alone would split the heap's mapping
        // at every row, up to the system's limit on mappings), or the row's
        // own mapping.
        const std::size_t row_bytes = row.capacity() * sizeof(std::int32_t);
        if (row_bytes >= own_mapping_bytes)
            advise_huge_pages(row.data(), row_bytes);
        else if (heap_hints)
            advise_heap_growth();
        else
            advise_thread_heap(row.data());
        read_long_row(line, position, loci, row);
        band_rows.push_back(std::move(row));
    }
}

// Parses the data lines of text (whole lines, the last one's line feed
// optional) in order into the collections. False at a line holding "END",
// which ends the data before any of its scores is read; a line's fault is
// raised.
bool parse_data_lines(std::string_view text, std::int32_t loci, bool heap_hints, label_list& pop_labels,
                      band_row_list& band_rows)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        const std::string_view line = text.substr(start, stop - start);
        if (line.find("END") != std::string_view::npos)
            return false;
        read_data_line(line, loci, heap_hints, pop_labels, band_rows);
        start = stop + 1;
    }
    return true;
}

// A block of whole lines of the data file, and what parsing it gave.
struct line_block {
    // Room for the text, never cleared (the file's bytes are read into it);
    // the block's data lines are [start, size).
    std::unique_ptr<char[]> bytes;
    std::size_t room = 0;
    std::size_t start = 0;
    std::size_t size = 0;
    label_list pop_labels; // its individuals, when a worker thread parsed it
    band_row_list band_rows;
    bool ends_data = false;      // it holds a line with END
    std::exception_ptr failure;  // the fault of a line, where parsing stopped
    // A block handed out, which its worker reads itself: `length` bytes of
    // the file from file_offset on.
    bool unread = false;
    std::uint64_t file_offset = 0;
    std::size_t length = 0;
    bool read_failed = false; // that read failed: this block and what follows are lost
};

std::string_view data_lines(const line_block& block)
{
    return std::string_view(block.bytes.get() + block.start, block.size - block.start);
}

// At least `wanted` bytes of room, the text so far kept. Growth doubles, so
// that a line of any length is copied only a few times.
void make_room(line_block& block, std::size_t wanted)
{
    if (block.room >= wanted)
        return;
    const std::size_t room = std::max(wanted, 2 * block.room);
    std::unique_ptr<char[]> larger(new char[room]);
    std::copy(block.bytes.get(), block.bytes.get() + block.size, larger.get());
    block.bytes = std::move(larger);
    block.room = room;
}

// The data file, read a block of whole lines at a time.
struct block_source {
    std::FILE* file = nullptr;
    std::size_t block_bytes = 1;
    // The length of the last long line: a block of lines longer than
    // block_bytes is read to a little past it at once, so that it takes one
    // read and the search for its end scans the last bytes only.
    std::size_t line_hint = 0;
    std::vector<char> carry; // the start of a line that the last block did not end
    bool at_end = false;
    bool failed = false; // a read failed: what followed the last whole line is lost
    std::uint64_t consumed = 0; // the bytes read so far
    // Where lines are long (one thread copying megabyte lines held the others
    // up) or short (see short_line_bytes), and the file's size is known, the
    // blocks are handed out: the workers read them themselves, a block each,
    // and the reading thread reads only the bytes about a block's end to find
    // its last line feed.
    bool may_hand_out = false;
    bool handing_out = false;
    std::uint64_t file_bytes = 0;
    std::uint64_t next_offset = 0; // handing out: where the next block starts
    std::vector<char> probe;       // handing out: the bytes about a block's end
};

// The position after the last line feed of [begin, end), or nullptr.
const char* after_last_line_feed(const char* begin, const char* end)
{
#ifdef __GLIBC__
    const void* const found = memrchr(begin, '\n', static_cast<std::size_t>(end - begin));
    return found == nullptr ? nullptr : static_cast<const char*>(found) + 1;
#else
    for (const char* p = end; p != begin; --p) {
        if (p[-1] == '\n')
            return p;
    }
    return nullptr;
#endif
}

// Beyond some MiB a line is read in short reads: the hint would otherwise make
// a block of the short lines after it as large.
const std::size_t largest_line_hint = std::size_t{64} << 20;

// The hint after a block that ends with a whole line: the block's size where
// that line is long (no line feed in the short read's worth of bytes before
// its end), else none, so that one long line does not make every later block
// of short lines as large.
void update_line_hint(block_source& source, const line_block& block)
{
    const std::size_t before = block.size - 1; // the bytes before the last line feed
    const std::size_t window = std::max<std::size_t>(source.block_bytes / 16, 1);
    const char* const end = block.bytes.get() + before;
    const bool long_line = before > window && after_last_line_feed(end - window, end) == nullptr;
    source.line_hint = long_line ? std::min(block.size, largest_line_hint) : 0;
}

// The bytes a block reaches for: block_bytes, or a little more than a long
// line.
std::size_t block_target(const block_source& source)
{
    return std::max(source.block_bytes, source.line_hint + source.line_hint / 64);
}

// Where the block that starts at begin ends: after the last line feed before
// begin + target, else after the first one past it, else at the file's end
// (0 on a read error). Reads only the bytes about that place.
std::uint64_t find_block_end(block_source& source, std::uint64_t begin)
{
    const std::size_t window = std::max<std::size_t>(source.block_bytes / 16, 1);
    source.probe.resize(window);
    char* const probe = source.probe.data();
    const std::uint64_t reach = std::min<std::uint64_t>(begin + block_target(source), source.file_bytes);
    std::uint64_t at = reach - std::min<std::uint64_t>(window, reach - begin);
    long long got = read_file_at(source.file, probe, static_cast<std::size_t>(reach - at), at);
    if (got < 0)
        return 0;
    const char* const last = after_last_line_feed(probe, probe + got);
    if (last != nullptr) {
        // The hint as after a block read whole: none where another line
        // feed comes shortly before, the block's length where none comes in
        // the half window or more that the probe holds before it (else, too
        // few bytes to tell, it stays).
        const std::uint64_t end = at + static_cast<std::uint64_t>(last - probe);
        const std::size_t before = static_cast<std::size_t>(last - 1 - probe);
        if (after_last_line_feed(probe, last - 1) != nullptr)
            source.line_hint = 0;
        else if (at > begin && before >= window / 2)
            source.line_hint = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, largest_line_hint));
        return end;
    }
    // No line feed about the place: the line goes on past it.
    for (at += static_cast<std::uint64_t>(got); at < source.file_bytes; at += static_cast<std::uint64_t>(got)) {
        got = read_file_at(source.file, probe, window, at);
        if (got < 0)
            return 0;
        if (got == 0)
            break; // the file is shorter than it was
        const void* const first = std::memchr(probe, '\n', static_cast<std::size_t>(got));
        if (first != nullptr) {
            const std::uint64_t end = at + static_cast<std::uint64_t>(static_cast<const char*>(first) - probe) + 1;
            source.line_hint = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, largest_line_hint));
            return end;
        }
    }
    return std::min(at, source.file_bytes);
}

// Hands out the next block of whole lines for a worker to read. False when
// nothing is left, or when a read failed.
bool hand_out_block(block_source& source, line_block& block)
{
    const std::uint64_t begin = source.next_offset;
    if (source.at_end || begin >= source.file_bytes)
        return false;
    const std::uint64_t end = find_block_end(source, begin);
    if (end == 0) {
        source.at_end = true;
        source.failed = true;
        return false;
    }
    if (end <= begin)
        return false;
    block.start = 0;
    block.size = 0;
    block.unread = true;
    block.file_offset = begin;
    block.length = static_cast<std::size_t>(end - begin);
    source.next_offset = end;
    return true;
}

// A worker's read of a block handed out: the text, or as much as the file
// still holds.
void read_handed_out_block(const block_source& source, line_block& block)
{
    block.unread = false;
    block.read_failed = false;
    make_room(block, block.length);
    const long long got = read_file_at(source.file, block.bytes.get(), block.length, block.file_offset);
    if (got < 0) {
        block.read_failed = true;
        return;
    }
    block.size = static_cast<std::size_t>(got);
}

// From the next block on, blocks are handed out. The next one starts with the
// carried bytes: its worker reads them again.
void start_handing_out(block_source& source)
{
    if (source.handing_out)
        return; // the carried bytes are no longer there to count
    source.handing_out = true;
    source.next_offset = source.consumed - source.carry.size();
    source.carry.clear();
}

// Fills block with the bytes carried over from the last block and more of the
// file, about block_bytes at a time, up to and with the last line feed read;
// at the file's end, up to its last byte. False when nothing is left. Once
// lines are long (and blocks may be handed out), the rest is handed out.
bool read_block(block_source& source, line_block& block)
{
    if (source.handing_out)
        return hand_out_block(source, block);
    const std::size_t step = source.block_bytes;
    block.start = 0;
    block.size = 0;
    make_room(block, source.carry.size() + step);
    std::copy(source.carry.begin(), source.carry.end(), block.bytes.get());
    block.size = source.carry.size();
    source.carry.clear();
    const std::size_t target = block_target(source);
    while (!source.at_end) {
        // Past the block's size the reads are short, so that the start of a
        // line that the block does not end, copied to the next one, stays
        // short too (lines of megabytes would otherwise be copied about).
        const std::size_t wanted = block.size < target ? target - block.size : std::max<std::size_t>(step / 16, 1);
        make_room(block, block.size + wanted);
        char* const fresh = block.bytes.get() + block.size;
        const std::size_t got = std::fread(fresh, 1, wanted, source.file);
        if (got == 0) {
            source.at_end = true;
            if (std::ferror(source.file)) {
                source.failed = true;
                const char* const whole = after_last_line_feed(block.bytes.get(), fresh);
                block.size = whole == nullptr ? 0 : static_cast<std::size_t>(whole - block.bytes.get());
            }
            break;
        }
        block.size += got;
        source.consumed += got;
        const char* const whole = after_last_line_feed(fresh, fresh + got);
        if (whole != nullptr) {
            source.carry.assign(whole, static_cast<const char*>(block.bytes.get() + block.size));
            block.size = static_cast<std::size_t>(whole - block.bytes.get());
            update_line_hint(source, block);
            if (source.may_hand_out && source.line_hint >= step)
                start_handing_out(source);
            return true;
        }
    }
    return block.size > 0;
}

const std::size_t fault_in_interval = std::size_t{1} << 20;

// Keeps the memory that the next individuals will fill faulted in ahead
// (large files only: see prepare_heap_for_huge_pages). The heap only where
// the rows come from the reading thread's heap.
void fault_in_next_rows(const label_list& pop_labels, const band_row_list& band_rows, bool heap)
{
    if (heap && !band_rows.empty()) {
        const band_row& row = band_rows.back();
        fault_in_heap_ahead(row.data() + row.size());
    }
    fault_in_ahead(first_vector_region, pop_labels.data() + pop_labels.size(),
                   pop_labels.data() + pop_labels.capacity());
    fault_in_ahead(first_vector_region + 1, band_rows.data() + band_rows.size(),
                   band_rows.data() + band_rows.capacity());
}

// The helper that faults memory in stops with the reading, also when it
// ends early by an error.
struct fault_in_stopper {
    fault_in_stopper() = default;
    fault_in_stopper(const fault_in_stopper&) = delete;
    fault_in_stopper& operator=(const fault_in_stopper&) = delete;
    ~fault_in_stopper() { stop_faulting_in(); }
};

// Moves the individuals of a block parsed on a worker thread to the end of the
// collections.
void take_individuals(line_block& block, label_list& pop_labels, band_row_list& band_rows)
{
    pop_labels.insert(pop_labels.end(), std::make_move_iterator(block.pop_labels.begin()),
                      std::make_move_iterator(block.pop_labels.end()));
    band_rows.insert(band_rows.end(), std::make_move_iterator(block.band_rows.begin()),
                     std::make_move_iterator(block.band_rows.end()));
}

// The text a block holds: block_bytes, or a line a little longer (see
// read_block), and the short reads past it.
std::size_t block_text_bytes(std::size_t line_bytes, std::size_t block_bytes)
{
    return std::max(line_bytes + line_bytes / 32, block_bytes) + block_bytes / 16;
}

// Blocks in hand at a time with worker threads: two beyond one per worker
// (one being read, one waiting to be taken), fewer where lines are so long
// that that many blocks would hold more than 24 MiB of text.
std::size_t parallel_slots(unsigned workers, std::size_t line_bytes, std::size_t block_bytes)
{
    const std::size_t text_budget = std::size_t{24} << 20;
    const std::size_t most = std::size_t{workers} + 2;
    const std::size_t fitting = text_budget / block_text_bytes(line_bytes, block_bytes);
    return std::max<std::size_t>(3, std::min(most, fitting));
}

// Lines shorter than this: taking a block's individuals into the collections
// costs about a third of reading its text, and the parse is bound by the work
// per line more than by memory. Their blocks are handed out on a thread of
// its own to up to 10 workers while the calling thread takes. Lines of a
// block and longer also go to up to 10 workers: their parse waits mostly on
// the kernel clearing the pages of each new row, which every core does apart.
const std::size_t short_line_bytes = 512;

// Files from this size on have their data lines parsed on worker threads.
const std::size_t parallel_file = std::size_t{8} << 20;
const std::size_t usual_block_bytes = std::size_t{1} << 20;

// The header line at the front of the first block: its values, and the
// block's data lines start after it.
header_values take_header(line_block& block)
{
    const char* const data = block.bytes.get();
    const void* const line_feed = std::memchr(data, '\n', block.size);
    const std::size_t length =
        line_feed == nullptr ? block.size : static_cast<std::size_t>(static_cast<const char*>(line_feed) - data);
    block.start = line_feed == nullptr ? block.size : length + 1;
    return read_header(std::string_view(data, length));
}

// The length of the block's first data line, or 0 when it has none.
std::size_t first_line_length(const line_block& block)
{
    const std::string_view lines = data_lines(block);
    const std::size_t stop = lines.find('\n');
    return stop == std::string_view::npos ? lines.size() : stop;
}

// workers: the worker threads for the file (0: none, the blocks in turn);
// more_workers: instead of workers where the lines are short or at least a
// block long.
std::int32_t read_data_file(std::FILE* file, std::size_t file_bytes, unsigned workers, unsigned more_workers,
                            std::size_t block_bytes, label_list& pop_labels, band_row_list& band_rows)
{
    block_source source;
    source.file = file;
    source.block_bytes = std::max<std::size_t>(block_bytes, 1);
    const bool large = file_bytes >= large_file;
    const fault_in_stopper stopper;
    std::vector<line_block> slots(1);
    header_values header{0, 0};
    bool header_read = false;
    bool reserved = false;
    bool ended = false; // a line with END was taken
    bool text_lost = false; // a worker's read of its block failed
    std::size_t bytes_since_fault_in = fault_in_interval;
    source.may_hand_out = workers != 0 && file_bytes > 0;
    source.file_bytes = file_bytes;

    // The first block is read before the others, to size the slots by its
    // lines; the pipeline's first read then finds it in slot 0.
    bool first_waiting = false;
    // Room for the individuals, sized by the first block with data lines
    // before any individual is stored.
    const auto reserve_once = [&](const line_block& block) {
        if (large && !reserved && block.start < block.size) {
            reserve_for_individuals(file_bytes, first_line_length(block), pop_labels, band_rows);
            reserved = true;
        }
    };
    // For short lines this runs on a reading thread of its own, beside take: it
    // touches the source and the slot it fills, never the collections.
    const auto read = [&](std::size_t slot) {
        line_block& block = slots[slot];
        if (first_waiting) {
            first_waiting = false;
            return true;
        }
        if (!read_block(source, block))
            return false;
        if (!header_read) {
            header = take_header(block);
            header_read = true;
            if (large)
                prepare_heap_for_huge_pages(static_cast<std::size_t>(header.loci > 0 ? header.loci : 0) *
                                            sizeof(std::int32_t));
        }
        if (workers == 0)
            reserve_once(block);
        return true;
    };
    // Blocks in turn on the reading thread: straight into the collections.
    const auto parse_here = [&](std::size_t slot) {
        line_block& block = slots[slot];
        block.ends_data = !parse_data_lines(data_lines(block), header.loci, true, pop_labels, band_rows);
        bytes_since_fault_in += block.size;
        if (bytes_since_fault_in >= fault_in_interval) {
            fault_in_next_rows(pop_labels, band_rows, true);
            bytes_since_fault_in = 0;
        }
    };
    // Blocks on worker threads: into the block, every fault kept for the taking.
    const auto parse_aside = [&](std::size_t slot) {
        line_block& block = slots[slot];
        block.pop_labels.clear();
        block.band_rows.clear();
        block.failure = nullptr;
        try {
            if (block.unread)
                read_handed_out_block(source, block);
            block.ends_data = !parse_data_lines(data_lines(block), header.loci, false, block.pop_labels,
                                                block.band_rows);
        } catch (...) {
            block.failure = std::current_exception();
        }
    };
    const auto take = [&](std::size_t slot) {
        line_block& block = slots[slot];
        if (workers != 0) {
            if (block.read_failed) {
                text_lost = true;
                return false;
            }
            if (block.failure)
                std::rethrow_exception(block.failure);
            reserve_once(block);
            take_individuals(block, pop_labels, band_rows);
            fault_in_next_rows(pop_labels, band_rows, false);
        }
        ended = block.ends_data;
        return !ended;
    };
    first_waiting = read(0);
    bool short_lines = false;
    if (workers != 0) {
        // A data line takes at least two bytes per declared score, also where
        // the first block holds the header alone.
        const std::size_t line_bytes =
            std::max(first_line_length(slots[0]), 2 * static_cast<std::size_t>(header.loci > 0 ? header.loci : 0));
        short_lines = line_bytes < short_line_bytes;
        if (short_lines || line_bytes >= source.block_bytes)
            workers = more_workers;
        slots.resize(parallel_slots(workers, line_bytes, source.block_bytes));
        // Room for a block's text from the start: the room is not touched
        // before the text is read into it, and need not grow by copies.
        for (line_block& slot : slots)
            make_room(slot, block_text_bytes(line_bytes, source.block_bytes));
        if (short_lines && source.may_hand_out)
            start_handing_out(source);
    }
    if (workers == 0)
        run_block_pipeline(0, slots.size(), read, parse_here, take);
    else if (short_lines)
        run_block_pipeline_reading_apart(workers, slots.size(), read, parse_aside, take);
    else
        run_block_pipeline(workers, slots.size(), read, parse_aside, take);
    if (large) {
        slots.clear();
        source.carry = std::vector<char>();
        release_free_memory(); // the text of the blocks, before the counting takes memory
    }

    // A read that failed before the data ended loses the rest of the file.
    if ((source.failed || text_lost) && !ended)
        throw cannot_open;
    // No individual at all (empty file, header alone, or END on the second line).
    if (band_rows.empty())
        throw error_4;
    return header.populations;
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
    return parse_scores(line, position, loci, row.data()) >= 0;
}

std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels,
                                      band_row_list& band_rows)
{
    const file_handle file = open_data_file(path);
    if (!file)
        throw cannot_open;
    const std::size_t file_bytes = file_size(file.get());
    const unsigned workers = file_bytes >= parallel_file ? spare_cores() : 0;
    // Short lines and lines of a block or longer are parsed on up to 10
    // workers (see short_line_bytes).
    const unsigned more_workers = workers == 0 ? 0 : spare_cores(10);
    return read_data_file(file.get(), file_bytes, workers, more_workers, usual_block_bytes, pop_labels,
                          band_rows);
}

std::int32_t read_aflp_surv_in_blocks(const std::string& path, label_list& pop_labels,
                                      band_row_list& band_rows, unsigned workers, std::size_t block_bytes)
{
    const file_handle file = open_data_file(path);
    if (!file)
        throw cannot_open;
    return read_data_file(file.get(), file_size(file.get()), workers, workers, block_bytes, pop_labels, band_rows);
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

