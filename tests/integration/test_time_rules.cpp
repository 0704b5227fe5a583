// The instants a request may name: at a step's own instant the answer is
// that step, a millisecond either side answers from the pairs around it, and
// an instant outside the steps is refused unless nearest_within accepts it.
// The same steps are written as a CF netCDF file, a GRIB2 file and HDF4
// near-real-time analyses, and asked through a context and get_ancillary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "context_calls.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::kHour;
using context_test::Pixels;
using context_test::Request;

constexpr int32_t kYear = 2024, kDay = 75;  // 15 March 2024
constexpr double kDeg = 10.0;
constexpr int kRows = 19, kCols = 36;  // 90N..90S, 0E..350E
constexpr double kHourS = 3600.0;

// Sea-level pressure in hPa: linear in latitude and in longitude east of 0E
// (pixels stay out of the cell west of 0E), plus the step's bump.  The bumps
// of the hourly steps at 00, 01 and 02 UTC make the three pairs (00-01,
// 01-02, 00-02) differ by 20, 8 and 12 hPa.
const double kBumps[3] = {0.0, 20.0, 12.0};
double hpa(double lat, double lon, double bump) {
  const double east = lon < 0 ? lon + 360.0 : lon;
  return 1000.0 + 0.125 * lat + 0.0625 * east + bump;
}

const Pixels kPixels{{10.25f, -35.5f, 47.75f}, {40.5f, 120.25f, -100.5f}};

// An HDF4 analysis of sea-level pressure with the field of `bump`, whose
// period runs from `start_msec` to `end_msec` of 15 March 2024.
void write_hdf4(const std::string &path, int32_t start_msec, int32_t end_msec, double bump) {
  fixture::NrtOptions o;
  o.nlat = kRows;
  o.nlon = kCols;
  o.geom = {10.0f, 10.0f, -90.0f, 0.0f};
  o.start_year = o.end_year = static_cast<int16_t>(kYear);
  o.start_day = o.end_day = static_cast<int16_t>(kDay);
  o.start_msec = start_msec;
  o.end_msec = end_msec;
  o.parms = {METOZ_PRESS};
  o.value = [bump](int, int r, int c) { return hpa(90.0 - kDeg * r, kDeg * c, bump); };
  fixture::write_nrt(path, o);
}

enum class Source { kCf, kGrib, kHdf4 };
const char *name_of(Source s) {
  return s == Source::kCf ? "CF netCDF" : s == Source::kGrib ? "GRIB2" : "HDF4";
}

// Hourly steps from `first_hour` UTC with the given bumps: one CF or GRIB2
// file, or one HDF4 analysis a step (in time order).
std::vector<std::string> write_steps(const fixture::TempDir &dir, Source source,
                                     const std::vector<double> &bumps, int first_hour) {
  const int n = static_cast<int>(bumps.size());
  const auto at = [&](int t, int r, int c) { return hpa(90.0 - kDeg * r, kDeg * c, bumps[t]); };
  const std::string stem =
      dir.path(std::to_string(n) + "_steps_from_" + std::to_string(first_hour));
  if (source == Source::kCf) {
    fixture::Era5Options o;
    o.step_deg = kDeg;
    o.steps = n;
    o.hours_apart = 1.0;
    o.scale = 0.5;  // every value is a whole number of half pascals
    o.offset = 100000.0;
    fixture::CfFile f = fixture::era5_like(
        o, [&](int t, int r, int c) { return (at(t, r, c) * 100.0 - o.offset) / o.scale; });
    for (double &h : f.times) h += first_hour;
    fixture::write_cf(stem + ".nc", f);
    return {stem + ".nc"};
  }
  if (source == Source::kGrib) {
    std::vector<fixture::GribField> fields;
    for (int t = 0; t < n; ++t) {
      fixture::GribField f = fixture::global_field(3, 1, 101, -1, kDeg);
      f.time = 100 * (first_hour + t);
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) f.values.push_back(at(t, r, c) * 100.0);
      fields.push_back(f);
    }
    fixture::write_grib(stem + ".grib2", fields);
    return {stem + ".grib2"};
  }
  std::vector<std::string> files;
  for (int t = 0; t < n; ++t) {
    files.push_back(stem + "_" + std::to_string(t) + ".hdf");
    write_hdf4(files.back(), (first_hour + t) * kHour, (first_hour + t) * kHour, bumps[t]);
  }
  return files;
}

// Every pixel's value is the field of `bump`, its difference `diff`, its
// flag 0.  A millisecond from a step moves the value by 20 hPa / 3600000.
void expect_answer(const Answer &a, const Pixels &px, double bump, double diff) {
  for (std::size_t k = 0; k < px.size(); ++k) {
    SCOPED_TRACE("pixel " + std::to_string(k));
    EXPECT_NEAR(a.value[k], hpa(px.lat[k], px.lon[k], bump), 1e-3);
    EXPECT_NEAR(a.diff[k], diff, 1e-3);
    EXPECT_EQ(a.flag[k], 0);
  }
}

metoz_context *context_within(double nearest_within) {
  metoz_options o;
  metoz_options_init(&o);
  o.threads = 1;
  o.nearest_within = nearest_within;
  return metoz_context_new(&o);
}

class TimeRules : public testing::Test {
 protected:
  void SetUp() override { metoz_cache_clear(); }
  void TearDown() override { metoz_cache_clear(); }
  fixture::TempDir dir;
};

// At, a millisecond before and a millisecond after each of the steps at 00,
// 01 and 02 UTC: at a step its field, with the difference of the pair after
// it (before it at the last step), as a millisecond later gives.
struct AtStep {
  int step;
  int32_t delta_ms;
  int pair;  // 0: steps 00-01, 1: 01-02; -1: refused
};
const AtStep kAtSteps[] = {
    {0, -1, -1}, {0, 0, 0},  {0, 1, 0}, {1, -1, 0}, {1, 0, 1},
    {1, 1, 1},   {2, -1, 1}, {2, 0, 1}, {2, 1, -1},
};

double pair_diff(int pair) { return std::fabs(kBumps[pair + 1] - kBumps[pair]); }

TEST_F(TimeRules, AStepsInstantGivesThatStepInEveryInterface) {
  for (const Source source : {Source::kCf, Source::kGrib, Source::kHdf4}) {
    SCOPED_TRACE(name_of(source));
    const std::vector<std::string> files =
        write_steps(dir, source, {kBumps[0], kBumps[1], kBumps[2]}, 0);
    Context ctx{context_test::new_context(1)};

    // All the instants at once, as pixels' own instants from 01:00.
    Pixels all;
    Request offsets{{METOZ_PRESS}, kYear, kDay, kHour, {}, files, ""};
    for (const AtStep &s : kAtSteps) {
      if (s.pair < 0) continue;
      for (std::size_t k = 0; k < kPixels.size(); ++k) {
        all.lat.push_back(kPixels.lat[k]);
        all.lon.push_back(kPixels.lon[k]);
        offsets.time_offset.push_back((s.step - 1) * kHourS + s.delta_ms / 1000.0);
      }
    }
    const Answer together = context_test::sample_ok(ctx.get(), offsets, all)[0];

    std::size_t at = 0;
    for (const AtStep &s : kAtSteps) {
      SCOPED_TRACE("step " + std::to_string(s.step) + " " + std::to_string(s.delta_ms) + " ms");
      // The instant itself, carried into the day before at 00:00 - 1 ms.
      const int32_t ms = s.step * kHour + s.delta_ms;
      const int32_t day = ms < 0 ? kDay - 1 : kDay;
      const int32_t msec = ms < 0 ? ms + 24 * kHour : ms;
      const Request r{{METOZ_PRESS}, kYear, day, msec, {}, files, ""};
      int status = -1;
      const Answer alone = context_test::sample(ctx.get(), r, kPixels, &status)[0];
      std::string printed;
      Answer exported(kPixels.size());
      int32_t exported_status = 0;
      if (source == Source::kHdf4) {
        testing::internal::CaptureStdout();
        exported_status = get_ancillary(
            kPixels.lat.data(), kPixels.lon.data(), static_cast<int16_t>(kPixels.size()),
            static_cast<int16_t>(kYear), static_cast<int16_t>(day), static_cast<int16_t>(day), msec,
            files[0].c_str(), files[1].c_str(), files[2].c_str(), "", METOZ_PRESS,
            exported.value.data(), exported.diff.data(), exported.flag.data());
        printed = testing::internal::GetCapturedStdout();
      }
      if (s.pair < 0) {
        EXPECT_EQ(status, METOZ_ERR_TIME);
        if (source == Source::kHdf4) {
          EXPECT_EQ(exported_status, -1);
        }
        continue;
      }
      ASSERT_EQ(status, METOZ_OK) << metoz_context_message(ctx.get());
      const double bump = kBumps[s.step], diff = pair_diff(s.pair);
      expect_answer(alone, kPixels, bump, diff);
      Answer part(kPixels.size());
      for (std::size_t k = 0; k < kPixels.size(); ++k, ++at) {
        part.value[k] = together.value[at];
        part.diff[k] = together.diff[at];
        part.flag[k] = together.flag[at];
      }
      EXPECT_TRUE(part == alone) << "as a pixel's own instant";
      if (source == Source::kHdf4) {
        ASSERT_EQ(exported_status, 0) << printed;
        expect_answer(exported, kPixels, bump, diff);
        EXPECT_TRUE(exported == alone) << "through get_ancillary";
      }
    }
  }
}

// Two files that share a step (00, 01, 02 and 02, 03 UTC, as daily files
// that both hold midnight): the shared step counts once, so that at and after
// it the pair after it is taken, not the step alone.
TEST_F(TimeRules, AStepTwoFilesShareCountsOnce) {
  const std::vector<std::string> early = write_steps(dir, Source::kCf, {0.0, 20.0, 12.0}, 0);
  const std::vector<std::string> late = write_steps(dir, Source::kCf, {12.0, 0.0}, 2);
  const struct {
    double seconds;  // from 00:00
    double bump, diff;
  } cases[] = {
      {1.5 * kHourS, 16.0, 8.0},  // between 01 and 02
      {2 * kHourS, 12.0, 12.0},   // at the shared step: 02-03
      {8400.0, 8.0, 12.0},        // 02:20, nearer 02 than 03
      {3 * kHourS, 0.0, 12.0},    // at the last step: 02-03
  };
  Context ctx{context_test::new_context(1)};
  for (const auto &files :
       {std::vector<std::string>{early[0], late[0]}, std::vector<std::string>{late[0], early[0]}}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(c.seconds) + " s, " + files[0]);
      Request r{{METOZ_PRESS}, kYear, kDay, 0, {}, files, ""};
      r.time_offset.assign(kPixels.size(), c.seconds);
      expect_answer(context_test::sample_ok(ctx.get(), r, kPixels)[0], kPixels, c.bump, c.diff);
    }
  }
}

// Instants outside the steps, from one step at 01:00 or the steps at 00, 01
// and 02: refused, naming the instant and the span, unless nearest_within
// accepts them; the nearest step then answers alone (difference 0).  The
// bound itself is accepted.
struct Outside {
  const char *what;
  int steps;              // 1: the step at 01:00; 3: 00, 01, 02
  double nearest_within;  // seconds
  double offset;          // seconds from 01:00
  double bump, diff;      // the answer, when accepted
  const char *refusal;    // the message, or nullptr when accepted
};
constexpr double kInf = std::numeric_limits<double>::infinity();
const Outside kOutside[] = {
    {"one step, at it", 1, 0, 0, 20, 0, nullptr},
    {"one step, a millisecond after", 1, 0, 0.001, 0, 0,
     "the instant 2024-03-15T01:00:00.001Z lies outside the periods of the files, "
     "2024-03-15T01:00:00.000Z to 2024-03-15T01:00:00.000Z"},
    {"one step, five days before", 1, 0, -5 * 86400.0, 0, 0,
     "the instant 2024-03-10T01:00:00.000Z lies outside the periods of the files, "
     "2024-03-15T01:00:00.000Z to 2024-03-15T01:00:00.000Z"},
    {"one step, an hour after, within 3 h", 1, 3 * kHourS, kHourS, 20, 0, nullptr},
    {"one step, 3 h after, within 3 h", 1, 3 * kHourS, 3 * kHourS, 20, 0, nullptr},
    {"one step, 3 h before, within 3 h", 1, 3 * kHourS, -3 * kHourS, 20, 0, nullptr},
    {"one step, 3 h and a millisecond after, within 3 h", 1, 3 * kHourS, 3 * kHourS + 0.001, 0, 0,
     "the instant 2024-03-15T04:00:00.001Z lies outside the periods of the files, "
     "2024-03-15T01:00:00.000Z to 2024-03-15T01:00:00.000Z, by more than nearest_within "
     "(10800 s)"},
    {"one step, 3 h and a millisecond before, within 3 h", 1, 3 * kHourS, -3 * kHourS - 0.001, 0, 0,
     "the instant 2024-03-14T21:59:59.999Z lies outside the periods of the files, "
     "2024-03-15T01:00:00.000Z to 2024-03-15T01:00:00.000Z, by more than nearest_within "
     "(10800 s)"},
    {"one step, five days after, within any distance", 1, kInf, 5 * 86400.0, 20, 0, nullptr},
    {"three steps, between two, within 3 h", 3, 3 * kHourS, 0.5 * kHourS, 16, 8, nullptr},
    {"three steps, 3 h before the first, within 3 h", 3, 3 * kHourS, -4 * kHourS, 0, 0, nullptr},
    {"three steps, 3 h after the last, within 3 h", 3, 3 * kHourS, 4 * kHourS, 12, 0, nullptr},
    {"three steps, 3 h and a millisecond after the last", 3, 3 * kHourS, 4 * kHourS + 0.001, 0, 0,
     "the instant 2024-03-15T05:00:00.001Z lies outside the periods of the files, "
     "2024-03-15T00:00:00.000Z to 2024-03-15T02:00:00.000Z, by more than nearest_within "
     "(10800 s)"},
    {"three steps, a millisecond before the first", 3, 0, -kHourS - 0.001, 0, 0,
     "the instant 2024-03-14T23:59:59.999Z lies outside the periods of the files, "
     "2024-03-15T00:00:00.000Z to 2024-03-15T02:00:00.000Z"},
};

TEST_F(TimeRules, AnInstantOutsideTheStepsIsRefusedUnlessNearEnough) {
  for (const Source source : {Source::kCf, Source::kGrib, Source::kHdf4}) {
    SCOPED_TRACE(name_of(source));
    const std::vector<std::string> one = write_steps(dir, source, {kBumps[1]}, 1);
    const std::vector<std::string> three =
        write_steps(dir, source, {kBumps[0], kBumps[1], kBumps[2]}, 0);
    for (const Outside &o : kOutside) {
      SCOPED_TRACE(o.what);
      Context ctx{context_within(o.nearest_within)};
      ASSERT_TRUE(ctx);
      Request r{{METOZ_PRESS}, kYear, kDay, kHour, {}, o.steps == 1 ? one : three, ""};
      r.time_offset.assign(kPixels.size(), o.offset);
      int status = -1;
      const Answer a = context_test::sample(ctx.get(), r, kPixels, &status)[0];
      if (o.refusal != nullptr) {
        EXPECT_EQ(status, METOZ_ERR_TIME);
        EXPECT_STREQ(metoz_context_message(ctx.get()), o.refusal);
        continue;
      }
      ASSERT_EQ(status, METOZ_OK) << metoz_context_message(ctx.get());
      expect_answer(a, kPixels, o.bump, o.diff);
    }
  }
}

// One HDF4 file of a period (a day, as a daily map covers): any instant of
// the period is answered from it in space only, the bound of nearest_within
// counts from the period's ends.
TEST_F(TimeRules, OneFileOfAPeriodAnswersInsideIt) {
  const std::string day = dir.path("day.hdf");
  write_hdf4(day, 0, 24 * kHour - 1, 5.0);
  const struct {
    const char *what;
    double nearest_within, offset;  // seconds; the offset from 00:00
    bool answered;
  } cases[] = {
      {"its start", 0, 0, true},
      {"noon", 0, 12 * kHourS, true},
      {"its last millisecond", 0, 24 * kHourS - 0.001, true},
      {"the next midnight", 0, 24 * kHourS, false},
      {"a millisecond before it", 0, -0.001, false},
      {"an hour after it, within an hour", kHourS, 25 * kHourS - 0.001, true},
      {"an hour and a millisecond after it, within an hour", kHourS, 25 * kHourS, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx{context_within(c.nearest_within)};
    Request r{{METOZ_PRESS}, kYear, kDay, 0, {}, {day}, ""};
    r.time_offset.assign(kPixels.size(), c.offset);
    int status = -1;
    const Answer a = context_test::sample(ctx.get(), r, kPixels, &status)[0];
    if (!c.answered) {
      EXPECT_EQ(status, METOZ_ERR_TIME);
      continue;
    }
    ASSERT_EQ(status, METOZ_OK) << metoz_context_message(ctx.get());
    expect_answer(a, kPixels, 5.0, 0.0);
  }
}

TEST_F(TimeRules, NearestWithinIsZeroOrMore) {
  for (const double bad : {-1.0, -kInf, std::nan("")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(context_within(bad), nullptr);
  }
}

}  // namespace
