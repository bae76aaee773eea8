// The engine's one door: the run driver, and nothing else outside src/engine,
// includes this header. The driver asks for the plan once (plan_run); where
// the plan says the engine reads, it reads the whole data file into the
// classes of its scores, or hands the file back: then the driver drops what
// it read and the plain reader reads the file from scratch, so that every
// fault and warning is the plain reader's. From the classes the engine
// counts and writes the band-count file a slice of loci at a time, handing
// each slice's counts to the writers of the other files, or counts the whole
// table where the filters need every locus first.
#pragma once

#include "common/collections.h"
#include "engine/band_classes.h"
#include "engine/run_plan.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

enum class engine_read_end {
    complete,  // the data are read, exactly as the plain reader reads them
    hand_back, // the plain reader must read the file (a fault, or a line it must look at)
};

// Reads the data file at path as the plan says: the header's declared
// population count into declared, one label per data line into pop_labels,
// and the classes of its scores into classes; a score written exactly as one
// of missing_words is missing; the header line itself into header_line, where
// given. On hand_back the collections hold anything; out of memory hands back
// too (the plain reader needs less).
engine_read_end engine_read_aflp_surv(const run_plan& plan, const std::string& path, const name_list& missing_words,
                                      std::int32_t& declared, label_list& pop_labels, band_class_rows& classes,
                                      std::string* header_line = nullptr);

// A file written beside the band-count file a slice of loci at a time:
// format formats into text from byte `at` on the lines of `loci` loci, the
// first of them the selection's element `first`, counted population by
// population (population i's absent counts counts[2 * i * loci + j], its
// present counts counts[(2 * i + 1) * loci + j]), and returns the text's
// end; out gets each slice's text in turn. Where each_population, the file
// lists the loci population by population: format gets the counts of one
// population at a time, the one numbered `population` (from 0), its slices
// in the order of the file; the other outputs get every population's counts
// (and a population number of no meaning).
struct slice_output {
    std::ostream& out;
    std::function<std::size_t(const std::int32_t* counts, std::size_t loci, std::size_t first,
                              std::size_t population, std::vector<char>& text, std::size_t at)>
        format;
    bool each_population = false;
};

// Writes the blocks of the band-count file (not its header) for the
// populations (pop_sizes[i] rows from pop_starts[i]) at the loci of
// loci_index, all different, from the classes, into out where it is given,
// and the text of each of outputs into its stream (with workers, each
// stream written by a thread of its own): the bytes of the plain table
// written whole, counted and written a slice of loci at a time. Returns how
// many of the loci are monomorphic over the populations. Out of memory
// raises std::bad_alloc on the calling thread.
std::size_t engine_write_band_counts(const run_plan& plan, std::ostream* out, const index_list& loci_index,
                                     const band_class_rows& classes, const index_list& pop_starts,
                                     const index_list& pop_sizes, const std::vector<slice_output>& outputs = {});

// Appends to band_counts one entry per element of loci_index, as
// tabulate_band_counts does from the rows of scores: each locus counted once
// from the classes, a locus given again copied.
void engine_count_table(const run_plan& plan, band_count_table& band_counts, const index_list& loci_index,
                        const band_class_rows& classes, const index_list& pop_starts, const index_list& pop_sizes);
