#include "engine/engine.h"

#include "common/tokens.h"
#include "engine/fast_lines.h"
#include "engine/huge_pages.h"
#include "engine/mapped_file.h"
#include "engine/positioned_read.h"
#include "engine/threads.h"
#include "engine/worker_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

enum class data_lines_end {
    complete,    // the end of the file or a line holding "END"
    hand_back,   // a line for the plain reader before any END (see parse_data_lines_fast)
    read_failed, // the file could not be read to the end of its data, or came shorter than it was
};

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// A block of whole lines of the data file, and what parsing it gave.
struct line_block {
    // Room for the text, never cleared (the file's bytes are read into it);
    // the block's data lines are [start, size). A block of short lines that
    // is handed out is read into its worker's buffer instead.
    std::unique_ptr<char[]> bytes;
    std::size_t room = 0;
    std::size_t start = 0;
    std::size_t size = 0;
    label_list pop_labels; // its individuals, when a worker thread parsed it
    band_row_list band_rows;
    class_chunk classes; // their rows, where the run keeps classes
    bool ends_data = false;      // it holds a line with END
    bool hand_back = false;      // parsing stopped at a line for the plain reader
    std::exception_ptr failure;  // what parsing raised (out of memory)
    // A block handed out, which its worker reads itself: `length` bytes of
    // the file from file_offset on.
    bool unread = false;
    std::uint64_t file_offset = 0;
    std::size_t length = 0;
    bool read_failed = false; // that read failed or came short: this block and what follows are lost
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
    // A read failed, or the file came shorter than its size at the start:
    // what followed the last whole line is lost.
    bool failed = false;
    std::uint64_t consumed = 0; // the bytes read so far
    // With workers, the blocks after the first are handed out: the workers
    // read them themselves, a block each, and the reading thread reads only
    // the bytes about a block's end to find its last line feed (one thread
    // copying the whole file held the others up).
    bool handing_out = false;
    std::uint64_t file_bytes = 0;
    std::uint64_t next_offset = 0; // handing out: where the next block starts
    std::vector<char> probe;       // handing out: the bytes about a block's end
    // Handing out, where the plan says so: the file mapped, the blocks parsed
    // from it where they are ready, and its pages before `mapped_from` let go.
    file_mapping mapping;
    std::uint64_t mapped_from = 0;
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

// The `size` bytes of the file from `at` on, or as many as it holds (got: how
// many, -1 on a read error): where the file is mapped, there (see
// find_block_end_safely), else read into the probe.
const char* probe_bytes(block_source& source, std::uint64_t at, std::size_t size, long long& got)
{
    if (mapped_bytes_within(source.mapping, at, size)) {
        got = static_cast<long long>(size);
        return source.mapping.get() + at;
    }
    source.probe.resize(std::max(source.probe.size(), size));
    got = read_file_at(source.file, source.probe.data(), size, at);
    return source.probe.data();
}

// Where the block that starts at begin ends: after the last line feed before
// begin + target, else after the first one past it, else at the file's end
// (0 on a read error). Reads only the bytes about that place.
std::uint64_t find_block_end(block_source& source, std::uint64_t begin)
{
    const std::size_t window = std::max<std::size_t>(source.block_bytes / 16, 1);
    const std::uint64_t reach = std::min<std::uint64_t>(begin + block_target(source), source.file_bytes);
    std::uint64_t at = reach - std::min<std::uint64_t>(window, reach - begin);
    long long got = 0;
    const char* probe = probe_bytes(source, at, static_cast<std::size_t>(reach - at), got);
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
        probe = probe_bytes(source, at, window, got);
        if (got < 0)
            return 0;
        if (got == 0)
            return 0; // the file is shorter than it was
        const void* const first = std::memchr(probe, '\n', static_cast<std::size_t>(got));
        if (first != nullptr) {
            const std::uint64_t end = at + static_cast<std::uint64_t>(static_cast<const char*>(first) - probe) + 1;
            source.line_hint = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, largest_line_hint));
            return end;
        }
    }
    return std::min(at, source.file_bytes);
}

// find_block_end, where the file is mapped a read of the mapping that fails
// (0) if the file was cut short under it.
std::uint64_t find_block_end_safely(block_source& source, std::uint64_t begin)
{
    if (!source.mapping)
        return find_block_end(source, begin);
    std::uint64_t end = 0;
    if (!read_mapped(source.mapping, [&] { end = find_block_end(source, begin); }))
        return 0;
    return end;
}

// Hands out the next block of whole lines for a worker to read. False when
// nothing is left, or when a read failed.
bool hand_out_block(block_source& source, line_block& block)
{
    const std::uint64_t begin = source.next_offset;
    if (source.at_end || begin >= source.file_bytes)
        return false;
    const std::uint64_t end = find_block_end_safely(source, begin);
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
// still holds. A block of short lines goes to a buffer of the worker's own,
// which stays in its core's cache from block to block (a slot's buffer came
// from whichever core had that slot last); a block of longer lines, larger
// than the cache anyway, goes to its slot, so that the bound that the slots
// set on the text in hand holds.
std::string_view read_handed_out_block(const block_source& source, line_block& block)
{
    thread_local std::unique_ptr<char[]> own;
    thread_local std::size_t own_room = 0;
    block.unread = false;
    block.read_failed = false;
    if (mapped_bytes_within(source.mapping, block.file_offset, block.length))
        return std::string_view(source.mapping.get() + block.file_offset, block.length);
    const std::size_t short_lines = source.block_bytes + source.block_bytes / 2; // a block and a line more
    char* text = nullptr;
    if (block.length <= short_lines) {
        if (own_room < short_lines) {
            own.reset();
            own_room = 0;
            own.reset(new char[short_lines]);
            own_room = short_lines;
        }
        text = own.get();
    } else {
        make_room(block, block.length);
        text = block.bytes.get();
    }
    const long long got = read_file_at(source.file, text, block.length, block.file_offset);
    if (got != static_cast<long long>(block.length)) {
        block.read_failed = true; // a failed read, or the file cut short since
        return {};
    }
    return std::string_view(text, block.length);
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
            if (std::ferror(source.file) || source.consumed < source.file_bytes) {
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
            return true;
        }
    }
    return block.size > 0;
}

// Appends the labels of from to the end of to; where memory runs out, to is
// left as it was.
void append_labels(label_list& to, const label_list& from)
{
    const std::size_t base = to.bytes.size();
    const std::size_t count = to.ends.size();
    to.bytes.append(from.bytes);
    try {
        to.ends.insert(to.ends.end(), from.ends.begin(), from.ends.end());
    } catch (...) {
        to.bytes.resize(base);
        throw;
    }
    for (auto end = to.ends.begin() + static_cast<std::ptrdiff_t>(count); end != to.ends.end(); ++end)
        *end += base;
}

// Moves the individuals of a block parsed on a worker thread to the end of the
// collections (the rows to kept, where it is given).
void take_individuals(line_block& block, label_list& pop_labels, band_row_list& band_rows,
                      band_class_rows* kept)
{
    append_labels(pop_labels, block.pop_labels);
    if (kept != nullptr)
        keep_chunk(block.classes, *kept);
    else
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
// that that many blocks would hold more than text_in_hand_bytes.
std::size_t parallel_slots(unsigned workers, std::size_t line_bytes, std::size_t block_bytes)
{
    const std::size_t most = std::size_t{workers} + 2;
    const std::size_t fitting = text_in_hand_bytes / block_text_bytes(line_bytes, block_bytes);
    return std::max<std::size_t>(3, std::min(most, fitting));
}

// The length of the block's first data line, or 0 when it has none.
std::size_t first_line_length(const line_block& block)
{
    const std::string_view lines = data_lines(block);
    const std::size_t stop = lines.find('\n');
    return stop == std::string_view::npos ? lines.size() : stop;
}

// a * b, or the largest value where that is more.
std::uint64_t product_at_most(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The bytes of the labels (first tokens) of the lines of text.
std::uint64_t first_label_bytes(std::string_view lines)
{
    std::uint64_t bytes = 0;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t stop = lines.find('\n', start);
        if (stop == std::string_view::npos)
            stop = lines.size();
        std::size_t position = 0;
        bytes += next_token_fast(lines.substr(start, stop - start), position).size();
        start = stop + 1;
    }
    return bytes;
}

// Room for the individuals that the rest of the file holds when its lines are
// like those of the first block, so that the collections need not grow by
// doubling: each doubling moves every label and row and touches fresh memory
// three times the size of the result. Capacity that stays unused is address
// space only, never touched; a guess too large to be had is dropped. In a
// limited address space the guess is held to the lines counted in the file
// (most_lines, 0 where they were not counted): a guess from the first block
// alone could take room that a larger limit would then lack.
void reserve_for_individuals(const line_block& first, std::uint64_t data_bytes, std::uint64_t most_lines,
                             const run_plan& plan, bool rows_in_huge_pages, label_list& pop_labels,
                             band_row_list& band_rows, band_class_rows* kept)
{
    const std::string_view lines = data_lines(first);
    const std::size_t line_feeds = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    if (line_feeds == 0)
        return; // a line longer than the block: few individuals
    const std::uint64_t estimate = data_bytes / std::max<std::size_t>(lines.size() / line_feeds, 1);
    const std::size_t count = label_count(pop_labels);
    std::uint64_t room = count + estimate + estimate / 16 + 16;
    if (most_lines != 0)
        room = std::min(room, count + most_lines);
    // The labels' bytes as long on average as those of the first block.
    const std::uint64_t label_bytes = first_label_bytes(lines) / line_feeds + 1;
    try {
        pop_labels.ends.reserve(static_cast<std::size_t>(room));
        pop_labels.bytes.reserve(static_cast<std::size_t>(product_at_most(room, label_bytes)));
        if (kept == nullptr)
            band_rows.reserve(static_cast<std::size_t>(room));
    } catch (const std::bad_alloc&) {
        return;
    } catch (const std::length_error&) {
        return;
    }
    const std::uint64_t ends_room = pop_labels.ends.capacity() * sizeof(std::size_t);
    if (kept != nullptr ? huge_pages_for(plan, ends_room + pop_labels.bytes.capacity()) : rows_in_huge_pages) {
        advise_huge_pages(pop_labels.ends.data(), ends_room);
        advise_huge_pages(pop_labels.bytes.data(), pop_labels.bytes.capacity());
        if (kept == nullptr)
            advise_huge_pages(band_rows.data(), band_rows.capacity() * sizeof(band_row));
    }
}

// The run of the blocks through the pipeline, and how it ended.
struct block_run {
    const run_plan& plan;
    std::int32_t loci;
    band_class_rows* kept; // where the rows go as classes, or nullptr: into band_rows
    block_source source;
    std::vector<line_block> slots;
    unsigned workers = 0;
    bool first_waiting = false; // the first block, read to size the slots, is in slot 0
    bool ended = false;         // a line with END was taken
    bool hand_back = false;     // a line for the plain reader was taken
    bool text_lost = false;     // a worker's read of its block failed
    unsigned worker_heaps = 0;  // the workers' heaps of their own (see worker_heaps)
    std::uint64_t most_lines = 0; // the data lines counted in a limited address space, else 0
    std::uint64_t data_start = 0;
    bool rows_in_huge_pages = false; // see rows_in_huge_pages
};

// The largest block of memory that a row of scores takes.
std::size_t largest_row_block(const block_run& run)
{
    return static_cast<std::size_t>(run.loci > 0 ? run.loci : 0) * sizeof(std::int32_t);
}

// Whether the rows' memory goes to huge pages: rows of scores only. The
// classes' chunks are small beside the labels (whose room is advised as
// reserved), and on all cores their heaps in huge pages cost more than they
// saved: each worker's heap is cleared a huge page at a time.
bool rows_in_huge_pages(const block_run& run)
{
    return run.rows_in_huge_pages;
}

bool read_next(block_run& run, std::size_t slot)
{
    if (run.first_waiting) {
        run.first_waiting = false;
        return true;
    }
    return read_block(run.source, run.slots[slot]);
}

// On the reading thread: straight into the collections.
bool parse_and_take_here(block_run& run, std::size_t slot, label_list& pop_labels, band_row_list& band_rows)
{
    line_block& block = run.slots[slot];
    const row_advice advice = rows_in_huge_pages(run) ? row_advice::reading_heap : row_advice::none;
    if (run.kept != nullptr) {
        block.ends_data =
            !parse_data_lines_to_classes(data_lines(block), run.loci, advice, pop_labels, block.classes, block.hand_back);
        keep_chunk(block.classes, *run.kept);
    } else {
        block.ends_data = !parse_data_lines_fast(data_lines(block), run.loci, advice, pop_labels, band_rows,
                                                 block.hand_back);
    }
    run.hand_back = block.hand_back;
    run.ended = block.ends_data;
    return !run.ended && !run.hand_back;
}

// On a worker thread: into the block, what went wrong kept for the taking.
void parse_aside(block_run& run, std::size_t slot)
{
    line_block& block = run.slots[slot];
    block.pop_labels.bytes.clear();
    block.pop_labels.ends.clear();
    block.band_rows.clear();
    block.classes = class_chunk{};
    block.failure = nullptr;
    try {
        const bool mapped =
            block.unread && mapped_bytes_within(run.source.mapping, block.file_offset, block.length);
        const std::string_view lines = block.unread ? read_handed_out_block(run.source, block) : data_lines(block);
        const row_advice advice = rows_in_huge_pages(run) ? row_advice::worker_heap : row_advice::none;
        const auto parse = [&] {
            if (run.kept != nullptr)
                block.ends_data = !parse_data_lines_to_classes(lines, run.loci, advice, block.pop_labels,
                                                               block.classes, block.hand_back);
            else
                block.ends_data = !parse_data_lines_fast(lines, run.loci, advice, block.pop_labels, block.band_rows,
                                                         block.hand_back);
        };
        // From the mapping, a file cut short under the parse fails the block.
        if (!mapped)
            parse();
        else if (!read_mapped(run.source.mapping, parse))
            block.read_failed = true;
    } catch (...) {
        block.failure = std::current_exception();
    }
}

// Blocks are taken in file order, so the mapped pages before a block taken
// are parsed: they are let go some MiB at a time (each time, every core that
// runs a worker must forget them).
void let_go_of_taken_pages(block_source& source, const line_block& taken)
{
    const std::uint64_t end = taken.file_offset + taken.length;
    if (source.mapping && end >= source.mapped_from + mapped_let_go_bytes)
        source.mapped_from = let_go_of_mapped_pages(source.mapping, source.mapped_from, end);
}

// On the calling thread, in file order: the first END, fault or lost text
// decides.
bool take_parsed(block_run& run, std::size_t slot, label_list& pop_labels, band_row_list& band_rows)
{
    line_block& block = run.slots[slot];
    if (block.read_failed) {
        run.text_lost = true;
        return false;
    }
    if (block.failure)
        std::rethrow_exception(block.failure);
    take_individuals(block, pop_labels, band_rows, run.kept);
    let_go_of_taken_pages(run.source, block);
    run.hand_back = block.hand_back;
    run.ended = block.ends_data;
    return !run.ended && !run.hand_back;
}

// Sizes the slots by the first block's lines; from the next block on, the
// blocks are handed out where the plan says so.
void prepare_workers(block_run& run)
{
    // A data line takes at least two bytes per declared score.
    const std::size_t line_bytes =
        std::max(first_line_length(run.slots[0]), 2 * static_cast<std::size_t>(run.loci > 0 ? run.loci : 0));
    // Blocks parsed from the mapped file hold no text: half as many again, so
    // that the thread that hands them out fills several slots at each wake-up.
    run.slots.resize(run.source.mapping ? std::size_t{run.workers} + 2 + run.workers / 2
                                        : parallel_slots(run.workers, line_bytes, run.source.block_bytes));
    // Room for a block's text from the start: it need not grow by copies.
    // (From a mapped file blocks are read only where their bytes are not
    // ready, and such a slot grows as it needs.)
    for (line_block& slot : run.slots) {
        if (!run.source.mapping)
            make_room(slot, block_text_bytes(line_bytes, run.source.block_bytes));
    }
    start_handing_out(run.source);
}

data_lines_end run_blocks(block_run& run, label_list& pop_labels, band_row_list& band_rows)
{
    run.slots.resize(1);
    // Rows come from the heaps (a worker's, or the reading thread's), not
    // from mappings of their own, so that their advice holds.
    if (rows_in_huge_pages(run))
        prepare_heap_for_huge_pages(largest_row_block(run));
    run.first_waiting = read_next(run, 0);
    if (run.first_waiting)
        reserve_for_individuals(run.slots[0], run.source.file_bytes - run.data_start, run.most_lines, run.plan,
                                run.rows_in_huge_pages, pop_labels, band_rows, run.kept);
    if (run.workers == 0) {
        while (read_next(run, 0) && parse_and_take_here(run, 0, pop_labels, band_rows)) {
        }
    } else {
        prepare_worker_memory(run.workers, run.worker_heaps);
        prepare_workers(run);
        // Blocks handed out are found on a thread of their own, beside the
        // taking: taking a block's individuals costs about as much.
        ordered_pipeline(
            run.workers, run.slots.size(), [&](std::size_t slot) { return read_next(run, slot); },
            [&](std::size_t slot) { parse_aside(run, slot); },
            [&](std::size_t slot) { return take_parsed(run, slot, pop_labels, band_rows); });
    }
    if (run.hand_back)
        return data_lines_end::hand_back;
    // A read that failed before the data ended loses the rest of the file.
    if ((run.source.failed || run.text_lost) && !run.ended)
        return data_lines_end::read_failed;
    return data_lines_end::complete;
}

// The line feeds in [p, p + size): 8-bit counts over runs of 255 bytes,
// which the compiler vectorizes, added up.
std::uint64_t count_line_feeds(const char* p, std::size_t size)
{
    std::uint64_t total = 0;
    while (size > 0) {
        const std::size_t run = std::min<std::size_t>(size, 255);
        unsigned char count = 0;
        for (std::size_t i = 0; i < run; ++i)
            count = static_cast<unsigned char>(count + (p[i] == '\n'));
        total += count;
        p += run;
        size -= run;
    }
    return total;
}

// The lines of the file from offset on (the last one with no line feed
// counted too), or 0 when it cannot be read.
std::uint64_t count_lines(std::FILE* file, std::uint64_t offset)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t lines = 1;
    for (;;) {
        const long long got = read_file_at(file, buffer.data(), buffer.size(), offset);
        if (got < 0)
            return 0;
        if (got == 0)
            return lines;
        lines += count_line_feeds(buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
}

// In a limited address space: the heaps the workers may take, and the data
// lines that the file holds at most (one individual each). A line takes at
// least one byte, so where the limit leaves room for every worker's heap even
// with a line in every byte, the lines need not be counted.
void count_for_address_space(block_run& run, std::FILE* file, std::uint64_t data_start)
{
    const std::uint64_t loci = static_cast<std::uint64_t>(run.loci > 0 ? run.loci : 0);
    const std::uint64_t most_bytes = run.source.file_bytes - std::min(data_start, run.source.file_bytes) + 1;
    const unsigned workers = std::max(run.plan.read_workers, run.plan.count_workers);
    run.worker_heaps = worker_heaps(run.plan, product_at_most(most_bytes, loci), most_bytes);
    if (run.plan.address_space_bytes == 0 || run.worker_heaps == workers)
        return;
    run.most_lines = count_lines(file, data_start);
    run.worker_heaps = run.most_lines == 0 ? 0 : worker_heaps(run.plan, product_at_most(run.most_lines, loci), run.most_lines);
}

// Appends one label and one row of loci scores (none when loci <= 0) per data
// line of the file at path, from byte data_start (just after the header line)
// on, as the plan says; where kept is given, the rows go there as the
// classes of their scores, and band_rows is left alone.
data_lines_end read_data_lines(const run_plan& plan, const std::string& path, std::uint64_t data_start,
                               std::int32_t loci, label_list& pop_labels, band_row_list& band_rows,
                               band_class_rows* kept)
{
    const file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return data_lines_end::read_failed;
    block_run run{plan, loci, kept, {}, {}, 0};
    if (kept != nullptr)
        kept->row_length = loci > 0 ? static_cast<std::size_t>(loci) : 0;
    run.source.file = file.get();
    run.source.block_bytes = std::max<std::size_t>(plan.block_bytes, 1);
    if (!file_size_of(file.get(), run.source.file_bytes) || !seek_file(file.get(), data_start))
        return data_lines_end::read_failed;
    count_for_address_space(run, file.get(), data_start);
    run.source.consumed = data_start;
    run.data_start = std::min(data_start, run.source.file_bytes);
    run.workers = plan.read_workers;
    // Rows of scores take about two bytes for each byte of the file.
    run.rows_in_huge_pages = kept == nullptr && huge_pages_for(plan, 2 * run.source.file_bytes);
    if (run.workers != 0 && plan.maps_file)
        run.source.mapping = map_file(file.get(), run.source.file_bytes);
    return run_blocks(run, pop_labels, band_rows);
}

// The header line as the plain reader reads it: both counts, the line itself
// (for the marker names after them), and where the data lines start. False
// where the plain reader would fault on it, or find no data line after it.
bool read_header(const std::string& path, std::int32_t& populations, std::int32_t& loci,
                 std::uint64_t& data_start, std::string& line)
{
    // A NUL byte ends the name the system sees: the plain reader opens no file then.
    if (path.find('\0') != std::string::npos)
        return false;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open() || !std::getline(file, line))
        return false;
    const std::string first = first_token(line);
    const std::string second = nth_token(line, 2);
    if (!is_integer_token(first) || !is_integer_token(second))
        return false;
    const std::streamoff start = file.tellg();
    if (start < 0)
        return false; // the header was the file's last line: no data line
    populations = token_value(first);
    loci = token_value(second);
    data_start = static_cast<std::uint64_t>(start);
    return true;
}

} // namespace

engine_read_end engine_read_aflp_surv(const run_plan& plan, const std::string& path, std::int32_t& declared,
                                      label_list& pop_labels, band_row_list& band_rows, band_class_rows& kept,
                                      std::string* header_line)
{
    std::int32_t populations = 0;
    std::int32_t loci = 0;
    std::uint64_t data_start = 0;
    std::string header;
    if (!read_header(path, populations, loci, data_start, header))
        return engine_read_end::hand_back;
    data_lines_end end = data_lines_end::read_failed;
    try {
        end = read_data_lines(plan, path, data_start, loci, pop_labels, band_rows, plan.keeps_classes ? &kept : nullptr);
    } catch (const std::bad_alloc&) {
        // The engine's blocks and heaps take room of their own: where memory
        // runs out, the plain reader, which needs less, may still read the file.
        return engine_read_end::hand_back;
    } catch (const std::length_error&) {
        return engine_read_end::hand_back;
    }
    // No individual at all is a fault of the plain reader's too.
    if (end != data_lines_end::complete || label_count(pop_labels) == 0)
        return engine_read_end::hand_back;
    declared = populations;
    if (header_line != nullptr)
        *header_line = std::move(header);
    return engine_read_end::complete;
}
