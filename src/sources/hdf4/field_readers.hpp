// The readers of the ancillary files as typed functions: get_clim_data,
// read_climatology, get_NRT_data and read_NRT without their exported
// boundary, and what they keep between calls.
#pragma once

#include <cstdint>

#include "sources/hdf4/handles.hpp"

namespace metoz::ozone {
class CorrectionCopy;
}

namespace metoz::hdf {

// The longitudes of the most recently read first ozone file, for the
// resampling of a pair of ozone files on different grids.  The block is
// obtained at the first near-real-time read.
struct OzoneLongitudes {
  float *lon = nullptr;  // kMaxLon floats, labelled "lon_buf_p4"
  int32_t dim = 0;
};

// What a near-real-time read works with.
struct NrtReading {
  FileAccess &files;
  OzoneLongitudes &ozone_longitudes;
  ozone::CorrectionCopy &correction;
};

// get_clim_data: the field of parameter parm for month (1..12) from the open
// climatology file, with its grid.  dims, lat and lon change only once the
// whole field has been read.
int32_t read_clim_field(const FileAccess &files, int32_t fid, int32_t sdfid, int16_t parm,
                        int16_t month, int32_t *dims, float *lat, float *lon, void *data);

// read_climatology: opens the file, reads the field, closes the file.
int32_t read_climatology_file(FileAccess &files, const char *file_name, int16_t parm, int16_t month,
                              int32_t *dims, float *lat, float *lon, void *data);

// get_NRT_data: the field of parameter parm, its QC array and its grid from
// the open near-real-time file; an ozone field from an instrument with a
// correction group is corrected with cor_file ("" for none).
int32_t read_nrt_field(const NrtReading &reading, int32_t fid, int32_t sdfid, const char *cor_file,
                       int16_t parm, int32_t *dims, float *lat, float *lon, void *data,
                       unsigned char *qc);

// read_NRT: reads file1 (status 1 or 3) and file2 (status 2 or 3) into their
// blocks; a second ozone file on another longitude grid brings the first onto
// its grid.
int32_t read_nrt_files(const NrtReading &reading, const char *file1, const char *file2,
                       const char *cor_file, int16_t parm, int16_t status, int32_t *dims,
                       float *lat, float *lon, void *data1, void *data2, unsigned char *qc1,
                       unsigned char *qc2);

// get_refs: the Vdata and the two named data sets among the members of a
// Vgroup.
int32_t vgroup_refs(int32_t fid, int32_t sdfid, int32_t vgroup_ref, const char *name1,
                    const char *name2, int32_t *vdata_ref, int32_t *sds1, int32_t *sds2,
                    int32_t *dims);

}  // namespace metoz::hdf
