#include "selection/pop_selection.h"

#include "common/console_input.h"

#include <iostream>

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
    if (pop_labels.empty())
        return;
    std::size_t run_start = 0;
    pop_names.push_back(pop_labels[0]);
    for (std::size_t j = 1; j < pop_labels.size(); ++j) {
        if (!labels_equal(pop_labels[j], pop_labels[run_start])) {
            run_start = j;
            pop_names.push_back(pop_labels[j]);
        }
    }
}

void count_run_sizes(const label_list& pop_labels, index_list& pop_sizes)
{
    if (pop_labels.empty() || pop_sizes.empty())
        return;
    std::int32_t running = 1;
    std::size_t next_slot = 0;
    std::size_t run_start = 0;
    for (std::size_t j = 1; j < pop_labels.size(); ++j) {
        if (labels_equal(pop_labels[j], pop_labels[run_start])) {
            ++running;
            continue;
        }
        if (next_slot < pop_sizes.size())
            pop_sizes[next_slot] = running;
        ++next_slot;
        running = 1;
        run_start = j;
    }
    pop_sizes.back() = running; // the last run goes into the last slot
}

void list_run_starts(const label_list& pop_labels, index_list& run_starts)
{
    for (std::size_t j = 0; j < pop_labels.size(); ++j) {
        if (j == 0 || !labels_equal(pop_labels[j], pop_labels[j - 1]))
            run_starts.push_back(static_cast<std::int32_t>(j));
    }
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
