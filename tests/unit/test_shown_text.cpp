// Names and tokens as the warnings and fault details show them, and the text
// of the progress line.
#include "input/progress.h"
#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShownText, NamesAndTokens)
{
    const std::string forty(40, 'x');
    const struct {
        std::string given, name, token;
    } cases[] = {
        {"data.txt", "data.txt", "\"data.txt\""},
        {"", "", "\"\""},
        {"a\tb\nc\x7f", "a\\x09b\\x0Ac\\x7F", "\"a\\x09b\\x0Ac\\x7F\""},
        {std::string("a\0b", 3), "a\\x00b", "\"a\\x00b\""},
        // A name keeps its bytes above 0x7F (UTF-8 or the code page); a token shows them.
        {"d\xC3\xA9ta", "d\xC3\xA9ta", "\"d\\xC3\\xA9ta\""},
        {"\xEF\xBB\xBF" "2", "\xEF\xBB\xBF" "2", "\"\\xEF\\xBB\\xBF2\""},
        {"\"quoted\"", "\"quoted\"", "\"\"quoted\"\""},
        {forty + "yz", forty + "yz", "\"" + forty + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_name(c.given), c.name);
        EXPECT_EQ(shown_token(c.given), c.token);
        EXPECT_EQ(cut_token(c.given), c.given.substr(0, 40));
    }
    // Cut before the escapes: 40 bytes of the token, not 40 characters shown.
    EXPECT_EQ(shown_token(std::string(45, '\x01')).size(), 2 + 40 * 4u);
}

TEST(Progress, TheLineSaysHowFarTheReadIs)
{
    const struct {
        std::uint64_t read, total;
        std::string text;
    } cases[] = {
        {0, 1000, "bandcount: reading d.txt: 0%"},
        {370, 1000, "bandcount: reading d.txt: 37%"},
        {999, 1000, "bandcount: reading d.txt: 99%"},
        // A file that grew since its size was taken stays below 100% until its end.
        {1000, 1000, "bandcount: reading d.txt: 99%"},
        {5000, 1000, "bandcount: reading d.txt: 99%"},
        {std::uint64_t{3} << 40, std::uint64_t{4} << 40, "bandcount: reading d.txt: 75%"},
        // Where the size is not known (a pipe), the megabytes read.
        {0, 0, "bandcount: reading d.txt: 0 MB"},
        {999999, 0, "bandcount: reading d.txt: 0 MB"},
        {1900000000, 0, "bandcount: reading d.txt: 1900 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_text("d.txt", c.read, c.total, 0), c.text);
}

// A line as wide as the terminal would wrap, and only its last row be erased.
TEST(Progress, TheLineStaysNarrowerThanTheTerminal)
{
    const std::string name = "folder/\xC3\xA9t\xC3\xA9-data.txt"; // 19 characters, 21 bytes
    const struct {
        std::size_t columns;
        std::string text;
    } cases[] = {
        {0, "bandcount: reading " + name + ": 37%"}, // not known: whole
        {80, "bandcount: reading " + name + ": 37%"},
        {44, "bandcount: reading " + name + ": 37%"}, // 43 characters
        {43, "bandcount: reading ...er/\xC3\xA9t\xC3\xA9-data.txt: 37%"},
        {30, "bandcount: reading ...xt: 37%"},
        {28, "bandcount: reading ...: 37%"},
        {27, "bandcount: reading folder/"},
        {10, "bandcount"},
        {1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string text = progress_text(name, 370, 1000, c.columns);
        EXPECT_EQ(text, c.text);
    }
}
