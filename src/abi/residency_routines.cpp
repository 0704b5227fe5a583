// ck_files_in_buf: the residency check as the exported routine, which also
// exchanges the request's block pointers in the pool.
#include <utility>

#include "abi/exported.hpp"
#include "legacy/state.hpp"
#include "metoz.h"
#include "selection/residency.hpp"

extern "C" METOZ_API int32_t ck_files_in_buf(int16_t clim_flag, int16_t parm_flag,
                                             const char *file1, const char *file2, int16_t month,
                                             int16_t *error_flag, int16_t *status) {
  return metoz::exported::call("ck_files_in_buf", int32_t{-1}, [&] {
    metoz::State &state = metoz::default_state();
    bool exchange = false;
    const int32_t rc = metoz::residency::check_files(state.residency, clim_flag, parm_flag, file1,
                                                     file2, month, error_flag, status, &exchange);
    if (exchange) std::swap(state.pool.parm_buf1, state.pool.parm_buf2);
    return rc;
  });
}
