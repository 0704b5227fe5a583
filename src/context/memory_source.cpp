/*
 * Turns the grid sources a caller hands over into checked MemorySource records, and later copies
 * one step of one field into a Grid laid out north to south and west to east. look_up_sources runs
 * the axis, time and field checks in that order for each source and keeps a pointer to the
 * caller's struct, not a copy. field_of and read_memory_grid read through that pointer without
 * checking again, so the caller's structs and arrays must stay alive and unchanged as long as the
 * records are in use.
 */
#include "context/memory_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "common/limits.hpp"
#include "common/names.hpp"
#include "context/failure.hpp"
#include "context/instant.hpp"
#include "sources/cf/axes.hpp"
#include "sources/cf/cf_time.hpp"
#include "sources/cf/step_readers.hpp"

namespace metoz::context {
namespace {

[[noreturn]] void refuse(const std::string &source, const std::string &what) {
  throw Error(METOZ_ERR_ARGUMENT, source + ": " + what);
}

void check_axes(const std::string &name, const metoz_grid_source &s) {
  if (s.lat == nullptr || s.lon == nullptr) refuse(name, "lat or lon is NULL");
  if (s.nlat < 2 || s.nlon < 2)
    refuse(name, "a grid of " + std::to_string(s.nlat) + " x " + std::to_string(s.nlon) +
                     " points; at least two latitudes and two longitudes are needed");
  // Each count is bounded before the product is trusted: with a 64-bit size_t, 2^63 rows by 2
  // columns multiply to 0 and would pass the product test alone.
  const auto most = static_cast<std::size_t>(formats::kMaxGridPoints);
  if (s.nlat > most || s.nlon > most || s.nlat * s.nlon > most)
    refuse(name, "a grid of " + std::to_string(s.nlat) + " x " + std::to_string(s.nlon) +
                     " points, too large");
  std::string why;
  if (!formats::latitude_rows(std::span(s.lat, s.nlat), &why)) refuse(name, "latitudes " + why);
  if (!formats::equally_spaced(std::span(s.lon, s.nlon), &why)) refuse(name, "longitudes " + why);
  // The spacing test has already shown the longitudes to be monotonic, so first and last are the
  // extremes. 0 to 360 with the meridian repeated passes; 0 to 361 does not.
  if (std::fabs(s.lon[s.nlon - 1] - s.lon[0]) > 360.0 + 1e-3)
    refuse(name, "longitudes span more than once around the globe");
}

std::vector<double> julian_of_steps(const std::string &name, const metoz_grid_source &s) {
  if (s.nsteps == 0) refuse(name, "no time step (nsteps is 0)");
  if (s.times == nullptr) refuse(name, "times is NULL");
  const formats::TimeAxis unix_seconds{1.0, 0, 0.0};
  std::vector<double> out;
  for (std::size_t k = 0; k < s.nsteps; ++k) {
    const auto civil = formats::civil_time(unix_seconds, s.times[k]);
    if (!civil) refuse(name, "times[" + std::to_string(k) + "] is not an instant");
    const double jd = formats::library_julian(*civil);
    // Steps must strictly increase as Julian days, so two times that convert to the same day value
    // are refused as well. The negated form also refuses a NaN, which compares false.
    if (!out.empty() && !(jd > out.back()))
      refuse(name, "times[" + std::to_string(k) + "] (" + iso8601(jd) +
                       ") does not follow the step before it");
    out.push_back(jd);
  }
  return out;
}

void check_fields(const std::string &name, const metoz_grid_source &s) {
  if (s.nfields == 0 || s.fields == nullptr) refuse(name, "no field (nfields is 0 or fields NULL)");
  unsigned seen = 0;
  for (std::size_t k = 0; k < s.nfields; ++k) {
    const metoz_grid_field &f = s.fields[k];
    const std::string which = "fields[" + std::to_string(k) + "]";
    if (f.param < METOZ_Z_WIND || f.param > METOZ_REL_HUM)
      refuse(name,
             which + " has param " + std::to_string(f.param) + ", not a parameter code (0 to 5)");
    // One bit per parameter: after fields 0 and 5, seen is 100001 in binary, and another 5 finds
    // its bit set. The range check above keeps the shift small and non-negative.
    if ((seen >> f.param & 1u) != 0)
      refuse(name, which + ": a second field of " +
                       names::kParameters[static_cast<std::size_t>(f.param)]);
    seen |= 1u << f.param;
    // The two null tests are equal when both pointers are missing or both are set; each case is
    // refused, so the reader can choose by read alone.
    if ((f.values == nullptr) == (f.read == nullptr))
      refuse(name, which + " needs either values or read, not both nor neither");
    if (f.read != nullptr && f.qc != nullptr) refuse(name, which + " has qc beside read");
    if (f.values != nullptr) {
      // Relies on nsteps being the length of the values array. Entries of qc are not tested,
      // because a null one just means that step has no quality codes.
      for (std::size_t t = 0; t < s.nsteps; ++t) {
        if (f.values[t] == nullptr)
          refuse(name, which + " has no values at step " + std::to_string(t));
      }
    }
  }
}

// Row r of the caller's layout lands at row `r` or `nlat-1-r` of the grid,
// likewise for columns.
struct Flips {
  bool rows, columns;
};

}  // namespace

std::vector<MemorySource> look_up_sources(const metoz_request &r) {
  std::vector<MemorySource> out;
  if (r.nsources == 0) return out;
  if (r.sources == nullptr) throw Error(METOZ_ERR_ARGUMENT, "sources is NULL");
  for (std::size_t k = 0; k < r.nsources; ++k) {
    const metoz_grid_source &s = r.sources[k];
    MemorySource m;
    // Points into the request's own array, so the request's sources must outlive the result.
    m.given = &s;
    m.name = s.name != nullptr && s.name[0] != '\0' ? std::string(s.name)
                                                    : "grid source " + std::to_string(k);
    check_axes(m.name, s);
    m.julian = julian_of_steps(m.name, s);
    check_fields(m.name, s);
    out.push_back(std::move(m));
  }
  return out;
}

const metoz_grid_field *field_of(const MemorySource &source, int param) {
  const metoz_grid_source &s = *source.given;
  for (std::size_t k = 0; k < s.nfields; ++k) {
    // check_fields refused duplicates, so the first match is the only one.
    if (s.fields[k].param == param) return &s.fields[k];
  }
  return nullptr;
}

// Expects a source that passed look_up_sources, a field of that source, and step below nsteps;
// none of these is tested here.
Grid read_memory_grid(const MemorySource &source, const metoz_grid_field &field, std::size_t step) {
  const metoz_grid_source &s = *source.given;
  const std::size_t nlat = s.nlat, nlon = s.nlon, n = nlat * nlon;
  Grid g;
  g.nlat = static_cast<int32_t>(nlat);
  g.nlon = static_cast<int32_t>(nlon);
  g.lat = formats::ordered_axis(std::span(s.lat, nlat), true);
  g.lon = formats::ordered_axis(std::span(s.lon, nlon), false);
  // Decided from the end points, to match the order ordered_axis gives the coordinates. Latitudes
  // from -90 up to 90 set rows; longitudes from 0 up to 359 leave columns unset.
  const Flips flip{s.lat[nlat - 1] > s.lat[0], s.lon[nlon - 1] < s.lon[0]};

  std::vector<float> read_values;
  std::vector<unsigned char> read_qc;
  const float *values = nullptr;
  const unsigned char *qc = nullptr;
  if (field.read != nullptr) {
    // Points the callback leaves untouched stay NaN and so end up marked bad.
    read_values.assign(n, std::numeric_limits<float>::quiet_NaN());
    read_qc.assign(n, 0);
    // Asks for the whole grid at once, in the caller's own row and column order; the flips are
    // applied afterwards, as for values held in memory.
    const int got = field.read(field.read_user, field.param, step, 0, nlat, 0, nlon,
                               read_values.data(), read_qc.data());
    if (got != 0)
      throw Error(METOZ_ERR_FILE,
                  source.name + ": the read callback returned " + std::to_string(got) + " for " +
                      names::kParameters[static_cast<std::size_t>(field.param)] + " at step " +
                      std::to_string(step) + " (" + iso8601(source.julian[step]) + ")");
    values = read_values.data();
    qc = read_qc.data();
  } else {
    values = field.values[step];
    qc = field.qc != nullptr ? field.qc[step] : nullptr;
  }

  g.values.resize(n);
  g.qc.resize(n);
  for (std::size_t r = 0; r < nlat; ++r) {
    // With three rows and rows set, input row 0 goes to row 2, row 1 stays and row 2 goes to row
    // 0.
    const std::size_t row = flip.rows ? nlat - 1 - r : r;
    const float *in = values + r * nlon;
    const unsigned char *in_qc = qc != nullptr ? qc + r * nlon : nullptr;
    float *out = g.values.data() + row * nlon;
    unsigned char *out_qc = g.qc.data() + row * nlon;
    for (std::size_t c = 0; c < nlon; ++c) {
      const std::size_t col = flip.columns ? nlon - 1 - c : c;
      const float v = in[c];
      // The fill value must match exactly, and counts only when has_fill is set, so a fill of 0
      // can't discard real zeros by default. Any nonzero quality code makes the point bad, and the
      // code itself is not kept.
      const bool bad = std::isnan(v) || (field.has_fill != 0 && v == field.fill) ||
                       (in_qc != nullptr && in_qc[c] != 0);
      out[col] = bad ? std::numeric_limits<float>::quiet_NaN() : v;
      out_qc[col] = bad ? kQcBad : 0;
    }
  }
  return g;
}

}  // namespace metoz::context
