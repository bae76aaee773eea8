// The run: data file path, dialogue, reading, selection, counting, "infile",
// closing banner.
#pragma once

#include <ostream>
#include <string>

// The whole run for the command-line arguments; ends the process (exit status
// 0 after a complete run, -1 on every fatal end). Never returns.
[[noreturn]] void run_bandcount(int argc, char** argv);

// Writes the prompt, reads one answer line; true only for "y" or "Y".
bool ask_yes(const std::string& prompt);

// The closing banner around the message.
void print_banner(std::ostream& out, const std::string& message);

// "bandcount" and its version.
std::string version_text();
