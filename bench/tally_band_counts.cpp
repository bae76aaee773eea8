// An independent, deliberately simple tally for checking the tool on large
// generated files: reads a data file as a stream, counts absent (0) and
// present (above 0) scores per locus for every run of equal population
// labels, and prints the band-count file for all populations and all loci.
// It shares no code with the tool. It handles what the generator writes
// (whole-number scores separated by blanks), not every corner of the format.
//
//   bandcount_tally DATA-FILE > expected_infile
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The next blank-separated word of line from pos on, or an empty word.
std::string next_word(const std::string& line, std::size_t& pos)
{
    while (pos < line.size() && blank(line[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !blank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

[[noreturn]] void give_up(const char* why)
{
    std::fprintf(stderr, "bandcount_tally: %s\n", why);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        give_up("usage: bandcount_tally DATA-FILE");
    std::ifstream in(argv[1], std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        give_up("can not read the data file");
    std::size_t pos = 0;
    next_word(line, pos);
    const long loci = std::atol(next_word(line, pos).c_str());

    // counts[run][2 * k] absent, counts[run][2 * k + 1] present, at locus k.
    std::vector<std::vector<long>> counts;
    std::string last_label;
    while (std::getline(in, line)) {
        if (line.find("END") != std::string::npos)
            break;
        pos = 0;
        const std::string label = next_word(line, pos);
        if (counts.empty() || label != last_label) {
            counts.emplace_back(2 * static_cast<std::size_t>(loci > 0 ? loci : 0), 0);
            last_label = label;
        }
        next_word(line, pos);
        std::vector<long>& run = counts.back();
        for (long k = 0; k < loci; ++k) {
            const std::string word = next_word(line, pos);
            char* end = nullptr;
            const long score = std::strtol(word.c_str(), &end, 10);
            if (*end != '\0')
                give_up("a score that is not a whole number");
            if (score == 0)
                ++run[2 * k];
            else if (score > 0)
                ++run[2 * k + 1];
        }
    }

    std::string out;
    out += "0\n" + std::to_string(counts.size()) + "\n" + std::to_string(loci > 0 ? loci : 0) + "\n\n";
    for (long k = 0; k < loci; ++k) {
        out += "2\n";
        for (const std::vector<long>& run : counts)
            out += std::to_string(run[2 * k]) + " " + std::to_string(run[2 * k + 1]) + "\n";
        out += "\n";
        if (out.size() > (1 << 20)) {
            std::cout << out;
            out.clear();
        }
    }
    std::cout << out;
    return std::cout.good() ? 0 : 1;
}
