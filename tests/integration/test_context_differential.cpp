// The same requests through get_ancillary and through a context give the
// same bits: every parameter, the climatology and near-real-time paths,
// daily ozone maps with their longitude-dependent offsets, resampled and
// corrected, pixels with their own instants, and any number of files in any
// order.  Pixels outside a grid's coverage are left out (same_where_covered).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ancillary_set.hpp"
#include "context_calls.hpp"
#include "metoz.h"
#include "metoz_context.h"
#include "temp_dir.hpp"

namespace {

using context_test::Answer;
using context_test::Context;
using context_test::Pixels;
using context_test::Request;
using fixture::kSetDay;
using fixture::kSetYear;

using context_test::kHour;
const std::vector<int32_t> kAllParams = {0, 1, 2, 3, 4, 5};

class Differential : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixture::TempDir;
    fixture::AncillarySetOptions o;
    o.analyses = 5;
    set_ = new fixture::AncillarySet(fixture::write_ancillary_set(dir_->dir, o));
  }
  static void TearDownTestSuite() {
    delete set_;
    delete dir_;
  }
  static const fixture::AncillarySet &set() { return *set_; }

  Context ctx{context_test::new_context(4)};
  Pixels px = context_test::spread_pixels(700);

 private:
  static fixture::TempDir *dir_;
  static fixture::AncillarySet *set_;
};

fixture::TempDir *Differential::dir_ = nullptr;
fixture::AncillarySet *Differential::set_ = nullptr;

// The context's answer against get_ancillary's, bit for bit, except at the
// pixels the context flags as outside the grid's coverage: there
// get_ancillary keeps answering from the edge rows and columns of the grid
// (its rule), where a context answers the default value with flag 2; those
// pixels are left out.  (The set's grids cover the globe, so none is.)
bool same_where_covered(const Answer &context, const Answer &exported) {
  Answer kept = context;
  for (std::size_t p = 0; p < kept.flag.size() && p < exported.flag.size(); ++p) {
    if (context.flag[p] != METOZ_FLAG_OUTSIDE) continue;
    kept.value[p] = exported.value[p];
    kept.diff[p] = exported.diff[p];
    kept.flag[p] = exported.flag[p];
  }
  return kept == exported;
}

// Every parameter of the climatology, in one call, against one exported
// request per parameter; months chosen by the day (day 60 is in March of
// 2023 and in February of 2024).
TEST_F(Differential, Climatology) {
  const struct {
    int16_t year, day;
  } instants[] = {{2023, 1}, {2023, 60}, {2024, 60}, {2023, 365}, {2024, 366}};
  for (const auto &t : instants) {
    SCOPED_TRACE(std::to_string(t.year) + " day " + std::to_string(t.day));
    Request r{kAllParams, t.year, t.day, 0, {}, {set().climatology}, ""};
    const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, px);
    for (int16_t p = 0; p < 6; ++p) {
      SCOPED_TRACE("parameter " + std::to_string(p));
      EXPECT_TRUE(same_where_covered(
          got[p], context_test::exported(px, t.year, t.day, 0, set().climatology, "", "", "", p)));
    }
  }
}

// Three analyses given out of order: at each instant the same pair as the
// exported choice among them in time order, the same weights, the same
// mended corners.
TEST_F(Differential, NearRealTimeEveryParameter) {
  const auto &a = set().analyses;
  const int32_t instants[] = {0, 90 * 60000, 6 * kHour, 7 * kHour + 1234, 12 * kHour};
  for (const int32_t msec : instants) {
    SCOPED_TRACE("msec " + std::to_string(msec));
    Request r{kAllParams, kSetYear, kSetDay, msec, {}, {a[2], a[0], a[1]}, ""};
    const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, px);
    for (int16_t p = 0; p < 6; ++p) {
      SCOPED_TRACE("parameter " + std::to_string(p));
      EXPECT_TRUE(same_where_covered(
          got[p], context_test::exported(px, kSetYear, kSetDay, msec, a[0], a[1], a[2], "", p)));
    }
  }
}

// Daily ozone maps: the first on another longitude grid (resampled onto the
// second's), corrected, with offsets that vary with longitude; with and
// without the correction file.
TEST_F(Differential, DailyOzoneMaps) {
  const auto &m = set().maps;
  const struct {
    int16_t day;
    int32_t msec;
  } instants[] = {{kSetDay, 18 * kHour},
                  {kSetDay + 1, 0},
                  {kSetDay + 1, 6 * kHour},
                  {kSetDay + 1, 20 * kHour},
                  {kSetDay + 2, 3 * kHour}};
  for (const std::string &correction : {set().correction, std::string()}) {
    for (const auto &t : instants) {
      SCOPED_TRACE("day " + std::to_string(t.day) + " msec " + std::to_string(t.msec) +
                   (correction.empty() ? " uncorrected" : " corrected"));
      Request r{{METOZ_OZONE}, kSetYear, t.day, t.msec, {}, {m[1], m[2], m[0]}, correction};
      const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, px);
      EXPECT_TRUE(
          same_where_covered(got[0], context_test::exported(px, kSetYear, t.day, t.msec, m[0], m[1],
                                                            m[2], correction, METOZ_OZONE)));
    }
  }
}

// Pixels with their own instants (the scan lines of a granule): each group
// of pixels as an exported request at its own instant, across midnight too.
TEST_F(Differential, PixelsWithTheirOwnInstants) {
  const Pixels base = context_test::spread_pixels(120);
  const struct {
    const char *what;
    std::vector<std::string> files;
    std::vector<int32_t> params;
    int16_t day;
    int32_t msec;
    std::vector<double> offsets;  // seconds, one per group of pixels
  } cases[] = {
      {"analyses",
       {set().analyses[0], set().analyses[1], set().analyses[2]},
       {0, 2, 3, 5},
       kSetDay,
       3 * kHour,
       {0.0, 1800.0, 5400.5, 32400.0}},
      {"maps across midnight",
       set().maps,
       {METOZ_OZONE},
       kSetDay,
       22 * kHour,
       {-3600.0, 0.0, 7200.0, 86400.0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Pixels pixels;
    Request r{c.params, kSetYear, c.day, c.msec, {}, c.files, set().correction};
    for (const double offset : c.offsets) {
      pixels.lat.insert(pixels.lat.end(), base.lat.begin(), base.lat.end());
      pixels.lon.insert(pixels.lon.end(), base.lon.begin(), base.lon.end());
      r.time_offset.insert(r.time_offset.end(), base.size(), offset);
    }
    const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, pixels);
    for (std::size_t g = 0; g < c.offsets.size(); ++g) {
      const auto ms = static_cast<int64_t>(c.msec + c.offsets[g] * 1000);
      const auto day = static_cast<int16_t>(c.day + (ms >= 0 ? ms / (24 * kHour) : -1));
      const auto msec = static_cast<int32_t>(((ms % (24 * kHour)) + 24 * kHour) % (24 * kHour));
      for (std::size_t j = 0; j < c.params.size(); ++j) {
        SCOPED_TRACE("offset " + std::to_string(c.offsets[g]) + " parameter " +
                     std::to_string(c.params[j]));
        const Answer want =
            context_test::exported(base, kSetYear, day, msec, c.files[0], c.files[1], c.files[2],
                                   set().correction, static_cast<int16_t>(c.params[j]));
        Answer part(base.size());
        const std::size_t at = g * base.size();
        std::copy_n(got[j].value.begin() + at, base.size(), part.value.begin());
        std::copy_n(got[j].diff.begin() + at, base.size(), part.diff.begin());
        std::copy_n(got[j].flag.begin() + at, base.size(), part.flag.begin());
        EXPECT_TRUE(same_where_covered(part, want));
      }
    }
  }
}

// Five analyses, 00 to 24 h, given in any order: the window of three is the
// one whose middle is the analysis nearest the instant (the earlier of two
// equally near), then the choice among the three is the exported one.
TEST_F(Differential, AnyNumberOfFilesInAnyOrder) {
  const auto &a = set().analyses;
  const struct {
    int32_t msec;
    int first;  // the window is a[first], a[first + 1], a[first + 2]
  } cases[] = {{0, 0},          {3 * kHour, 0},  {7 * kHour, 0},  {10 * kHour, 1}, {12 * kHour, 1},
               {13 * kHour, 1}, {18 * kHour, 2}, {23 * kHour, 2}, {24 * kHour, 2}};
  const std::vector<std::string> shuffled = {a[3], a[0], a[4], a[2], a[1]};
  for (const auto &c : cases) {
    SCOPED_TRACE("msec " + std::to_string(c.msec));
    const int16_t day = static_cast<int16_t>(kSetDay + c.msec / (24 * kHour));
    const int32_t msec = c.msec % (24 * kHour);
    Request r{{METOZ_PRESS, METOZ_REL_HUM}, kSetYear, day, msec, {}, shuffled, ""};
    const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, px);
    const int f = c.first;
    EXPECT_TRUE(
        same_where_covered(got[0], context_test::exported(px, kSetYear, day, msec, a[f], a[f + 1],
                                                          a[f + 2], "", METOZ_PRESS)));
    EXPECT_TRUE(
        same_where_covered(got[1], context_test::exported(px, kSetYear, day, msec, a[f], a[f + 1],
                                                          a[f + 2], "", METOZ_REL_HUM)));
  }
}

// The fill values that geolocation arrays carry for missing longitudes are
// impossible positions in both interfaces: the default value, difference 0,
// flag 1; a longitude two turns away keeps the answer of its equivalent.
TEST_F(Differential, FillLongitudesAreImpossiblePositionsInBoth) {
  const auto &a = set().analyses;
  const Pixels fills{{10.0f, -20.0f, 45.0f, 30.0f, 30.0f},
                     {9.96921e36f, -1e30f, 1e30f, -725.0f, -5.0f}};
  const Request r{kAllParams, kSetYear, kSetDay, 5 * kHour, {}, {a[0], a[1], a[2]}, ""};
  const std::vector<Answer> got = context_test::sample_ok(ctx.get(), r, fills);
  const float dflt[6] = {6.0f, 6.0f, 1013.0f, 50.0f, 360.0f, 80.0f};
  for (int16_t p = 0; p < 6; ++p) {
    SCOPED_TRACE("parameter " + std::to_string(p));
    const Answer want =
        context_test::exported(fills, kSetYear, kSetDay, 5 * kHour, a[0], a[1], a[2], "", p);
    EXPECT_TRUE(got[p] == want);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(want.value[k], dflt[p]) << k;
      EXPECT_EQ(want.diff[k], 0.0f) << k;
      EXPECT_EQ(want.flag[k], 1) << k;
    }
    EXPECT_EQ(want.value[3], want.value[4]);
    EXPECT_EQ(want.flag[3], want.flag[4]);
  }
}

// One file, or two: one answers an instant other than its own only within
// nearest_within, then in space only from that file (as the same name three
// times); two are the window (first, second, second).
TEST_F(Differential, OneAndTwoFiles) {
  const auto &a = set().analyses;
  Request one{{METOZ_Z_WIND, METOZ_OZONE}, kSetYear, kSetDay, 5 * kHour, {}, {a[1]}, ""};
  int status = METOZ_OK;
  context_test::sample(ctx.get(), one, px, &status);
  EXPECT_EQ(status, METOZ_ERR_TIME);
  metoz_options within_an_hour;
  metoz_options_init(&within_an_hour);
  within_an_hour.threads = 4;
  within_an_hour.nearest_within = 3600.0;
  const Context near{metoz_context_new(&within_an_hour)};
  const std::vector<Answer> got_one = context_test::sample_ok(near.get(), one, px);
  for (int j = 0; j < 2; ++j) {
    EXPECT_TRUE(same_where_covered(
        got_one[j], context_test::exported(px, kSetYear, kSetDay, 5 * kHour, a[1], a[1], a[1], "",
                                           static_cast<int16_t>(one.params[j]))));
  }
  Request two{{METOZ_M_WIND}, kSetYear, kSetDay, 4 * kHour, {}, {a[1], a[0]}, ""};
  EXPECT_TRUE(same_where_covered(context_test::sample_ok(ctx.get(), two, px)[0],
                                 context_test::exported(px, kSetYear, kSetDay, 4 * kHour, a[0],
                                                        a[1], a[1], "", METOZ_M_WIND)));
}

}  // namespace
