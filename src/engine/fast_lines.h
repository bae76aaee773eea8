// The engine's parse of a data line: the same tokens, integer test and
// conversion as the reader's line loop, taken 8 or 16 bytes at a time where
// the line allows it (SSE2 on x86-64, 64-bit words elsewhere).
#pragma once

#include "common/collections.h"
#include "engine/band_classes.h"
#include "common/tokens.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// SSE2 is part of every x86-64 processor: the hot loops take 16 bytes at a time.
#if defined(__SSE2__) || defined(_M_X64)
#define BANDCOUNT_SSE2 1
#include <emmintrin.h>
#endif
#ifdef _MSC_VER
#include <intrin.h>
#endif

#ifdef BANDCOUNT_SSE2
// The number of zero bits below the lowest one bit (bits not 0).
inline int count_trailing_zeros(unsigned bits)
{
#ifdef _MSC_VER
    unsigned long index = 0;
    _BitScanForward(&index, bits);
    return static_cast<int>(index);
#else
    return __builtin_ctz(bits);
#endif
}

// One bit per byte of the 16 at p, set for the separators.
inline unsigned separator_bits(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    const __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, line_end)));
}
#endif

// The position of the first separator at or after position, or the size.
inline std::size_t find_separator_fast(std::string_view line, std::size_t position)
{
    const std::size_t size = line.size();
#ifdef BANDCOUNT_SSE2
    // Labels and names are often a dozen bytes: one step instead of a dozen.
    // Scores are mostly one byte: that case first.
    if (size - position >= 2 && is_separator(static_cast<unsigned char>(line[position + 1])))
        return is_separator(static_cast<unsigned char>(line[position])) ? position : position + 1;
    while (size - position >= 16) {
        const unsigned bits = separator_bits(line.data() + position);
        if (bits != 0)
            return position + static_cast<std::size_t>(count_trailing_zeros(bits));
        position += 16;
    }
#endif
    while (position < size && !is_separator(static_cast<unsigned char>(line[position])))
        ++position;
    return position;
}


// The token that starts at or after position (separators passed over);
// position is left just after it. Empty at the end of the line.
inline std::string_view next_token_fast(std::string_view line, std::size_t& position)
{
    const std::size_t size = line.size();
    std::size_t start = position;
    while (start < size && is_separator(static_cast<unsigned char>(line[start])))
        ++start;
    const std::size_t stop = find_separator_fast(line, start);
    position = stop;
    return line.substr(start, stop - start);
}

// Up to loci band scores from the text after position into scores;
// position is left after the last one read. Returns how many were read (fewer
// than loci only where the line has no more tokens), or -1 at a score that
// fails the integer test.
std::int32_t parse_scores_fast(std::string_view text, std::size_t& position, std::int32_t loci,
                               std::int32_t* scores);

// Parses the data lines of text (whole lines, the last one's line feed
// optional) in order into the collections. False at a line holding "END",
// which ends the data before any of its scores is read; true when text ran
// out. A score that fails the integer test ends the parse with it: bad_score
// is then set and the line's individual is not stored.
//
// advice: which huge-page advice each new row takes (see huge_pages.h).
enum class row_advice { none, reading_heap, worker_heap };
bool parse_data_lines_fast(std::string_view text, std::int32_t loci, row_advice advice, label_list& pop_labels,
                           band_row_list& band_rows, bool& bad_score);

// The same parse, with each row kept as the classes of its scores (see
// band_classes.h), appended to chunk: the same lines, END and faulty score.
bool parse_data_lines_to_classes(std::string_view text, std::int32_t loci, row_advice advice,
                                 label_list& pop_labels, class_chunk& chunk, bool& bad_score);
