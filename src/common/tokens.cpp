/*
 * Picks tokens out of a line by number and converts a token to an integer in two steps:
 * is_integer_token decides whether the text passes as a number, and token_value then reads it.
 * token_value reports no failure, so the test has to come first.
 */
#include "common/tokens.h"

#include <limits>

std::string first_token(const std::string& line)
{
    return nth_token(line, 1);
}

std::string nth_token(const std::string& line, long n)
{
    std::string token;
    long number = 1;
    const std::size_t size = line.size();
    for (std::size_t i = 0; i < size && number <= n; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (is_separator(c))
            continue;
        if (number == n)
            token.push_back(line[i]);
        // The token's last byte moves the count on, so runs of separators add nothing: in "a  b",
        // b is token 2.
        if (i + 1 == size || is_separator(static_cast<unsigned char>(line[i + 1])))
            ++number;
    }
    return token;
}

bool is_integer_token(std::string_view token)
{
    // Set by the first digit or minus, after which a minus fails: "-5" passes, "5-" and "--5" do
    // not. A lone "-" passes and has the value 0.
    bool begun = false;
    std::size_t i = 0;
    const std::size_t size = token.size();
    while (i < size) {
        while (i < size && is_white_space(static_cast<unsigned char>(token[i])))
            ++i;
        if (i == size)
            return false;
        const auto c = static_cast<unsigned char>(token[i]);
        if (is_digit(c))
            begun = true;
        else if (c == '-' && !begun)
            begun = true;
        else
            return false;
        ++i;
    }
    return true;
}

std::int32_t token_value(std::string_view token)
{
    std::size_t i = 0;
    const std::size_t size = token.size();
    while (i < size && is_white_space(static_cast<unsigned char>(token[i])))
        ++i;
    bool negative = false;
    if (i < size && (token[i] == '-' || token[i] == '+')) {
        negative = token[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    for (; i < size && is_digit(static_cast<unsigned char>(token[i])); ++i) {
        magnitude = magnitude * 10 + (token[i] - '0');
        // Held at 2 to the power 31, one above the largest positive result, so that -2147483648
        // stays exact and a long run of digits cannot overflow.
        if (magnitude > 2147483648LL)
            magnitude = 2147483648LL;
    }
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    return magnitude > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(magnitude);
}
