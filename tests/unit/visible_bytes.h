// Test helper: text shown with its awkward bytes as escapes, so that a failing
// case names them.
#pragma once

#include <cstdio>
#include <string>

inline std::string visible(const std::string& text)
{
    std::string shown;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown.push_back(ch);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        }
    }
    return shown;
}
