// The build without the engine (BANDCOUNT_THREADS=OFF): its plan never picks
// the engine, so these are never reached.
#include "engine/engine_conversion.h"
#include "engine/engine_reader.h"
#include "engine/huge_pages.h"

#include <cstdlib>

data_lines_end engine_read_data_lines(const run_plan&, const std::string&, std::uint64_t, std::int32_t, label_list&,
                                      band_row_list&, band_class_rows*)
{
    std::abort();
}

void engine_write_band_counts(const run_plan&, std::ostream&, const index_list&, const band_row_list&,
                              const index_list&, const index_list&)
{
    std::abort();
}

void engine_write_band_counts(const run_plan&, std::ostream&, const index_list&, const band_class_rows&,
                              const index_list&, const index_list&)
{
    std::abort();
}

bool huge_pages_at_hand(unsigned long long, double)
{
    return false;
}
