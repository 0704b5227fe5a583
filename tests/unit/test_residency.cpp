// Which file each grid block holds, and what a request must read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "legacy/state.hpp"
#include "metoz.h"
#include "selection/residency.hpp"

// Every block of the library comes through this routine; the test binary's
// own definition records the requests and serves them zero-filled.
namespace {
std::vector<std::pair<std::string, size_t>> &allocations() {
  static std::vector<std::pair<std::string, size_t>> list;
  return list;
}
}  // namespace

extern "C" void *allocateMemory(size_t size, const char *label) {
  allocations().emplace_back(label, size);
  void *block = std::calloc(size, 1);
  if (block == nullptr) std::abort();
  return block;
}

namespace {

struct Outcome {
  int32_t rc;
  int16_t status;
  bool exchanged;
};

class Residency : public ::testing::Test {
 public:
  // Each test starts from a State that has recorded nothing.
  void SetUp() override {
    metoz::reset_default_state();
    pool().obtain();
  }

  static metoz::Pool &pool() { return metoz::default_state().pool; }

  // One check as a request makes it: the parameter's buffers are selected
  // afresh, then the record is consulted.
  Outcome check(int16_t clim, int16_t parm, const char *f1, const char *f2, int16_t month = 0) {
    metoz::Pool &p = pool();
    p.parm_buf1 = p.first_block(parm);
    p.parm_buf2 = p.second_block(parm);
    int16_t status = -9;
    const int32_t rc = ck_files_in_buf(clim, parm, f1, f2, month, &error_flag, &status);
    const bool exchanged =
        p.parm_buf1 == p.second_block(parm) && p.parm_buf2 == p.first_block(parm);
    EXPECT_TRUE(exchanged ||
                (p.parm_buf1 == p.first_block(parm) && p.parm_buf2 == p.second_block(parm)))
        << "the buffers were changed but not exchanged";
    return {rc, status, exchanged};
  }
  Outcome nrt(int16_t parm, const char *f1, const char *f2) { return check(0, parm, f1, f2); }
  Outcome clim(int16_t parm, const char *f1, int16_t month) {
    return check(1, parm, f1, nullptr, month);
  }

  int16_t error_flag = -1;
};

struct Step {
  const char *name;
  int16_t parm;
  const char *f1;
  const char *f2;
  int16_t status;
  bool exchanged;
};

void run(Residency &r, Outcome (Residency::*call)(int16_t, const char *, const char *),
         const std::vector<Step> &steps) {
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    const Outcome o = (r.*call)(s.parm, s.f1, s.f2);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, s.status);
    EXPECT_EQ(o.exchanged, s.exchanged);
  }
}

TEST_F(Residency, NearRealTimeSequenceReadsOnlyWhatIsMissing) {
  run(*this, &Residency::nrt,
      {
          {"first request reads both", 0, "A", "B", 3, false},
          {"same pair reads nothing", 0, "A", "B", 0, false},
          {"first file sits in the second block", 0, "B", "C", 2, true},
          {"crossed arrangement is read again", 0, "B", "C", 2, true},
          {"first block takes the new first file", 0, "A", "B", 1, false},
          {"straight arrangement is resident", 0, "A", "B", 0, false},
          {"second file sits in the first block", 0, "C", "A", 1, true},
          {"crossed the other way", 0, "C", "A", 2, true},
          {"blocks now hold A then C", 0, "A", "C", 0, false},
          {"only the second file kept", 0, "D", "C", 1, false},
          {"neither file kept", 0, "D", "E", 3, false},
      });
}

TEST_F(Residency, OzoneGridsAreNeverExchanged) {
  run(*this, &Residency::nrt,
      {
          {"first", 4, "A", "B", 3, false},
          {"repeat", 4, "A", "B", 0, false},
          {"shifted pair reads both", 4, "B", "C", 3, false},
          {"shifted pair repeated", 4, "B", "C", 0, false},
          {"reversed pair reads both", 4, "C", "B", 3, false},
      });
}

TEST_F(Residency, EachParameterHasItsOwnRecord) {
  run(*this, &Residency::nrt,
      {
          {"z_wind", 0, "A", "B", 3, false},
          {"m_wind", 1, "A", "B", 3, false},
          {"rel_hum", 5, "A", "B", 3, false},
          {"ozone", 4, "A", "B", 3, false},
          {"z_wind again", 0, "A", "B", 0, false},
          {"m_wind again", 1, "A", "B", 0, false},
          {"rel_hum again", 5, "A", "B", 0, false},
          {"press first", 2, "A", "B", 3, false},
      });
}

TEST_F(Residency, ClimatologyRereadsOnANewFileOrMonth) {
  struct ClimStep {
    const char *name;
    int16_t parm;
    const char *file;
    int16_t month;
    int16_t status;
  };
  const ClimStep steps[] = {
      {"first", 2, "X", 1, 1},
      {"same file and month", 2, "X", 1, 0},
      {"new month", 2, "X", 2, 1},
      {"back to the first month", 2, "X", 1, 1},
      {"new file, same month", 2, "Y", 1, 1},
      {"resident again", 2, "Y", 1, 0},
      {"another parameter, same file and month", 3, "Y", 1, 1},
      {"months are kept per parameter", 3, "Y", 7, 1},
      {"first parameter still resident", 2, "Y", 1, 0},
  };
  for (const ClimStep &s : steps) {
    SCOPED_TRACE(s.name);
    const Outcome o = clim(s.parm, s.file, s.month);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, s.status);
    EXPECT_FALSE(o.exchanged);
  }
}

// The two paths share the grid blocks and so the record.
TEST_F(Residency, ClimatologyAndNearRealTimeShareTheRecord) {
  EXPECT_EQ(nrt(0, "A", "B").status, 3);
  const Outcome c = clim(0, "X", 5);
  EXPECT_EQ(c.status, 1);
  // The climatology field replaced A in the first block; B is still in the second.
  const Outcome n = nrt(0, "A", "B");
  EXPECT_EQ(n.status, 1);
  EXPECT_FALSE(n.exchanged);
  EXPECT_EQ(clim(0, "X", 5).status, 1);
}

TEST_F(Residency, ClimatologyDoesNotLookAtTheSecondName) {
  EXPECT_EQ(check(1, 0, "X", "", 3).status, 1);
  EXPECT_EQ(check(1, 0, "X", "whatever", 3).status, 0);
  EXPECT_EQ(check(1, 0, "X", nullptr, 3).status, 0);
}

TEST_F(Residency, FailedReadFlagForgetsThatParametersNamesOnce) {
  EXPECT_EQ(nrt(2, "A", "B").status, 3);
  EXPECT_EQ(clim(3, "X", 4).status, 1);
  EXPECT_EQ(nrt(0, "C", "D").status, 3);

  // A failed read of parameter 2 is consumed by a request for parameter 0,
  // which is judged as usual.
  error_flag = 2;
  EXPECT_EQ(nrt(0, "C", "D").status, 0);
  EXPECT_EQ(error_flag, -1);
  EXPECT_EQ(nrt(2, "A", "B").status, 3);
  EXPECT_EQ(nrt(2, "A", "B").status, 0);

  // The flag of the requested parameter itself makes it read again.
  error_flag = 3;
  EXPECT_EQ(clim(3, "X", 4).status, 1);
  EXPECT_EQ(error_flag, -1);
  EXPECT_EQ(clim(3, "X", 4).status, 0);
}

TEST_F(Residency, FlagValuesThatNameNoParameterAreLeftAlone) {
  EXPECT_EQ(nrt(1, "A", "B").status, 3);
  for (int16_t flag : {int16_t{-1}, int16_t{6}, int16_t{100}, int16_t{-32768}}) {
    SCOPED_TRACE(flag);
    error_flag = flag;
    EXPECT_EQ(nrt(1, "A", "B").status, 0);
    EXPECT_EQ(error_flag, flag);
  }
}

TEST_F(Residency, EmptyNameIsRefusedWithoutTouchingAnything) {
  struct Case {
    const char *name;
    int16_t clim;
    const char *f1;
    const char *f2;
  };
  const Case cases[] = {
      {"climatology, empty first name", 1, "", nullptr},
      {"climatology, null first name", 1, nullptr, "B"},
      {"near-real-time, empty first name", 0, "", "B"},
      {"near-real-time, empty second name", 0, "A", ""},
      {"near-real-time, null second name", 0, "A", nullptr},
  };
  EXPECT_EQ(nrt(0, "A", "B").status, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(ERR_MSG, "untouched");
    error_flag = 0;
    const Outcome o = check(c.clim, 0, c.f1, c.f2, 1);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.status, -9);
    EXPECT_FALSE(o.exchanged);
    EXPECT_EQ(error_flag, 0);
    EXPECT_STREQ(ERR_MSG, "untouched");
  }
  error_flag = -1;
  EXPECT_EQ(nrt(0, "A", "B").status, 0);
}

TEST_F(Residency, ParameterCodeOutsideTheRecordIsRefused) {
  for (int16_t parm : {int16_t{-1}, int16_t{6}, int16_t{7}, int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(parm);
    for (int16_t clim_flag : {int16_t{0}, int16_t{1}}) {
      std::strcpy(ERR_MSG, "untouched");
      error_flag = 2;
      int16_t status = -9;
      EXPECT_EQ(ck_files_in_buf(clim_flag, parm, "A", "B", 1, &error_flag, &status), -1);
      EXPECT_EQ(std::string(ERR_MSG), "ck_files_in_buf: Invalid parm_flag " + std::to_string(parm));
      EXPECT_EQ(status, -9);
      EXPECT_EQ(error_flag, 2);
    }
  }
}

TEST_F(Residency, NamesAreRecordedWholeUpTo254Characters) {
  const std::string base(253, 'n');
  const std::string a = base + "a", b = base + "b", too_long = base + "ab";
  EXPECT_EQ(nrt(0, a.c_str(), "B").status, 3);
  EXPECT_EQ(nrt(0, a.c_str(), "B").status, 0);
  // Names that differ only in their 254th character are different files.
  EXPECT_EQ(nrt(0, b.c_str(), "B").status, 1);
  EXPECT_EQ(clim(1, a.c_str(), 1).status, 1);
  EXPECT_EQ(clim(1, b.c_str(), 1).status, 1);

  // A longer name could never be matched again: it is refused.
  const std::string text =
      "ck_files_in_buf: File name error: a file name is longer than 254 characters";
  int16_t status = -9;
  std::strcpy(ERR_MSG, "untouched");
  EXPECT_EQ(ck_files_in_buf(0, 0, too_long.c_str(), "B", 0, &error_flag, &status), -1);
  EXPECT_EQ(std::string(ERR_MSG), text);
  std::strcpy(ERR_MSG, "untouched");
  EXPECT_EQ(ck_files_in_buf(0, 0, "B", too_long.c_str(), 0, &error_flag, &status), -1);
  EXPECT_EQ(std::string(ERR_MSG), text);
  std::strcpy(ERR_MSG, "untouched");
  EXPECT_EQ(ck_files_in_buf(1, 1, too_long.c_str(), nullptr, 1, &error_flag, &status), -1);
  EXPECT_EQ(std::string(ERR_MSG), text);
  EXPECT_EQ(status, -9);
  // The second name is no concern of the climatology rules.
  EXPECT_EQ(check(1, 1, b.c_str(), too_long.c_str(), 1).status, 0);
  EXPECT_EQ(nrt(0, b.c_str(), "B").status, 0);
}

TEST_F(Residency, RecordIsObtainedOnceByTheFirstCheckThatPassesTheNameCheck) {
  const size_t after_pool = allocations().size();
  int16_t status = -9;
  EXPECT_EQ(ck_files_in_buf(0, 0, "", "B", 0, &error_flag, &status), -1);
  EXPECT_EQ(allocations().size(), after_pool);

  EXPECT_EQ(clim(0, "X", 1).status, 1);
  const std::vector<std::pair<std::string, size_t>> obtained(
      allocations().begin() + static_cast<std::ptrdiff_t>(after_pool), allocations().end());
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"p_files1", 1530}, {"p_files2", 1530}, {"prev_mth", 12}};
  EXPECT_EQ(obtained, expected);

  EXPECT_EQ(nrt(1, "A", "B").status, 3);
  EXPECT_EQ(clim(0, "X", 1).status, 0);
  EXPECT_EQ(allocations().size(), after_pool + 3);
}

// Each block's name is recorded with the path that read it: a climatology
// field is never taken for the analysis of the same name, nor the reverse.
TEST_F(Residency, NamesRecordedByTheOtherPathNeverMatch) {
  EXPECT_EQ(nrt(0, "A", "B").status, 3);
  EXPECT_EQ(clim(0, "B", 1).status, 1);  // blocks: B (climatology), B (analysis)
  // The first block's B is a climatology field: not the analysis B.
  const Outcome n = nrt(0, "A", "B");
  EXPECT_EQ(n.status, 1);
  EXPECT_FALSE(n.exchanged);
  // And the analysis A in the first block is not the climatology A.
  EXPECT_EQ(clim(0, "A", 1).status, 1);
  EXPECT_EQ(clim(0, "A", 1).status, 0);
}

// Forgetting one path's names leaves the other path's names of the same
// parameter.
TEST_F(Residency, ForgettingOnePathKeepsTheOther) {
  EXPECT_EQ(nrt(0, "A", "B").status, 3);
  EXPECT_EQ(clim(0, "X", 1).status, 1);  // blocks: X (climatology), B (analysis)
  metoz::residency::forget_path(metoz::default_state().residency, 0, true);
  EXPECT_EQ(clim(0, "X", 1).status, 1);
  metoz::residency::forget_path(metoz::default_state().residency, 0, false);
  EXPECT_EQ(clim(0, "X", 1).status, 0);
  EXPECT_EQ(nrt(0, "X2", "B").status, 3);  // B was forgotten
  metoz::residency::forget_path(metoz::default_state().residency, 0,
                                true);  // no climatology name left
  EXPECT_EQ(nrt(0, "X2", "B").status, 0);
}

}  // namespace

// The pool's nine blocks come in one fixed order with fixed sizes, and a
// reset State forgets what was recorded and obtains its blocks again at the
// next use.
TEST_F(Residency, ResetStateObtainsTheNineBlocksAndTheRecordAgain) {
  EXPECT_EQ(clim(0, "X", 1).status, 1);
  EXPECT_EQ(clim(0, "X", 1).status, 0);

  metoz::reset_default_state();
  allocations().clear();
  pool().obtain();
  const size_t unit = 1038961;
  const std::vector<std::pair<std::string, size_t>> nine = {
      {"qc_buf", 12 * unit},     {"uvpph_buf", 40 * unit},   {"c_uvpph_lat", 721 * 4},
      {"c_uvpph_lon", 1441 * 4}, {"nrt_uvpph_lat", 721 * 4}, {"nrt_uvpph_lon", 1441 * 4},
      {"oz_lat", 721 * 4},       {"oz_lon", 1441 * 4},       {"oz_buf", 4 * unit}};
  EXPECT_EQ(allocations(), nine);

  EXPECT_EQ(clim(0, "X", 1).status, 1);  // the name recorded before the reset is gone
  EXPECT_EQ(allocations().size(), nine.size() + 3);
  EXPECT_EQ(clim(0, "X", 1).status, 0);
}
