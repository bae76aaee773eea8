#include "input/progress.h"

#include "common/platform.h"
#include "common/shown_text.h"

#include <algorithm>
#include <iostream>

namespace {

using clock_type = std::chrono::steady_clock;

// The clock is looked at once per this many bytes read: often enough for a
// line redrawn a few times a second, rarely enough to cost nothing.
constexpr std::uint64_t look_every = 1 << 20;
// A read shorter than this shows no line at all.
constexpr auto quiet_for = std::chrono::seconds(1);
// The least time between two redraws of the line.
constexpr auto redraw_after = std::chrono::milliseconds(200);

bool starts_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Columns taken by UTF-8 text: one per character.
std::size_t columns_of(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

// The bytes of text's first characters, as many as columns.
std::string first_columns(const std::string& text, std::size_t columns)
{
    std::size_t at = 0, taken = 0;
    while (at < text.size() && !(starts_character(text[at]) && taken++ == columns))
        ++at;
    return text.substr(0, at);
}

// The bytes of text's last characters, as many as columns.
std::string last_columns(const std::string& text, std::size_t columns)
{
    std::size_t at = text.size(), taken = 0;
    while (at > 0 && taken < columns)
        taken += starts_character(text[--at]);
    return text.substr(at);
}

void draw(read_progress& progress, const std::string& text)
{
    // The new text over the old one, blanks where the old was longer.
    std::string line = "\r" + text;
    if (progress.shown.size() > text.size())
        line.append(progress.shown.size() - text.size(), ' ');
    std::cerr << line << std::flush;
    progress.shown = text;
}

} // namespace

void start_progress(read_progress& progress, const std::string& path)
{
    progress = read_progress{};
    if (!stream_is_terminal(2))
        return;
    progress.name = shown_name(path);
    progress.columns = terminal_columns(2);
    if (!regular_file_size(path, progress.total))
        progress.total = 0;
    progress.started = clock_type::now();
    progress.next_look = look_every;
}

void look_at_progress(read_progress& progress, std::uint64_t bytes_read)
{
    progress.next_look = bytes_read + look_every;
    const clock_type::time_point now = clock_type::now();
    if (now - progress.started < quiet_for)
        return;
    if (!progress.shown.empty() && now - progress.drawn < redraw_after)
        return;
    const std::string text = progress_text(progress.name, bytes_read, progress.total, progress.columns);
    if (text != progress.shown)
        draw(progress, text);
    progress.drawn = now;
}

void end_progress(read_progress& progress)
{
    if (progress.shown.empty())
        return;
    std::cerr << '\r' << std::string(progress.shown.size(), ' ') << '\r' << std::flush;
    progress.shown.clear();
}

std::string progress_text(const std::string& name, std::uint64_t bytes_read, std::uint64_t total,
                          std::size_t columns)
{
    const std::string start = "bandcount: reading ";
    std::string end = ": " + std::to_string(bytes_read / 1000000) + " MB";
    if (total > 0) {
        // A file that grows while it is read never shows as wholly read until its end.
        const auto share = bytes_read >= total ? 99 : static_cast<std::uint64_t>(100.0 * bytes_read / total);
        end = ": " + std::to_string(share) + "%";
    }
    const std::string text = start + name + end;
    // A line as wide as the terminal wraps, and only its last row would be
    // erased: the last column stays free, and a long name loses its start.
    if (columns == 0 || columns_of(text) < columns)
        return text;
    const std::size_t fixed = columns_of(start) + columns_of(end) + 3;
    if (columns > fixed)
        return start + "..." + last_columns(name, columns - 1 - fixed) + end;
    return first_columns(text, columns - 1);
}
