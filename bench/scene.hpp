// The benchmark scene: the ancillary files of one day, written at start-up,
// and the scan lines of one granule of a whisk-broom imager on a polar orbit.
//
// Files (all written by write_scene into one folder):
//   met_2024075_00.hdf, _06.hdf, _12.hdf   near-real-time analyses six hours
//       apart, 0.25 degree global grid (721 x 1441, 90N..90S, 180W..180E),
//       the five float parameters with QC arrays (about one point in a
//       thousand marked bad);
//   ozone_OMI_2024074.hdf, _075.hdf, _076.hdf   daily ozone maps, 1 x 1.25
//       degree (181 x 288), "Data Source" AURAOMI;
//   ozone_correction.nc   the netCDF-4 correction for those maps;
//   climatology_1deg.hdf  monthly climatology, 1 degree (181 x 360), twelve
//       months of the six parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bench {

inline constexpr int kPixels = 1354;  // pixels of one scan line
inline constexpr int kLines = 2030;   // scan lines of one granule
inline constexpr int kParms = 6;

// Grid shapes of the files.
inline constexpr int32_t kMetLat = 721, kMetLon = 1441;
inline constexpr int32_t kOzLat = 181, kOzLon = 288;
inline constexpr int32_t kClimLat = 181, kClimLon = 360;

struct Scene {
  std::string met[3];
  std::string ozone[3];
  std::string correction;
  std::string climatology;
};

// The file names of the scene in folder dir (nothing is written).
Scene scene_in(const std::string &dir);

// Writes every file of the scene into dir (an existing folder).
void write_scene(const std::string &dir);

// Three analyses of all six parameters (ozone among them, "Data Source"
// GRIDDED) at 00, 06 and 12 UTC on the 0.25 degree grid,
// all_2024075_HH.hdf: several parameters from the same files in one request.
// Written on demand (not by write_scene), when missing.
std::array<std::string, 3> all_parameter_files(const std::string &dir);
void write_all_parameter_files(const std::string &dir);

// True when every file of the scene exists in dir.
bool scene_present(const std::string &dir);

// The instant of a scan line: 15 March 2024 (day 75), the granule starting at
// 03:00:00 UTC, one line every 147.7 ms.
inline constexpr int16_t kYear = 2024;
inline constexpr int16_t kDay = 75;
int32_t line_msec(int line);

// Latitudes and longitudes (degrees, longitudes in [-180, 180)) of the
// kPixels pixels of scan line `line` (0 .. kLines - 1).  The granule covers
// the northern turn of the orbit near the dateline: its swath crosses the
// 180 degree meridian and reaches over the North Pole.
void scan_line(int line, float *lat, float *lon);

// The scan line used by the per-request cases: slanted, crossing the
// dateline and passing near the pole.
int hot_line();

// One request of the scene for parameter parm: near-real-time (three files in
// time order) or climatology.  Returns get_ancillary's result.
int32_t request(const Scene &s, int parm, bool climatology, int32_t msec, const float *lat,
                const float *lon, float *value, float *diff, int16_t *flag);

// The same through another copy of the exported routine (a library loaded
// beside this one, such as an earlier build).
using GetAncillary = int32_t (*)(const float *, const float *, int16_t, int16_t, int16_t, int16_t,
                                 int32_t, const char *, const char *, const char *, const char *,
                                 int16_t, float *, float *, int16_t *);
int32_t request_through(GetAncillary entry, const Scene &s, int parm, bool climatology,
                        int32_t msec, const float *lat, const float *lon, float *value, float *diff,
                        int16_t *flag);

const char *parm_name(int parm);

// Peak resident memory of this process so far, in MiB (getrusage), and the
// memory resident now (/proc/self/statm).
double peak_rss_mib();
double rss_now_mib();

}  // namespace bench
