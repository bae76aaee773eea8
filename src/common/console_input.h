// Every read of standard input goes through this layer, on every platform.
//
// End of input is either a real end of file (Ctrl+D on a terminal, the end of a
// pipe) or the Ctrl+Z byte (0x1A) that the prompts ask the user to type. At a
// Ctrl+Z the read in progress meets end of input; the rest of that line, up to
// and including its line feed, is dropped at the first read after
// console_reset(). End of input is sticky: every read meets it again until
// console_reset(). Standard output is flushed before each read.
#pragma once

#include <string>

// Reads the characters up to the next line feed into line; a carriage return
// directly before the line feed belongs to the line break. Returns true when a
// line feed ended the line, false when end of input did (line then holds what
// came before it, possibly nothing).
bool console_read_line(std::string& line);

// Passes over white space (space, tab, LF, VT, FF, CR), then reads one word
// up to the next white-space character, which is left unread.
void console_read_word(std::string& word);

// Takes exactly one character and drops it; a CR directly followed by LF counts
// as one line break and both are dropped.
void console_discard_char();

// Clears end of input, so that the next read waits for new input. Reads nothing.
void console_reset();
