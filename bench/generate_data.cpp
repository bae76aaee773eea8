// Writes a valid AFLP-SURV data file of a chosen shape, for the benchmark:
// header "P L", then one line per individual (population label, individual
// name, L scores of 0, 1 or -1 for missing), then "END".
//
//   bandcount_generate_data --individuals N --loci L [--populations P]
//       [--missing F] [--crlf] [--seed S] OUTPUT
//
// The individuals of a population stand together; populations get equal
// shares (the first ones one more when N is not a multiple of P).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct shape {
    long long individuals = 0;
    long long loci = 0;
    long long populations = 10;
    double missing = 0.0;
    bool crlf = false;
    std::uint64_t seed = 1;
    std::string output;
};

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr,
                 "bandcount_generate_data: %s\n"
                 "usage: bandcount_generate_data --individuals N --loci L [--populations P]\n"
                 "       [--missing FRACTION] [--crlf] [--seed S] OUTPUT\n",
                 problem);
    std::exit(2);
}

long long whole_number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        usage("expected a whole number of 0 or more");
    return value;
}

shape parse_arguments(int argc, char** argv)
{
    shape s;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--crlf")
            s.crlf = true;
        else if (option == "--individuals" && has_value)
            s.individuals = whole_number(argv[++i]);
        else if (option == "--loci" && has_value)
            s.loci = whole_number(argv[++i]);
        else if (option == "--populations" && has_value)
            s.populations = whole_number(argv[++i]);
        else if (option == "--seed" && has_value)
            s.seed = static_cast<std::uint64_t>(whole_number(argv[++i]));
        else if (option == "--missing" && has_value)
            s.missing = std::atof(argv[++i]);
        else if (option.size() > 1 && option[0] == '-')
            usage(("unknown option or missing value: " + option).c_str());
        else if (s.output.empty())
            s.output = option;
        else
            usage("more than one output file");
    }
    if (s.output.empty())
        usage("no output file");
    if (s.individuals == 0 || s.populations == 0 || s.populations > s.individuals)
        usage("need at least one individual and 1 to N populations");
    if (s.missing < 0.0 || s.missing > 1.0)
        usage("the missing fraction lies between 0 and 1");
    return s;
}

// splitmix64: fast, and the same file for the same seed on every machine.
std::uint64_t next_random(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void append_number(std::string& out, long long value)
{
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", value);
    out.append(digits, static_cast<std::size_t>(length));
}

// One individual's line: one random draw per score, missing below the
// missing fraction, else present or absent by its lowest bit.
void append_individual(std::string& line, const shape& s, long long population, long long individual,
                       std::uint64_t& state)
{
    const std::uint64_t missing_below =
        static_cast<std::uint64_t>(s.missing * 18446744073709551615.0);
    line.assign("pop");
    append_number(line, population + 1);
    line.append(" ind");
    append_number(line, individual + 1);
    for (long long k = 0; k < s.loci; ++k) {
        const std::uint64_t draw = next_random(state);
        if (s.missing > 0.0 && draw < missing_below)
            line.append(" -1");
        else
            line.append((draw & 1) != 0 ? " 1" : " 0");
    }
    line.append(s.crlf ? "\r\n" : "\n");
}

bool write_file(const shape& s)
{
    std::FILE* out = std::fopen(s.output.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::vector<char> buffer(1 << 22);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::string line;
    append_number(line, s.populations);
    line.push_back(' ');
    append_number(line, s.loci);
    line.append(s.crlf ? "\r\n" : "\n");
    std::fwrite(line.data(), 1, line.size(), out);
    std::uint64_t state = s.seed;
    const long long share = s.individuals / s.populations;
    const long long extra = s.individuals % s.populations;
    long long individual = 0;
    for (long long p = 0; p < s.populations; ++p) {
        const long long size = share + (p < extra ? 1 : 0);
        for (long long i = 0; i < size; ++i, ++individual) {
            append_individual(line, s, p, individual, state);
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
    std::fputs(s.crlf ? "END\r\n" : "END\n", out);
    const bool written = std::ferror(out) == 0;
    return std::fclose(out) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    const shape s = parse_arguments(argc, argv);
    if (!write_file(s)) {
        std::fprintf(stderr, "bandcount_generate_data: can not write %s\n", s.output.c_str());
        return 1;
    }
    return 0;
}
