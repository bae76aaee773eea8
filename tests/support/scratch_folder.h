// A fresh empty folder for a test, removed with what it holds when the
// object goes; the one way the tests make folders of their own.
//
// A death test's child that runs the test body again from the start
// (Windows, or the threadsafe style) must work in its parent's folder: the
// folders are named by the first test process, the test and their order in
// it, so that the child finds the very folder its parent made.
#pragma once

#include "common/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace scratch_detail {

inline const char* const process_variable = "BANDCOUNT_SCRATCH_PROCESS";

// Whether this process is a death test's child: its parent named itself before
// the child started.
inline bool in_child_process()
{
    static const bool child = std::getenv(process_variable) != nullptr;
    return child;
}

// The id of the first test process, handed down to its children through the
// environment.
inline std::string first_process_id()
{
    const bool child = in_child_process();
    if (child)
        return std::getenv(process_variable);
    const std::string id = std::to_string(process_number());
#ifdef _WIN32
    _putenv_s(process_variable, id.c_str());
#else
    setenv(process_variable, id.c_str(), 1);
#endif
    return id;
}

// The next folder's name within the current test.
inline std::string next_name()
{
    static std::string test;
    static unsigned serial = 0;
    const testing::TestInfo* const info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string current = info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
    if (current != test) {
        test = current;
        serial = 0;
    }
    std::string name = "bandcount-test-" + first_process_id() + "-";
    for (const char c : current)
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '-';
    return name + "-" + std::to_string(++serial);
}

} // namespace scratch_detail

struct scratch_folder {
    std::filesystem::path path;
    bool owned = true;

    scratch_folder()
    {
        path = std::filesystem::temp_directory_path() / scratch_detail::next_name();
        if (scratch_detail::in_child_process()) {
            // The parent's folder exists while the child runs; an earlier
            // one of the test, which the parent has removed, is made anew for
            // the stretch of the body the child passes through.
            owned = std::filesystem::create_directories(path);
            return;
        }
        // A folder of that name left by an earlier process is cleared.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    ~scratch_folder()
    {
        if (!owned)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
};

// A scratch folder made the current one while it lives; the current folder
// before it is restored afterwards.
struct current_scratch_folder : scratch_folder {
    std::filesystem::path previous = std::filesystem::current_path();

    current_scratch_folder() { std::filesystem::current_path(path); }
    ~current_scratch_folder() { std::filesystem::current_path(previous); }
};

// The names in the current folder, sorted: what a run left in its scratch folder.
inline std::vector<std::string> directory_names()
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
