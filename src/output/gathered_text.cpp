/*
 * Collects output text in memory so that the stream gets few, large writes. Writers append rows,
 * call flush_when_full as they go and flush_gathered at the end, without which the last rows would
 * be lost.
 */
#include "output/gathered_text.h"

#include <algorithm>
#include <vector>

void flush_when_full(gathered_text& gathered)
{
    if (gathered.text.size() >= gathered_bytes)
        flush_gathered(gathered);
}

void flush_gathered(gathered_text& gathered)
{
    gathered.out.write(gathered.text.data(), static_cast<std::streamsize>(gathered.text.size()));
    gathered.text.clear();
}

void append_csv_field(std::string& text, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        text.append(field.data(), field.size());
        return;
    }
    text += '"';
    for (const char c : field) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
}

void make_room(std::string& text, std::size_t more)
{
    if (text.capacity() - text.size() < more)
        text.reserve(std::max(text.size() + more, text.capacity() + text.capacity() / 2));
}

char* text_room(std::vector<char>& text, std::size_t used, std::size_t need)
{
    const std::size_t step = std::size_t{64} << 10;
    // used must not exceed text.size(), or the unsigned difference wraps. An empty text asked for
    // 100 bytes grows to 65536; growing invalidates pointers returned earlier.
    if (text.size() - used < need)
        text.resize(std::max(used + need, text.size() + step));
    return text.data() + used;
}
