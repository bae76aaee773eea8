// The files of a test's current folder, read and written in text mode, so
// that line breaks read back as "\n" on every system.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// A namespace of their own: other tests' helpers share these names.
namespace folder_files {

inline std::string read_file(const std::string& name)
{
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(name) << text;
}

} // namespace folder_files
