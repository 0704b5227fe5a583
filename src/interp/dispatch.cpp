// dataintp_: runs the spatial and temporal interpolation in the combination
// that the mode names.
#include <algorithm>
#include <array>

#include "metoz.h"
#include "request/exported.hpp"

namespace {
// Working storage of the dispatcher (one copy for the process).
std::array<float, 2> mimx;
constexpr int32_t kMaxSets = 15;  // fout1 and fout2 hold 15 sets
std::array<float, kMaxSets> fout1;
std::array<float, kMaxSets> fout2;
// spaceint_ leaves its flag argument unwritten when it gets no sets, so these two keep their
// values from an earlier call until a batch runs.
int32_t int_bad1 = 0;
int32_t int_bad2 = 0;
const int32_t kOne = 1;

void space_then_time(const float *point, const float *cell_lat, const float *cell_lon,
                     const float *val1, const double *t1, const float *val2, const double *t2,
                     const int32_t *nval, const int32_t *nset, const float *dflt, float *out,
                     float *diff, int32_t *bad, const int32_t *odim1, const int32_t *odim2) {
  // More sets than the working arrays hold are taken fifteen at a time; the
  // sets are independent, so the results are those of one large call.
  const int32_t sets = *nset;
  const int32_t n = *nval;
  // Inputs are packed n values per set, while out and diff advance by odim1 per set. With 20 sets,
  // n = 4 and odim1 = 1, the second pass has first = 15 and count = 5, reads from val1 + 60 and
  // writes from out + 15.
  for (int32_t first = 0; first < sets; first += kMaxSets) {
    const int32_t count = std::min(kMaxSets, sets - first);
    const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(first) * n;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(first) * *odim1;
    spaceint_(point, cell_lat, cell_lon, val1 + in, nval, &count, mimx.data(), dflt + first,
              fout1.data(), &int_bad1);
    spaceint_(point, cell_lat, cell_lon, val2 + in, nval, &count, mimx.data(), dflt + first,
              fout2.data(), &int_bad2);
    // Each set is down to one value per time here, hence kOne as the value count. odim1 still
    // spaces the sets in out, so set j of the batch lands at at + j * odim1.
    timeint_(fout1.data(), fout2.data(), t1, t2, &kOne, &count, mimx.data(), dflt + first,
             out + at, diff + at, odim1, odim2);
  }
  // With no set at all neither spatial interpolation ran: no flag is raised.
  if (sets > 0 && (int_bad1 == 1 || int_bad2 == 1)) *bad = 1;
}
}  // namespace

namespace {
void dataintp__body(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val1, const double *t1,
                                    const float *val2, const double *t2, const int32_t *nval,
                                    const int32_t *nset, const float *range, const float *dflt,
                                    const int32_t *mode, float *work, float *out, float *diff,
                                    int32_t *bad, const int32_t *odim1, const int32_t *odim2) {
  *bad = 0;
  // The kernels take mimx[0] as the lower bound, so a range given as (40, -40) is stored as (-40,
  // 40). This must come before any branch below, since they all pass mimx on.
  if (range[1] > range[0]) {
    mimx = {range[0], range[1]};
  } else {
    mimx = {range[1], range[0]};
  }
  if (*mode == INTERP_SPACE_TIME) {
    space_then_time(point, cell_lat, cell_lon, val1, t1, val2, t2, nval, nset, dflt, out, diff,
                    bad, odim1, odim2);
    return;
  }
  // spaceint_ never writes diff, and timeint_ fills only nval elements of each set, so the whole
  // nset by odim1 block is zeroed first. The product is formed in 64 bits because it can exceed
  // int32_t.
  const int64_t cleared = static_cast<int64_t>(*nset) * *odim1;
  for (int64_t e = 0; e < cleared; ++e) diff[e] = 0.0f;
  switch (*mode) {
    case INTERP_SPACE:
      spaceint_(point, cell_lat, cell_lon, val1, nval, nset, mimx.data(), dflt, out, bad);
      break;
    case INTERP_TIME:
      timeint_(val1, val2, t1, t2, nval, nset, mimx.data(), dflt, out, diff, odim1, odim2);
      break;
    case INTERP_TIME_SPACE:
      // The blended corners go to work with nval as the stride, because spaceint_ reads its sets
      // packed. diff takes the same stride, so in this mode it needs room for nval * nset elements
      // whatever odim1 is.
      timeint_(val1, val2, t1, t2, nval, nset, mimx.data(), dflt, work, diff, nval, nset);
      spaceint_(point, cell_lat, cell_lon, work, nval, nset, mimx.data(), dflt, out, bad);
      break;
    // An unknown mode leaves out untouched, with diff zeroed and bad at 0.
    default:
      break;
  }
}
}  // namespace

extern "C" METOZ_API void dataintp_(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val1, const double *t1,
                                    const float *val2, const double *t2, const int32_t *nval,
                                    const int32_t *nset, const float *range, const float *dflt,
                                    const int32_t *mode, float *work, float *out, float *diff,
                                    int32_t *bad, const int32_t *odim1, const int32_t *odim2) {
  // The body calls the exported spaceint_ and timeint_, which go through call_void themselves, so
  // these calls nest.
  metoz::exported::call_void("dataintp_", [&] { dataintp__body(point, cell_lat, cell_lon, val1, t1, val2, t2, nval, nset, range, dflt, mode, work, out, diff, bad, odim1, odim2); });
}
