// metoz sample DIR: a small, self-consistent set of ancillary files that every
// other command can be tried on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "args.hpp"
#include "cf_writer.hpp"
#include "commands.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "nc_writer.hpp"
#include "output_file.hpp"
#include "time.hpp"

namespace tool {

namespace {

// Builds a sample data set by evaluating one set of formulas, field(), on the grid of each file
// format, so that the near-real-time files describe the same weather and can be compared. Small
// builder functions fill netCDF, Zarr and GRIB2 descriptions, converting library units to file
// units on the way. The command sets up the HDF4 files and the ozone correction itself, writes
// everything into the given directory and notes each file for a closing list. Hours count from
// 2024-03-15 00:00 UTC throughout, so the time stamps given to a file and the hours passed to
// field() have to agree.
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// Smooth, plausible fields of latitude, longitude and hours since
// 2024-03-15 00:00 UTC, inside every parameter's valid range.  Weather moves
// east with time, so the near-real-time analyses differ from one another.
double field(int parm, double lat, double lon, double hours) {
  // Two full waves around the globe, so the value is the same at 180W and 180E and on 0 to 359 or
  // -180 to 179 grids. The phase falls by 0.35 radians in 6 hours; divided by the two waves that
  // moves the crests about 10 degrees east.
  const double wave = rad(2 * lon) - 0.35 * hours / 6.0;
  switch (parm) {
    case 0:  // z_wind, m/s: mid-latitude westerlies, tropical easterlies
      // The first term peaks at 24 near 42 degrees in both hemispheres; the second takes off 7 at
      // the equator. The cosine makes the wave vanish at the poles, where all longitudes meet.
      return 24 * std::exp(-std::pow((std::fabs(lat) - 42) / 12, 2)) -
             7 * std::exp(-std::pow(lat / 14, 2)) + 5 * std::cos(rad(lat)) * std::sin(wave);
    case 1:  // m_wind, m/s
      // Three waves with a phase of their own, again a whole number so that the field closes at
      // the date line.
      return 7 * std::sin(rad(2 * lat)) * std::sin(rad(3 * lon) - 0.3 * hours / 6.0);
    case 2:  // press, hPa
      // Stays between 994 and 1026: 1010, give or take 9 for latitude and 7 for the wave.
      return 1010 + 9 * std::cos(rad(3 * lat)) + 7 * std::cos(rad(lat)) * std::sin(wave);
    case 3:  // p_water, kg/m2
      // The cosine's fourth power is never negative, so the lowest value is 6 - 4 = 2 and water
      // vapour stays positive.
      return 6 + 48 * std::pow(std::cos(rad(lat)), 4) + 4 * std::sin(wave + 1);
    case 4:  // ozone, Dobson units: more towards the poles
      // The time term is added here rather than subtracted, so this wave drifts west, by 0.25
      // radians or about 14 degrees a day.
      return 285 + 95 * std::pow(std::sin(rad(lat)), 2) +
             14 * std::sin(rad(2 * lon) + 0.5 * hours / 24.0);
    default:  // rel_hum, %
      // Between 38 and 94, so never above 100 percent. As the default branch this also answers any
      // number outside 0 to 4.
      return 66 + 20 * std::cos(rad(4 * lat)) + 8 * std::sin(wave - 0.5);
  }
}

// Climatology: the same shapes without the moving wave, with the seasons.
double clim_field(int parm, int month, double lat, double lon) {
  // Month 7 gives +6 degrees, month 1 gives -6, and months 4 and 10 give 0.
  const double shift = 6 * std::cos(2 * kPi * (month - 7) / 12.0);  // sun north in July
  // Time is held at hour 0, so the wave stands still and only the latitude shift changes from
  // month to month. The extra term is at most 1.2 in the parameter's own unit; even then water
  // vapour keeps at least 2 - 1.2 = 0.8.
  return field(parm, lat - shift, lon, 0) - (parm == 4 ? 0 : 0.2 * shift);
}

// One line of the closing list. The description is typed by hand, not derived, so a changed grid
// or step count must be changed there too.
struct Written {
  std::string name, what;
};

// Besides ordinary places the points include edge cases: 25,70 lies inside the QC gap of the
// analyses, 89.9,179.9 lies beyond the last column of a grid that ends at 179E and within the
// polar gap of the ozone data, and 0,-179.5 is next to the date line.
void write_points(const std::string &path) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << "lat,lon\n"
       "45.5,7.25\n"
       "-12.25,130.5\n"
       "25,70\n"
       "0,-179.5\n"
       "89.9,179.9\n"
       "-33.3,-70.6\n";
  // Closing flushes the stream, so an error that shows up only then, such as a full disk, is still
  // seen by the test below. Left to the destructor it would go unnoticed.
  f.close();
  if (!f) throw Failure("cannot write " + path);
}

// ERA5-like: 1 degree, latitudes 90 down to -90, longitudes 0 to 359, four
// 6-hourly steps of 15 March 2024 in hours since 1900-01-01, each variable
// packed in int16 by a scale and offset that span its values, as ERA5
// downloads are.
fixture::CfFile era5_file() {
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -1, 181);
  f.lon = fixture::spaced(0, 1, 360);
  // 15 March 2024 is 45364 days after 1900-01-01, and 45364 * 24 = 1088736. The steps fall at 00,
  // 06, 12 and 18 UTC.
  for (int k = 0; k < 4; ++k) f.times.push_back(1088736.0 + 6.0 * k);
  struct Var {
    const char *name, *standard_name, *units;
    int parm;
    double to_file;  // file units per library unit
  };
  // The fourth column is the parameter number that field() switches on. Factors turn library units
  // into file units: 1010 hPa becomes 101000 Pa, and 300 Dobson units become about 0.0064 kg m-2.
  const Var vars[] = {
      {"u10", "eastward_wind", "m s**-1", 0, 1.0},
      {"v10", "northward_wind", "m s**-1", 1, 1.0},
      {"msl", "air_pressure_at_mean_sea_level", "Pa", 2, 100.0},
      {"tcwv", "atmosphere_mass_content_of_water_vapor", "kg m**-2", 3, 1.0},
      {"tco3", "atmosphere_mass_content_of_ozone", "kg m**-2", 4, 2.1415e-5},
  };
  for (const Var &v : vars) {
    // The 6.0 * t must match the spacing of f.times above; otherwise the values would belong to
    // other instants than the file states.
    const std::vector<double> values = fixture::stored_values(f, [&](int t, int r, int c) {
      return field(v.parm, f.lat[static_cast<size_t>(r)], f.lon[static_cast<size_t>(c)], 6.0 * t) *
             v.to_file;
    });
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    fixture::CfVariable cf;
    cf.name = v.name;
    cf.standard_name = v.standard_name;
    cf.units = v.units;
    cf.packed = true;
    cf.scale_factor = (*hi - *lo) / 65534.0;
    cf.add_offset = (*hi + *lo) / 2.0;
    cf.fill_value = -32767;
    for (double x : values)
      cf.stored.push_back(std::round((x - *cf.add_offset) / *cf.scale_factor));
    f.variables.push_back(std::move(cf));
  }
  return f;
}

// The fields of `vars` on a grid of 1 degree, unpacked float32, as MERRA-2
// (and GEOS) collections and the analysis-ready Zarr copies of ERA5 store
// them.
struct NamedField {
  // The pointers refer to string literals in the callers' tables, so nothing here owns memory.
  const char *name, *units, *long_name;
  int parm;
  double to_file;  // file units per library unit
};
// The latitudes and longitudes of f must be filled before the call, since the values are computed
// from them. The hour of step t is first_hour + hours_apart * t and has to agree with f.times,
// which this function does not check.
void add_fields(fixture::CfFile &f, const std::vector<NamedField> &vars, double first_hour,
                double hours_apart) {
  for (const NamedField &v : vars) {
    // No standard_name is set here, unlike in era5_file, so these variables can be told apart only
    // by name, long name and units.
    fixture::CfVariable cf;
    cf.name = v.name;
    cf.units = v.units;
    cf.long_name = v.long_name;
    // Far above every real value; the largest are pressures of about 102600 Pa.
    cf.fill_value = 1e15;
    cf.stored = fixture::stored_values(f, [&](int t, int r, int c) {
      return field(v.parm, f.lat[static_cast<size_t>(r)], f.lon[static_cast<size_t>(c)],
                   first_hour + hours_apart * t) *
             v.to_file;
    });
    f.variables.push_back(std::move(cf));
  }
}

// MERRA-2-like: hourly means stamped at half past (00:30 to 06:30 of 15
// March 2024, in minutes since 00:30), latitudes from the south, longitudes
// from -180, MERRA-2's names and units.
fixture::CfFile merra2_file() {
  fixture::CfFile f;
  f.netcdf4 = true;
  f.lat_name = "lat";
  f.lon_name = "lon";
  f.lat = fixture::spaced(-90, 1, 181);
  f.lon = fixture::spaced(-180, 1, 360);
  f.time_units = "minutes since 2024-03-15 00:30:00";
  f.calendar = std::nullopt;
  // Minutes 0 to 360 after 00:30, hence 00:30 to 06:30. The arguments 0.5 and 1.0 below state the
  // same in hours: step 6 is 0.5 + 6 = 6.5.
  for (int k = 0; k < 7; ++k) f.times.push_back(60.0 * k);
  // Ozone has factor 1 because this file stores Dobson units, as field() returns them, where the
  // ERA5-like files need kg m-2.
  add_fields(f,
             {{"SLP", "Pa", "sea_level_pressure", 2, 100.0},
              {"U10M", "m s-1", "10-meter_eastward_wind", 0, 1.0},
              {"V10M", "m s-1", "10-meter_northward_wind", 1, 1.0},
              {"TQV", "kg m-2", "total_precipitable_water_vapor", 3, 1.0},
              {"TO3", "Dobsons", "total_column_ozone", 4, 1.0}},
             0.5, 1.0);
  return f;
}

// The analysis-ready ERA5 layout as a Zarr store: long names, one chunk a
// step, chunks stored as they are (00, 06 and 12 UTC of 15 March 2024).
fixture::CfFile arco_file() {
  fixture::CfFile f;
  f.netcdf4 = true;
  f.step_chunks = true;
  f.lat = fixture::spaced(90, -1, 181);
  f.lon = fixture::spaced(0, 1, 360);
  // The same origin as in era5_file, so the first three steps of both files fall on the same
  // instants; the 0.0 and 6.0 passed below repeat this in hours.
  for (int k = 0; k < 3; ++k) f.times.push_back(1088736.0 + 6.0 * k);
  add_fields(f,
             {{"mean_sea_level_pressure", "Pa", "Mean sea level pressure", 2, 100.0},
              {"10m_u_component_of_wind", "m s-1", "10 metre U wind component", 0, 1.0},
              {"10m_v_component_of_wind", "m s-1", "10 metre V wind component", 1, 1.0},
              {"total_column_water_vapour", "kg m-2",
               "Total column vertically-integrated "
               "water vapour",
               3, 1.0},
              {"total_column_ozone", "kg m-2", "Total column ozone", 4, 2.1415e-5}},
             0.0, 6.0);
  return f;
}

// GFS-like: 1 degree, 90 down to -90, 0 to 359, one message per field and
// time (00, 06 and 12 UTC of 15 March 2024); total ozone missing in the
// bitmap north of 80N.
std::vector<fixture::GribField> gfs_fields() {
  struct Product {
    int parm;
    long category, number, surface, level;
    double to_file;
  };
  // Columns follow the struct: the row for parameter 2 has category 3, number 1, surface 101,
  // level -1, and a factor of 100 from hPa to Pa. The first column is the number field() expects,
  // not a GRIB code.
  const Product products[] = {{0, 2, 2, 103, 10, 1.0},   {1, 2, 3, 103, 10, 1.0},
                              {2, 3, 1, 101, -1, 100.0}, {3, 1, 3, 200, -1, 1.0},
                              {4, 14, 0, 200, -1, 1.0},  {5, 1, 1, 103, 2, 1.0}};
  std::vector<fixture::GribField> fields;
  for (long hour : {0L, 6L, 12L}) {
    for (const Product &p : products) {
      fixture::GribField f = fixture::global_field(p.category, p.number, p.surface, p.level, 1.0);
      // The time is written as hours and minutes in one number: 6 becomes 600 and 12 becomes 1200.
      f.time = hour * 100;
      f.bits_per_value = 16;
      // Rows run from north to south and each row from 0E eastwards, one value after the other.
      // The counts come from global_field, while the latitude below assumes 1 degree, so a new
      // spacing has to be changed in both places.
      for (long r = 0; r < f.nj; ++r) {
        const double lat = 90.0 - static_cast<double>(r);
        for (long c = 0; c < f.ni; ++c) {
          // Strictly north of 80, so the row at 80N keeps its values and the ten rows from 81N to
          // 90N are missing. Only ozone has this gap.
          const bool gap = p.parm == 4 && lat > 80;
          f.values.push_back(
              gap ? NAN
                  : field(p.parm, lat, static_cast<double>(c), static_cast<double>(hour)) *
                        p.to_file);
        }
      }
      fields.push_back(std::move(f));
    }
  }
  return fields;
}

// ECMWF-like GRIB2 (IFS open data, CAMS): 10u, 10v, msl (0/3/0), tcwv
// (0/1/64 from the surface to the top of the atmosphere), tco3 (ECMWF's
// local 192/128/206, kg m-2), 2.5 degrees, 00 and 06 UTC of 15 March 2024.
std::vector<fixture::GribField> ecmwf_fields() {
  // Compared with the GFS table this one adds the discipline, needed for the ozone entry in 192,
  // and a second surface for the layer of water vapour.
  struct Product {
    int parm;
    long discipline, category, number, surface, level, second;
    double to_file;
  };
  // A second surface of -1 stands in the rows without a layer; only water vapour has one, from
  // surface 1 to 8.
  const Product products[] = {{0, 0, 2, 2, 103, 10, -1, 1.0},
                              {1, 0, 2, 3, 103, 10, -1, 1.0},
                              {2, 0, 3, 0, 101, -1, -1, 100.0},
                              {3, 0, 1, 64, 1, -1, 8, 1.0},
                              {4, 192, 128, 206, 1, -1, -1, 2.1415e-5}};
  std::vector<fixture::GribField> fields;
  for (long hour : {0L, 6L}) {
    for (const Product &p : products) {
      // The 2.5 degrees give 73 rows and 144 columns. The same number appears in the latitude and
      // longitude below, and all three must change together.
      fixture::GribField f = fixture::global_field(p.category, p.number, p.surface, p.level, 2.5);
      f.discipline = p.discipline;
      f.second_surface = p.second;
      f.time = hour * 100;
      for (long r = 0; r < f.nj; ++r) {
        const double lat = 90.0 - 2.5 * static_cast<double>(r);
        for (long c = 0; c < f.ni; ++c)
          f.values.push_back(
              field(p.parm, lat, 2.5 * static_cast<double>(c), static_cast<double>(hour)) *
              p.to_file);
      }
      fields.push_back(std::move(f));
    }
  }
  return fields;
}

}  // namespace

// Names of the sample files, shared with the help texts.
const char *const kSampleHelp =
    "usage: metoz sample DIR\n"
    "\n"
    "Writes a small, self-consistent set of ancillary files into DIR (created if\n"
    "needed; files of the same names are replaced):\n"
    "  climatology.hdf           monthly climatology, 2-degree grid, six parameters\n"
    "  met_2024-03-15T00.hdf     near-real-time analyses 00, 06 and 12 UTC on\n"
    "  met_2024-03-15T06.hdf     15 March 2024, 1-degree grid, five meteorological\n"
    "  met_2024-03-15T12.hdf     parameters; QC marks a gap over 20N-30N, 60E-80E\n"
    "  ozone_OMI_2024-03-14.hdf  daily ozone maps of 14, 15 and 16 March 2024,\n"
    "  ozone_OMI_2024-03-15.hdf  Data Source AURAOMI; the first has 288 longitudes,\n"
    "  ozone_OMI_2024-03-16.hdf  the others 360; QC marks the Arctic north of 80N\n"
    "  ozone_correction.nc       ozone correction for N7TOMS, EPTOMS and AURAOMI\n"
    "  era5.nc                   ERA5-like CF netCDF: u10, v10, msl, tcwv, tco3 packed\n"
    "                            in int16, 1 degree (90N to 90S, 0 to 359E), four\n"
    "                            6-hourly steps of 15 March 2024\n"
    "  gfs.grib2                 GFS-like GRIB2: 10u, 10v, prmsl, pwat, tozne, 2r,\n"
    "                            1 degree, 00, 06 and 12 UTC of 15 March 2024; tozne\n"
    "                            missing in the bitmap north of 80N\n"
    "  ecmwf.grib2               ECMWF-like GRIB2: 10u, 10v, msl, tcwv (surfaces 1\n"
    "                            to 8), tco3 (192/128/206, kg m-2), 2.5 degrees,\n"
    "                            00 and 06 UTC of 15 March 2024\n"
    "  merra2.nc                 MERRA-2-like netCDF-4: SLP (Pa), U10M, V10M, TQV,\n"
    "                            TO3 (Dobsons), 1 degree (90S to 90N, 180W to 179E),\n"
    "                            hourly means 00:30 to 06:30 of 15 March 2024\n"
    "  era5.zarr                 Zarr store of ERA5's analysis-ready names, one\n"
    "                            uncompressed chunk a step, 00, 06 and 12 UTC\n"
    "  points.csv                six points (lat,lon), one of them in the gap\n";

// Files are produced one after the other and an error ends the command at once, so those completed
// earlier stay in the directory and the closing list is not printed.
int cmd_sample(int argc, char **argv) {
  const ParsedArgs args = parse_args(argc, argv, 2, {});
  if (args.has("help")) {
    std::fputs(kSampleHelp, stdout);
    return kExitOk;
  }
  if (args.positional.size() != 1) throw UsageError("give one directory");
  const std::filesystem::path dir = args.positional[0];
  std::error_code ec;
  // The error code keeps this from throwing, and its content is not needed: the next test asks
  // whether a directory is there. An existing one is accepted, while a plain file of that name
  // fails.
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) throw Failure("cannot create directory " + dir.string());
  auto path = [&](const std::string &name) { return (dir / name).string(); };
  // Each file is written under a temporary name and renamed when complete.
  auto write = [&](const std::string &name,
                   const std::function<void(const std::string &)> &writer) {
    // Lives only for this call. If the writer throws, control leaves before commit, so the
    // incomplete file does not take the target's name.
    OutputFile out(path(name));
    try {
      writer(out.temp());
    } catch (const std::exception &e) {
      // The writers name the file they wrote: the temporary one.
      std::string why = e.what();
      // Replaces every occurrence, as a message may name the file more than once, so that the user
      // reads the name that was asked for.
      for (size_t at = why.find(out.temp()); at != std::string::npos; at = why.find(out.temp(), at))
        why.replace(at, out.temp().size(), out.target());
      throw Failure("cannot write " + out.target() + ": " + why);
    }
    out.commit();
  };
  std::vector<Written> written;

  // Monthly climatology on a 2-degree grid, 90N to 90S, 180W to 178E.
  fixture::ClimOptions clim;
  clim.nlat = 91;
  clim.nlon = 180;
  // Latitude step, longitude step, then the first latitude and longitude. 91 rows reach -90 + 90 *
  // 2 = 90, and 180 columns reach -180 + 179 * 2 = 178, one step short of repeating 180W.
  clim.geom = {2.0f, 2.0f, -90.0f, -180.0f};
  {
    const std::vector<float> lats = fixture::grid_lats(clim.geom, clim.nlat);
    const std::vector<float> lons = fixture::grid_lons(clim.geom, clim.nlon);
    // Refers to lats and lons, which end with this block, so the file has to be written inside it.
    clim.value = [&](int parm, int month, int row, int col) {
      return clim_field(parm, month, lats[row], lons[col]);
    };
    write("climatology.hdf", [&](const std::string &p) { fixture::write_climatology(p, clim); });
  }
  written.push_back({"climatology.hdf", "monthly climatology, 91 x 180, six parameters"});

  // Three near-real-time analyses six hours apart, each an instant.
  fixture::NrtOptions met;
  met.nlat = 181;
  met.nlon = 360;
  met.geom = {1.0f, 1.0f, -90.0f, -180.0f};
  // Number 4, ozone, is left out; it comes from the daily maps further down.
  met.parms = {0, 1, 2, 3, 5};
  const std::vector<float> lats = fixture::grid_lats(met.geom, met.nlat);
  const std::vector<float> lons = fixture::grid_lons(met.geom, met.nlon);
  // The parameter is ignored, so all five share the gap. Its edges are included: 11 rows by 21
  // columns are marked 20, the rest 0. The sample point 25,70 lies well inside, with marked
  // neighbours on every side.
  met.qc = [&](int, int row, int col) -> uint8_t {
    const float lat = lats[row], lon = lons[col];
    return lat >= 20 && lat <= 30 && lon >= 60 && lon <= 80 ? 20 : 0;
  };
  for (int hour : {0, 6, 12}) {
    // Equal start and end make the file an instant rather than a period. The options are reused
    // for the three hours, so everything that depends on the hour is set anew in each turn.
    met.start_year = met.end_year = 2024;
    // 31 days of January and 29 of February, plus 15, make day 75 of the leap year 2024.
    met.start_day = met.end_day = 75;  // 15 March
    met.start_msec = met.end_msec = hour * 3600000;
    // Holds a reference to this turn's hour, so it must be assigned again in each turn and used
    // before the turn ends.
    met.value = [&](int parm, int row, int col) { return field(parm, lats[row], lons[col], hour); };
    char name[64];
    std::snprintf(name, sizeof name, "met_2024-03-15T%02d.hdf", hour);
    write(name, [&](const std::string &p) { fixture::write_nrt(p, met); });
    written.push_back({name, "near-real-time analysis, 181 x 360, instant " +
                                 format_instant(2024, 75, met.start_msec)});
  }

  // Daily ozone maps: each covers its whole day.
  for (int day : {74, 75, 76}) {
    // A new object for each day, since grid size and geometry differ between them.
    fixture::NrtOptions oz;
    const bool coarse = day == 74;
    oz.nlat = 180;
    oz.nlon = coarse ? 288 : 360;
    // Positions are cell centres: the first is half a cell in from the edge. For 288 columns the
    // step is 360 / 288 = 1.25 and the first centre is -180 + 0.625 = -179.375.
    oz.geom = {1.0f, coarse ? 1.25f : 1.0f, -89.5f, coarse ? -179.375f : -179.5f};
    oz.parms = {4};
    oz.start_year = oz.end_year = 2024;
    oz.start_day = oz.end_day = static_cast<int16_t>(day);
    oz.start_msec = 0;
    // The last millisecond of the day, 24 * 3600000 - 1, so that consecutive maps do not overlap.
    oz.end_msec = 86399999;
    oz.data_source = "AURAOMI";
    const std::vector<float> olat = fixture::grid_lats(oz.geom, oz.nlat);
    const std::vector<float> olon = fixture::grid_lons(oz.geom, oz.nlon);
    // The map shows the field at noon of its day, counted from 15 March 00:00: -12 for day 74, 12
    // for day 75 and 36 for day 76.
    const double hours = (day - 75) * 24.0 + 12.0;
    oz.value = [&](int parm, int row, int col) { return field(parm, olat[row], olon[col], hours); };
    // With centres at half degrees this marks the ten rows from 80.5 to 89.5, at all longitudes.
    oz.qc = [&](int, int row, int) -> uint8_t { return olat[row] > 80 ? 20 : 0; };
    char name[64];
    // January and February 2024 have 60 days, so day 74 is 14 March.
    std::snprintf(name, sizeof name, "ozone_OMI_2024-03-%02d.hdf", day - 60);
    write(name, [&](const std::string &p) { fixture::write_nrt(p, oz); });
    written.push_back({name, "daily ozone map, 180 x " + std::to_string(oz.nlon) + ", AURAOMI"});
  }

  // Ozone correction: offsets by instrument, 5-degree latitude band and month.
  fixture::CorrLayout corr;
  // Band 18 gets exactly 1.0 and each band away from it changes the offset by 0.05. The month is
  // ignored, so the offset is constant through the year, as it is for EPTOMS.
  corr.groups.push_back(fixture::corr_group("N7TOMS", 1978, 11, 1993, 5, [](int b, int) {
    return 1.0f + 0.05f * static_cast<float>(b - 18);
  }));
  corr.groups.push_back(fixture::corr_group("EPTOMS", 1996, 7, 2005, 12, [](int b, int) {
    return 0.5f + 0.03f * static_cast<float>(b - 18);
  }));
  // The only offsets here that vary with the month: in band 18 they swing between 3.5 at column 3
  // and 2.5 at column 9. The period is 12 columns, so column 12 repeats column 0.
  auto omi = [](int b, int month_column) {
    return static_cast<float>(3.0 + 0.1 * (b - 18) + 0.5 * std::sin(2 * kPi * month_column / 12.0));
  };
  corr.groups.push_back(fixture::corr_group("AURAOMI", 2004, 10, 2024, 6, omi));
  // Uses the same formula as the AURAOMI group, so both groups give equal offsets for the same
  // band and column.
  corr.groups.push_back(fixture::extrap_group(13, omi));
  write("ozone_correction.nc", [&](const std::string &p) { fixture::write_correction(p, corr); });
  written.push_back({"ozone_correction.nc", "ozone correction, N7TOMS, EPTOMS, AURAOMI"});

  // The data are built inside the writer, so an error while building is reported with the file's
  // name too, and the memory is released before the next file is begun.
  write("era5.nc", [&](const std::string &p) { fixture::write_cf(p, era5_file()); });
  written.push_back({"era5.nc", "ERA5-like CF netCDF, 181 x 360, four 6-hourly steps"});
  write("gfs.grib2", [&](const std::string &p) { fixture::write_grib(p, gfs_fields()); });
  written.push_back({"gfs.grib2", "GFS-like GRIB2, 181 x 360, 00, 06 and 12 UTC"});
  write("ecmwf.grib2", [&](const std::string &p) { fixture::write_grib(p, ecmwf_fields()); });
  written.push_back({"ecmwf.grib2", "ECMWF-like GRIB2, 73 x 144, 00 and 06 UTC"});

  write("merra2.nc", [&](const std::string &p) { fixture::write_cf(p, merra2_file()); });
  written.push_back({"merra2.nc", "MERRA-2-like netCDF-4, 181 x 360, hourly at hh:30"});
  {
    // A store is a folder: written in place of any earlier one.
    const std::filesystem::path store = dir / "era5.zarr";
    std::error_code error;
    // Chunks of an earlier store would otherwise remain among the new ones. The write helper above
    // does not fit here, because it handles a single file.
    std::filesystem::remove_all(store, error);
    try {
      // A file URL needs an absolute path, while DIR may be relative. The part after # tells the
      // netCDF library to write a Zarr store as plain files in a folder. It is written under its
      // final name, so the error text needs no replacement.
      fixture::write_cf(
          "file://" + std::filesystem::absolute(store).string() + "#mode=nczarr,zarr,file",
          arco_file());
    } catch (const std::exception &e) {
      throw Failure("cannot write " + store.string() + ": " + e.what());
    }
    written.push_back({"era5.zarr", "Zarr store, ERA5 analysis-ready names, 181 x 360"});
  }
  // The function itself serves as the writer: it takes the temporary path and throws Failure,
  // which the helper turns into a message with the target's name.
  write("points.csv", write_points);
  written.push_back({"points.csv", "six points, one in the QC gap at 25N 70E"});

  std::printf("wrote into %s:\n", dir.string().c_str());
  // The longest names, those of the ozone maps, have 24 characters, so a width of 26 keeps the
  // descriptions in one column.
  for (const Written &w : written) std::printf("  %-26s %s\n", w.name.c_str(), w.what.c_str());
  const std::string d = dir.string();
  // 03:00 lies halfway between the analyses of 00 and 06 UTC, so the suggested query interpolates
  // in time. The directory is passed once for each %s, four times here and twice in the commands
  // below.
  std::printf(
      "try:\n  metoz query --param press --time 2024-03-15T03:00:00Z --files "
      "%s/met_2024-03-15T00.hdf "
      "%s/met_2024-03-15T06.hdf %s/met_2024-03-15T12.hdf --points %s/points.csv\n",
      d.c_str(), d.c_str(), d.c_str(), d.c_str());
  std::printf(
      "  metoz query --param press --time 2024-03-15T03:00:00Z --files %s/era5.nc "
      "--points %s/points.csv\n",
      d.c_str(), d.c_str());
  std::printf(
      "  metoz query --param press --time 2024-03-15T03:00:00Z --files %s/gfs.grib2 "
      "--points %s/points.csv\n",
      d.c_str(), d.c_str());
  // For this file 03:00 lies halfway between the steps stamped 02:30 and 03:30.
  std::printf(
      "  metoz query --param press --time 2024-03-15T03:00:00Z --files %s/merra2.nc "
      "--points %s/points.csv\n",
      d.c_str(), d.c_str());
  std::printf(
      "  metoz query --param press --time 2024-03-15T03:00:00Z --files %s/era5.zarr "
      "--points %s/points.csv\n",
      d.c_str(), d.c_str());
  return kExitOk;
}

}  // namespace tool
