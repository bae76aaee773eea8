#include "output/run_outputs.h"

#include "common/fatal_error.h"
#include "common/platform.h"
#include "common/shown_text.h"
#include "output/output_file.h"

#include <cerrno>
#include <iostream>

namespace {

// The system's reason why an output failed, from errno just after the
// failure (0 where it gave none).
std::string output_reason(const std::string& output_path, int reason)
{
    // Where the system gave none, what can be seen of the path.
    if (reason == 0 && path_is_directory(output_path))
        reason = EISDIR;
    else if (reason == 0 && !path_is_directory(folder_of(output_path)))
        reason = ENOENT;
    return shown_name(output_path) + ": " + (reason != 0 ? system_reason(reason) : "cannot be written");
}

} // namespace

std::ostream& open_output(const std::string& output_path, const std::string& data_path, const std::string& loci_path)
{
    std::ostream* out = nullptr;
    std::string detail;
    const bool data_file = output_is_file(output_path, data_path);
    if (data_file || (!loci_path.empty() && output_is_file(output_path, loci_path))) {
        std::cerr << "bandcount: the output file '" << output_path << "' is the " << (data_file ? "data" : "loci")
                  << " file\n";
        std::cerr.flush();
    } else {
        errno = 0;
        out = open_pending_output(output_path);
        const int reason = errno;
        detail = output_reason(output_path, reason);
    }
    if (out == nullptr) {
        std::cout << "can not find output file\n";
        print_fault_detail(detail, true);
        write_errmsg_and_exit("can not find output file");
    }
    return *out;
}

// A failed write names the files being written, as the summary line does:
// which of them failed, the system does not say. A refused rename names its
// file; every old file is then back in place, and where the system refused
// to put one back, the detail says where each file stands.
void close_outputs(const std::vector<std::string>& output_paths)
{
    output_failure failure;
    if (commit_pending_outputs(failure))
        return;
    const bool several = output_paths.size() > 1;
    std::string detail = failure.written || failure.path.empty()
                             ? output_reason((several ? "one of " : "") + files_written(output_paths), failure.reason)
                             : output_reason(failure.path, failure.reason);
    if (!failure.states.empty())
        detail += "; " + shown_name(failure.states);
    std::cout << "can not write output file\n";
    print_fault_detail(detail, true);
    write_errmsg_and_exit("can not write output file");
}

std::string files_written(const std::vector<std::string>& output_paths)
{
    std::string text;
    for (std::size_t k = 0; k < output_paths.size(); ++k)
        text += (k == 0 ? "" : k + 1 == output_paths.size() ? " and " : ", ") + output_paths[k];
    return text;
}
