/*
 * Turns the arguments of a scripted run into run_choices, a request for help or version, or one
 * text saying what is wrong. parse_command_line walks the arguments from left to right and hands
 * an option that has a value to take_option, which passes extra outputs and filters on to their
 * own functions. The first problem set ends the walk. Rules that involve several options wait for
 * check_together, which runs only after a walk without a problem and finishes with check_outputs.
 * Mistakes are handed back in the result's problem text, and the caller ends the run.
 */
#include "run/command_line.h"

#include "common/platform.h"
#include "output/output_file.h"

#include <algorithm>

namespace {

// What the options read as: an option, "-" alone being a file name as with
// other tools.
bool looks_like_option(const std::string& argument)
{
    // An empty argument fails the length test before its first character is read, so it counts as
    // a data file name.
    return argument.size() >= 2 && argument[0] == '-';
}

// The options whose value is the next argument. The whole argument must match, so --table=x.csv is
// an unknown option. A new option with a value needs an entry here and a branch in take_option,
// where a name without one would be handled as a list of loci.
bool takes_value(const std::string& option)
{
    return option == "--pop" || option == "--loci" || option == "--loci-file" || option == "-o" ||
           option == "--output" || option == "--bayescan" || option == "--table" || option == "--missing" ||
           option == "--locus-table" || option == "--min-band-freq" || option == "--max-band-freq" ||
           option == "--max-missing" || option == "--min-scored";
}

// Each output must be a file of its own, and never a file the run reads.
std::string check_outputs(const run_choices& choices, const std::string& data_path)
{
    // The order decides the wording of a clash, since a later entry is reported against an earlier
    // one: with -o a.csv --table a.csv, the table file 'a.csv' is also the output file. The paths
    // are references into choices, not copies.
    const struct {
        const char* role;
        const std::string& path;
    } outputs[] = {{"the output file", choices.output_path},
                   {"the BayeScan file", choices.bayescan_path},
                   {"the table file", choices.table_path},
                   {"the locus table file", choices.locus_table_path}};
    for (std::size_t k = 0; k < sizeof outputs / sizeof outputs[0]; ++k) {
        // An extra output that was not asked for has an empty path. The band-count path starts as
        // "infile", so it is checked even without -o.
        if (outputs[k].path.empty())
            continue;
        const std::string named = std::string(outputs[k].role) + " '" + outputs[k].path + "'";
        if (output_is_file(outputs[k].path, data_path))
            return named + " is the data file";
        if (choices.loci_from_file && output_is_file(outputs[k].path, choices.loci_file))
            return named + " is the loci file";
        // Looking only at earlier entries compares each pair once and never an output with itself.
        for (std::size_t before = 0; before < k; ++before) {
            if (!outputs[before].path.empty() && outputs_are_one_file(outputs[k].path, outputs[before].path))
                return named + " is also " + outputs[before].role;
        }
    }
    return "";
}

// An extra file's option and its value.
void take_extra_output(const std::string& option, const std::string& value, parsed_command_line& line)
{
    run_choices& choices = line.choices;
    // take_option sends only three options here, so the last branch stands for --locus-table.
    std::string& path = option == "--bayescan" ? choices.bayescan_path
                        : option == "--table"  ? choices.table_path
                                               : choices.locus_table_path;
    const std::string role = option == "--bayescan" ? "the BayeScan file"
                             : option == "--table"  ? "the table file"
                                                    : "the locus table file";
    // A path that is already filled marks the option as given. That works because an empty value
    // is refused, so no separate flag is needed as it is for -o.
    if (!path.empty())
        line.problem = role + " is given more than once";
    else if (value.empty())
        line.problem = role + " name is empty";
    path = value;
}

// A filter's option and its value.
void take_filter(const std::string& option, const std::string& value, parsed_command_line& line)
{
    locus_filters& filters = line.choices.filters;
    // This is the flag of --min-scored. The branch for the three share limits replaces it with the
    // flag of its own limit, so one test at the end serves all four filters.
    bool given = filters.min_scored_given;
    std::string problem;
    if (option == "--min-scored") {
        // A repeated filter is not parsed again: the first value stays, and the repetition is what
        // gets reported even if the second value is malformed too.
        if (!given && parse_min_scored(value, filters.min_scored, problem))
            filters.min_scored_given = true;
    } else {
        share_limit& limit = option == "--min-band-freq"   ? filters.min_band_freq
                             : option == "--max-band-freq" ? filters.max_band_freq
                                                           : filters.max_missing;
        given = limit.given;
        if (!given)
            parse_share_limit(value, limit, problem);
    }
    if (given)
        line.problem = option + " is given more than once";
    else if (!problem.empty())
        line.problem = "invalid " + option + " '" + value + "': " + problem;
}

// After the arguments are read: what the options together must satisfy.
std::string check_together(const parsed_command_line& line, const std::vector<std::string>& data_files,
                           bool all)
{
    const run_choices& choices = line.choices;
    // --all changes nothing in the choices, because all populations and all loci are the defaults.
    // It is remembered only to refuse it beside --pop, --loci or --loci-file, in whichever order
    // they came.
    if (all && !choices.all_populations)
        return "--all cannot be combined with --pop";
    if (all && !choices.all_loci)
        return choices.loci_from_file ? "--all cannot be combined with --loci-file"
                                      : "--all cannot be combined with --loci";
    const locus_filters& filters = choices.filters;
    // Tested only when both limits were given. Equal limits pass: 0.5 with 0.5 is accepted, while
    // a minimum of 0.6 with a maximum of 0.4 is refused.
    if (filters.min_band_freq.given && filters.max_band_freq.given &&
        compare_fractions(filters.min_band_freq.numerator, filters.min_band_freq.denominator,
                          filters.max_band_freq.numerator, filters.max_band_freq.denominator) > 0)
        return "--min-band-freq " + filters.min_band_freq.text + " is above --max-band-freq " +
               filters.max_band_freq.text;
    // parse_command_line takes the first data file whenever no problem comes back, so an empty
    // list must be refused here.
    if (data_files.empty())
        return "no data file given";
    if (data_files.size() > 1)
        return "more than one data file: '" + data_files[0] + "' and '" + data_files[1] + "'";
    return check_outputs(choices, data_files[0]);
}

// One option and its value; problem set when they are not accepted.
void take_option(const std::string& option, const std::string& value, parsed_command_line& line,
                 bool& output_given)
{
    run_choices& choices = line.choices;
    if (option == "--missing") {
        // A band score is a token: one word, never empty, and one that holds
        // END would end the data where it stands instead of being read.
        if (value.empty() || value.find_first_of(" \t\r\n") != std::string::npos)
            line.problem = "invalid missing score '" + value + "': a band score is one word";
        else if (value.find("END") != std::string::npos)
            line.problem = "invalid missing score '" + value + "': a token that holds END ends the data there";
        // Stored even when it was refused above, which has no effect because a problem ends the
        // run before the tokens are used. Repeats are accepted and folded at the end of
        // parse_command_line.
        choices.missing_tokens.push_back(value);
        return;
    }
    if (option == "--pop") {
        // The first --pop switches off the default of all populations, and each one adds a name.
        // Names are not checked here, since the populations are known only after the data file is
        // read.
        choices.all_populations = false;
        choices.pop_names.push_back(value);
        return;
    }
    if (option == "-o" || option == "--output") {
        // The path cannot show whether -o was given, because it starts as "infile". Hence the
        // flag, which the caller keeps across calls.
        if (output_given)
            line.problem = "the output file is given more than once";
        else if (value.empty())
            line.problem = "the output file name is empty";
        choices.output_path = value;
        output_given = true;
        return;
    }
    if (option == "--bayescan" || option == "--table" || option == "--locus-table") {
        take_extra_output(option, value, line);
        return;
    }
    if (option == "--min-band-freq" || option == "--max-band-freq" || option == "--max-missing" ||
        option == "--min-scored") {
        take_filter(option, value, line);
        return;
    }
    // Only --loci and --loci-file get this far. all_loci is true until one of them is read, so it
    // doubles as their shared mark: giving either one twice, or both together, is refused.
    if (!choices.all_loci) {
        line.problem = "the loci are given more than once";
        return;
    }
    choices.all_loci = false;
    if (option == "--loci-file") {
        if (value.empty())
            line.problem = "the loci file name is empty";
        // Only the name is noted. The file is read after the whole command line was accepted, so a
        // mistake in a later option is reported first.
        choices.loci_from_file = true;
        choices.loci_file = value;
        return;
    }
    std::string problem;
    // The list stays as ranges, so 10-12 is not expanded yet: the run first compares the ranges
    // with the number of loci in the data file.
    if (!parse_locus_list(value, choices.locus_ranges, problem))
        line.problem = "invalid locus list '" + value + "': " + problem;
}

} // namespace

// One string literal joined from adjacent pieces; it lasts for the whole process and is not to be
// freed. Nothing ties it to the parser, so a changed option must be changed here by hand as well.
const char* usage_text()
{
    return
        "Usage: bandcount [DATA-FILE]\n"
        "       bandcount [--all | --pop NAME...] [--loci LIST | --loci-file FILE]\n"
        "                 [-o FILE] [--bayescan FILE] [--table FILE] [--locus-table FILE]\n"
        "                 [--drop-monomorphic] [--min-band-freq F] [--max-band-freq F]\n"
        "                 [--max-missing F] [--min-scored N]\n"
        "                 [--missing TOKEN...] [--] DATA-FILE\n"
        "       bandcount --help | -h | --version\n"
        "\n"
        "Reads an AFLP-SURV data file and writes the band-count file \"infile\" into the\n"
        "current directory: for each selected locus and population, how many\n"
        "individuals lack the band (score 0) and how many show it (above 0). Scores\n"
        "below 0 are missing and count in neither.\n"
        "\n"
        "Without DATA-FILE the file name is asked for (one word). Three questions\n"
        "follow; only y or Y means yes:\n"
        "  Use all populations (Y/N)  no: type the names, one per line, then end of\n"
        "                             input (Ctrl+Z then Enter; at a Linux or macOS\n"
        "                             terminal Ctrl+D works too)\n"
        "  Use all loci (Y/N)         no: the next question\n"
        "  Read loci indexes from keyboard (Y/N)?\n"
        "                             yes: type locus numbers (1 = first score), then 0\n"
        "                             no: read them from \"loci.txt\", ended by 0\n"
        "Answers can be piped: printf 'y\\ny\\n' | bandcount mydata.txt\n"
        "\n"
        "For scripts: with two or more arguments, or one alone that starts with '-'\n"
        "(and no file of that name), nothing is asked and standard input is not read:\n"
        "      --all             all populations and all loci\n"
        "      --pop NAME        this population; repeat it for more, in the order\n"
        "                        wanted; without --pop, all populations\n"
        "      --loci LIST       these locus numbers (1 = first score) in this order,\n"
        "                        e.g. 3,7,10-12; without it, all loci\n"
        "      --loci-file FILE  the locus numbers from FILE, written as in \"loci.txt\"\n"
        "  -o, --output FILE     write the band counts to FILE instead of \"infile\";\n"
        "                        -o - writes them to standard output, and the console\n"
        "                        text then goes to standard error\n"
        "      --bayescan FILE   also write them to FILE as BayeScan's input\n"
        "      --table FILE      also write them to FILE as a CSV table, one row per\n"
        "                        locus and population, with their numbers and names\n"
        "      --locus-table FILE\n"
        "                        also write a CSV table of the selected loci, one row\n"
        "                        per locus (before the filters): the counts summed over\n"
        "                        the populations, kept or why it was left out\n"
        "      --missing TOKEN   read a band score written exactly as TOKEN (e.g. NA)\n"
        "                        as missing, -1; repeat it for more tokens\n"
        "      --                end of the options (for a data file named -x)\n"
        "Filters, none by default: every file of the run leaves out the loci\n"
        "      --drop-monomorphic  where every scored individual has the same phenotype\n"
        "      --min-band-freq F   whose band frequency is below F (0 to 1)\n"
        "      --max-band-freq F   whose band frequency is above F\n"
        "      --max-missing F     whose share of missing scores is above F\n"
        "      --min-scored N      where a population has fewer than N scored\n"
        "  over the selected populations, compared exactly.\n"
        "A summary line comes before DONE. A mistaken command line is reported on\n"
        "standard error with exit status 2, before anything is read or written.\n"
        "One selection, four files, each for the program that reads it:\n"
        "  bandcount --all --drop-monomorphic --bayescan counts.bayescan.txt \\\n"
        "            --table counts.csv --locus-table counts.loci.csv data.txt\n"
        "  infile               fdist-family programs (loci by position, from 0)\n"
        "  counts.bayescan.txt  BayeScan (dominant binary markers; loci from 1)\n"
        "  counts.csv           R (read.csv) or a spreadsheet: each position's\n"
        "                       locus number and marker name\n"
        "  counts.loci.csv      every selected locus, kept (its position) or not\n"
        "\n"
        "Warnings follow the reading and the selection. After a fault's message one\n"
        "line on standard error says where the fault is (file, line, locus, token).\n"
        "\n"
        "Options, taken as the one argument only when no file of that name exists:\n"
        "  -h, --help     show this text and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Exit status: 0 after a complete run, 2 after a mistaken command line, 255\n"
        "(-1) after a fault. A fault's message is shown and, except for a missing\n"
        "loci file and lack of memory, also written to \"errmsg.txt\". \"infile\" (or\n"
        "the -o file) and the extra files are replaced only by a complete run.\n";
}

bool reads_options(const std::vector<std::string>& args)
{
    if (args.size() >= 2)
        return true;
    // The lookup on disk applies to a lone argument only. With two or more, a data file named -x
    // has to follow "--".
    return args.size() == 1 && looks_like_option(args[0]) && !path_exists(args[0]);
}

// A request for help wins only over what comes after it: --help --bogus shows the help, while
// --bogus --help reports --bogus.
parsed_command_line parse_command_line(const std::vector<std::string>& args)
{
    parsed_command_line line;
    // Marks option mode for the rest of the run. Besides the summary line, it turns on the reading
    // of marker names and the console notes on monomorphic and filtered loci.
    line.choices.summary = true;
    std::vector<std::string> data_files;
    bool all = false, output_given = false, options_ended = false;
    for (std::size_t i = 0; i < args.size() && line.problem.empty(); ++i) {
        const std::string& argument = args[i];
        if (options_ended || !looks_like_option(argument)) {
            data_files.push_back(argument);
        } else if (argument == "--") {
            // Only the first "--" is dropped; a second one is taken as a data file name.
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            line.help = true;
            // Returning here skips check_together, so neither help nor version needs a data file.
            return line;
        } else if (argument == "--version") {
            line.version = true;
            return line;
        } else if (argument == "--all") {
            all = true;
        } else if (argument == "--drop-monomorphic") {
            line.choices.filters.drop_monomorphic = true;
        } else if (!takes_value(argument)) {
            line.problem = "unknown option '" + argument + "'";
        } else if (i + 1 == args.size()) {
            line.problem = "option '" + argument + "' requires an argument";
        } else {
            // Stepping i over the value keeps it from being read as an option itself: --pop --all
            // asks for a population named --all, and -o can take a value that starts with '-'.
            take_option(argument, args[++i], line, output_given);
        }
    }
    if (line.problem.empty())
        line.problem = check_together(line, data_files, all);
    // The same missing word given twice is one.
    name_list& missing = line.choices.missing_tokens;
    // std::unique drops only neighbouring repeats, so the sort must come first: NA, -, NA becomes
    // -, NA, NA and then -, NA.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    // An empty problem means check_together found exactly one data file, so the first element
    // exists.
    if (line.problem.empty())
        line.choices.data_path = data_files[0];
    return line;
}
