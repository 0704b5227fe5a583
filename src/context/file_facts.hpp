// What a file is, found from its content once and kept by its identity.
#pragma once

namespace metoz::context {

// The part a file plays in a request, which is more than its format
// (formats::FileKind): an HDF4 file is a monthly climatology or a
// near-real-time analysis, found by opening it.  kSteps: a CF netCDF or GRIB2
// file, whose time steps are catalogued per parameter
// (context/formats_source.hpp).
enum class FileRole { kClimatology, kNearRealTime, kSteps };

struct FileFacts {
  FileRole role = FileRole::kNearRealTime;
  double start_jd = 0.0, end_jd = 0.0;  // the period of a near-real-time file
  // A near-real-time file: bit p set when it holds the data set of
  // parameter p (METOZ_Z_WIND .. METOZ_REL_HUM).
  unsigned fields = 0;
};

}  // namespace metoz::context
