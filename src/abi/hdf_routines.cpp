// The HDF4 routines: opening and closing, attributes and grid geometry, the
// climatology and near-real-time readers, the resampling of ozone fields and
// the Vgroup members, on the readers' process-wide records.
#include "abi/exported.hpp"
#include "metoz.h"
#include "sources/hdf4/attributes.hpp"
#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/handles.hpp"
#include "sources/hdf4/records.hpp"
#include "sources/hdf4/resample.hpp"

namespace {
// Called inside the bodies below, not before them, so that the records are reached with the
// library's lock held and an exception on the way becomes the routine's failure value.
metoz::hdf::Records &records() { return metoz::hdf::process_records(); }
}  // namespace

// The ids go out through the two pointers, and the return value is that of open_file, or -1 when
// an exception ended the body. The file is opened against the same files record that closeHDF and
// the readers below are given.
extern "C" METOZ_API int32_t openHDF(const char *file_name, int32_t *sdfid_out, int32_t *fid_out) {
  return metoz::exported::call("openHDF", int32_t{-1}, [&] {
    return metoz::hdf::open_file(records().files, file_name, sdfid_out, fid_out);
  });
}

// Takes sdfid before fid, whereas get_clim_data, get_NRT_data and get_refs take fid first. Both
// are int32_t, so the compiler does not notice a swap.
extern "C" METOZ_API int32_t closeHDF(int32_t sdfid, int32_t fid) {
  return metoz::exported::call("closeHDF", int32_t{-1},
                               [&] { return metoz::hdf::close_file(records().files, sdfid, fid); });
}

extern "C" METOZ_API int32_t rdancattr(int32_t sdfid, const char *attr_name, void *value) {
  return metoz::exported::call("rdancattr", int32_t{-1}, [&] {
    // The exported signature has no size for value, so kRoomOfCaller is passed in its place; the
    // caller must provide enough room for the attribute.
    return metoz::hdf::read_attr(sdfid, attr_name, value, metoz::hdf::kRoomOfCaller);
  });
}

// Here dims is input, as its const shows; in the field readers below it is a pointer they may
// write through.
extern "C" METOZ_API int32_t rdlatlon(int32_t sdfid, const int32_t *dims, float *lat, float *lon) {
  return metoz::exported::call("rdlatlon", int32_t{-1}, [&] {
    return metoz::hdf::place_grid(records().files, sdfid, dims, lat, lon);
  });
}

// Works on a file the caller has already opened and names by its two ids; read_climatology takes a
// file name instead, with the same arguments after it.
extern "C" METOZ_API int32_t get_clim_data(int32_t fid, int32_t sdfid, int16_t parm, int16_t month,
                                           int32_t *dims, float *lat, float *lon, void *data) {
  return metoz::exported::call("get_clim_data", int32_t{-1}, [&] {
    return metoz::hdf::read_clim_field(records().files, fid, sdfid, parm, month, dims, lat, lon,
                                       data);
  });
}

extern "C" METOZ_API int32_t read_climatology(const char *file_name, int16_t parm, int16_t month,
                                              int32_t *dims, float *lat, float *lon, void *data) {
  return metoz::exported::call("read_climatology", int32_t{-1}, [&] {
    return metoz::hdf::read_climatology_file(records().files, file_name, parm, month, dims, lat,
                                             lon, data);
  });
}

// Works on records().nrt_reading(), not on the files record directly; read_NRT uses the same
// object, so the two routines share what it holds.
extern "C" METOZ_API int32_t get_NRT_data(int32_t fid, int32_t sdfid, const char *cor_file,
                                          int16_t parm, int32_t *dims, float *lat, float *lon,
                                          void *data, unsigned char *qc) {
  return metoz::exported::call("get_NRT_data", int32_t{-1}, [&] {
    return metoz::hdf::read_nrt_field(records().nrt_reading(), fid, sdfid, cor_file, parm, dims,
                                      lat, lon, data, qc);
  });
}

// Two file names come in, with a data and a qc buffer for each number, while dims, lat and lon are
// passed once for both.
extern "C" METOZ_API int32_t read_NRT(const char *file1, const char *file2, const char *cor_file,
                                      int16_t parm, int16_t status, int32_t *dims, float *lat,
                                      float *lon, void *data1, void *data2, unsigned char *qc1,
                                      unsigned char *qc2) {
  return metoz::exported::call("read_NRT", int32_t{-1}, [&] {
    return metoz::hdf::read_nrt_files(records().nrt_reading(), file1, file2, cor_file, parm, status,
                                      dims, lat, lon, data1, data2, qc1, qc2);
  });
}

extern "C" METOZ_API void resiz_anc(int16_t *data, unsigned char *qc, int32_t nlat,
                                    int32_t old_nlon, int32_t new_nlon, const float *old_lon,
                                    const float *new_lon) {
  // The exported form has no result: a failure leaves the field as it was,
  // with its reason in ERR_MSG.
  metoz::exported::call_void("resiz_anc", [&] {
    // Both data and qc are handed over as writable and there is no separate output, so the field
    // is changed in place; a caller who still needs the old grid must copy it first.
    metoz::hdf::resample_longitudes(data, qc, nlat, old_nlon, new_nlon, old_lon, new_lon);
  });
}

// Uses only the ids it is given and none of the process's records, yet still runs under the lock
// like the other routines here.
extern "C" METOZ_API int32_t get_refs(int32_t fid, int32_t sdfid, int32_t vgroup_ref,
                                      const char *name1, const char *name2, int32_t *vdata_ref,
                                      int32_t *sds1, int32_t *sds2, int32_t *dims) {
  return metoz::exported::call("get_refs", int32_t{-1}, [&] {
    return metoz::hdf::vgroup_refs(fid, sdfid, vgroup_ref, name1, name2, vdata_ref, sds1, sds2,
                                   dims);
  });
}
