// The build without the engine (BANDCOUNT_THREADS=OFF): its plan never picks
// the engine, so these are never reached.
#include "engine/engine.h"
#include "engine/huge_pages.h"

#include <cstdlib>

engine_read_end engine_read_aflp_surv(const run_plan&, const std::string&, std::int32_t&, label_list&,
                                      band_row_list&, band_class_rows&, std::string*)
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
