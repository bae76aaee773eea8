// Micro-benchmarks of the hot paths: the line tokenizer and score
// conversion, the reading of one data line, the counting and the writer.
#include "input/aflp_surv_reader.h"
#include "common/tokens.h"
#include "output/band_count_table.h"
#include "output/band_count_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A data line of the given number of loci: label, name, scores 0, 1 and now
// and then -1, in a fixed pseudo-random pattern.
std::string data_line(std::int64_t loci)
{
    // These nine characters come before the first blank of the scores; BM_ReadAflpSurv cuts them
    // off with substr(9), so both must change together.
    std::string line = "pop1 ind1";
    std::uint32_t state = 12345;
    for (std::int64_t k = 0; k < loci; ++k) {
        // The product wraps modulo 2^32, which is well defined for unsigned values. The low bits
        // of such a generator repeat after short periods, so the draw takes the upper 16.
        state = state * 1103515245u + 12345u;
        const std::uint32_t draw = state >> 16;
        // Multiples of 50 are tested first: a draw of 100 gives -1, 101 gives 1 and 102 gives 0.
        line += draw % 50 == 0 ? " -1" : (draw & 1) != 0 ? " 1" : " 0";
    }
    return line;
}

// Call this after the timing loop, once state.iterations() holds the number of passes to multiply
// by.
void set_bytes(benchmark::State& state, std::size_t bytes_per_iteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes_per_iteration));
}

void BM_NextToken(benchmark::State& state)
{
    const std::string line = data_line(state.range(0));
    for (auto _ : state) {
        // The position must start again at 0 in each pass; left at the line's end, it would leave
        // later passes no tokens to time.
        std::size_t position = 0;
        std::size_t tokens = 0;
        while (!next_token(line, position).empty())
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    set_bytes(state, line.size());
}
BENCHMARK(BM_NextToken)->Arg(50)->Arg(5000)->Arg(1000000);

void BM_ParseScore(benchmark::State& state)
{
    const std::vector<std::string> tokens = {"0", "1", "-1", "2", "007", "2147483648"};
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& token : tokens) {
            // Reset for each token, so a call that stores nothing adds 0 to the sum instead of the
            // previous token's value.
            std::int32_t value = 0;
            benchmark::DoNotOptimize(parse_score(token, value));
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    // The 6 is the number of tokens in the list above and must follow it.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6);
}
BENCHMARK(BM_ParseScore);

void BM_ParseBandScores(benchmark::State& state)
{
    const std::string line = data_line(state.range(0));
    const auto loci = static_cast<std::int32_t>(state.range(0));
    // Both outlive the passes, so storage they hold on to is carried over and not allocated anew
    // within the timing.
    band_row row;
    line_scores seen;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_band_scores(line, loci, {}, row, seen));
        // Makes the compiler treat memory as read here, so the stores into row and seen can not be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    set_bytes(state, line.size());
}
BENCHMARK(BM_ParseBandScores)->Arg(50)->Arg(5000)->Arg(1000000);

// A data file of the given shape in the temporary directory, read whole by
// the reader (the file stays in the page cache between iterations).
// Arguments: individuals, loci.
void BM_ReadAflpSurv(benchmark::State& state)
{
    const std::int64_t individuals = state.range(0);
    const std::int64_t loci = state.range(1);
    // A relative path, so the file lands in the current directory; the shape in its name keeps the
    // argument sets apart.
    const std::string path = "bandcount_micro_benchmark_" + std::to_string(individuals) + "x" +
                             std::to_string(loci) + ".txt";
    std::string text = "10 " + std::to_string(loci) + "\n";
    // What is left starts with a blank, so it can follow any individual's name directly. All
    // individuals share these scores.
    const std::string scores = data_line(loci).substr(9);
    // Multiplying before dividing spreads the rows over ten labels: of 200000 individuals, number
    // 19999 (from 0) is still in pop1 and 20000 opens pop2.
    for (std::int64_t i = 0; i < individuals; ++i)
        text += "pop" + std::to_string(i * 10 / individuals + 1) + " ind" + std::to_string(i + 1) + scores + "\n";
    text += "END\n";
    {
        // The inner scope closes the stream, so the whole text has left its buffer before the
        // first read.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    for (auto _ : state) {
        label_list pop_labels;
        band_row_list band_rows;
        reading_notes notes;
        read_progress progress;
        benchmark::DoNotOptimize(read_aflp_surv_unguarded(path, pop_labels, band_rows, {}, notes, progress));
    }
    std::remove(path.c_str());
    set_bytes(state, text.size());
}
// Each shape holds 10 million scores, so the times show the effect of many short lines against few
// long ones.
BENCHMARK(BM_ReadAflpSurv)
    ->Args({200000, 50})
    ->Args({2000, 5000})
    ->Args({10, 1000000})
    ->Unit(benchmark::kMillisecond);

// Rows of 0, 1 and -1 in populations of equal size, all loci selected.
struct counting_input {
    label_list pop_labels;
    name_list pop_names;
    band_row_list band_rows;
    index_list loci_index, pop_sizes, run_starts;
};

// The division drops any remainder: 25 individuals in 10 populations give 20 rows. The benchmark
// counts its items from the requested individuals, so keep these a multiple of the populations.
counting_input make_counting_input(std::int32_t individuals, std::int32_t loci, std::int32_t populations)
{
    counting_input in;
    const std::int32_t share = individuals / populations;
    for (std::int32_t p = 0; p < populations; ++p) {
        in.pop_names.push_back("pop" + std::to_string(p + 1));
        in.pop_sizes.push_back(share);
        // The row where the population starts: with a share of 20000, the third one starts at row
        // 40000.
        in.run_starts.push_back(p * share);
    }
    std::uint32_t state = 1;
    for (std::int32_t r = 0; r < share * populations; ++r) {
        append_label(in.pop_labels, in.pop_names[static_cast<std::size_t>(r / share)]);
        band_row row(static_cast<std::size_t>(loci));
        for (std::int32_t& score : row) {
            state = state * 1103515245u + 12345u;
            // The remainder 0, 1 or 2 is shifted to -1, 0 or 1.
            score = static_cast<std::int32_t>((state >> 16) % 3) - 1;
        }
        in.band_rows.push_back(std::move(row));
    }
    for (std::int32_t k = 0; k < loci; ++k)
        in.loci_index.push_back(k);
    return in;
}

// Arguments: individuals, loci, populations.
void BM_TabulateBandCounts(benchmark::State& state)
{
    const counting_input in = make_counting_input(static_cast<std::int32_t>(state.range(0)),
                                                  static_cast<std::int32_t>(state.range(1)),
                                                  static_cast<std::int32_t>(state.range(2)));
    for (auto _ : state) {
        // A new table in each pass, so no counts carry over and its allocation is part of the
        // time.
        band_count_table band_counts;
        tabulate_band_counts(band_counts, in.loci_index, in.run_starts, in.band_rows, in.pop_sizes);
        benchmark::DoNotOptimize(band_counts.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * state.range(1));
}
BENCHMARK(BM_TabulateBandCounts)
    ->Args({200000, 50, 10})
    ->Args({2000, 5000, 10})
    ->Args({100, 100000, 10})
    ->Unit(benchmark::kMillisecond);

// Arguments: loci, populations. Written to /dev/null through a file stream,
// as the tool writes "infile".
void BM_WriteBandCountFile(benchmark::State& state)
{
    const auto loci = static_cast<std::size_t>(state.range(0));
    const auto populations = static_cast<std::size_t>(state.range(1));
    band_count_table band_counts(loci, locus_counts(populations));
    for (std::size_t j = 0; j < loci; ++j) {
        // The pairs mix numbers of one and two digits: j = 12 and i = 3 give 12 and 21 % 11 = 10.
        for (std::size_t i = 0; i < populations; ++i)
            band_counts[j][i] = count_pair(static_cast<std::int32_t>(j % 13), static_cast<std::int32_t>(i * 7 % 11));
    }
    std::ofstream out("/dev/null", std::ios::out | std::ios::binary);
    for (auto _ : state) {
        write_band_count_file(out, band_counts, populations);
        // Flushed inside the loop, so each pass pays for handing over its own output.
        out.flush();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(loci * populations));
}
BENCHMARK(BM_WriteBandCountFile)->Args({1000000, 10})->Args({5000, 10})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
