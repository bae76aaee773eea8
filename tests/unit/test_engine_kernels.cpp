// The kernels of the engine's line parse (line_kernels.h), each against its
// scalar twin and against the plain tokenizer (tokens.h), over every short
// string of a small alphabet put at every place of a clean run of scores:
// every way a run can break at every byte of a kernel's window. Each window
// is followed by a sentinel byte that the kernel must not read, at the end of
// its buffer (a sanitizer build faults on any read beyond). The line loops
// built on the kernels are checked on the same windows against the reader.
#include "engine/fast_lines.h"
#include "engine/line_kernels.h"
#include "input/aflp_surv_reader.h"
#include "common/tokens.h"

#include "text_in_pieces.h"
#include "visible_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Digits (the two of a run, and the largest), the minus sign, the
// separators, and others: the bytes just below and above the digits and a
// letter.
const std::string alphabet = "019- \t\r\n/:x";

// Clean runs of scores 0 and 1: blanks, tabs, CRs, and the three blanks a
// run takes mixed.
const std::vector<std::string> clean_runs = {
    "1 0 1 1 1 0 0 1 1 0 1 1 0 1 ",
    "0\t1\t1\t0\t0\t0\t1\t0\t1\t1\t1\t0\t1\t0\t",
    "1\r1\r0\r1\r0\r1\r1\r0\r0\r0\r1\r0\r1\r1\r",
    "1 0\t0\r1 0\t1\r0 0\t1\r1 1\t0\r1 0\t",
};

// Calls check(window) for every string of up to max_length bytes of the
// alphabet put into each clean run at every place, the run cut to `size`
// bytes. Stops at the first window that fails.
void for_each_window(std::size_t size, std::size_t max_length, const std::function<void(const std::string&)>& check)
{
    std::vector<std::string> strings = {""};
    for (std::size_t from = 0, length = 1; length <= max_length; ++length) {
        const std::size_t shorter = strings.size();
        for (; from < shorter; ++from) {
            for (const char c : alphabet)
                strings.push_back(strings[from] + c);
        }
    }
    for (const std::string& run : clean_runs) {
        const std::string clean = run + run + run;
        for (const std::string& put : strings) {
            for (std::size_t at = 0; at <= size; ++at) {
                std::string window = clean.substr(0, at) + put + clean.substr(at);
                window.resize(size);
                check(window);
                if (testing::Test::HasFailure())
                    return; // the first window that fails is enough
            }
        }
    }
}

// The window in a buffer of its own with a sentinel byte after it and
// nothing beyond: kernel(bytes) may read the window, not the sentinel.
template <typename Result, typename Kernel>
void expect_kernel(const char* version, const std::string& window, const Kernel& kernel, const Result& expected)
{
    for (const char sentinel : {' ', '1'}) {
        std::vector<char> bytes(window.begin(), window.end());
        bytes.push_back(sentinel);
        ASSERT_EQ(kernel(bytes.data()), expected)
            << version << " kernel on \"" << visible(window) << "\", sentinel '" << sentinel << "' after it";
    }
}

// ---------------------------------------------------------------- the references

bool is_run_blank(char c)
{
    return is_separator(static_cast<unsigned char>(c)) && c != '\n';
}

// A token of the window found by the plain tokenizer, and where it starts.
struct found_token {
    std::size_t start;
    std::string_view text;
};

found_token token_at(std::string_view window, std::size_t position)
{
    const std::string_view text = next_token(window, position);
    return {position - text.size(), text};
}

// A score of a run: a token right at `at`, one digit of value 0 or 1 (or,
// where minus is set, a minus sign and such a digit), with a blank right
// after it inside the window. Its value (by the plain conversion) goes to
// value.
bool run_score_at(std::string_view window, std::size_t at, bool minus, std::int32_t& value)
{
    const found_token token = token_at(window, at);
    const std::size_t length = minus ? 2 : 1;
    if (token.start != at || token.text.size() != length || !is_digit(static_cast<unsigned char>(token.text.back())) ||
        at + length >= window.size() || !is_run_blank(window[at + length]))
        return false;
    return parse_score(token.text, value) && value <= 1 && value >= -1;
}

// The scores of a run that the window starts with, at most eight.
std::vector<std::int32_t> leading_run(std::string_view window)
{
    std::vector<std::int32_t> values;
    std::int32_t value = 0;
    while (values.size() < 8 && run_score_at(window, 2 * values.size(), false, value))
        values.push_back(value);
    return values;
}

// Eight scores of a run in the window's 17 bytes, one of them a minus sign
// and 0 or 1; empty where the window does not hold them.
std::vector<std::int32_t> run_with_a_minus(std::string_view window)
{
    for (std::size_t minus_at = 0; minus_at < 8; ++minus_at) {
        std::vector<std::int32_t> values;
        std::size_t at = 0;
        std::int32_t value = 0;
        while (values.size() < 8 && run_score_at(window, at, values.size() == minus_at, value)) {
            at += values.size() == minus_at ? 3 : 2;
            values.push_back(value);
        }
        if (values.size() == 8 && window[minus_at * 2] == '-')
            return values;
    }
    return {};
}

// ---------------------------------------------------------------- the kernels' results

// What eight_classes gives: the bytes taken and the classes of the scores.
struct taken_classes {
    int bytes;
    std::vector<std::uint8_t> classes;
    bool operator==(const taken_classes& other) const { return bytes == other.bytes && classes == other.classes; }
};

std::ostream& operator<<(std::ostream& out, const taken_classes& taken)
{
    out << taken.bytes << " bytes, classes";
    for (const std::uint8_t c : taken.classes)
        out << " " << int{c};
    return out;
}

template <typename Kernel>
taken_classes classes_taken(const Kernel& kernel, const char* p, bool seventeen)
{
    std::uint8_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    const int bytes = kernel(p, seventeen, out);
    return {bytes, std::vector<std::uint8_t>(out, out + bytes / 2)};
}

taken_classes expected_classes(std::string_view window, bool seventeen)
{
    std::vector<std::int32_t> values = leading_run(window);
    int bytes = static_cast<int>(2 * values.size());
    if (values.size() < 8 && seventeen && !run_with_a_minus(window).empty()) {
        values = run_with_a_minus(window);
        bytes = 17;
    }
    taken_classes taken{bytes, {}};
    for (const std::int32_t value : values)
        taken.classes.push_back(score_class(value));
    return taken;
}

// The kernels of each version built: the scalar ones always, the SIMD ones
// where the processor has them.
struct kernel_set {
    const char* name;
    unsigned (*separator_bits)(const char*);
    int (*eight_classes)(const char*, bool, std::uint8_t*);
    void (*class_bits)(const std::uint8_t*, unsigned&, unsigned&);
};

const std::vector<kernel_set> kernel_sets = {
    {"scalar", scalar_kernels::separator_bits, scalar_kernels::eight_classes, scalar_kernels::class_bits},
#ifdef BANDCOUNT_SIMD_KERNELS
    {"simd", simd_kernels::separator_bits, simd_kernels::eight_classes, simd_kernels::class_bits},
#endif
};

} // namespace

TEST(LineKernels, SeparatorBitsAreTheTokenizersSeparators)
{
    for_each_window(16, 4, [](const std::string& window) {
        unsigned expected = 0;
        for (unsigned i = 0; i < 16; ++i)
            expected |= static_cast<unsigned>(is_separator(static_cast<unsigned char>(window[i]))) << i;
        for (const kernel_set& set : kernel_sets)
            expect_kernel(set.name, window, set.separator_bits, expected);
    });
}

TEST(LineKernels, EightClassesAreTheClassesOfTheLeadingScores)
{
    for (const bool seventeen : {false, true}) {
        for_each_window(seventeen ? 17 : 16, 4, [&](const std::string& window) {
            const taken_classes expected = expected_classes(window, seventeen);
            for (const kernel_set& set : kernel_sets) {
                expect_kernel(
                    set.name, window, [&](const char* p) { return classes_taken(set.eight_classes, p, seventeen); },
                    expected);
            }
        });
    }
}

TEST(LineKernels, ClassBitsMarkPresentAndAbsent)
{
    // Every class byte, and bytes no row holds, at every place of rows of
    // each class and of the three mixed.
    const std::uint8_t bytes[] = {class_absent, class_present, class_missing, 3, 0x80, 0xFF};
    const std::vector<std::array<std::uint8_t, 16>> rows = {
        {}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 1, 1, 2, 0, 1, 2}};
    for (const auto& row : rows) {
        for (std::size_t at = 0; at < 16; ++at) {
            for (const std::uint8_t first : bytes) {
                for (const std::uint8_t second : bytes) {
                    std::array<std::uint8_t, 16> classes = row;
                    classes[at] = first;
                    classes[(at + 5) % 16] = second;
                    unsigned present = 0;
                    unsigned absent = 0;
                    for (unsigned i = 0; i < 16; ++i) {
                        present |= static_cast<unsigned>(classes[i] == class_present) << i;
                        absent |= static_cast<unsigned>(classes[i] == class_absent) << i;
                    }
                    for (const kernel_set& set : kernel_sets) {
                        unsigned got_present = 0;
                        unsigned got_absent = 0;
                        set.class_bits(classes.data(), got_present, got_absent);
                        ASSERT_EQ(got_present, present) << set.name << ", place " << at;
                        ASSERT_EQ(got_absent, absent) << set.name << ", place " << at;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- the line loops on the kernels

namespace {

// The classes of row `row` of a chunk of rows of `loci` loci.
std::vector<std::uint8_t> row_classes(const class_chunk& chunk, std::size_t row, std::int32_t loci)
{
    const auto length = static_cast<std::size_t>(loci);
    const std::uint8_t* const present = chunk.bytes.get() + row * class_row_bytes(length);
    const std::uint8_t* const absent = present + plane_bytes(length);
    std::vector<std::uint8_t> classes;
    for (std::size_t k = 0; k < length; ++k) {
        const bool is_present = (present[k / 8] >> (k % 8) & 1) != 0;
        const bool is_absent = (absent[k / 8] >> (k % 8) & 1) != 0;
        classes.push_back(is_present ? class_present : is_absent ? class_absent : class_missing);
    }
    return classes;
}

// Whether the plain reader reads the line with no fault and no warning: not
// blank, as many band scores as loci and no more values, none above 1.
bool reads_cleanly(const std::string& line, std::int32_t loci, band_row& row)
{
    std::size_t tokens = 0;
    for (std::size_t position = 0; !next_token(line, position).empty();)
        ++tokens;
    const std::size_t wanted = static_cast<std::size_t>(loci > 0 ? loci : 0) + 2;
    line_scores seen;
    if (!read_band_scores(line, loci, {}, row, seen) || tokens != wanted)
        return false;
    for (const std::int32_t score : row) {
        if (score > 1)
            return false;
    }
    return true;
}

} // namespace

TEST(LineKernels, LineLoopsReadEveryWindowAsTheReaderDoes)
{
    // A line of a label, a name and the window, of as many loci as it holds
    // scores, one fewer and one more, after a clean line. It is the text's
    // last line, without a line feed, at the end of the text's buffer: a
    // sanitizer build faults on any read past it.
    for_each_window(24, 3, [&](const std::string& window) {
        if (window.find('\n') != std::string::npos)
            return; // a line holds no line feed
        const std::string line = "A i " + window;
        std::int32_t scores = -2;
        for (std::size_t position = 0; !next_token(line, position).empty();)
            ++scores;
        for (const std::int32_t loci : {scores - 1, scores, scores + 1}) {
            SCOPED_TRACE("loci " + std::to_string(loci) + ": \"" + visible(line) + "\"");
            std::string before = "B j";
            for (std::int32_t k = 0; k < loci; ++k)
                before += " 1";
            const std::vector<char> bytes = [&] {
                const std::string text = before + "\n" + line;
                return std::vector<char>(text.begin(), text.end());
            }();
            const std::string_view text(bytes.data(), bytes.size());
            band_row expected;
            const bool clean = reads_cleanly(line, loci, expected);
            std::vector<std::uint8_t> expected_classes;
            for (const std::int32_t score : expected)
                expected_classes.push_back(score_class(score));
            label_list labels;
            class_chunk chunk;
            bool hand_back = false;
            ASSERT_TRUE(parse_data_lines_to_classes(text, loci, {}, labels, chunk, hand_back));
            ASSERT_EQ(hand_back, !clean);
            ASSERT_EQ(chunk.rows, clean ? 2u : 1u);
            ASSERT_EQ(label_count(labels), chunk.rows);
            if (clean && loci > 0) {
                ASSERT_EQ(row_classes(chunk, 1, loci), expected_classes);
            }
        }
    });
}

TEST(LineKernels, TokenCursorFindsTheTokenizersTokens)
{
    const auto expect_same_tokens = [](const std::string& line) {
        std::size_t fast = 0;
        std::size_t plain = 0;
        for (int n = 0; n < 24; ++n) {
            ASSERT_EQ(next_token_fast(line, fast), next_token(line, plain))
                << "token " << n + 1 << " of \"" << visible(line) << "\"";
            ASSERT_EQ(fast, plain);
        }
    };
    for_each_window(40, 3, expect_same_tokens);
    // Labels and names of every length about the 16-byte steps, after each
    // separator, with bytes beside the separators that are none.
    for (std::size_t first = 0; first <= 40; ++first) {
        for (std::size_t second = 0; second <= 40; ++second) {
            for (const char separator : std::string(" \t\r\n")) {
                expect_same_tokens(std::string(first, 'L') + separator + std::string(second, '\v') + "  1 0");
                expect_same_tokens(separator + std::string(first, 'L') + separator + std::string(second, '-'));
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(LineLoops, HandBackEachKindOfLineThePlainReaderWarnsAbout)
{
    // Each odd line alone after clean lines, in rows of a few loci and in
    // rows longer than the loop reads at once; the clean line itself, and
    // lines that end the data, for the contrast.
    struct odd_case {
        const char* what;
        std::string line;
        bool hand_back;
    };
    for (const std::int32_t loci : {12, 9000}) {
        const auto line_of = [&](const std::string& first, const std::string& last) {
            std::string line = "P i " + first;
            for (std::int32_t k = 2; k < loci; ++k)
                line += k % 5 == 0 ? " -1" : k % 2 == 0 ? " 1" : " 0";
            return line + " " + last;
        };
        const std::vector<odd_case> cases = {
            {"a clean line", line_of("1", "0"), false},
            {"a clean line with a CR", line_of("1", "0\r"), false},
            {"an empty line", "", true},
            {"a line of blanks, a tab and a CR", " \t \r", true},
            {"a label alone", "P", true},
            {"one score fewer", line_of("1", "").substr(0, line_of("1", "").size() - 1), true},
            {"a value more", line_of("1", "0 1"), true},
            {"a word after the scores", line_of("1", "0\tnote"), true},
            {"a score of 2 first", line_of("2", "0"), true},
            {"a score of 2 last", line_of("1", "2"), true},
            {"a score of 10 last", line_of("1", "10"), true},
            {"a score of 007 first", line_of("007", "1"), true},
            {"a score that fails the integer test", line_of("1", "NA"), true},
            {"END inside a label", "LEGEND " + line_of("1", "0").substr(4), true},
            {"END after blanks", "  END", false},
            {"END and words after it", "END of the data", false},
        };
        for (const odd_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(loci) + " loci");
            const std::string text = line_of("0", "1") + "\n" + c.line + "\n" + line_of("1", "1") + "\n";
            // A line that ends the data ends the parse there; else all three are read.
            const bool ends = c.line.find("END") != std::string::npos && !c.hand_back;
            label_list labels;
            class_chunk chunk;
            bool hand_back = false;
            EXPECT_EQ(parse_data_lines_to_classes(text, loci, {}, labels, chunk, hand_back), !ends);
            EXPECT_EQ(hand_back, c.hand_back);
            EXPECT_EQ(chunk.rows, c.hand_back || ends ? 1u : 3u);
        }
    }
}

TEST(LineLoops, HandBackABlankLineOrAValueWhereNoLociAreDeclared)
{
    for (const std::int32_t loci : {0, -3}) {
        for (const std::string& line : {std::string("P"), std::string("P i"), std::string(""), std::string("\t\r"),
                                        std::string("P i 1"), std::string("P i x y")}) {
            SCOPED_TRACE("\"" + visible(line) + "\", " + std::to_string(loci) + " loci");
            const bool odd = line.empty() || line == "\t\r" || line.size() > 3;
            bool hand_back = false;
            class_chunk chunk;
            label_list labels;
            EXPECT_TRUE(parse_data_lines_to_classes("A a\n" + line + "\nB b\n", loci, {}, labels, chunk, hand_back));
            EXPECT_EQ(hand_back, odd);
            EXPECT_EQ(chunk.rows, odd ? 1u : 3u);
        }
    }
}

TEST(LineLoops, MissingWordsAreMissingWhereTheyAreFoundAndOtherWordsHandBack)
{
    // Words where scores go, among runs of scores and alone; a word that is
    // no missing word hands the file back, also after missing words.
    struct word_case {
        const char* what;
        std::string scores;
        name_list words;
        bool hand_back;
        std::vector<std::uint8_t> classes;
    };
    const std::uint8_t a = class_absent, p = class_present, m = class_missing;
    const std::vector<word_case> cases = {
        {"one missing word", "1 NA 0", {"NA"}, false, {p, m, a}},
        {"missing words first and last", "NA 1 0 1 0 1 0 1 0 1 NA", {"NA"}, false, {m, p, a, p, a, p, a, p, a, p, m}},
        {"two missing words", "? 1 NA -1 0", {"?", "NA"}, false, {m, p, m, m, a}},
        {"a word that is not missing", "1 NA 0", {"N"}, true, {}},
        {"no missing words", "1 NA 0", {}, true, {}},
        {"a fault after a missing word", "1 NA 0 1 0 1 0 1 0 1 x", {"NA"}, true, {}},
        {"a missing word inside a longer token", "1 NAN 0", {"NA"}, true, {}},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t loci = 0;
        for (std::size_t position = 0; !next_token(c.scores, position).empty();)
            ++loci;
        const std::string text = "P i " + c.scores + "\n";
        label_list labels;
        class_chunk chunk;
        bool hand_back = false;
        EXPECT_TRUE(parse_data_lines_to_classes(text, loci, c.words, labels, chunk, hand_back));
        EXPECT_EQ(hand_back, c.hand_back);
        if (!c.hand_back) {
            ASSERT_EQ(chunk.rows, 1u);
            EXPECT_EQ(row_classes(chunk, 0, loci), c.classes);
        }
    }
}

namespace {

struct parsed_text {
    bool more = false; // the parse's result: not ended by END
    bool hand_back = false;
    std::vector<std::string> labels;
    std::vector<std::uint8_t> rows; // the chunk's bytes of its rows
};

parsed_text parsed(std::string_view text, std::int32_t loci, const name_list& words, std::size_t piece_bytes)
{
    parsed_text got;
    label_list labels;
    class_chunk chunk;
    got.more = parse_data_lines_to_classes(text, loci, words, labels, chunk, got.hand_back, piece_bytes);
    for (std::size_t i = 0; i < label_count(labels); ++i)
        got.labels.emplace_back(label_at(labels, i));
    const std::size_t row_bytes = class_row_bytes(loci > 0 ? static_cast<std::size_t>(loci) : 0);
    if (chunk.rows > 0 && row_bytes > 0)
        got.rows.assign(chunk.bytes.get(), chunk.bytes.get() + chunk.rows * row_bytes);
    return got;
}

} // namespace

TEST(LineLoops, TextReadInPiecesParsesAsTheWholeText)
{
    // Every piece size up to past the lines, so that a piece's end falls on
    // every byte: inside a label, a name, a score, a -1, a CR LF, an END, a
    // faulty token, a run of scores the kernels take at once.
    std::string run;
    for (int k = 0; k < 40; ++k)
        run += k % 9 == 0 ? " -1" : k % 2 == 0 ? " 1" : " 0";
    struct piece_case {
        const char* what;
        std::string text;
        std::int32_t loci;
        name_list words;
    };
    const std::vector<piece_case> cases = {
        {"clean lines, CR LF, tabs", "Pop1 ind1 1 0 -1\r\nP2\tind_two\t0 0 1\r\nP2 i3 -1 -1 1 \t\r\n", 3, {}},
        {"no line feed at the end", "A a 1 0\nB bb 0 1", 2, {}},
        {"long lines of runs", "Alpha a" + run + "\r\nBeta b" + run + "\nG g" + run, 40, {}},
        {"END ends the data", "A a 1 0\nEND\nB b 1 1\n", 2, {}},
        {"END after blanks and words", "A a 1 0\r\n \tEND of the data\r\n", 2, {}},
        {"END in a label", "A a 1 0\nLEGEND x 1 1\n", 2, {}},
        {"END in a name", "A a 1 0\nB xENDx 1 1\n", 2, {}},
        {"END after the scores of a long line", "A a" + run + "\nB b" + run + " END\n", 40, {}},
        {"a faulty score in a long line", "A a" + run + "\nB b" + run.substr(0, 50) + " x" + run.substr(52) + "\n",
         40, {}},
        {"a score of 2", "A a 1 0\nB b 1 2\n", 2, {}},
        {"a score too few", "A a 1 0 1\nB b 1 0\n", 3, {}},
        {"a value more", "A a 1 0\nB b 1 0 1\n", 2, {}},
        {"a blank line", "A a 1 0\n \t\r\nB b 1 0\n", 2, {}},
        {"missing words", "A a NA 1 0 ?\nB b 1 NA NA 0\n", 4, {"?", "NA"}},
        {"END as a missing word in a long line", "A a" + run + "\nB b END" + run.substr(3) + "\n", 40, {"END"}},
        {"a word that is no missing word", "A a NA 1 0 N\n", 4, {"NA"}},
        {"no loci", "A a\nB b\nC c x\n", 0, {}},
        {"a long label and name", std::string(70, 'L') + " " + std::string(90, 'n') + " 1 0\nB b 0 0\n", 2, {}},
    };
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.what);
        const parsed_text whole = parsed(c.text, c.loci, c.words, 0);
        for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            const parsed_text got = parsed(c.text, c.loci, c.words, piece);
            ASSERT_EQ(got.more, whole.more);
            ASSERT_EQ(got.hand_back, whole.hand_back);
            ASSERT_EQ(got.labels, whole.labels);
            ASSERT_EQ(got.rows, whole.rows);
        }
    }
}

TEST(LineLoops, APieceThatCannotBeReadStopsTheParse)
{
    // A read that fails, or comes short (the file cut since), on the third
    // piece: the parse stops and says so; the block is then lost.
    for (const long long short_by : {-1LL, 1LL}) {
        const std::string text = "A a 1 0 1 0\nB b 0 0 1 1\nC c 1 1 1 1\n";
        std::pair<std::string_view, long long> source{text, short_by};
        std::vector<char> buffer;
        piece_text pieces;
        pieces.buffer = &buffer;
        pieces.piece_bytes = 8;
        pieces.left = text.size();
        pieces.source = &source;
        pieces.read_at = [](void* from, char* to, std::size_t size, std::uint64_t offset) {
            const auto& [bytes, fails] = *static_cast<std::pair<std::string_view, long long>*>(from);
            if (offset >= 16)
                return fails < 0 ? -1 : static_cast<long long>(size) - fails;
            std::memcpy(to, bytes.data() + offset, size);
            return static_cast<long long>(size);
        };
        label_list labels;
        class_chunk chunk;
        bool hand_back = false;
        parse_data_lines_to_classes(pieces, 4, {}, labels, chunk, hand_back);
        EXPECT_TRUE(pieces.read_failed);
        EXPECT_EQ(chunk.rows, 1u) << "the line cut by the failed read is not taken";
    }
}
