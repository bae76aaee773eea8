// The collections of one run. The run driver owns them; the other parts fill or
// read them through references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One population label per individual, in file order (token 1 of its data
// line): the labels' bytes one after the other, and where each one ends. Most
// labels are a few bytes: a string each would take more than the label, and
// a file of millions of individuals would spend more on its labels than on
// its scores.
struct label_list {
    std::string bytes;
    std::vector<std::size_t> ends; // label i is bytes [ends[i - 1], ends[i]), the first from 0
};

inline std::size_t label_count(const label_list& labels)
{
    return labels.ends.size();
}

// Label i (below label_count); valid until the list is changed.
inline std::string_view label_at(const label_list& labels, std::size_t i)
{
    const std::size_t start = i == 0 ? 0 : labels.ends[i - 1];
    return std::string_view(labels.bytes.data() + start, labels.ends[i] - start);
}

inline void append_label(label_list& labels, std::string_view label)
{
    labels.ends.push_back(labels.bytes.size() + label.size());
    labels.bytes.append(label.data(), label.size());
}

// Population names (typed, or one per run of labels), in order.
using name_list = std::vector<std::string>;

// One band score per locus: above 0 present, 0 absent, below 0 missing.
using band_row = std::vector<std::int32_t>;
using band_row_list = std::vector<band_row>;

// Signed 32-bit counts or 0-based positions (pop_sizes, loci_index, run starts).
using index_list = std::vector<std::int32_t>;

// (absent count, present count) of one population at one locus.
using count_pair = std::pair<std::int32_t, std::int32_t>;
using locus_counts = std::vector<count_pair>;      // one pair per population
using band_count_table = std::vector<locus_counts>; // one entry per selected locus

// Labels and population names are equal when they hold the same bytes:
// case matters, nothing is trimmed, no locale takes part; embedded NULs count.
// Inline, with a plain loop for short labels: the selection compares every
// label of the file with its neighbour, and a call to memcmp costs more than
// comparing a few bytes.
inline bool labels_equal(std::string_view a, std::string_view b)
{
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    const char* const x = a.data();
    const char* const y = b.data();
    if (size > 16)
        return std::memcmp(x, y, size) == 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}
