// The build without the engine (BANDCOUNT_THREADS=OFF): every run takes the
// plain path, so the engine's door is never passed.
#include "engine/engine.h"

#include <cstdlib>

run_plan plain_plan()
{
    return run_plan{};
}

run_plan plan_run(const std::string&)
{
    return plain_plan();
}

engine_read_end engine_read_aflp_surv(const run_plan&, const std::string&, const name_list&, std::int32_t&,
                                      label_list&, band_class_rows&, std::string*)
{
    std::abort();
}

std::size_t engine_write_band_counts(const run_plan&, std::ostream*, const index_list&, const band_class_rows&,
                                     const index_list&, const index_list&, const std::vector<slice_output>&)
{
    std::abort();
}

void engine_count_table(const run_plan&, band_count_table&, const index_list&, const band_class_rows&,
                        const index_list&, const index_list&)
{
    std::abort();
}
