// A small set of valid ancillary files with known contents, written once per
// process, and a fixed set of requests against them ("the canary") whose
// answers must never change, whatever bad files or arguments came before.
//
// Used by the fuzz targets and by the long-run check.  Free of HDF4 and netCDF
// headers, like the fixture writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace metoz_fuzz {

// The date of every canary request: 15 March 2024 (day of year 75).
inline constexpr int16_t kYear = 2024;
inline constexpr int16_t kDay = 75;
// 03:00, between the first two near-real-time analyses (00:00, 06:00, 12:00).
inline constexpr int32_t kNrtMsec = 3 * 3600 * 1000;
// Noon, inside the middle one of the three daily ozone maps.
inline constexpr int32_t kOmiMsec = 12 * 3600 * 1000;

struct World {
  std::string dir;     // scratch folder of this process
  std::string clim;    // climatology, global 10-degree grid (19 x 36), all months
  std::string nrt[3];  // near-real-time analyses at 00:00, 06:00 and 12:00 of the day
  std::string omi[3];  // daily ozone maps of days 74..76 ("OMI" in the name; 36, 36, 72 longitudes)
  std::string cor;     // valid ozone correction file
  std::string text;    // a text file: neither HDF4 nor netCDF
  std::string empty;   // an empty file
  std::string missing;    // a name that does not exist
  std::string directory;  // a folder
  std::string fifo;       // a named pipe that no one writes: opening it would wait
  std::string device;     // a character device (/dev/null)
  std::string name_254;   // a copy of nrt[0] under a name of exactly 254 characters
  std::string name_255;   // a name of 255 characters (too long to be taken)
};

// Writes the files on first use (under $METOZ_TEST_TMP or the system temp dir)
// and removes them when the process ends normally.
const World &world();

// Runs the canary requests: climatology z_wind, press, rel_hum; near-real-time
// m_wind, p_water; ozone from the daily maps with the correction.  The first
// call records the answers (and fails unless every request succeeds); later
// calls compare them bit for bit.  Returns an empty text, or what differs.
std::string check_canary();

// The canary again, aborting the process with the difference on stderr.
void require_canary();

// A name in the scratch folder that no earlier call returned:
// "<stem><n><suffix>".
std::string fresh_name(const char *stem, const char *suffix);

// Writes size bytes to path (overwriting); false on failure.
bool write_bytes(const std::string &path, const uint8_t *data, std::size_t size);

// The file's bytes (empty on failure).
std::vector<uint8_t> read_bytes(const std::string &path);

// Points standard output at /dev/null unless METOZ_FUZZ_VERBOSE is set: the
// library prints every failure there.
void silence_stdout();

}  // namespace metoz_fuzz
