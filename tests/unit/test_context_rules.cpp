// The context's own rules, each in a table of its own so that a failure names
// the rule it breaks: which two files a FileSelection takes for an instant
// (file windows), how a request's day, milliseconds and offset become a
// Julian day and its ISO 8601 name (instants), and which grids the shared
// cache lets go of under a budget (eviction).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "context/file_selection.hpp"
#include "context/grid_cache.hpp"
#include "context/instant.hpp"

namespace {

using namespace metoz;
using namespace metoz::context;

constexpr double kMarch15 = 2460384.5;  // 2024-03-15T00:00Z
constexpr double kHourJd = 1.0 / 24;
constexpr int kPress = 2;

// ---- File windows ----------------------------------------------------------

// Four analyses of an instant each: 00:00, 06:00, 12:00 and 18:00 of 15 March
// 2024, given out of order and with a second file of the 06:00 period.
std::vector<NamedPeriod> four_analyses() {
  return {{"a12", kMarch15 + 12 * kHourJd, kMarch15 + 12 * kHourJd},
          {"a00", kMarch15, kMarch15},
          {"a18", kMarch15 + 18 * kHourJd, kMarch15 + 18 * kHourJd},
          {"a06", kMarch15 + 6 * kHourJd, kMarch15 + 6 * kHourJd},
          {"a06_again", kMarch15 + 6 * kHourJd, kMarch15 + 6 * kHourJd}};
}

TEST(ContextFileWindows, SortsThePeriodsAndKeepsTheFirstFileOfEach) {
  const FileSelection s(four_analyses());
  std::vector<std::string> names;
  std::vector<std::size_t> given;
  for (std::size_t k = 0; k < s.sorted().size(); ++k) {
    names.push_back(s.sorted()[k].name);
    given.push_back(s.given_position(k));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a00", "a06", "a12", "a18"}));
  EXPECT_EQ(given, (std::vector<std::size_t>{1, 3, 0, 2}));
}

TEST(ContextFileWindows, TheTwoFilesOfAnInstant) {
  struct Case {
    const char *name;
    double hour;    // of 15 March 2024
    double within;  // nearest_within, seconds
    const char *first, *second;
  };
  // clang-format off
  const Case cases[] = {
      {"between the first two",              3.0,    0.0,    "a00", "a06"},
      {"at the first step",                  0.0,    0.0,    "a00", "a06"},
      {"at a middle step: it and the next",  6.0,    0.0,    "a06", "a12"},
      {"just after a middle step",           7.0,    0.0,    "a06", "a12"},
      {"between the last two",               17.0,   0.0,    "a12", "a18"},
      {"at the last step: the one before",   18.0,   0.0,    "a12", "a18"},
      {"after the last, within the bound",   18.5,   3600.0, "a18", "a18"},
      {"before the first, within the bound", -0.5,   3600.0, "a00", "a00"},
      {"exactly the bound after the last",   19.0,   3600.0, "a18", "a18"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FileSelection s(four_analyses(), c.within);
    const FilePair p = s.choose(kPress, kMarch15 + c.hour * kHourJd);
    EXPECT_EQ(s.sorted()[p.first].name, c.first);
    EXPECT_EQ(s.sorted()[p.second].name, c.second);
    EXPECT_FALSE(p.daily_maps);
  }
}

TEST(ContextFileWindows, OneFileOrOnePeriodIsTakenAloneInsideItsPeriod) {
  const double day = kMarch15 + 6 * kHourJd;
  struct Case {
    const char *name;
    std::vector<NamedPeriod> files;
  };
  const Case cases[] = {
      {"one file", {{"only", day, day + 0.25}}},
      {"two files of one period", {{"first", day, day + 0.25}, {"second", day, day + 0.25}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FileSelection s(c.files);
    const FilePair p = s.choose(kPress, day + 0.125);
    EXPECT_EQ(p.first, 0u);
    EXPECT_EQ(p.second, 0u);
    EXPECT_EQ(s.sorted()[0].name, c.files[0].name);
  }
}

TEST(ContextFileWindows, InstantsOutsideTheFilesAreRefused) {
  struct Case {
    const char *name;
    double hour;
    double within;
  };
  // clang-format off
  const Case cases[] = {
      {"a second after the last",           18.0 + 1.0 / 3600, 0.0},
      {"a second before the first",         -1.0 / 3600,       0.0},
      {"a millisecond past the bound",      19.0 + 1.0 / 3600000, 3600.0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FileSelection s(four_analyses(), c.within);
    try {
      s.choose(kPress, kMarch15 + c.hour * kHourJd);
      ADD_FAILURE() << "accepted";
    } catch (const Error &f) {
      EXPECT_EQ(f.status(), METOZ_ERR_TIME);
      EXPECT_NE(std::string(f.what()).find("2024-03-15T00:00:00.000Z to 2024-03-15T18:00:00.000Z"),
                std::string::npos)
          << f.what();
    }
  }
}

TEST(ContextFileWindows, APeriodEndingBeforeItStartsIsAFormatFailure) {
  try {
    const FileSelection s({{"backwards", kMarch15 + 0.5, kMarch15}});
    ADD_FAILURE() << "accepted";
  } catch (const Error &f) {
    EXPECT_EQ(f.status(), METOZ_ERR_FORMAT);
    EXPECT_EQ(std::string(f.what()),
              "backwards: its start time 2024-03-15T12:00:00.000Z is after its end time "
              "2024-03-15T00:00:00.000Z");
  }
}

// ---- Instants --------------------------------------------------------------

TEST(ContextInstants, DayMillisecondsAndOffsetToJulianDayAndName) {
  struct Case {
    const char *name;
    int32_t year, day, msec;
    double offset;  // seconds
    int32_t want_year, want_day, want_msec;
    double jd;
    const char *iso;
  };
  // 2451544.5 is 2000-01-01T00:00Z; 2415020.5 is 1900-01-01T00:00Z.
  // clang-format off
  const Case cases[] = {
      {"no offset",                    2024, 75,  3 * 3600000, 0.0,       2024, 75,  3 * 3600000, kMarch15 + 0.125,      "2024-03-15T03:00:00.000Z"},
      {"a leap day",                   2000, 60,  0,           0.0,       2000, 60,  0,           2451544.5 + 59,        "2000-02-29T00:00:00.000Z"},
      {"into the next year",           2024, 366, 86399999,    0.001,     2025, 1,   0,           kMarch15 + 292,        "2025-01-01T00:00:00.000Z"},
      {"back into the year before",    2023, 1,   0,           -1.0,      2022, 365, 86399000,    2459945.5 - 1.0 / 86400, "2022-12-31T23:59:59.000Z"},
      {"1900 has 365 days",            1900, 365, 43200000,    86400.0,   1901, 1,   43200000,    2415020.5 + 365.5,     "1901-01-01T12:00:00.000Z"},
      {"a year back over a leap year", 2025, 1,   0,           -366 * 86400.0, 2024, 1, 0,        kMarch15 - 74,         "2024-01-01T00:00:00.000Z"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CalendarInstant t = offset_instant(c.year, c.day, c.msec, c.offset);
    EXPECT_EQ(t.year, c.want_year);
    EXPECT_EQ(t.day, c.want_day);
    EXPECT_EQ(t.msec, c.want_msec);
    EXPECT_EQ(t.fraction, 0.0);
    EXPECT_DOUBLE_EQ(julian_of(t), c.jd);
    EXPECT_EQ(iso8601(julian_of(t)), c.iso);
  }
}

// An offset of whole milliseconds, inexact in binary, gives the Julian day of
// the same instant named without an offset, to the bit.
TEST(ContextInstants, WholeMillisecondOffsetsGiveTheBitsOfTheInstantWithoutOffset) {
  struct Case {
    double offset;  // seconds
    int32_t msec;   // the same instant, of day 75 of 2024
  };
  const Case cases[] = {{0.001, 1}, {147.7, 147700}, {0.3, 300}, {-0.1, 86399900}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    const CalendarInstant t = offset_instant(2024, c.offset < 0 ? 76 : 75, 0, c.offset);
    const CalendarInstant plain{2024, 75, c.msec, 0.0};
    EXPECT_EQ(julian_of(t), julian_of(plain));
  }
}

TEST(ContextInstants, MonthsOfCivilDays) {
  struct Case {
    int32_t year, day;
    int month;
  };
  const Case cases[] = {
      {2024, 60, 2}, {2024, 61, 3}, {2023, 60, 3}, {1900, 60, 3}, {2023, 365, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " day " + std::to_string(c.day));
    EXPECT_EQ(month_of({c.year, c.day, 0, 0.0}), c.month);
  }
}

TEST(ContextInstants, NamesOfJulianDays) {
  struct Case {
    double jd;
    const char *iso;
  };
  // clang-format off
  const Case cases[] = {
      {2415020.5,                          "1900-01-01T00:00:00.000Z"},
      {2451545.0 + 1.0 / 86400000,         "2000-01-01T12:00:00.001Z"},
      {kMarch15 - 1.0 / 86400000,          "2024-03-14T23:59:59.999Z"},
      {std::numeric_limits<double>::quiet_NaN(), "(no valid instant)"},
      {std::numeric_limits<double>::infinity(),  "(no valid instant)"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(iso8601(c.jd), c.iso) << c.jd;
}

// ---- Eviction --------------------------------------------------------------

// Grids of memory sources, one per source id, of equal size.
GridKey key_of(uint64_t id) {
  GridKey k;
  k.kind = GridKind::kMemory;
  k.source_id = id;
  return k;
}

GridPtr grid() {
  auto g = std::make_shared<Grid>();
  g->nlat = 10;
  g->nlon = 100;
  g->values.assign(1000, 1.0f);
  return g;
}

const std::size_t kGridBytes = Grid{0, 0, {}, {}, std::vector<float>(1000), {}, {}}.bytes();

class ContextEviction : public testing::Test {
 protected:
  void SetUp() override {
    cache::clear();
    cache::add_budget(kBudget);
  }
  void TearDown() override {
    cache::remove_budget(kBudget);
    cache::clear();
  }
  // Two grids fit, a third does not.
  const std::size_t kBudget = 2 * kGridBytes + kGridBytes / 2;

  static void publish(uint64_t id) { cache::publish({{key_of(id), grid()}}, {key_of(id)}); }
  static void use(uint64_t id) { cache::publish({}, {key_of(id)}); }
  static std::vector<uint64_t> resident() {
    std::vector<uint64_t> ids;
    for (uint64_t id = 1; id <= 4; ++id)
      if (cache::find(key_of(id)) != nullptr) ids.push_back(id);
    return ids;
  }
};

TEST_F(ContextEviction, LeastRecentlyUsedGoesFirst) {
  struct Step {
    const char *op;  // "publish" or "use"
    uint64_t id;
    std::vector<uint64_t> resident;  // after the step
  };
  // clang-format off
  const Step steps[] = {
      {"publish", 1, {1}},
      {"publish", 2, {1, 2}},
      {"publish", 3, {2, 3}},     // 1 was used least recently
      {"use",     2, {2, 3}},
      {"publish", 4, {2, 4}},     // 3 now the least recently used
      {"use",     2, {2, 4}},
      {"publish", 1, {1, 2}},     // 4
  };
  // clang-format on
  for (const Step &s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.id));
    if (std::string(s.op) == "publish") {
      publish(s.id);
    } else {
      use(s.id);
    }
    EXPECT_EQ(resident(), s.resident);
    EXPECT_LE(cache::bytes(), kBudget);
  }
}

// Finding a grid is not a use: only a request that succeeds marks its grids.
TEST_F(ContextEviction, LookingIsNotUsing) {
  publish(1);
  publish(2);
  EXPECT_NE(cache::find(key_of(1)), nullptr);
  publish(3);
  EXPECT_EQ(resident(), (std::vector<uint64_t>{2, 3}));
}

// A grid a request holds stays past the budget, and goes at the trim after
// the request lets go of it.
TEST_F(ContextEviction, AHeldGridStaysUntilItIsLetGo) {
  publish(1);
  GridPtr held = cache::find(key_of(1));
  publish(2);
  publish(3);
  EXPECT_EQ(resident(), (std::vector<uint64_t>{1, 3}));
  held.reset();
  publish(4);
  EXPECT_EQ(resident(), (std::vector<uint64_t>{3, 4}));
}

}  // namespace
