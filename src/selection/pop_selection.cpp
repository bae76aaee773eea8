#include "selection/pop_selection.h"

#include "common/console_input.h"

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

} // namespace

void ask_pop_names(name_list& pop_names)
{
    std::cout << "Type each population name <Intro>. [Ctrl]+[z] to finish \n";
    std::string line;
    while (console_read_line(line))
        pop_names.push_back(line);
    console_reset();
}

void list_pop_runs(const label_list& pop_labels, name_list& pop_names)
{
    index_list starts;
    list_run_starts(pop_labels, starts);
    name_runs(pop_labels, starts, pop_names);
}

void name_runs(const label_list& pop_labels, const index_list& run_starts, name_list& pop_names)
{
    for (const std::int32_t row : run_starts)
        pop_names.emplace_back(label_at(pop_labels, static_cast<std::size_t>(row)));
}

void count_run_sizes(const label_list& pop_labels, index_list& pop_sizes)
{
    if (label_count(pop_labels) == 0 || pop_sizes.empty())
        return;
    index_list starts;
    list_run_starts(pop_labels, starts);
    size_runs(label_count(pop_labels), starts, pop_sizes);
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
    typed_name_runs* current = nullptr; // the typed name of the run in hand, if any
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
