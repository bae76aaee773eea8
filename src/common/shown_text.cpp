/*
 * Turns bytes from the user's files into text for messages; both escaping functions write the
 * bytes they do not show through append_escaped, and escaped_token first shortens its input with
 * cut_token.
 */
#include "common/shown_text.h"

namespace {

void append_escaped(std::string& text, unsigned char c)
{
    const char* const digits = "0123456789ABCDEF";
    text += "\\x";
    // High four bits first: 0x1B gives 1, then B.
    text += digits[c >> 4];
    text += digits[c & 15];
}

} // namespace

std::string shown_name(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            append_escaped(text, byte);
        else
            text += c;
    }
    return text;
}

std::string escaped_token(std::string_view token)
{
    std::string text;
    // Cut before escaping, so 40 bytes can become up to 160 characters.
    for (const char c : cut_token(token)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            append_escaped(text, byte);
        else
            text += c;
    }
    return text;
}

std::string shown_token(std::string_view token)
{
    return "\"" + escaped_token(token) + "\"";
}

std::string_view cut_token(std::string_view token)
{
    return token.substr(0, shown_token_bytes);
}
