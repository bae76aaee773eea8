// What the writers share: the text of a file is gathered and handed to the
// stream in large writes (one write per line costs more than the
// formatting), and CSV fields are written as RFC 4180 has them.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct gathered_text {
    std::ostream& out;
    std::string text;
};

// The text gathered before it is handed on.
const std::size_t gathered_bytes = std::size_t{1} << 20;

// Hands the text to the stream once it holds gathered_bytes or more.
void flush_when_full(gathered_text& gathered);

// Hands the rest to the stream.
void flush_gathered(gathered_text& gathered);

// The field in double quotes, each inner one doubled, when it holds a comma,
// a double quote, CR or LF; else as it is.
void append_csv_field(std::string& text, std::string_view field);

// Room for more bytes at the end of text, grown by half at least: one
// allocation before a run of lines rather than one within them.
void make_room(std::string& text, std::size_t more);

// Room for need more bytes after the first used bytes of a text formatted in
// place (a slice's text, written in turn); returns where they go. The text
// grows a step at a time beyond what it holds, never shrinks, and is zeroed
// only where it grows: a text used again costs no clearing.
char* text_room(std::vector<char>& text, std::size_t used, std::size_t need);
