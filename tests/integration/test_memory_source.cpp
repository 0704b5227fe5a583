// Grids the caller holds in memory (metoz_grid_source) through a context:
// the same answers as a file of the same values, read lazily by a callback
// for the bracketing steps only, cached by the caller's identity and
// generation, beside files, under the time and space rules, and refused
// when described wrongly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cf_writer.hpp"
#include "context_calls.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::kHour;
using context_test::Pixels;
using context_test::Request;

// The day is given twice, as year and day of year for the requests and as Unix seconds for the
// grids' times, and the two must name the same midnight. 2024 is a leap year, so 15 March is 31 +
// 29 + 15 = day 75. Changing one without the other moves every request off its steps.
constexpr int32_t kYear = 2024, kDay = 75;  // 15 March 2024
constexpr double kMarch15 = 1710460800.0;   // 2024-03-15T00:00:00Z, Unix seconds
// A whole number this small is exact in a float, so the tests for bad points can compare with ==
// and need no tolerance.
constexpr float kFill = -9999.0f;

// What each parameter looks like in a CF file, and a field in its unit
// inside its valid range.
struct ParamCase {
  // field_value() multiplies the amplitude by a factor within [-1, 1], so a field stays in base -
  // amplitude to base + amplitude: pressure, for one, in 940 to 1060 hPa.
  int32_t param;
  const char *variable, *standard_name, *units;
  double base, amplitude;
};
// The order matters. Fields, Held::described and the answers to all_params() are indexed by
// position here, pressure is picked out as entry 2, and Lazy::read() uses the parameter code
// itself as the index, so a row must stand at the position equal to its code.
const ParamCase kParams[] = {
    {METOZ_Z_WIND, "u10", "eastward_wind", "m s**-1", 0.0, 30.0},
    {METOZ_M_WIND, "v10", "northward_wind", "m s**-1", 0.0, 30.0},
    {METOZ_PRESS, "msl", "air_pressure_at_mean_sea_level", "hPa", 1000.0, 60.0},
    {METOZ_P_WATER, "tcwv", "atmosphere_mass_content_of_water_vapor", "kg m**-2", 60.0, 50.0},
    {METOZ_OZONE, "tco3", "equivalent_thickness_at_stp_of_atmosphere_ozone_content", "DU", 300.0,
     150.0},
    {METOZ_REL_HUM, "r2", "relative_humidity", "%", 50.0, 45.0},
};

// A global grid of `step` degrees: latitudes north first, longitudes from 0.
struct Layout {
  std::vector<double> lat, lon, times;
};

// Both poles are rows, hence the + 1, while the longitudes stop one step short of 360 so that no
// meridian is held twice. A step of 5 degrees gives 37 latitudes and 72 longitudes, 0 to 355.
Layout global_grid(double step, int nsteps, double hours_apart) {
  Layout l;
  l.lat = fixture::spaced(90.0, -step, static_cast<int>(180.0 / step) + 1);
  l.lon = fixture::spaced(0.0, step, static_cast<int>(360.0 / step));
  for (int t = 0; t < nsteps; ++t) l.times.push_back(kMarch15 + 3600.0 * hours_apart * t);
  return l;
}

// Not linear, so that bilinear weights and blends show in the bits; a few
// bad points.
float field_value(const ParamCase &p, int t, double lat, double lon) {
  // The step index is part of the sum, so the bad points move from step to step. At latitude 0,
  // longitude 0 the sum is 0 at step 0, a bad point, and 1 at step 1, a good one.
  if ((static_cast<int>(lat * 3 + lon * 7) + t) % 29 == 0) return kFill;
  // The phases depend on t as well, so neighbouring steps differ and a value taken from the wrong
  // step shows.
  const double x = std::sin(lat * 0.05 + t * 0.3) * std::cos(lon * 0.031 - t * 0.2);
  return static_cast<float>(p.base + p.amplitude * x);
}

// values[param][step]: nlat x nlon floats in the order of `l`.
using Fields = std::vector<std::vector<std::vector<float>>>;

// Fills every parameter and step with field_value(), which sees the step's index and not its time:
// two layouts with different times but the same grid and step count get the same fields.
Fields make_fields(const Layout &l, float shift = 0.0f) {
  Fields out;
  for (const ParamCase &p : kParams) {
    std::vector<std::vector<float>> steps;
    for (std::size_t t = 0; t < l.times.size(); ++t) {
      std::vector<float> v;
      for (double y : l.lat)
        for (double x : l.lon) {
          // Latitude is the outer loop and longitude the inner one, so the value at row r and
          // column c lands at r * nlon + c, the index the rest of the tests use.
          const float f = field_value(p, static_cast<int>(t), y, x);
          // A bad point must stay exactly kFill; shifted by 1 it would be -9998 and no longer be
          // recognised as fill.
          v.push_back(f == kFill ? f : f + shift);
        }
      steps.push_back(std::move(v));
    }
    out.push_back(std::move(steps));
  }
  return out;
}

// A CF netCDF file of every parameter, in float32 with _FillValue, its time
// in seconds since 1970.
void write_file(const std::string &path, const Layout &l, const Fields &fields) {
  fixture::CfFile f;
  f.lat = l.lat;
  f.lon = l.lon;
  f.times = l.times;
  // The same epoch and unit as Layout::times, so the numbers go into the file unconverted and the
  // file's steps fall on the same instants as a memory source's.
  f.time_units = "seconds since 1970-01-01 00:00:00";
  for (std::size_t k = 0; k < std::size(kParams); ++k) {
    fixture::CfVariable v;
    v.name = kParams[k].variable;
    v.standard_name = kParams[k].standard_name;
    v.units = kParams[k].units;
    v.fill_value = kFill;
    // Steps are laid end to end, which gives the variable the order time, latitude, longitude.
    for (const auto &step : fields[k]) v.stored.insert(v.stored.end(), step.begin(), step.end());
    f.variables.push_back(std::move(v));
  }
  fixture::write_cf(path, f);
}

// The caller's side of a memory source: its arrays and the C description.
struct Held {
  // The first two members own the data and the last two only point into it: described points at
  // the arrays in pointers, and those point at the step buffers in fields. A copy of a Held
  // therefore still describes the original's arrays, and the original must outlive it.
  Layout layout;
  Fields fields;
  std::vector<std::vector<const float *>> pointers;
  std::vector<metoz_grid_field> described;

  Held(Layout l, Fields f) : layout(std::move(l)), fields(std::move(f)) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      std::vector<const float *> p;
      for (const auto &step : fields[k]) p.push_back(step.data());
      pointers.push_back(std::move(p));
    }
    // A second pass, once pointers has stopped growing; an entry borrows the pointer array of its
    // own parameter, one pointer per step.
    for (std::size_t k = 0; k < fields.size(); ++k) {
      metoz_grid_field g{};
      g.param = kParams[k].param;
      g.values = pointers[k].data();
      g.has_fill = 1;
      g.fill = kFill;
      described.push_back(g);
    }
  }
  // The struct returned borrows this object's arrays, so the Held must live as long as any request
  // that uses it. Sources with different contents need different ids, because id and generation
  // are what the cache knows a grid by.
  metoz_grid_source source(uint64_t id, uint64_t generation = 1) const {
    metoz_grid_source s{};
    s.name = "held";
    s.id = id;
    s.generation = generation;
    s.lat = layout.lat.data();
    s.nlat = layout.lat.size();
    s.lon = layout.lon.data();
    s.nlon = layout.lon.size();
    s.times = layout.times.data();
    s.nsteps = layout.times.size();
    s.fields = described.data();
    s.nfields = described.size();
    return s;
  }
};

// The layout `l` with its rows and/or columns in the other order, and the
// fields rearranged to match.
Held rearranged(const Layout &l, const Fields &f, bool rows, bool columns) {
  // Builds the same geographic field in another storage order: axis and values are turned
  // together, so every latitude and longitude keeps its value. With 37 rows reversed, row 0 of the
  // result is row 36 of the input. Turning only one of the two would describe a mirrored field.
  Layout out = l;
  if (rows) std::reverse(out.lat.begin(), out.lat.end());
  if (columns) std::reverse(out.lon.begin(), out.lon.end());
  const std::size_t nlat = l.lat.size(), nlon = l.lon.size();
  // Copied for its shape only; every element is overwritten below.
  Fields g = f;
  for (std::size_t k = 0; k < f.size(); ++k)
    for (std::size_t t = 0; t < f[k].size(); ++t)
      for (std::size_t r = 0; r < nlat; ++r)
        for (std::size_t c = 0; c < nlon; ++c)
          g[k][t][r * nlon + c] =
              f[k][t][(rows ? nlat - 1 - r : r) * nlon + (columns ? nlon - 1 - c : c)];
  return Held(out, g);
}

// In the order of kParams, so that answer k belongs to kParams[k].
std::vector<int32_t> all_params() {
  std::vector<int32_t> p;
  for (const ParamCase &c : kParams) p.push_back(c.param);
  return p;
}

Pixels many_pixels() { return context_test::spread_pixels(3000); }

// Whole seconds from 0 up to `span`, one per pixel.
std::vector<double> spread_offsets(std::size_t n, double span) {
  // The span itself is never reached, since k stays below n. For 3000 pixels over 43200 s the
  // spacing is 14.4 s, giving 0, 14, 28, 43 and so on up to 43185.
  std::vector<double> out;
  for (std::size_t k = 0; k < n; ++k)
    out.push_back(std::floor(span * static_cast<double>(k) / static_cast<double>(n)));
  return out;
}

TEST(MemorySource, SameBitsAsAFileOfTheSameValuesOnEveryParameter) {
  fixture::TempDir dir;
  // Steps at 00:00, 06:00 and 12:00.
  const Layout l = global_grid(5.0, 3, 6.0);
  const Fields f = make_fields(l);
  const std::string path = dir.path("same.nc");
  write_file(path, l, f);
  const Pixels px = many_pixels();
  const std::vector<double> offsets = spread_offsets(px.size(), 43200.0);  // both intervals

  struct Order {
    const char *what;
    bool rows, columns;
  };
  const Order orders[] = {{"as the file", false, false},
                          {"rows from the south", true, false},
                          {"longitudes decreasing", false, true},
                          {"both reversed", true, true}};
  struct When {
    int32_t msec;
    bool offsets;
  };
  // Halfway between two steps, exactly on a step, and a time of its own for each pixel, counted
  // from midnight and sweeping the whole 12 hours.
  const When whens[] = {{3 * kHour, false}, {6 * kHour, false}, {0, true}};
  Context ctx(context_test::new_context(4));
  // One id per storage order. The arrays differ between orders, and under a shared id the steps
  // cached for one order could answer for the next; within an order the three times may share
  // them.
  uint64_t id = 100;
  for (const Order &o : orders) {
    const Held held = rearranged(l, f, o.rows, o.columns);
    for (const When &w : whens) {
      SCOPED_TRACE(std::string(o.what) + " at msec " + std::to_string(w.msec) +
                   (w.offsets ? " with offsets" : ""));
      // The braces give, in order, the parameters, year, day, milliseconds of the day, per-pixel
      // offsets, files, a string left empty, and memory sources.
      Request from_file{all_params(), kYear, kDay, w.msec, {}, {path}, "", {}};
      if (w.offsets) from_file.time_offset = offsets;
      Request from_memory = from_file;
      // With the file left in, it could supply the values and the comparison would prove nothing
      // about the source.
      from_memory.files.clear();
      from_memory.sources = {held.source(id)};
      const std::vector<Answer> a = context_test::sample_ok(ctx.get(), from_file, px);
      const std::vector<Answer> b = context_test::sample_ok(ctx.get(), from_memory, px);
      for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(a[k] == b[k]) << kParams[k].variable;
    }
    ++id;
  }
}

// A callback source that logs its calls, its values shifted by the
// generation.
struct Lazy {
  // The source handed out carries a pointer to this object as read_user, so a Lazy must stay where
  // it is while a request can call read(). The generation selects the data set in by_generation
  // and is also the number given to the library.
  Layout layout;
  std::vector<Fields> by_generation;
  uint64_t generation = 0;
  std::vector<std::pair<int32_t, std::size_t>> calls;
  bool fail = false;
  std::vector<metoz_grid_field> described;

  // Copies the window of nrows by ncolumns points that starts at (row, column) into values and qc,
  // both packed without gaps. Zero means success and any other return is a failure.
  static int read(void *user, int32_t param, std::size_t step, std::size_t row, std::size_t nrows,
                  std::size_t column, std::size_t ncolumns, float *values, unsigned char *qc) {
    Lazy &self = *static_cast<Lazy *>(user);
    // Logged before the failure check, so a call that fails is recorded too.
    self.calls.emplace_back(param, step);
    // An arbitrary nonzero code that the test later looks for in the error message.
    if (self.fail) return 7;
    const std::size_t nlon = self.layout.lon.size();
    // The parameter code serves directly as the index into the fields, which holds because kParams
    // is in code order.
    const std::vector<float> &v =
        self.by_generation[self.generation][static_cast<std::size_t>(param)][step];
    for (std::size_t r = 0; r < nrows; ++r)
      for (std::size_t c = 0; c < ncolumns; ++c) {
        // The source array has full rows of nlon values while the output has rows of ncolumns.
        // With 36 longitudes and a window starting at row 2, column 5, the output point (1, 3) is
        // read from (2 + 1) * 36 + 5 + 3 = 116.
        const float x = v[(row + r) * nlon + column + c];
        // The fill value marked through the QC bytes instead.
        values[r * ncolumns + c] = x == kFill ? 0.0f : x;
        // Written for good points as well, so the result doesn't depend on what the buffer held
        // before.
        qc[r * ncolumns + c] = x == kFill ? 1 : 0;
      }
    return 0;
  }
  // The generation is copied at the time of the call, so after changing it the source must be
  // asked for again. The call also rebuilds described, which the returned struct points at.
  metoz_grid_source source() {
    described.clear();
    for (const ParamCase &p : kParams) {
      // No fill value is declared here; bad points are reported through the QC bytes alone.
      metoz_grid_field g{};
      g.param = p.param;
      g.read = &Lazy::read;
      g.read_user = this;
      described.push_back(g);
    }
    metoz_grid_source s{};
    s.name = "lazy";
    s.id = 7;
    s.generation = generation;
    s.lat = layout.lat.data();
    s.nlat = layout.lat.size();
    s.lon = layout.lon.data();
    s.nlon = layout.lon.size();
    s.times = layout.times.data();
    s.nsteps = layout.times.size();
    s.fields = described.data();
    s.nfields = described.size();
    return s;
  }
};

TEST(MemorySource, CallbackReadsOnlyTheBracketingStepsOnceAndAgainAfterAGenerationBump) {
  // The test counts reads exactly, so steps kept from earlier requests in the same process must be
  // gone first.
  metoz_cache_clear();
  Lazy lazy;
  lazy.layout = global_grid(10.0, 10, 1.0);  // hourly, 00:00 to 09:00
  lazy.by_generation = {make_fields(lazy.layout), make_fields(lazy.layout, 1.0f)};
  // The same values as generation 0, held as arrays, to compare the callback's answers with.
  const Held eager(lazy.layout, lazy.by_generation[0]);
  const Pixels px = many_pixels();
  Context ctx(context_test::new_context(4));
  // The bad points come as 0 with a QC byte: in the range of winds, so a
  // QC byte passed over would show in z_wind.
  const Request r{{METOZ_Z_WIND, METOZ_PRESS}, kYear, kDay, 3 * kHour + 1800000, {}, {}, "", {}};

  // Three hours and 1800000 ms make 03:30, between steps 3 and 4 of the ten.
  Request lazily = r;
  lazily.sources = {lazy.source()};
  const std::vector<Answer> first = context_test::sample_ok(ctx.get(), lazily, px);
  using Call = std::pair<int32_t, std::size_t>;
  // Two parameters times two steps: four calls, one for each pair, in this order. A read of
  // another step or a second call for the same step would lengthen the list.
  EXPECT_EQ(lazy.calls,
            (std::vector<Call>{
                {METOZ_Z_WIND, 3}, {METOZ_Z_WIND, 4}, {METOZ_PRESS, 3}, {METOZ_PRESS, 4}}));
  Request held = r;
  // A different id from the callback source's 7, so these answers come from the arrays and not
  // from the steps just cached.
  held.sources = {eager.source(8)};
  const std::vector<Answer> expected = context_test::sample_ok(ctx.get(), held, px);
  EXPECT_TRUE(first[0] == expected[0] && first[1] == expected[1]);

  // Emptied so that the next check sees only the calls made by the repeated request.
  lazy.calls.clear();
  context_test::sample_ok(ctx.get(), lazily, px);
  EXPECT_TRUE(lazy.calls.empty()) << "the steps resident are read again";

  // A new generation under the same id must make the cached steps unusable. The data behind it is
  // 1 higher at every good point.
  lazy.generation = 1;
  lazily.sources = {lazy.source()};
  const std::vector<Answer> bumped = context_test::sample_ok(ctx.get(), lazily, px);
  EXPECT_EQ(lazy.calls.size(), 4u);
  std::size_t shifted = 0;
  for (std::size_t k = 0; k < px.size(); ++k) {
    if (first[1].flag[k] == METOZ_FLAG_OK && bumped[1].flag[k] == METOZ_FLAG_OK) {
      // Interpolation weights add up to 1, so a uniform shift of 1 reaches the answers as 1. The
      // tolerance leaves room for float32, whose spacing near 1000 hPa is about 0.00006.
      EXPECT_NEAR(bumped[1].value[k] - first[1].value[k], 1.0f, 1e-3f) << k;
      ++shifted;
    }
  }
  // Without this the loop above would pass even if no pixel were comparable.
  EXPECT_GT(shifted, px.size() / 2);

  // A failing callback fails the request, naming the source and the step.
  lazy.fail = true;
  // Back to data set 0, since by_generation has no entry 2, while the source itself is labelled
  // generation 2 on the next lines. That number has not been used yet, so no cached step can
  // answer and the callback is called.
  lazy.generation = 0;
  lazily.sources = {lazy.source()};
  lazily.sources[0].generation = 2;
  // A start value that differs from the expected status, so the check can't pass by accident.
  int status = -1;
  context_test::sample(ctx.get(), lazily, px, &status);
  EXPECT_EQ(status, METOZ_ERR_FILE);
  const std::string message = metoz_context_message(ctx.get());
  EXPECT_NE(message.find("lazy: the read callback returned 7 for z_wind at step 3"),
            std::string::npos)
      << message;
}

TEST(MemorySource, BesideAFileInOneRequest) {
  fixture::TempDir dir;
  const Layout all = global_grid(10.0, 4, 6.0);  // 00, 06, 12, 18
  const Fields f = make_fields(all);
  const std::string whole = dir.path("whole.nc"), early = dir.path("early.nc");
  write_file(whole, all, f);
  // The file holds the first two steps; the source the last two.
  Layout first_half = all, second_half = all;
  // The cut leaves 00 and 06 in the file and 12 and 18 in the source, so pixels between 06:00 and
  // 12:00 need one step from each.
  first_half.times.resize(2);
  second_half.times.erase(second_half.times.begin(), second_half.times.begin() + 2);
  // Cut out of the full fields rather than made afresh: make_fields() counts steps from 0, so a
  // remade second half would hold the values of 00 and 06.
  Fields f1 = f, f2 = f;
  for (std::size_t k = 0; k < f.size(); ++k) {
    f1[k].resize(2);
    f2[k].erase(f2[k].begin(), f2[k].begin() + 2);
  }
  write_file(early, first_half, f1);
  const Held late(second_half, f2);

  const Pixels px = many_pixels();
  // 00:00 to 18:00, across the file and the source.
  const std::vector<double> offsets = spread_offsets(px.size(), 64800.0);
  Context ctx(context_test::new_context(2));
  const Request from_whole{all_params(), kYear, kDay, 0, offsets, {whole}, "", {}};
  Request split = from_whole;
  split.files = {early};
  split.sources = {late.source(21)};
  const std::vector<Answer> a = context_test::sample_ok(ctx.get(), from_whole, px);
  const std::vector<Answer> b = context_test::sample_ok(ctx.get(), split, px);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(a[k] == b[k]) << kParams[k].variable;

  // Each parameter from where it is: one source of pressure beside a file
  // that holds the others too.
  Held only_press = late;
  only_press.described = {late.described[2]};
  // 15:00 lies between the steps at 12 and 18, which the whole file and the source both hold.
  Request mixed{{METOZ_PRESS, METOZ_OZONE}, kYear, kDay, 15 * kHour, {}, {whole}, "", {}};
  mixed.sources = {only_press.source(22)};
  const std::vector<Answer> m = context_test::sample_ok(ctx.get(), mixed, px);
  Request both_file = mixed;
  both_file.sources.clear();
  const std::vector<Answer> w = context_test::sample_ok(ctx.get(), both_file, px);
  EXPECT_TRUE(m[1] == w[1]);
  // Pressure is bracketed among the file's and the source's steps alike,
  // which hold the same values at 12 and 18.
  EXPECT_TRUE(m[0] == w[0]);
}

TEST(MemorySource, TimeAndSpaceRules) {
  // Only the times, 00:00 and 06:00, are kept from this layout; both axes are replaced below.
  Layout l = global_grid(10.0, 2, 6.0);
  // A regional grid over Europe in longitudes -30 .. 30.
  l.lat = fixture::spaced(70.0, -10.0, 5);  // 70 .. 30
  l.lon = fixture::spaced(-30.0, 10.0, 7);
  const Held held(l, make_fields(l));
  // In order: inside the grid, south of its last row, an impossible latitude, and longitude 330,
  // which is -30 and so the grid's western edge.
  const Pixels px{{50.0f, 0.0f, 95.0f, 45.0f}, {5.0f, 5.0f, 5.0f, 330.0f}};
  Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {}, "", {held.source(31)}};
  Context ctx(context_test::new_context(1));
  const Answer a = context_test::sample_ok(ctx.get(), r, px)[0];
  EXPECT_EQ(a.flag, (std::vector<int16_t>{METOZ_FLAG_OK, METOZ_FLAG_OUTSIDE, METOZ_FLAG_NO_VALUE,
                                          METOZ_FLAG_OK}));
  // A pixel outside the grid gets pressure's default value along with its flag.
  EXPECT_EQ(a.value[1], 1013.0f);

  // At a step's own instant, a node gives that step's value.
  r.msec = 6 * kHour;
  const Pixels node{{50.0f}, {0.0f}};
  const Answer at = context_test::sample_ok(ctx.get(), r, node)[0];
  // Latitude 50 is row 2 of 70, 60, 50, 40, 30 and longitude 0 is column 3 of -30 to 30, so with 7
  // columns the index is 2 * 7 + 3 = 17. The first index is pressure and the second the step at
  // 06:00.
  EXPECT_EQ(at.value[0], held.fields[2][1][2 * 7 + 3]);

  // Outside the steps: refused, unless nearest_within accepts it.
  r.msec = 7 * kHour;
  // 07:00 is an hour after the last step, so there is nothing to bracket it with.
  int status = -1;
  context_test::sample(ctx.get(), r, node, &status);
  EXPECT_EQ(status, METOZ_ERR_TIME) << metoz_context_message(ctx.get());
  metoz_options o;
  metoz_options_init(&o);
  // In seconds: two hours, which covers the one hour between the request and the last step.
  o.nearest_within = 7200.0;
  Context near(metoz_context_new(&o));
  const Answer nearest = context_test::sample_ok(near.get(), r, node)[0];
  EXPECT_EQ(nearest.value[0], held.fields[2][1][2 * 7 + 3]);
  EXPECT_EQ(nearest.diff[0], 0.0f);
}

TEST(MemorySource, DescribedWronglyIsAnArgumentError) {
  const Layout l = global_grid(10.0, 3, 6.0);
  const Held held(l, make_fields(l));
  // Still three times, to match nsteps; only the last goes backwards, from 02:00 to 01:00.
  const std::vector<double> unsorted_times{kMarch15, kMarch15 + 7200.0, kMarch15 + 3600.0};
  // The gaps are 10, 15 and 5 degrees.
  const std::vector<double> uneven_lon{0.0, 10.0, 25.0, 30.0};
  // The gap is in the middle, so the message has to name step 1.
  const float *missing_step[3] = {held.pointers[0][0], nullptr, held.pointers[0][2]};
  struct Case {
    const char *what;
    // Receives the source and a private copy of its field list, and breaks one thing in either.
    std::function<void(metoz_grid_source &, std::vector<metoz_grid_field> &)> spoil;
    const char *message;
  };
  const Case cases[] = {
      {"no latitudes", [](auto &s, auto &) { s.lat = nullptr; }, "lat or lon is NULL"},
      {"one longitude", [](auto &s, auto &) { s.nlon = 1; }, "at least two"},
      {"uneven longitudes",
       [&](auto &s, auto &) {
         // Pointer and count change together, so uneven spacing is the only thing wrong.
         s.lon = uneven_lon.data();
         s.nlon = uneven_lon.size();
       },
       "longitudes"},
      {"no steps", [](auto &s, auto &) { s.nsteps = 0; }, "no time step"},
      {"times out of order", [&](auto &s, auto &) { s.times = unsorted_times.data(); },
       "does not follow"},
      {"no fields", [](auto &s, auto &) { s.nfields = 0; }, "no field"},
      {"unknown parameter", [](auto &, auto &f) { f[0].param = 6; }, "not a parameter code"},
      {"a parameter twice", [](auto &, auto &f) { f[1].param = f[0].param; }, "a second field"},
      {"neither values nor read", [](auto &, auto &f) { f[0].values = nullptr; }, "either values"},
      {"a step without values", [&](auto &, auto &f) { f[0].values = missing_step; },
       "no values at step 1"},
  };
  Context ctx(context_test::new_context(1));
  const Pixels px{{10.0f}, {10.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Copied afresh for every case, so that one case's damage doesn't carry over to the next.
    std::vector<metoz_grid_field> fields = held.described;
    metoz_grid_source s = held.source(41);
    c.spoil(s, fields);
    // source() points at held's intact list, so the spoiled copy has to be put in its place or the
    // field cases would test nothing. This comes after spoil(), which may have set nfields to 0.
    s.fields = s.nfields == 0 ? nullptr : fields.data();
    // Pressure is requested although several cases spoil the first entry, z_wind, so these cases
    // expect the whole description to be checked and not just the field asked for.
    const Request r{{METOZ_PRESS}, kYear, kDay, 3 * kHour, {}, {}, "", {s}};
    int status = -1;
    context_test::sample(ctx.get(), r, px, &status);
    EXPECT_EQ(status, METOZ_ERR_ARGUMENT);
    const std::string message = metoz_context_message(ctx.get());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // A parameter that no source holds names the sources looked in.
  std::vector<metoz_grid_field> press_only{held.described[2]};
  metoz_grid_source s = held.source(42);
  s.fields = press_only.data();
  s.nfields = 1;
  const Request r{{METOZ_OZONE}, kYear, kDay, 3 * kHour, {}, {}, "", {s}};
  int status = -1;
  context_test::sample(ctx.get(), r, px, &status);
  // The description is valid this time and merely lacks the parameter, hence a format error and
  // not an argument error.
  EXPECT_EQ(status, METOZ_ERR_FORMAT);
  EXPECT_NE(std::string(metoz_context_message(ctx.get())).find("held: no field of ozone"),
            std::string::npos)
      << metoz_context_message(ctx.get());
}

// The library's choice of a variable and its unit, as callers that describe
// grids of their own ask for it.
TEST(MemorySource, VariableRankAndUnitFactorFollowTheFileRules) {
  struct Rank {
    int32_t param;
    const char *name, *standard_name;
    int low, high;  // the rank expected, within [low, high]
  };
  // A matching standard name ranks 0 or 1, a match by variable name alone falls in 100 to 199, and
  // -1 means no match. An empty standard name counts as none, a standard name of another quantity
  // isn't a match, and a missing variable name gives -1 even with the right standard name.
  const Rank ranks[] = {
      {METOZ_PRESS, "p", "air_pressure_at_mean_sea_level", 0, 0},
      {METOZ_OZONE, "o", "atmosphere_mole_content_of_ozone", 1, 1},
      {METOZ_PRESS, "mean_sea_level_pressure", nullptr, 100, 199},
      {METOZ_PRESS, "mean_sea_level_pressure", "", 100, 199},
      {METOZ_PRESS, "p", "eastward_wind", -1, -1},
      {METOZ_PRESS, "p", nullptr, -1, -1},
      {6, "p", "air_pressure_at_mean_sea_level", -1, -1},
      {METOZ_PRESS, nullptr, "air_pressure_at_mean_sea_level", -1, -1},
  };
  for (const Rank &r : ranks) {
    // The failure text replaces null names with the word NULL, because streaming a null char
    // pointer is undefined behaviour.
    const int got = metoz_variable_rank(r.param, r.name, r.standard_name);
    EXPECT_TRUE(got >= r.low && got <= r.high)
        << r.param << " " << (r.name ? r.name : "NULL") << " "
        << (r.standard_name ? r.standard_name : "NULL") << ": " << got;
  }
  struct Unit {
    int32_t param;
    const char *unit;
    int status;
    double factor;
  };
  // The factor converts to the parameter's own unit: pressure is in hPa, so Pa gives 0.01. A unit
  // of another quantity is a format error, while a null unit or an unknown code is an argument
  // error; the 0.0 in those rows isn't compared.
  const Unit units[] = {
      {METOZ_PRESS, "Pa", METOZ_OK, 0.01},
      {METOZ_PRESS, "hPa", METOZ_OK, 1.0},
      {METOZ_Z_WIND, "m s**-1", METOZ_OK, 1.0},
      {METOZ_OZONE, "DU", METOZ_OK, 1.0},
      {METOZ_PRESS, "m s-1", METOZ_ERR_FORMAT, 0.0},
      {METOZ_PRESS, nullptr, METOZ_ERR_ARGUMENT, 0.0},
      {9, "Pa", METOZ_ERR_ARGUMENT, 0.0},
  };
  for (const Unit &u : units) {
    // A value no row expects, so a call that reports success without setting the factor fails the
    // check below.
    double factor = -1.0;
    EXPECT_EQ(metoz_unit_factor(u.param, u.unit, &factor), u.status) << (u.unit ? u.unit : "NULL");
    if (u.status == METOZ_OK) {
      // The tolerance scales with the factor; for Pa it is 1e-14.
      EXPECT_NEAR(factor, u.factor, 1e-12 * u.factor) << u.unit;
    }
  }
}

}  // namespace
