#include "common/console_input.h"

#include "common/characters.h"
#include "common/platform.h"
#include "common/test_seams.h"

#include <cstddef>
#include <iostream>

namespace {

constexpr char ctrl_z = '\x1a';

// Standard input is one stream: one buffer for the whole process.
char buffer[1 << 16];
std::size_t position = 0;
std::size_t filled = 0;
bool at_end = false;      // end of input met and not yet reset
bool ended_by_ctrl_z = false;
bool drop_rest_of_line = false;

bool fill_buffer()
{
    std::cout.flush();
    position = 0;
    filled = platform_read_stdin(buffer, sizeof buffer);
    return filled > 0;
}

// The next byte as it arrived, -1 at the real end of input.
int raw_byte()
{
    if (position == filled && !fill_buffer())
        return -1;
    return static_cast<unsigned char>(buffer[position++]);
}

void drop_line_if_pending()
{
    if (!drop_rest_of_line)
        return;
    drop_rest_of_line = false;
    for (;;) {
        const int c = raw_byte();
        if (c == '\n')
            return;
        if (c < 0) {
            at_end = true;
            return;
        }
    }
}

// The next character, -1 at end of input (end of file or Ctrl+Z).
int next_char()
{
    drop_line_if_pending();
    if (at_end)
        return -1;
    const int c = raw_byte();
    if (c < 0 || c == ctrl_z) {
        at_end = true;
        ended_by_ctrl_z = c == ctrl_z;
        return -1;
    }
    return c;
}

// Puts back the character that next_char() has just returned.
void unread_char()
{
    --position;
}

} // namespace

bool console_read_line(std::string& line)
{
    std::cout.flush();
    line.clear();
    for (;;) {
        const int c = next_char();
        if (c < 0)
            return false;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

void console_read_word(std::string& word)
{
    std::cout.flush();
    word.clear();
    int c = next_char();
    while (c >= 0 && is_white_space(static_cast<unsigned char>(c)))
        c = next_char();
    while (c >= 0 && !is_white_space(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(c));
        c = next_char();
    }
    if (c >= 0)
        unread_char();
}

void console_discard_char()
{
    std::cout.flush();
    if (next_char() != '\r')
        return;
    const int c = next_char();
    if (c >= 0 && c != '\n')
        unread_char();
}

void console_reset()
{
    // A second reset before the next read must not cancel a drop still pending.
    drop_rest_of_line = drop_rest_of_line || (at_end && ended_by_ctrl_z);
    at_end = false;
    ended_by_ctrl_z = false;
}

void console_forget_input()
{
    position = 0;
    filled = 0;
    at_end = false;
    ended_by_ctrl_z = false;
    drop_rest_of_line = false;
}
