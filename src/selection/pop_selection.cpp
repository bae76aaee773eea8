#include "selection/pop_selection.h"

#include "common/characters.h"
#include "common/console_input.h"
#include "common/shown_text.h"

#include <algorithm>
#include <iostream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What the labels hold of one typed name: its runs and the size of the first.
struct typed_name_runs {
    std::size_t runs = 0;
    std::size_t first_size = 0;
};

// Data line of row j: the header is line 1, and every line up to the end of
// the data is an individual, blank ones included.
std::int32_t line_of_row(std::int32_t row)
{
    return row + 2;
}

void warn_about_repeated_runs(const label_list& pop_labels, const index_list& run_starts)
{
    const repeated_runs repeated = find_repeated_runs(pop_labels, run_starts);
    if (repeated.labels == 0)
        return;
    std::cout << "WARNING: " << repeated.labels
              << " population labels appear in more than one run of lines (the first is \"";
    const std::string_view name = label_at(pop_labels, static_cast<std::size_t>(repeated.further_run));
    std::cout << shown_name(name) << "\", at lines " << line_of_row(repeated.first_run) << " and "
              << line_of_row(repeated.further_run) << "); each run was counted as a population of its own\n";
}

} // namespace

void select_all_populations(std::int32_t declared, const label_list& pop_labels, name_list& pop_names,
                            index_list& pop_sizes, index_list& run_starts)
{
    // The labels are scanned once for the runs' names, sizes and first rows.
    list_run_starts(pop_labels, run_starts);
    name_runs(pop_labels, run_starts, pop_names);
    const std::size_t runs = pop_names.size();
    if (declared < 0 || static_cast<std::size_t>(declared) != runs)
        std::cout << "WARNING: populations declared in the header: " << declared
                  << ", found in the data file: " << runs << "\n";
    warn_about_repeated_runs(pop_labels, run_starts);
    pop_sizes.assign(runs, 0);
    size_runs(label_count(pop_labels), run_starts, pop_sizes);
}

void list_named_pop_starts(const name_list& pop_names, const label_list& pop_labels, index_list& pop_starts)
{
    first_run_map first_runs;
    find_first_runs(pop_labels, first_runs);
    pop_starts.resize(pop_names.size());
    for (std::size_t i = 0; i < pop_names.size(); ++i) {
        const auto found = first_runs.find(pop_names[i]);
        pop_starts[i] = found == first_runs.end() ? -1 : found->second.start;
    }
}

repeated_runs find_repeated_runs(const label_list& pop_labels, const index_list& run_starts)
{
    repeated_runs repeated;
    // The runs sorted by label, each label's runs in file order: 4 bytes a
    // run, where a map of the labels would take tens.
    index_list by_label(run_starts.size());
    for (std::size_t run = 0; run < by_label.size(); ++run)
        by_label[run] = static_cast<std::int32_t>(run);
    const auto label_of = [&](std::int32_t run) {
        return label_at(pop_labels, static_cast<std::size_t>(run_starts[static_cast<std::size_t>(run)]));
    };
    std::sort(by_label.begin(), by_label.end(), [&](std::int32_t a, std::int32_t b) {
        const int order = label_of(a).compare(label_of(b));
        return order != 0 ? order < 0 : a < b;
    });
    for (std::size_t at = 0; at < by_label.size();) {
        std::size_t end = at + 1;
        while (end < by_label.size() && labels_equal(label_of(by_label[end]), label_of(by_label[at])))
            ++end;
        if (end - at >= 2) {
            ++repeated.labels;
            const std::int32_t further = run_starts[static_cast<std::size_t>(by_label[at + 1])];
            if (repeated.further_run < 0 || further < repeated.further_run) {
                repeated.further_run = further;
                repeated.first_run = run_starts[static_cast<std::size_t>(by_label[at])];
            }
        }
        at = end;
    }
    return repeated;
}

namespace {

// What a spreadsheet takes for the start of a formula: =, +, @, or - before a
// digit (a label such as "-1a" or "=1+41").
bool reads_as_formula(const std::string& name)
{
    if (name.empty())
        return false;
    const char first = name[0];
    return first == '=' || first == '+' || first == '@' ||
           (first == '-' && name.size() > 1 && is_digit(static_cast<unsigned char>(name[1])));
}

// The warning of names that a spreadsheet may evaluate, what: "population" or "marker".
void print_formula_warning(std::size_t count, const char* what, const std::string& files, const std::string& first)
{
    std::cout << "WARNING: " << count << ' ' << what << " names in " << shown_name(files)
              << " may be read as a formula by a spreadsheet (the first is \"" << shown_name(first) << "\")\n";
}

} // namespace

void warn_about_formula_names(const name_list& pop_names, const std::string& table_path)
{
    if (table_path.empty())
        return;
    std::size_t count = 0;
    const std::string* first = nullptr;
    for (const std::string& name : pop_names) {
        if (reads_as_formula(name)) {
            ++count;
            if (first == nullptr)
                first = &name;
        }
    }
    if (count > 0)
        print_formula_warning(count, "population", table_path, *first);
}

void warn_about_formula_markers(const name_list& marker_names, const index_list& loci_index,
                                const std::string& tables)
{
    if (tables.empty() || marker_names.empty())
        return;
    std::vector<bool> seen(marker_names.size());
    std::size_t count = 0;
    const std::string* first = nullptr;
    for (const std::int32_t locus : loci_index) {
        const auto k = static_cast<std::size_t>(locus);
        if (seen[k] || !reads_as_formula(marker_names[k]))
            continue;
        seen[k] = true;
        ++count;
        if (first == nullptr)
            first = &marker_names[k];
    }
    if (count > 0)
        print_formula_warning(count, "marker", tables, *first);
}

void warn_about_empty_selection(std::size_t populations, std::size_t loci, const std::string& bayescan_path)
{
    if (populations == 0)
        std::cout << "WARNING: no population was selected; the band-count file holds no population\n";
    if (loci == 0 && bayescan_path.empty())
        std::cout << "WARNING: no locus was selected; the band-count file holds no locus\n";
    else if (loci == 0)
        std::cout << "WARNING: no locus was selected; the band-count file holds no locus, and BayeScan cannot read "
                  << shown_name(bayescan_path) << ", which holds none\n";
}

void ask_pop_names(name_list& pop_names)
{
    std::cout << "Type each population name <Intro>. [Ctrl]+[z] to finish \n";
    std::string line;
    while (console_read_line(line))
        pop_names.push_back(line);
    console_reset();
}

void name_runs(const label_list& pop_labels, const index_list& run_starts, name_list& pop_names)
{
    for (const std::int32_t row : run_starts)
        pop_names.emplace_back(label_at(pop_labels, static_cast<std::size_t>(row)));
}

void size_runs(std::size_t rows, const index_list& run_starts, index_list& pop_sizes)
{
    if (run_starts.empty() || pop_sizes.empty())
        return;
    for (std::size_t run = 0; run + 1 < run_starts.size() && run < pop_sizes.size(); ++run)
        pop_sizes[run] = run_starts[run + 1] - run_starts[run];
    // The last run goes into the last slot.
    pop_sizes.back() = static_cast<std::int32_t>(rows) - run_starts.back();
}

void list_run_starts(const label_list& pop_labels, index_list& run_starts)
{
    // Within a run all labels are equal: a run starts where a label differs
    // from the one before.
    std::string_view before;
    for (std::size_t j = 0; j < label_count(pop_labels); ++j) {
        const std::string_view label = label_at(pop_labels, j);
        if (j == 0 || !labels_equal(label, before))
            run_starts.push_back(static_cast<std::int32_t>(j));
        before = label;
    }
}

void find_first_runs(const label_list& pop_labels, first_run_map& first_runs)
{
    index_list starts;
    list_run_starts(pop_labels, starts);
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t start = static_cast<std::size_t>(starts[run]);
        const std::size_t stop =
            run + 1 < starts.size() ? static_cast<std::size_t>(starts[run + 1]) : label_count(pop_labels);
        // emplace keeps the first run of a label that forms several.
        first_runs.emplace(label_at(pop_labels, start), pop_run{starts[run], static_cast<std::int32_t>(stop - start)});
    }
}

void count_named_pop_sizes(const name_list& pop_names, const label_list& pop_labels,
                           index_list& pop_sizes)
{
    // Each label's first run found once, then each name looked up: names x
    // labels comparisons would take minutes for thousands of names.
    first_run_map first_runs;
    find_first_runs(pop_labels, first_runs);
    const std::size_t slots = pop_names.size() < pop_sizes.size() ? pop_names.size() : pop_sizes.size();
    for (std::size_t i = 0; i < slots; ++i) {
        const auto found = first_runs.find(pop_names[i]);
        pop_sizes[i] = found == first_runs.end() ? 0 : found->second.size;
    }
}

void warn_about_typed_pop_names(const name_list& pop_names, const label_list& pop_labels)
{
    if (pop_names.empty())
        return;
    // Each distinct typed name once; the labels are looked up once per run,
    // so the cost grows with labels + names, not with their product.
    std::unordered_map<std::string_view, typed_name_runs> found;
    found.reserve(pop_names.size());
    for (const std::string& name : pop_names)
        found.emplace(name, typed_name_runs{});
    typed_name_runs* current = nullptr; // the typed name of the current run, if any
    std::string_view before;
    for (std::size_t j = 0; j < label_count(pop_labels); ++j) {
        const std::string_view label = label_at(pop_labels, j);
        const bool same_run = j > 0 && labels_equal(label, before);
        before = label;
        if (same_run) {
            if (current != nullptr && current->runs == 1)
                ++current->first_size;
            continue;
        }
        const auto entry = found.find(label);
        current = entry == found.end() ? nullptr : &entry->second;
        if (current != nullptr && ++current->runs == 1)
            current->first_size = 1;
    }
    for (const std::string& name : pop_names) {
        if (found[name].runs == 0)
            std::cout << "WARNING: population \"" << name << "\" is not in the data file\n";
    }
    for (const std::string& name : pop_names) {
        const typed_name_runs& runs = found[name];
        if (runs.runs >= 2)
            std::cout << "WARNING: population \"" << name << "\" appears in " << runs.runs
                      << " separate runs of the data file; only its first run, of " << runs.first_size
                      << " individuals, is counted\n";
    }
}
