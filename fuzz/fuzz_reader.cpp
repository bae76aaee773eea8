// libFuzzer target: arbitrary bytes as an AFLP-SURV data file, read by the
// same code as the tool. The fatal end is the thrown message, so a faulty file
// returns here and the fuzzer goes on.
#include "fuzz_support.h"
#include "common/tokens.h"
#include "engine/engine.h"
#include "input/aflp_surv_reader.h"
#include "output/band_count_table.h"
#include "support/block_read_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string data_path; // in the target's own scratch directory

bool is_reader_message(const std::string& message)
{
    static const char* const messages[] = {
        "can not find input file",          "FORMAT ERROR-1 IN AFLP-SURV FILE",
        "FORMAT ERROR-2 IN AFLP-SURV FILE", "FORMAT ERROR-3 IN AFLP-SURV FILE",
        "FORMAT ERROR-4 IN AFLP-SURV FILE",
    };
    for (const char* known : messages) {
        if (message == known)
            return true;
    }
    return false;
}

// What every complete read promises the rest of the run.
void check_complete_read(const label_list& pop_labels, const band_row_list& band_rows,
                         std::int32_t loci)
{
    if (band_rows.empty())
        fail_expectation("a complete read gave no individual");
    if (label_count(pop_labels) != band_rows.size())
        fail_expectation("labels and rows are not parallel");
    if (!std::is_sorted(pop_labels.ends.begin(), pop_labels.ends.end()) ||
        pop_labels.ends.back() != pop_labels.bytes.size())
        fail_expectation("the labels' ends do not match their bytes");
    for (const band_row& row : band_rows) {
        if (row.size() != static_cast<std::size_t>(loci > 0 ? loci : 0))
            fail_expectation("a row does not hold the declared number of scores");
    }
}

// The counts from the classes the engine read are those of the plain
// reader's rows, at every locus and in every population of the labels' runs.
bool counts_agree(const band_class_rows& classes, const label_list& pop_labels, const band_row_list& band_rows)
{
    if (classes.row_total != band_rows.size())
        return false;
    index_list loci, pop_starts, pop_sizes;
    for (std::size_t k = 0; k < classes.row_length; ++k)
        loci.push_back(static_cast<std::int32_t>(k));
    for (std::size_t r = 0; r < band_rows.size(); ++r) {
        if (r == 0 || label_at(pop_labels, r) != label_at(pop_labels, r - 1)) {
            pop_starts.push_back(static_cast<std::int32_t>(r));
            pop_sizes.push_back(0);
        }
        ++pop_sizes.back();
    }
    band_count_table plain, engine;
    tabulate_band_counts(plain, loci, pop_starts, band_rows, pop_sizes);
    run_plan plan;
    plan.count_workers = static_cast<unsigned>(band_rows.size() % 3);
    engine_count_table(plan, engine, loci, classes, pop_starts, pop_sizes);
    return plain == engine;
}

// Whether a data line before the data's end is one the plain reader warns
// about: a blank line, fewer or more tokens than a label, a name and the
// loci's scores, a score above 1, or END inside the line that ends the data
// where its first token is not END itself. Read token by token.
bool has_odd_line(const std::string& bytes, std::int32_t loci)
{
    const std::size_t wanted = static_cast<std::size_t>(loci > 0 ? loci : 0) + 2;
    std::size_t start = bytes.find('\n');
    while (start != std::string::npos && start + 1 < bytes.size()) {
        ++start;
        const std::size_t stop = std::min(bytes.find('\n', start), bytes.size());
        const std::string line = bytes.substr(start, stop - start);
        if (line.find("END") != std::string::npos)
            return first_token(line) != "END";
        std::size_t tokens = 0;
        while (!nth_token(line, static_cast<long>(tokens) + 1).empty())
            ++tokens;
        if (tokens == 0 || (loci > 0 ? tokens != wanted : tokens > 2))
            return true;
        for (std::size_t n = 3; n <= wanted; ++n) {
            const std::string score = nth_token(line, static_cast<long>(n));
            if (is_integer_token(score) && token_value(score) > 1)
                return true;
        }
        start = stop;
    }
    return false;
}

// Large files are read by the engine, in blocks on worker threads: the same
// file read that way, with blocks, the pieces they are read in and workers
// chosen from its bytes, must give what the plain reader gave.
void check_block_reads_agree(const std::string& bytes, const std::string& fault, std::int32_t populations,
                             const label_list& pop_labels, const band_row_list& band_rows)
{
    std::size_t mix = bytes.size();
    for (const char c : bytes)
        mix = mix * 31 + static_cast<unsigned char>(c);
    const unsigned workers = static_cast<unsigned>(mix % 4);
    const run_plan plan = block_read_plan(workers, 1 + (mix / 4) % 97, 1 + (mix / 388) % 61);
    label_list block_labels;
    band_class_rows classes;
    std::int32_t block_populations = 0;
    const bool handed_back = engine_read_aflp_surv(plan, data_path, {}, block_populations, block_labels, classes) ==
                             engine_read_end::hand_back;
    // A file the plain reader faults on or warns about is handed back to it,
    // and only such a file.
    const bool plain_must_read = !fault.empty() || has_odd_line(bytes, declared_loci(bytes));
    if (handed_back != plain_must_read)
        fail_expectation(handed_back ? "a read in blocks handed back a file the plain reader reads cleanly"
                                     : "a read in blocks completed where the plain reader faults or warns");
    if (handed_back)
        return;
    if (block_populations != populations || block_labels.bytes != pop_labels.bytes ||
        block_labels.ends != pop_labels.ends)
        fail_expectation("a read in blocks collected something else");
    if (!counts_agree(classes, pop_labels, band_rows))
        fail_expectation("the classes of a read in blocks count otherwise");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    data_path = make_scratch_directory("bandcount-fuzz-reader") + "/data.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::int32_t loci = declared_loci(bytes);
    if (loci > max_fuzzed_loci)
        return -1; // not kept in the corpus
    write_whole_file(data_path, bytes);
    label_list pop_labels;
    band_row_list band_rows;
    std::string fault;
    std::int32_t populations = 0;
    try {
        reading_notes notes;
        read_progress progress;
        populations = read_aflp_surv_unguarded(data_path, pop_labels, band_rows, {}, notes, progress);
    } catch (const std::string& message) {
        if (!is_reader_message(message))
            fail_expectation("the reader raised an unknown message");
        fault = message;
    }
    if (fault.empty())
        check_complete_read(pop_labels, band_rows, loci);
    check_block_reads_agree(bytes, fault, populations, pop_labels, band_rows);
    return 0;
}
