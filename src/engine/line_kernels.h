// The kernels of the engine's line parse: each looks at a fixed window of a
// data line (16 or 17 bytes) and tells which bytes are separators, or
// takes a run of band scores 0 and 1 at once. Each has two versions with the
// same contract: simd_kernels (SSE2, part of every x86-64 processor, and
// 64-bit words) and scalar_kernels (a byte at a time, the reference). The line
// loop calls them through line_kernels, chosen once at the end of this file:
// the SIMD ones on x86-64, the scalar ones elsewhere and where the build asks
// for them (BANDCOUNT_SCALAR_KERNELS).
//
// A kernel reads exactly its window: the caller sees to it that the line
// holds that many bytes from p on. A run takes scores written as one digit, 0
// or 1 (a score above 1 the plain reader warns about: the engine hands such a
// file back, see fast_lines.h), each followed by one blank: a space, tab or
// CR; a line never holds a line feed (the lines are split at it), so it is
// left out there.
#pragma once

#include "common/tokens.h"
#include "engine/band_classes.h"

#include <cstdint>
#include <cstring>

#if !defined(BANDCOUNT_SCALAR_KERNELS) && (defined(__SSE2__) || defined(_M_X64))
#define BANDCOUNT_SIMD_KERNELS 1
#include <emmintrin.h>
#endif
#ifdef _MSC_VER
#include <intrin.h>
#endif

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

// Arithmetic, not branches: with branches, what the compiler knew of the
// score's range (none above 1 gets here) reshaped the loop that takes scores
// one at a time, and short lines parsed measurably slower.
inline std::uint8_t score_class(std::int32_t score)
{
    return static_cast<std::uint8_t>(static_cast<unsigned>(score > 0) * class_present +
                                     static_cast<unsigned>(score < 0) * class_missing);
}

namespace scalar_kernels {

// The blank that may follow a score in a run.
inline bool is_run_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

inline bool is_run_digit(unsigned char c)
{
    return c == '0' || c == '1';
}

// One bit per byte of the 16 at p (byte i: bit i), set for the separators
// (space, tab, CR, LF).
inline unsigned separator_bits(const char* p)
{
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i)
        bits |= static_cast<unsigned>(is_separator(static_cast<unsigned char>(p[i]))) << i;
    return bits;
}

// Whether byte pair i of p is a score of a run and a blank after it.
inline bool is_run_pair(const char* p, int i)
{
    return is_run_digit(static_cast<unsigned char>(p[2 * i])) &&
           is_run_blank(static_cast<unsigned char>(p[2 * i + 1]));
}

// Eight scores in the 17 bytes at p, one of them a minus sign and 0 or 1
// ("-1", the usual missing score), the others scores of a run, each followed
// by a blank: their classes at out[0 .. 8).
inline bool eight_with_a_minus(const char* p, std::uint8_t* out)
{
    bool minus = false;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
        const bool negative = p[at] == '-' && !minus;
        const int digit = at + negative;
        if (!is_run_digit(static_cast<unsigned char>(p[digit])) ||
            !is_run_blank(static_cast<unsigned char>(p[digit + 1])))
            return false;
        const int value = p[digit] - '0';
        out[k] = score_class(negative ? -value : value);
        minus = minus || negative;
        at = digit + 2;
    }
    return minus;
}

// The classes of the scores that the bytes at p start with: eight scores of a
// run (16 bytes); else, where seventeen bytes may be read, eight of which one
// is a minus sign and 0 or 1 (17 bytes); else as many scores of a run as the
// 16 bytes start with (two bytes each). Returns the bytes taken, so that the scores taken are half of them;
// their classes are at out[0 .. scores), the bytes after them up to out[8)
// may be written.
inline int eight_classes(const char* p, bool seventeen, std::uint8_t* out)
{
    int count = 0;
    while (count < 8 && is_run_pair(p, count)) {
        out[count] = score_class(p[2 * count] - '0');
        ++count;
    }
    if (count < 8 && seventeen && eight_with_a_minus(p, out))
        return 17;
    return 2 * count;
}

// The classes of the 16 bytes at classes as bits (byte i: bit i): present
// and absent.
inline void class_bits(const std::uint8_t* classes, unsigned& present, unsigned& absent)
{
    present = 0;
    absent = 0;
    for (unsigned i = 0; i < 16; ++i) {
        present |= static_cast<unsigned>(classes[i] == class_present) << i;
        absent |= static_cast<unsigned>(classes[i] == class_absent) << i;
    }
}

} // namespace scalar_kernels

#ifdef BANDCOUNT_SIMD_KERNELS
namespace simd_kernels {

inline unsigned separator_bits(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    const __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, line_end)));
}

// The 16 bytes at p less '0' (a digit's value), and which of them are 0 or 1
// and which blanks, a bit per byte.
struct sixteen_bytes {
    __m128i values;
    unsigned digits;
    unsigned blanks;
};

inline sixteen_bytes load_sixteen(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    return {values, static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(values, one), one))),
            static_cast<unsigned>(_mm_movemask_epi8(blank))};
}

// Bit 2i set where byte pair i is a score of a run and a blank.
inline unsigned run_pairs(const sixteen_bytes& found)
{
    return found.digits & (found.blanks >> 1) & 0x5555u;
}

// The classes of the scores at the even bytes of the 16 found, stored at
// out[0 .. 8) (all eight bytes are written): the class of 0 or 1 is its
// value, the separators' bytes drop out.
inline void store_even_classes(const sixteen_bytes& found, std::uint8_t* out)
{
    const __m128i classes = _mm_and_si128(found.values, _mm_set1_epi16(0x00FF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(classes, classes));
}

// Missing scores are common enough that leaving these eight to one score at a
// time cost a third of the parse.
inline bool eight_with_a_minus(const char* p, const sixteen_bytes& found, std::uint8_t* out)
{
    const __m128i minus_value = _mm_set1_epi8(static_cast<char>('-' - '0'));
    const auto minus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(found.values, minus_value)));
    if (minus == 0)
        return false;
    // The minus at byte 2j: j scores before it at the even bytes, its digit
    // and the scores after it at the odd bytes.
    const int at = count_trailing_zeros(minus);
    const unsigned before = (1u << at) - 1;
    const unsigned last = static_cast<unsigned char>(p[16]);
    const unsigned blanks = found.blanks | static_cast<unsigned>(last == ' ' || last == '\t' || last == '\r') << 16;
    if ((at & 1) != 0 || minus != 1u << at || found.digits != ((0x5555u & before) | (0xAAAAu & ~(2 * before + 1))) ||
        blanks != ((0xAAAAu & before) | (0x15554u & ~(4 * before + 3))))
        return false;
    const __m128i classes = found.values; // 0 or 1 where the digits are
    const __m128i lanes = _mm_packus_epi16(_mm_and_si128(classes, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(classes, 8));
    std::uint64_t even = 0;
    std::uint64_t odd = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&even), lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&odd), _mm_unpackhi_epi64(lanes, lanes));
    // Byte i of a word is score i; the minus's score is j, its class made
    // missing (2) where its digit is not 0.
    const int shift = 4 * at;
    const std::uint64_t first = (std::uint64_t{1} << shift) - 1;
    std::uint64_t word = (even & first) | (odd & ~first);
    word += word & (std::uint64_t{0xFF} << shift);
    std::memcpy(out, &word, sizeof word);
    return true;
}

inline int eight_classes(const char* p, bool seventeen, std::uint8_t* out)
{
    const sixteen_bytes found = load_sixteen(p);
    const unsigned pairs = run_pairs(found);
    if (pairs == 0x5555u) {
        store_even_classes(found, out);
        return 16;
    }
    if (seventeen && eight_with_a_minus(p, found, out))
        return 17;
    store_even_classes(found, out);
    return 2 * (count_trailing_zeros(~pairs & 0x5555u) / 2);
}

inline void class_bits(const std::uint8_t* classes, unsigned& present, unsigned& absent)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes));
    present = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(1))));
    absent = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}

} // namespace simd_kernels
#endif

// The one choice of the kernels.
#ifdef BANDCOUNT_SIMD_KERNELS
namespace line_kernels = simd_kernels;
#else
namespace line_kernels = scalar_kernels;
#endif
