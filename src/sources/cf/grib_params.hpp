// Which GRIB messages hold each of the six parameters, by ecCodes' own
// parameter concepts: ecCodes' definitions decide a message's shortName and
// paramId from its keys (GRIB1 table and parameter numbers, GRIB2 product
// and surfaces), and the library accepts the names that both ECMWF and GFS
// use for a parameter.
#pragma once

#include <span>
#include <string_view>

namespace metoz::formats {

struct GribConcept {
  std::string_view short_name;  // ecCodes' shortName
  long param_id;                // ecCodes' paramId
  // Whether the concept says nothing of the level, so that a message of it
  // counts only over the entire atmosphere (GRIB2 surface 200, or surfaces
  // 1 to 8; GRIB1 level type 200 or 1).  ECMWF's column parameters (tcwv,
  // tco3) are columns by definition.
  bool needs_entire_atmosphere;
};

// The concepts of parameter code `param` (0..5) in the order of preference;
// empty for any other code.
std::span<const GribConcept> grib_concepts(int param);

// "prmsl or msl": the short names of the parameter's concepts.
std::string_view grib_concept_names(int param);

}  // namespace metoz::formats
