// Test helper: label lists written as lists of strings, and read back as such,
// so that cases and failures show the labels themselves.
#pragma once

#include "common/collections.h"

#include <string>
#include <vector>

inline label_list labels_of(const std::vector<std::string>& labels)
{
    label_list list;
    for (const std::string& label : labels)
        append_label(list, label);
    return list;
}

inline std::vector<std::string> strings_of(const label_list& labels)
{
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < label_count(labels); ++i)
        strings.emplace_back(label_at(labels, i));
    return strings;
}
