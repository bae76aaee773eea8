#include "engine/engine.h"

#include "common/tokens.h"
#include "engine/fast_lines.h"
#include "engine/positioned_read.h"
#include "engine/threads.h"
#include "engine/worker_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// A block of whole lines of the data file, `length` bytes from file_offset
// on, and what parsing it gave; on cache lines of its own, as the workers
// write the labels and rows of their blocks side by side, line by line.
struct alignas(64) line_block {
    std::uint64_t file_offset = 0;
    std::size_t length = 0;
    label_list pop_labels; // its individuals
    class_chunk classes;   // their rows
    bool ends_data = false;     // it holds a line with END
    bool hand_back = false;     // parsing stopped at a line for the plain reader
    bool read_failed = false;   // its read failed or came short: this block and what follows are lost
    std::exception_ptr failure; // what parsing raised (out of memory)
};

// The data file, handed out a block of whole lines at a time: one thread
// finds where each block ends, reading only the bytes about its end, and
// the block's worker reads the block itself, a piece at a time (one thread
// copying the whole file held the others up).
struct block_source {
    std::FILE* file = nullptr;
    std::size_t block_bytes = 1;
    // The length of the last long line: a block of lines longer than
    // block_bytes reaches a little past it, so that the search for its end
    // reads the last bytes only.
    std::size_t line_hint = 0;
    std::uint64_t file_bytes = 0;  // at the start of the read
    std::uint64_t next_offset = 0; // where the next block starts
    bool failed = false;           // a read failed, or the file came shorter than its size
    std::vector<char> probe;       // the bytes about a block's end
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

// The `size` bytes of the file from `at` on read into the probe, or as many
// as it holds (got: how many, -1 on a read error).
const char* probe_bytes(block_source& source, std::uint64_t at, std::size_t size, long long& got)
{
    source.probe.resize(std::max(source.probe.size(), size));
    got = read_file_at(source.file, source.probe.data(), size, at);
    return source.probe.data();
}

// Where the block that starts at begin ends: after the last line feed before
// begin + target (block_bytes, or a little more than a long line), else after
// the first one past it, else at the file's end (0 on a read error, or where
// the file came shorter).
std::uint64_t find_block_end(block_source& source, std::uint64_t begin)
{
    const std::size_t window = std::max<std::size_t>(source.block_bytes / 16, 1);
    const std::size_t target = std::max(source.block_bytes, source.line_hint + source.line_hint / 64);
    const std::uint64_t reach = std::min<std::uint64_t>(begin + target, source.file_bytes);
    std::uint64_t at = reach - std::min<std::uint64_t>(window, reach - begin);
    long long got = 0;
    const char* probe = probe_bytes(source, at, static_cast<std::size_t>(reach - at), got);
    if (got < 0 || static_cast<std::uint64_t>(got) != reach - at)
        return 0;
    const char* const last = after_last_line_feed(probe, probe + got);
    if (last != nullptr) {
        // The hint: none where another line feed comes shortly before, the
        // block's length where none comes in the half window or more that
        // the probe holds before it (else, too few bytes to tell, it stays).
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
        if (got <= 0)
            return 0; // a read error, or the file is shorter than it was
        const void* const first = std::memchr(probe, '\n', static_cast<std::size_t>(got));
        if (first != nullptr) {
            const std::uint64_t end = at + static_cast<std::uint64_t>(static_cast<const char*>(first) - probe) + 1;
            source.line_hint = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, largest_line_hint));
            return end;
        }
    }
    return std::min(at, source.file_bytes);
}

// Hands out the next block of whole lines. False when nothing is left, or
// when a read failed.
bool next_block(block_source& source, line_block& block)
{
    const std::uint64_t begin = source.next_offset;
    if (source.failed || begin >= source.file_bytes)
        return false;
    const std::uint64_t end = find_block_end(source, begin);
    if (end == 0) {
        source.failed = true;
        return false;
    }
    block.file_offset = begin;
    block.length = static_cast<std::size_t>(end - begin);
    source.next_offset = end;
    return true;
}

// Appends the labels of from to the end of to.
void append_labels(label_list& to, const label_list& from)
{
    const std::size_t base = to.bytes.size();
    const std::size_t count = to.ends.size();
    to.bytes.append(from.bytes);
    to.ends.insert(to.ends.end(), from.ends.begin(), from.ends.end());
    for (auto end = to.ends.begin() + static_cast<std::ptrdiff_t>(count); end != to.ends.end(); ++end)
        *end += base;
}

// Capacity for the individuals that the file's `data_bytes` hold when their
// lines are like those of the first block, so that the labels need not grow
// by doubling: each doubling moves every label and touches fresh memory.
// Capacity that stays unused is address space only, never touched; a guess
// too large to be had is dropped.
void reserve_for_individuals(const line_block& first, std::uint64_t data_bytes, label_list& pop_labels)
{
    const std::size_t rows = label_count(first.pop_labels); // not 0
    const std::uint64_t estimate = data_bytes / std::max<std::size_t>(first.length / rows, 1);
    const std::uint64_t capacity = estimate + estimate / 16 + 16;
    // The labels' bytes as long on average as those of the first block.
    const std::uint64_t label_bytes = first.pop_labels.bytes.size() / rows + 1;
    try {
        pop_labels.ends.reserve(static_cast<std::size_t>(capacity));
        pop_labels.bytes.reserve(static_cast<std::size_t>(
            capacity > UINT64_MAX / label_bytes ? UINT64_MAX : capacity * label_bytes));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// The run of the blocks through the pipeline, and how it ended.
struct block_run {
    const run_plan& plan;
    std::int32_t loci;
    const name_list& missing_words;
    label_list& pop_labels;
    band_class_rows& classes;
    block_source source;
    std::vector<line_block> slots;
    bool ended = false;         // a line with END was taken
    bool hand_back = false;     // a line for the plain reader was taken
    bool text_lost = false;     // the read of a block failed
};

// On a worker thread (or the calling one): into the block, what went wrong
// kept for the taking.
void parse_block(block_run& run, std::size_t slot)
{
    line_block& block = run.slots[slot];
    block.pop_labels.bytes.clear();
    block.pop_labels.ends.clear();
    block.classes = class_chunk{};
    block.failure = nullptr;
    // The block is read a piece at a time into a buffer of the worker's own,
    // which stays in its core's cache from piece to piece.
    thread_local std::vector<char> buffer;
    piece_text text;
    text.buffer = &buffer;
    text.piece_bytes = std::max<std::size_t>(run.plan.piece_bytes, 1);
    text.offset = block.file_offset;
    text.left = block.length;
    text.read_at = [](void* file, char* to, std::size_t size, std::uint64_t at) {
        return read_file_at(static_cast<std::FILE*>(file), to, size, at);
    };
    text.source = run.source.file;
    try {
        block.ends_data = !parse_data_lines_to_classes(text, run.loci, run.missing_words, block.pop_labels,
                                                       block.classes, block.hand_back);
    } catch (...) {
        block.failure = std::current_exception();
    }
    block.read_failed = text.read_failed;
    if (buffer.size() > 4 * text.piece_bytes)
        std::vector<char>().swap(buffer); // grown for a token longer than a piece: not held for the run
}

// On the calling thread, in file order: the first END, fault or lost text
// decides; the first block's lines size the capacity reserved for the labels.
bool take_parsed(block_run& run, std::size_t slot)
{
    line_block& block = run.slots[slot];
    if (block.read_failed) {
        run.text_lost = true;
        return false;
    }
    if (block.failure)
        std::rethrow_exception(block.failure);
    if (label_count(run.pop_labels) == 0 && label_count(block.pop_labels) != 0 && !run.plan.shares_one_heap)
        reserve_for_individuals(block, run.source.file_bytes - block.file_offset, run.pop_labels);
    append_labels(run.pop_labels, block.pop_labels);
    keep_chunk(block.classes, run.classes);
    run.hand_back = block.hand_back;
    run.ended = block.ends_data;
    return !run.ended && !run.hand_back;
}

// Whether the data lines were read to the end of the file or to a line
// holding "END": not where a line for the plain reader comes first (see
// parse_data_lines_to_classes), nor where the file could not be read to the
// end of its data or came shorter than it was.
bool run_blocks(block_run& run)
{
    const unsigned workers = run.plan.read_workers;
    run.slots.resize(workers == 0 ? 1 : std::size_t{workers} + 2); // one being read, one waiting to be taken
    if (workers != 0)
        prepare_worker_memory(run.plan.shares_one_heap);
    ordered_pipeline(
        workers, run.slots.size(),
        [&](std::size_t slot) { return next_block(run.source, run.slots[slot]); },
        [&](std::size_t slot) { parse_block(run, slot); }, [&](std::size_t slot) { return take_parsed(run, slot); });
    // A read that failed before the data ended loses the rest of the file.
    return !run.hand_back && (run.ended || !(run.source.failed || run.text_lost));
}

// Appends one label and one row of the classes of `loci` scores (none when
// loci <= 0) per data line of the file at path, from byte data_start (just
// after the header line) on, as the plan says; as run_blocks, whether the
// data were read.
bool read_data_lines(const run_plan& plan, const std::string& path, std::uint64_t data_start,
                               std::int32_t loci, const name_list& missing_words, label_list& pop_labels,
                               band_class_rows& classes)
{
    const file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    block_run run{plan, loci, missing_words, pop_labels, classes, {}, {}};
    classes.row_length = loci > 0 ? static_cast<std::size_t>(loci) : 0;
    run.source.file = file.get();
    run.source.block_bytes = std::max<std::size_t>(plan.block_bytes, 1);
    run.source.next_offset = data_start;
    if (!file_size_of(file.get(), run.source.file_bytes))
        return false;
    return run_blocks(run);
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

// A missing word written as an integer of 0 or more: the plain reader reads
// it as missing before it reads it as a score, which the engine's runs of
// scores do not (a negative one is missing either way).
bool reads_as_a_score(const name_list& missing_words)
{
    for (const std::string& word : missing_words) {
        if (is_integer_token(word) && token_value(word) >= 0)
            return true;
    }
    return false;
}

} // namespace

engine_read_end engine_read_aflp_surv(const run_plan& plan, const std::string& path, const name_list& missing_words,
                                      std::int32_t& declared, label_list& pop_labels, band_class_rows& classes,
                                      std::string* header_line)
{
    std::int32_t populations = 0;
    std::int32_t loci = 0;
    std::uint64_t data_start = 0;
    std::string header;
    if (reads_as_a_score(missing_words) || !read_header(path, populations, loci, data_start, header))
        return engine_read_end::hand_back;
    bool complete = false;
    try {
        // Sorted, as the plain reader has them: a token is looked up by a search.
        name_list sorted_words = missing_words;
        std::sort(sorted_words.begin(), sorted_words.end());
        complete = read_data_lines(plan, path, data_start, loci, sorted_words, pop_labels, classes);
    } catch (const std::bad_alloc&) {
        // The engine's blocks and heaps take memory of their own: where memory
        // runs out, the plain reader, which needs less, may still read the file.
        return engine_read_end::hand_back;
    } catch (const std::length_error&) {
        return engine_read_end::hand_back;
    }
    // No individual at all is a fault of the plain reader's too.
    if (!complete || label_count(pop_labels) == 0)
        return engine_read_end::hand_back;
    declared = populations;
    if (header_line != nullptr)
        *header_line = std::move(header);
    return engine_read_end::complete;
}
