// Equality of population labels and typed population names: same length, same
// bytes, nothing else.
#include "common/collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

// Compares each pair of the table in both orders, so that a shorter label on either side, or one
// that is a prefix of the other, gives the same answer.
TEST(LabelEquality, SameBytesOnly)
{
    struct label_pair {
        std::string a;
        std::string b;
        bool equal;
    };
    // The s suffix keeps bytes from a NUL onwards: "A\0B"s has three bytes, while the plain
    // literal would become "A" and make the pair with "A\0C" equal.
    const std::vector<label_pair> cases = {
        {"Pop1", "Pop1", true},
        {"", "", true},
        {"Pop1", "pop1", false},
        {"POP", "pop", false},
        {"Pop1", "Pop1 ", false},
        {"Pop1", " Pop1", false},
        {"Pop1", "Pop1\t", false},
        {"Pop1", "Pop1\r", false},
        {"", " ", false},
        {"Pop1", "Pop", false},
        {"A\0B"s, "A\0B"s, true},
        {"A\0B"s, "A\0C"s, false},
        {"A\0B"s, "A"s, false},
        {"A\0"s, "A"s, false},
        {"\0"s, ""s, false},
        {"\xc9t\xc9", "\xc9t\xc9", true},
        {"\xc9t\xc9", "\xe9t\xe9", false}, // no locale folds these
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\x89", false},
    };
    for (const label_pair& c : cases) {
        SCOPED_TRACE("\"" + c.a + "\" against \"" + c.b + "\"");
        EXPECT_EQ(labels_equal(c.a, c.b), c.equal);
        EXPECT_EQ(labels_equal(c.b, c.a), c.equal);
    }
}
