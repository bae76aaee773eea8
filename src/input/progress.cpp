#include "input/progress.h"

#include "common/platform.h"
#include "common/shown_text.h"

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
    const std::string text = progress_text(progress.name, bytes_read, progress.total);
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

std::string progress_text(const std::string& name, std::uint64_t bytes_read, std::uint64_t total)
{
    const std::string start = "bandcount: reading " + name + ": ";
    if (total == 0)
        return start + std::to_string(bytes_read / 1000000) + " MB";
    // A file that grows while it is read never shows as wholly read until its end.
    const auto share = bytes_read >= total ? 99 : static_cast<std::uint64_t>(100.0 * bytes_read / total);
    return start + std::to_string(share) + "%";
}
