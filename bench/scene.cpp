/*
 * Builds a synthetic set of ancillary files and matching orbit geometry, and turns both into calls
 * of the library routine. Field values come from formulas over sines and cosines tabulated per row
 * and column, which the fixture writers fetch through callbacks, so no random state is involved.
 * scene_in is the one source of the main file names: write_scene and scene_present both go through
 * it, and requests take the Scene it returns. line_msec and scan_line work from the line number
 * alone, so lines may be asked for in any order. The files must exist before a request names them.
 */
#include "scene.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "files.hpp"
#include "metoz.h"
#include "nc_writer.hpp"

namespace bench {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

const fixture::Geometry kMetGeom{0.25f, 0.25f, -90.0f, -180.0f};
// The ozone columns are cell centres: 288 steps of 1.25 degrees, starting half a step east of -180
// and ending at 179.375. The 0.25 degree grid instead has 1441 columns, so both -180 and +180 are
// present.
const fixture::Geometry kOzGeom{1.0f, 1.25f, -90.0f, -179.375f};
const fixture::Geometry kClimGeom{1.0f, 1.0f, -90.0f, -180.0f};

// Sines and cosines of the grid's rows and columns, so that a field of a
// million values costs a few multiplications a value.
struct Trig {
  // The latitude tables are indexed by row and the longitude tables by column, in the order
  // grid_lats and grid_lons return them. A Trig therefore fits only the geometry and shape it was
  // built with.
  std::vector<double> slat, clat, s2lat, c2lat, s3lat, slon, clon, s2lon, c2lon, s3lon, c3lon;
  Trig(const fixture::Geometry &g, int32_t nlat, int32_t nlon) {
    for (float v : fixture::grid_lats(g, nlat)) {
      const double p = v * kDeg;
      slat.push_back(std::sin(p));
      clat.push_back(std::cos(p));
      s2lat.push_back(std::sin(2 * p));
      c2lat.push_back(std::cos(2 * p));
      s3lat.push_back(std::sin(3 * p));
    }
    for (float v : fixture::grid_lons(g, nlon)) {
      const double l = v * kDeg;
      slon.push_back(std::sin(l));
      clon.push_back(std::cos(l));
      s2lon.push_back(std::sin(2 * l));
      c2lon.push_back(std::cos(2 * l));
      s3lon.push_back(std::sin(3 * l));
      c3lon.push_back(std::cos(3 * l));
    }
  }
};

// Smooth, plausible fields; tau (0, 1, 2 for the three analyses, or the
// month) shifts them a little so that the times differ.  Every value lies
// inside the parameter's valid range.
double field_value(const Trig &t, int parm, double tau, int r, int c) {
  // The time shift is applied with the angle addition formulas, so no sine or cosine is computed
  // per grid point beyond these two. At tau 2 the pattern is turned by 0.6 radians.
  const double ct = std::cos(0.3 * tau), st = std::sin(0.3 * tau);
  // cos(lon + 0.3 tau) and sin(lon + 0.3 tau)
  const double cl = t.clon[c] * ct - t.slon[c] * st;
  const double sl = t.slon[c] * ct + t.clon[c] * st;
  // The doubled longitudes combine as sin(2 lon - 0.3 tau) and cos(2 lon - 0.3 tau), which moves
  // those patterns the opposite way to cl and sl. Changed amplitudes must leave room for the tau
  // term: the default case spans 30 to 90 plus tau, so a month value of 12, passed in as tau 6,
  // reaches at most 96.
  switch (parm) {
    case METOZ_Z_WIND:
      return 15.0 * t.s2lat[r] * cl + 5.0 * t.c3lon[c] + 2.0 * tau;
    case METOZ_M_WIND:
      return 10.0 * t.clat[r] * (t.s2lon[c] * ct - t.c2lon[c] * st) - tau;
    case METOZ_PRESS:
      return 1008.0 + 20.0 * t.c2lat[r] * sl + 4.0 * t.s3lon[c] + 0.5 * tau;
    case METOZ_P_WATER:
      return 45.0 * t.clat[r] * t.clat[r] * (1.0 + 0.3 * sl) + 0.2 * tau;
    case METOZ_OZONE:
      return 300.0 + 80.0 * t.slat[r] + 20.0 * cl + 3.0 * tau;
    default:
      return 60.0 + 30.0 * t.s3lat[r] * (t.c2lon[c] * ct + t.s2lon[c] * st) + tau;
  }
}

// About one grid point in a thousand is marked bad, at places that differ by
// parameter and time.
uint8_t qc_value(int parm, int tau, int r, int c) {
  // A hash of position, parameter and time replaces a random generator, so the bad points are the
  // same in every run and do not depend on the order in which the writer asks for them. Unsigned
  // arithmetic makes the overflow of the products well defined.
  uint32_t h = static_cast<uint32_t>(r) * 73856093u ^ static_cast<uint32_t>(c) * 19349663u ^
               static_cast<uint32_t>(parm * 3 + tau) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h % 1000u == 0u ? METOZ_QC_BAD : 0;
}

const char *const kMetHours[3] = {"00", "06", "12"};
const int kOzDays[3] = {74, 75, 76};

void write_met(const std::string &path, int tau, std::vector<int> parms = {0, 1, 2, 3, 5}) {
  // Built at the first call and reused for the later files. Being static, it is reachable from the
  // lambdas without a capture.
  static const Trig trig(kMetGeom, kMetLat, kMetLon);
  fixture::NrtOptions o;
  o.nlat = kMetLat;
  o.nlon = kMetLon;
  o.geom = kMetGeom;
  o.start_year = o.end_year = kYear;
  o.start_day = o.end_day = kDay;
  o.start_msec = o.end_msec = tau * 6 * 3600 * 1000;  // instantaneous analyses
  o.parms = std::move(parms);
  o.value = [tau](int parm, int r, int c) { return field_value(trig, parm, tau, r, c); };
  o.qc = [tau](int parm, int r, int c) { return qc_value(parm, tau, r, c); };
  // Six parameters mean the list includes ozone. The test reads o.parms because the argument has
  // already been moved from.
  if (o.parms.size() == 6) o.data_source = "GRIDDED";
  fixture::write_nrt(path, o);
}

void write_ozone(const std::string &path, int tau) {
  static const Trig trig(kOzGeom, kOzLat, kOzLon);
  fixture::NrtOptions o;
  o.nlat = kOzLat;
  o.nlon = kOzLon;
  o.geom = kOzGeom;
  o.start_year = o.end_year = kYear;
  o.start_day = o.end_day = static_cast<int16_t>(kOzDays[tau]);
  o.start_msec = 0;  // daily maps
  // The last millisecond of the day, 24 * 3600 * 1000 - 1, so consecutive daily maps do not
  // overlap.
  o.end_msec = 86399999;
  o.parms = {METOZ_OZONE};
  o.value = [tau](int parm, int r, int c) { return field_value(trig, parm, tau, r, c); };
  o.qc = [tau](int parm, int r, int c) { return qc_value(parm, tau, r, c); };
  o.data_source = "AURAOMI";
  fixture::write_nrt(path, o);
}

void write_clim(const std::string &path) {
  static const Trig trig(kClimGeom, kClimLat, kClimLon);
  fixture::ClimOptions o;
  o.nlat = kClimLat;
  o.nlon = kClimLon;
  o.geom = kClimGeom;
  // Halving the month makes a step of two months shift the field as much as one step between
  // analyses.
  o.value = [](int parm, int month, int r, int c) {
    return field_value(trig, parm, 0.5 * month, r, c);
  };
  fixture::write_climatology(path, o);
}

void write_corr(const std::string &path) {
  fixture::CorrLayout correction;
  // The group carries the same name as the data source that write_ozone gives its maps, and its
  // period includes kYear. Keep the two names in step.
  correction.groups.push_back(
      fixture::corr_group("AURAOMI", 2023, 1, 2024, 12, [](int band, int col) {
        return static_cast<float>(2.0 * std::sin(0.2 * band) + 0.05 * col);
      }));
  fixture::write_correction(path, correction);
}

// Orbit of the imager: sun-synchronous, 705 km, 98.2 degrees inclination,
// 98.9 minutes per revolution; scan angle +-55 degrees.
constexpr double kIncl = 98.2 * kDeg;
constexpr double kPeriod = 98.9 * 60.0;
constexpr double kEarthRate = 2.0 * kPi / 86164.0;  // rad/s
constexpr double kRe = 6371.0, kAlt = 705.0;
constexpr double kLineSeconds = 0.14771;
// Argument of latitude at the granule start, and the ascending node's
// longitude, chosen so that the northern turn (u = 90 degrees) of the
// granule comes at about 176E.
constexpr double kNodeLon = 266.0 * kDeg;
constexpr double kU0 = 90.0 * kDeg - 0.5 * kLines * kLineSeconds / kPeriod * 2.0 * kPi;

// Takes seconds since the granule start and returns radians on a spherical Earth. The longitude is
// not wrapped; scan_line does that once, after adding the pixel's offset.
void sub_point(double t, double *lat, double *lon) {
  const double u = kU0 + 2.0 * kPi * t / kPeriod;
  *lat = std::asin(std::sin(kIncl) * std::sin(u));
  *lon = kNodeLon + std::atan2(std::cos(kIncl) * std::sin(u), std::cos(u)) - kEarthRate * t;
}

// fmod keeps the sign of its argument, hence the correction: -190 gives -10, then 350, then 170.
// The result lies in [-180, 180).
double wrap_degrees(double lon_deg) {
  double v = std::fmod(lon_deg + 180.0, 360.0);
  if (v < 0) v += 360.0;
  return v - 180.0;
}

}  // namespace

Scene scene_in(const std::string &dir) {
  namespace fs = std::filesystem;
  Scene s;
  for (int k = 0; k < 3; ++k) {
    s.met[k] = (fs::path(dir) / ("met_2024075_" + std::string(kMetHours[k]) + ".hdf")).string();
    // Adding 1000 and dropping the first digit pads the day to three digits: 74 becomes 1074, then
    // "074".
    s.ozone[k] =
        (fs::path(dir) / ("ozone_OMI_2024" + std::to_string(1000 + kOzDays[k]).substr(1) + ".hdf"))
            .string();
  }
  s.correction = (fs::path(dir) / "ozone_correction.nc").string();
  s.climatology = (fs::path(dir) / "climatology_1deg.hdf").string();
  return s;
}

void write_scene(const std::string &dir) {
  const Scene s = scene_in(dir);
  for (int k = 0; k < 3; ++k) {
    write_met(s.met[k], k);
    write_ozone(s.ozone[k], k);
  }
  write_corr(s.correction);
  write_clim(s.climatology);
}

std::array<std::string, 3> all_parameter_files(const std::string &dir) {
  std::array<std::string, 3> files;
  for (int k = 0; k < 3; ++k)
    files[k] = (std::filesystem::path(dir) / ("all_2024075_" + std::string(kMetHours[k]) + ".hdf"))
                   .string();
  return files;
}

void write_all_parameter_files(const std::string &dir) {
  const std::array<std::string, 3> files = all_parameter_files(dir);
  for (int k = 0; k < 3; ++k) {
    // Existing files are kept without a look at their contents. After a change to the fields or
    // the grid, old files have to be deleted to be written anew; the same holds where
    // scene_present decides.
    if (!std::filesystem::exists(files[k])) write_met(files[k], k, {0, 1, 2, 3, 4, 5});
  }
}

bool scene_present(const std::string &dir) {
  const Scene s = scene_in(dir);
  namespace fs = std::filesystem;
  for (int k = 0; k < 3; ++k) {
    if (!fs::exists(s.met[k]) || !fs::exists(s.ozone[k])) return false;
  }
  return fs::exists(s.correction) && fs::exists(s.climatology);
}

int32_t line_msec(int line) {
  return 3 * 3600 * 1000 + static_cast<int32_t>(std::lround(line * kLineSeconds * 1000.0));
}

void scan_line(int line, float *lat, float *lon) {
  const double t = line * kLineSeconds;
  double lat0, lon0, lat1, lon1;
  sub_point(t, &lat0, &lon0);
  // A second point one second later gives the direction of flight as the great-circle bearing from
  // the first to the second.
  sub_point(t + 1.0, &lat1, &lon1);
  // Heading of the ground track, then the scan runs across it.
  const double dlon = lon1 - lon0;
  const double heading = std::atan2(
      std::sin(dlon) * std::cos(lat1),
      std::cos(lat0) * std::sin(lat1) - std::sin(lat0) * std::cos(lat1) * std::cos(dlon));
  const double across = heading + 0.5 * kPi;
  for (int k = 0; k < kPixels; ++k) {
    // Angles are taken at pixel centres, so the scan is symmetric: the first and last pixels lie
    // at about -54.96 and +54.96 degrees. Negative angles fall left of the track. The asin below
    // needs an argument of at most 1, which at this altitude limits the scan angle to about 64
    // degrees.
    const double scan = (-55.0 + 110.0 * (k + 0.5) / kPixels) * kDeg;
    // Earth central angle to the pixel seen at this scan angle.
    const double gamma = std::asin((kRe + kAlt) / kRe * std::sin(scan)) - scan;
    // Moves gamma along the great circle at bearing across. The latitude has to come first because
    // the longitude formula uses it.
    const double la = std::asin(std::sin(lat0) * std::cos(gamma) +
                                std::cos(lat0) * std::sin(gamma) * std::cos(across));
    const double lo = lon0 + std::atan2(std::sin(across) * std::sin(gamma) * std::cos(lat0),
                                        std::cos(gamma) - std::sin(lat0) * std::sin(la));
    lat[k] = static_cast<float>(la / kDeg);
    lon[k] = static_cast<float>(wrap_degrees(lo / kDeg));
    // A double just below 180, such as 179.999998, rounds to 180.0f in the conversion, which would
    // leave the half-open range that wrap_degrees gives.
    if (lon[k] >= 180.0f) lon[k] = -180.0f;
  }
}

// Line 950, shortly before the northern turn: from 71N 177E it runs north,
// across the dateline, passes within a degree of the pole and ends at
// 88N 19W.
int hot_line() { return 950; }

int32_t request_through(GetAncillary entry, const Scene &s, int parm, bool climatology,
                        int32_t msec, const float *lat, const float *lon, float *value, float *diff,
                        int16_t *flag) {
  // Only ozone reads the daily maps; the other parameters share the analyses. A climatology
  // request ignores this choice. The arrays passed in must hold kPixels elements each.
  const std::string *files = parm == METOZ_OZONE ? s.ozone : s.met;
  const int16_t p = static_cast<int16_t>(parm);
  if (climatology) {
    return entry(lat, lon, kPixels, kYear, kDay, kDay, msec, s.climatology.c_str(), nullptr,
                 nullptr, "", p, value, diff, flag);
  }
  return entry(lat, lon, kPixels, kYear, kDay, kDay, msec, files[0].c_str(), files[1].c_str(),
               files[2].c_str(), s.correction.c_str(), p, value, diff, flag);
}

int32_t request(const Scene &s, int parm, bool climatology, int32_t msec, const float *lat,
                const float *lon, float *value, float *diff, int16_t *flag) {
  return request_through(get_ancillary, s, parm, climatology, msec, lat, lon, value, diff, flag);
}

const char *parm_name(int parm) {
  // The parameter code is the index, so the order must follow the codes. A code outside 0 to 5
  // throws.
  static const char *const names[kParms] = {"z_wind",  "m_wind", "press",
                                            "p_water", "ozone",  "rel_hum"};
  if (parm < 0 || parm >= kParms) throw std::invalid_argument("parameter code");
  return names[parm];
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

double rss_now_mib() {
  // The first two fields of statm are total and resident pages. If the file cannot be opened or
  // parsed the result is 0. With 4096-byte pages, 2560 resident pages give 10 MiB.
  long pages_total = 0, pages_resident = 0;
  if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace bench
