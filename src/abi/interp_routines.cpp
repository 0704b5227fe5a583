// The interpolation routines: by-address arguments unpacked onto the typed
// routines, which work on the process's scratch.
#include "abi/exported.hpp"
#include "legacy/state.hpp"
#include "metoz.h"
#include "numerics/pixel_loop.hpp"
#include "numerics/routines.hpp"

namespace {

// One scratch serves the whole process, and interpolate and dataintp_ both work on it. They must
// fetch and use it inside the locked body, or two threads would overwrite each other's values.
metoz::interp::Scratch &scratch() { return metoz::default_state().scratch; }

// A by-address argument that the routine does not read in every case (the
// times of a space-only call, the counts of a call without sets) may be
// passed as null there.
template <typename T>
T or_zero(const T *p) {
  // Null becomes a value-initialised T: a missing time reads as 0.0 and a missing count as 0. The
  // typed routine gets a copy, so it cannot tell a missing argument from a real zero.
  return p != nullptr ? *p : T{};
}

}  // namespace

extern "C" METOZ_API void interpolate(int16_t clim_flag, int16_t parm_flag, const float *cell_lat,
                                      const float *cell_lon, const void *cell_val1,
                                      const void *cell_val2, double toff1, double toff2, float lat,
                                      float lon, const unsigned char *cell_qc1,
                                      const unsigned char *cell_qc2, float *out, float *diff,
                                      int32_t *flag) {
  metoz::exported::call_void("interpolate", [&] {
    // Only a clim_flag of exactly 1 selects climatology; 2 or -1 counts as not set. parameter_of
    // runs inside the body, so an exception from it also ends in ERR_MSG.
    metoz::interp::interpolate(scratch(), clim_flag == 1, metoz::parameter_of(parm_flag), cell_lat,
                               cell_lon, cell_val1, cell_val2, toff1, toff2, lat, lon, cell_qc1,
                               cell_qc2, out, diff, flag);
  });
}

// The trailing underscore and the scalars passed by address follow the usual Fortran calling
// convention. The last argument keeps its place in the list but is not read.
extern "C" METOZ_API void dataintp_(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val1, const double *t1,
                                    const float *val2, const double *t2, const int32_t *nval,
                                    const int32_t *nset, const float *range, const float *dflt,
                                    const int32_t *mode, float *work, float *out, float *diff,
                                    int32_t *bad, const int32_t *odim1, const int32_t * /*odim2*/) {
  metoz::exported::call_void("dataintp_", [&] {
    // nset and mode are read in every case and must not be null; t1, t2, nval and odim1 may be.
    metoz::interp::dataintp(scratch(), point, cell_lat, cell_lon, val1, or_zero(t1), val2,
                            or_zero(t2), or_zero(nval), *nset, range, dflt, *mode, work, out, diff,
                            bad, or_zero(odim1));
  });
}

// Needs neither times nor the shared scratch. A null nval is passed on as 0, but nset must point
// to a value.
extern "C" METOZ_API void spaceint_(const float *point, const float *cell_lat,
                                    const float *cell_lon, const float *val, const int32_t *nval,
                                    const int32_t *nset, const float *mimx, const float *dflt,
                                    float *out, int32_t *bad) {
  metoz::exported::call_void("spaceint_", [&] {
    metoz::interp::spaceint(point, cell_lat, cell_lon, val, or_zero(nval), *nset, mimx, dflt, out,
                            bad);
  });
}

extern "C" METOZ_API void timeint_(const float *val1, const float *val2, const double *t1,
                                   const double *t2, const int32_t *nval, const int32_t *nset,
                                   const float *mimx, const float *dflt, float *out, float *diff,
                                   const int32_t *odim1, const int32_t * /*odim2*/) {
  metoz::exported::call_void("timeint_", [&] {
    // Stricter than dataintp_: both times and both counts are read directly, and only odim1 may be
    // null. Reading through a null pointer throws no C++ exception, so the wrapper could not turn
    // it into a message.
    metoz::interp::timeint(val1, val2, *t1, *t2, *nval, *nset, mimx, dflt, out, diff,
                           or_zero(odim1));
  });
}

// The pixel count is an int16_t, so one call covers at most 32767 pixels and a larger set has to
// be split by the caller.
extern "C" METOZ_API void extract_data_pts(
    int16_t clim_flag, int16_t parm_flag, int16_t npix, const float *pix_lat, const float *pix_lon,
    const float *lat_buf, double dt1_0, double dt1_1, double dt2_0, double dt2_1,
    const float *lon_buf, const int32_t *dims, const unsigned char *qc1, const unsigned char *qc2,
    const void *parm_buf1, const void *parm_buf2, int32_t toms_flag, float *cell_lat,
    float *cell_lon, int16_t *flag_out, float *value_out, float *diff_out) {
  metoz::exported::call_void("extract_data_pts", [&] {
    // Both flags go on as the raw numbers, without the comparison and the parameter_of conversion
    // that interpolate applies. The order needs care: the four times stand between lat_buf and
    // lon_buf, and swapping two float pointers would still compile.
    metoz::interp::extract_data_pts(clim_flag, parm_flag, npix, pix_lat, pix_lon, lat_buf, dt1_0,
                                    dt1_1, dt2_0, dt2_1, lon_buf, dims, qc1, qc2, parm_buf1,
                                    parm_buf2, toms_flag, cell_lat, cell_lon, flag_out, value_out,
                                    diff_out);
  });
}
