#include "run/run_driver.h"

#include "common/block_pipeline.h"
#include "common/collections.h"
#include "common/console_input.h"
#include "common/huge_pages.h"
#include "common/parallel.h"
#include "common/platform.h"
#include "input/aflp_surv_reader.h"
#include "output/band_count_table.h"
#include "output/band_count_writer.h"
#include "run/fatal_error.h"
#include "run/output_file.h"
#include "selection/loci_selection.h"
#include "selection/pop_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

#ifndef BANDCOUNT_VERSION
#define BANDCOUNT_VERSION "0.0.0"
#endif

namespace {

const char* const usage_text =
    "Usage: bandcount [DATA-FILE]\n"
    "       bandcount --help | -h | --version\n"
    "\n"
    "Reads an AFLP-SURV data file and writes the band-count file \"infile\" into the\n"
    "current directory: for each selected locus and population, how many\n"
    "individuals lack the band (score 0) and how many show it (above 0). Scores\n"
    "below 0 are missing and count in neither.\n"
    "\n"
    "Without DATA-FILE the file name is asked for (one word). Three questions\n"
    "follow; only y or Y means yes:\n"
    "  Use all populations (Y/N)  no: type the names, one per line, then end of\n"
    "                             input (Ctrl+Z then Enter on Windows, Ctrl+D on\n"
    "                             Linux and macOS)\n"
    "  Use all loci (Y/N)         no: the next question\n"
    "  Read loci indexes from keyboard (Y/N)?\n"
    "                             yes: type locus numbers (1 = first score), then 0\n"
    "                             no: read them from \"loci.txt\", ended by 0\n"
    "Answers can be piped: printf 'y\\ny\\n' | bandcount mydata.txt\n"
    "\n"
    "Options, taken only when no file of that name exists:\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, 255 (-1) after a fault. A fault's\n"
    "message is shown and, except for a missing \"loci.txt\" and lack of memory,\n"
    "also written to \"errmsg.txt\". \"infile\" is replaced only by a complete run.\n";

// --help and --version, unless a data file of that name exists.
void answer_option(int argc, char** argv)
{
    if (argc != 2)
        return;
    const std::string argument = argv[1];
    if (argument != "--help" && argument != "-h" && argument != "--version")
        return;
    if (path_exists(argument))
        return;
    std::cout << (argument == "--version" ? version_text() + "\n" : std::string(usage_text));
    std::cout.flush();
    end_process(0);
}

std::string obtain_data_path(int argc, char** argv)
{
    if (argc == 2)
        return argv[1];
    std::cout << "Input File Name ";
    std::string path;
    console_read_word(path);
    console_discard_char();
    return path;
}

void read_loci_from_file(index_list& loci_index)
{
    std::ifstream loci_file;
    if (!path_is_directory("loci.txt"))
        loci_file.open("loci.txt", std::ios::in | std::ios::binary);
    if (!loci_file.is_open())
        print_error_and_exit("\n\nERROR: Can not find loci input file: loci.txt!");
    read_loci_index(loci_file, loci_index);
    loci_file.close();
}

void ask_loci(index_list& loci_index)
{
    if (ask_yes("Read loci indexes from keyboard (Y/N)?"))
        read_loci_index([](std::string& line) { return console_read_line(line) || !line.empty(); },
                        loci_index);
    else
        read_loci_from_file(loci_index);
}

void check_loci_in_range(const index_list& loci_index, std::size_t locus_count)
{
    const long long beyond = first_locus_beyond(loci_index, locus_count);
    if (beyond == 0)
        return;
    show_and_write_errmsg_and_exit("ERROR: locus " + std::to_string(beyond) + " is beyond the " +
                                   std::to_string(locus_count) + " loci of the data file");
}

// All populations: one per run of equal labels. When the header declares a
// different number, every run still gets its own slot, and the user is told.
void select_all_populations(std::int32_t declared, const label_list& pop_labels, label_list& pop_names,
                            index_list& pop_sizes, index_list& run_starts)
{
    // The labels are scanned once for the runs' names, sizes and first rows.
    list_run_starts(pop_labels, run_starts);
    name_runs(pop_labels, run_starts, pop_names);
    const std::size_t runs = pop_names.size();
    if (declared < 0 || static_cast<std::size_t>(declared) != runs)
        std::cout << "WARNING: populations declared in the header: " << declared
                  << ", found in the data file: " << runs << "\n";
    pop_sizes.assign(runs, 0);
    size_runs(pop_labels.size(), run_starts, pop_sizes);
}

// The first row of each typed population, found once rather than for every
// slice of loci.
void list_named_pop_starts(const label_list& pop_names, const label_list& pop_labels, index_list& run_starts)
{
    run_starts.resize(pop_names.size());
    for (std::size_t i = 0; i < pop_names.size(); ++i)
        run_starts[i] = find_pop_start(i, pop_names, pop_labels);
}

// Loci are counted and written a slice at a time, a run of selected loci of
// about 32768 pairs: the table of counts then holds a few slices only, where
// the whole table of a file with a million loci would take about a third of
// the memory of its scores, and a slice's tallies stay in the second-level
// cache while it is counted.
std::size_t loci_per_slice(std::size_t populations)
{
    return std::max<std::size_t>(1, 32768 / std::max<std::size_t>(populations, 1));
}

// The loci of slice `number` of loci_index.
void take_slice(const index_list& loci_index, std::size_t width, std::size_t number, index_list& slice)
{
    const std::size_t first = number * width;
    const auto begin = loci_index.begin() + static_cast<std::ptrdiff_t>(first);
    slice.assign(begin, begin + static_cast<std::ptrdiff_t>(std::min(width, loci_index.size() - first)));
}

// Two slices taken and written together where there are slices enough to
// keep every thread busy with pairs of them: "infile" is then written about
// 280 kB at a time, which ext4 takes about an eighth less time per byte for
// than the 140 kB of one slice's text, and the run with a million loci about
// 8 % less time. Larger batches gain no more and raise the peak memory, as
// each thread holds more text.
std::size_t slices_per_batch(std::size_t slice_count, unsigned workers)
{
    return workers != 0 && slice_count >= 4 * (std::size_t{workers} + 1) ? 2 : 1;
}

// A batch of slices in hand: its loci, the counts of the slice counted last
// and the text of them all.
struct counted_slice {
    index_list loci;
    index_list slice_loci;        // the loci of the slice being counted
    band_count_table band_counts; // counted into in place: its entries are used again
    std::vector<char> text;
    std::size_t text_size = 0;
    std::exception_ptr failure; // what counting it raised (out of memory)
};

// The selection's collections, as the counting of every slice reads them.
struct count_inputs {
    const label_list& pop_names;
    const label_list& pop_labels;
    const band_row_list& band_rows;
    const index_list& pop_sizes;
    const index_list& run_starts;
};

// A batch counted on a worker thread is counted there alone, a slice of
// `width` loci at a time; one counted in turn takes all the threads where it
// is large.
void count_slice(bool on_worker, std::size_t width, counted_slice& slice, const count_inputs& in)
{
    try {
        const unsigned workers = on_worker ? 0 : counting_workers(in.band_rows, slice.loci);
        slice.text_size = 0;
        for (std::size_t number = 0; number * width < slice.loci.size(); ++number) {
            take_slice(slice.loci, width, number, slice.slice_loci);
            recount_band_counts_on(workers, slice.band_counts, slice.slice_loci, in.pop_names, in.pop_labels,
                                   in.band_rows, in.pop_sizes, in.run_starts);
            slice.text_size = format_band_count_blocks(slice.band_counts, slice.text, slice.text_size);
        }
    } catch (...) {
        slice.failure = std::current_exception();
    }
}

// Many slices are counted and formatted on worker threads, a batch each, and
// written here in order; few (many rows, few loci) are counted in turn.
// slices: room for the batches in hand, kept by the caller (their tables are
// not freed entry by entry before the process ends).
void convert_and_write(const index_list& loci_index, const label_list& pop_names,
                       const label_list& pop_labels, const band_row_list& band_rows,
                       const index_list& pop_sizes, const index_list& run_starts,
                       std::vector<counted_slice>& slices)
{
    std::ofstream out;
    if (!open_pending_output(out)) {
        std::cout << "can not find output file\n";
        write_errmsg_and_exit("can not find output file");
    }
    write_band_count_header(out, pop_sizes.size(), loci_index.size());
    const count_inputs in{pop_names, pop_labels, band_rows, pop_sizes, run_starts};
    const std::size_t width = loci_per_slice(pop_sizes.size());
    const std::size_t slice_count = (loci_index.size() + width - 1) / width;
    // Formatting the text takes the processor as much as counting takes
    // memory: a few more threads than for the counting alone.
    const unsigned spare = counting_workers(band_rows, loci_index) == 0 ? 0 : spare_cores(10);
    const unsigned workers = slice_count >= 2 * (std::size_t{spare} + 1) ? spare : 0;
    const std::size_t batch_width = width * slices_per_batch(slice_count, workers);
    const std::size_t batch_count = (loci_index.size() + batch_width - 1) / batch_width;
    // Batches in hand: a few beyond one per thread, so that a thread that ends
    // a batch early finds another while the batches before it are written.
    slices.resize(workers == 0 ? 1 : std::size_t{workers} + 4);
    std::size_t next = 0;
    // The batches are handed out on a thread of their own: here the writing
    // of a run of finished batches would keep the threads waiting for more.
    run_block_pipeline_reading_apart(
        workers, slices.size(),
        [&](std::size_t slot) {
            if (next == batch_count)
                return false;
            take_slice(loci_index, batch_width, next++, slices[slot].loci);
            return true;
        },
        [&](std::size_t slot) { count_slice(workers != 0, width, slices[slot], in); },
        [&](std::size_t slot) {
            const counted_slice& slice = slices[slot];
            if (slice.failure)
                std::rethrow_exception(slice.failure);
            out.write(slice.text.data(), static_cast<std::streamsize>(slice.text_size));
            return true;
        });
    if (!commit_pending_output(out)) {
        std::cout << "can not write output file\n";
        write_errmsg_and_exit("can not write output file");
    }
}

[[noreturn]] void run_guarded(int argc, char** argv)
{
    label_list pop_labels, pop_names;
    band_row_list band_rows;
    index_list loci_index, pop_sizes, run_starts;

    const std::string path = obtain_data_path(argc, argv);
    const bool all_populations = ask_yes("\nUse all populations (Y/N)");
    if (!all_populations)
        ask_pop_names(pop_names);
    const bool all_loci = ask_yes("Use all loci (Y/N)");
    if (!all_loci)
        ask_loci(loci_index);

    std::cout << "\n\nstoring the data...\n";
    const std::int32_t declared = read_aflp_surv(path, pop_labels, band_rows);
    const std::size_t locus_count = band_rows.front().size();
    if (all_loci) {
        loci_index.reserve(locus_count);
        // Millions of loci: a few large pages rather than a thousand small ones.
        advise_huge_pages(loci_index.data(), locus_count * sizeof(std::int32_t));
        for (std::size_t k = 0; k < locus_count; ++k)
            loci_index.push_back(static_cast<std::int32_t>(k));
    } else {
        check_loci_in_range(loci_index, locus_count);
    }

    std::cout << "\nselecting pops and loci...\n";
    if (all_populations) {
        select_all_populations(declared, pop_labels, pop_names, pop_sizes, run_starts);
    } else {
        pop_sizes.assign(pop_names.size(), 0);
        count_named_pop_sizes(pop_names, pop_labels, pop_sizes);
        list_named_pop_starts(pop_names, pop_labels, run_starts);
        warn_about_typed_pop_names(pop_names, pop_labels);
    }

    std::cout << "\nconverting formats...\n";
    std::vector<counted_slice> slices;
    convert_and_write(loci_index, pop_names, pop_labels, band_rows, pop_sizes, run_starts, slices);
    print_banner(std::cout, "DONE");
    std::cout.flush();
    // The collections are not freed one by one: the process ends here.
    end_process(0);
}

} // namespace

std::string version_text()
{
    return std::string("bandcount ") + BANDCOUNT_VERSION;
}

bool ask_yes(const std::string& prompt)
{
    std::cout << prompt;
    std::string answer;
    console_read_line(answer);
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return answer == "y";
}

void print_banner(std::ostream& out, const std::string& message)
{
    try {
        const char* const rule = "--------------------------------------------\n";
        out << "\n\n" << message << "\n\n" << rule;
        out << version_text() << ": AFLP band counts from AFLP-SURV data files\n";
        out << rule << "\n";
    } catch (const std::string& fatal) {
        write_errmsg_and_exit(fatal);
    }
}

void run_bandcount(int argc, char** argv)
{
    platform_init();
    answer_option(argc, argv);
    try {
        try {
            run_guarded(argc, argv);
        } catch (const std::string& message) {
            write_errmsg_and_exit(message);
        }
    } catch (const std::bad_alloc&) {
        exit_out_of_memory();
    } catch (const std::length_error&) {
        // A collection asked to grow beyond what can be held.
        exit_out_of_memory();
    }
}
