// The path and file helpers that every folder shares.
#include "common/platform.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

TEST(FolderOf, TheFolderThatHoldsTheFile)
{
    const struct {
        std::string path, folder;
    } cases[] = {
        {"infile", "."},
        {"out/infile", "out"},
        {"a/b/c.txt", "a/b"},
        {"/infile", "/"},
        {"/tmp/infile", "/tmp"},
        {"out/", "out"},
        {"", "."},
#ifdef _WIN32
        {"out\\infile", "out"},
        {"C:\\data\\infile", "C:\\data"},
        {"\\infile", "\\"},
#else
        {"out\\infile", "."}, // a backslash is part of a POSIX name
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder_of(c.path), c.folder);
    }
}

TEST(RegularFileSize, BytesOfARegularFileOnly)
{
    const scratch_folder folder;
    std::ofstream(folder.file("data.txt"), std::ios::binary) << "2 3\nA i 1 0 1\n";
    std::uint64_t size = 99;
    ASSERT_TRUE(regular_file_size(folder.file("data.txt"), size));
    EXPECT_EQ(size, 14u);
    size = 99;
    EXPECT_FALSE(regular_file_size(folder.path.string(), size)); // a folder
    EXPECT_FALSE(regular_file_size(folder.file("none.txt"), size));
    EXPECT_EQ(size, 99u); // untouched where there is no size
}

} // namespace
