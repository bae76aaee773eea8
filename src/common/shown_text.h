// Names and tokens from the user's files, as the messages show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the warnings and details show of a token at most: a line of a few
// thousand scores is not repeated on the console.
constexpr std::size_t shown_token_bytes = 40;

// A file name as given, with control bytes (below 0x20, and 0x7F) written as
// \xHH so that a name cannot move the cursor or end the line; other bytes as
// they are, for names in UTF-8 or the system's code page.
std::string shown_name(std::string_view name);

// The first shown_token_bytes bytes of a token, every byte outside printable
// ASCII written as \xHH (a byte-order mark is \xEF\xBB\xBF).
std::string escaped_token(std::string_view token);

// The same in double quotes.
std::string shown_token(std::string_view token);

// The first shown_token_bytes bytes of a token, as written.
std::string_view cut_token(std::string_view token);
