#include "selection/pop_selection.h"

#include "common/console_input.h"
#include "common/parallel.h"

#include <iostream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Appends the rows of [first, last) that start a run: row 0, and every row
// whose label differs from the one before (within a run all labels are equal).
void append_run_starts(const label_list& pop_labels, std::size_t first, std::size_t last, index_list& starts)
{
    for (std::size_t j = first; j < last; ++j) {
        if (j == 0 || !labels_equal(pop_labels[j], pop_labels[j - 1]))
            starts.push_back(static_cast<std::int32_t>(j));
    }
}

// From this many labels on, the scan is split among the cores: millions of
// labels take milliseconds to compare.
const std::size_t parallel_labels = std::size_t{1} << 18;

// What the labels hold of one typed name: its runs and the size of the first.
struct typed_name_runs {
    std::size_t runs = 0;
    std::size_t first_size = 0;
};

} // namespace

void find_run_starts(const label_list& pop_labels, index_list& run_starts)
{
    const std::size_t rows = pop_labels.size();
    const unsigned workers = rows >= parallel_labels ? spare_cores() : 0;
    if (workers == 0) {
        append_run_starts(pop_labels, 0, rows, run_starts);
        return;
    }
    // A part of the rows each, their starts joined in order.
    const std::size_t parts = std::size_t{workers} + 1;
    std::vector<index_list> found(parts);
    run_tasks(workers, parts, [&](std::size_t part) {
        append_run_starts(pop_labels, rows * part / parts, rows * (part + 1) / parts, found[part]);
    });
    for (const index_list& starts : found)
        run_starts.insert(run_starts.end(), starts.begin(), starts.end());
}

void ask_pop_names(label_list& pop_names)
{
    std::cout << "Type each population name <Intro>. [Ctrl]+[z] to finish \n";
    std::string line;
    while (console_read_line(line))
        pop_names.push_back(line);
    console_reset();
}

void list_pop_runs(const label_list& pop_labels, label_list& pop_names)
{
    index_list starts;
    find_run_starts(pop_labels, starts);
    name_runs(pop_labels, starts, pop_names);
}

void name_runs(const label_list& pop_labels, const index_list& run_starts, label_list& pop_names)
{
    for (const std::int32_t row : run_starts)
        pop_names.push_back(pop_labels[static_cast<std::size_t>(row)]);
}

void count_run_sizes(const label_list& pop_labels, index_list& pop_sizes)
{
    if (pop_labels.empty() || pop_sizes.empty())
        return;
    index_list starts;
    find_run_starts(pop_labels, starts);
    size_runs(pop_labels.size(), starts, pop_sizes);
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
    find_run_starts(pop_labels, run_starts);
}

void count_named_pop_sizes(const label_list& pop_names, const label_list& pop_labels,
                           index_list& pop_sizes)
{
    const std::size_t slots = pop_names.size() < pop_sizes.size() ? pop_names.size() : pop_sizes.size();
    for (std::size_t i = 0; i < slots; ++i) {
        std::int32_t count = 0;
        for (const std::string& label : pop_labels) {
            if (labels_equal(label, pop_names[i]))
                ++count;
            else if (count > 0)
                break;
        }
        pop_sizes[i] = count;
    }
}

void warn_about_typed_pop_names(const label_list& pop_names, const label_list& pop_labels)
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
    for (std::size_t j = 0; j < pop_labels.size(); ++j) {
        if (j > 0 && labels_equal(pop_labels[j], pop_labels[j - 1])) {
            if (current != nullptr && current->runs == 1)
                ++current->first_size;
            continue;
        }
        const auto entry = found.find(pop_labels[j]);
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
