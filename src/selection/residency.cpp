// ck_files_in_buf: which file each grid block holds, and what a request must
// read.
#include <cstring>
#include <string>
#include <utility>

#include "genutil.h"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/exported.hpp"
#include "request/pool.hpp"
#include "selection/residency.hpp"

namespace {

constexpr std::size_t kNameSize = 255;
using NameSlot = char[kNameSize];

// Per parameter: the file held in the first and second grid block, and the
// month of the climatology field in the first block.
NameSlot *p_files1 = nullptr;
NameSlot *p_files2 = nullptr;
int16_t *prev_mth = nullptr;
int16_t fst_call = 1;

// Per parameter and block: the path whose file the name slot holds (1 the
// climatology, 0 near-real-time).  A name matches only a slot of its own
// path: each path lays its fields out on its own coordinates.
int16_t path1[6] = {};
int16_t path2[6] = {};

// The correction file of the resident near-real-time ozone fields, kept for
// the life of the process (never destroyed, as the pool is not).
std::string &ozone_correction() {
  static std::string *const name = new std::string;
  return *name;
}

void obtain_record() {
  p_files1 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files1"));
  p_files2 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files2"));
  prev_mth = static_cast<int16_t *>(allocateMemory(6 * sizeof(int16_t), "prev_mth"));
  for (int p = 0; p < 6; ++p) prev_mth[p] = -1;
  fst_call = 0;
}

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// One block's record: its name slot and the path of the name.
struct Held {
  NameSlot &name;
  int16_t &path;
  bool holds(const char *file, int16_t of_path) const { return path == of_path && same(file, name); }
  void record(const char *file, int16_t of_path) {
    std::strncpy(name, file, kNameSize - 1);
    name[kNameSize - 1] = '\0';
    path = of_path;
  }
};

int32_t ck_files_in_buf_body(int16_t clim_flag, int16_t parm_flag, const char *file1,
                             const char *file2, int16_t month, int16_t *error_flag,
                             int16_t *status) {
  const bool clim = clim_flag == 1;
  if (file1 == nullptr || file1[0] == '\0') return -1;
  if (!clim && (file2 == nullptr || file2[0] == '\0')) return -1;
  // A name that does not fit a slot could never be matched again.
  if (std::strlen(file1) > metoz::kMaxNameLength ||
      (!clim && std::strlen(file2) > metoz::kMaxNameLength)) {
    metoz::set_err_msg("%s: File name error: a file name is longer than %zu characters",
                       "ck_files_in_buf", metoz::kMaxNameLength);
    return -1;
  }
  if (parm_flag < 0 || parm_flag > 5) {
    metoz::set_err_msg("%s: Invalid parm_flag %d", "ck_files_in_buf", parm_flag);
    return -1;
  }
  if (fst_call == 1) obtain_record();

  if (static_cast<uint16_t>(*error_flag) <= 5) {
    p_files1[*error_flag][0] = '\0';
    p_files2[*error_flag][0] = '\0';
    *error_flag = -1;
  }

  *status = 0;
  Held slot1{p_files1[parm_flag], path1[parm_flag]};
  Held slot2{p_files2[parm_flag], path2[parm_flag]};

  if (clim) {
    if (!slot1.holds(file1, 1)) {
      *status = 1;
      slot1.record(file1, 1);
    } else if (month != prev_mth[parm_flag]) {
      *status = 1;
    }
    prev_mth[parm_flag] = month;
    return 0;
  }

  using metoz::pool::parm_buf1;
  using metoz::pool::parm_buf2;
  if (slot1.holds(file1, 0) && slot2.holds(file2, 0)) return 0;
  if (parm_flag == METOZ_OZONE) {
    // Ozone grids are never exchanged.
    *status = 3;
    slot1.record(file1, 0);
    slot2.record(file2, 0);
    return 0;
  }
  if (slot2.holds(file1, 0)) {
    // The second block holds the wanted first file; the first block
    // receives the second file.
    *status = 2;
    std::swap(parm_buf1, parm_buf2);
    slot1.record(file2, 0);
    return 0;
  }
  if (slot1.holds(file2, 0)) {
    *status = 1;
    std::swap(parm_buf1, parm_buf2);
    slot2.record(file1, 0);
    return 0;
  }
  *status = slot2.holds(file2, 0) ? 1 : 3;
  slot1.record(file1, 0);
  slot2.record(file2, 0);
  return 0;
}

}  // namespace

extern "C" METOZ_API int32_t ck_files_in_buf(int16_t clim_flag, int16_t parm_flag,
                                             const char *file1, const char *file2,
                                             int16_t month, int16_t *error_flag,
                                             int16_t *status) {
  return metoz::exported::call("ck_files_in_buf", int32_t{-1}, [&] {
    return ck_files_in_buf_body(clim_flag, parm_flag, file1, file2, month, error_flag, status);
  });
}

namespace metoz::residency {

void forget(int parm) {
  if (p_files1 == nullptr || parm < 0 || parm > 5) return;
  p_files1[parm][0] = '\0';
  p_files2[parm][0] = '\0';
}

void forget_path(int parm, bool clim) {
  if (p_files1 == nullptr || parm < 0 || parm > 5) return;
  const int16_t path = clim ? 1 : 0;
  if (path1[parm] == path) p_files1[parm][0] = '\0';
  if (path2[parm] == path) p_files2[parm][0] = '\0';
}

bool ozone_correction_is(const char *cor_file) { return ozone_correction() == cor_file; }

void record_ozone_correction(const char *cor_file) { ozone_correction() = cor_file; }

}  // namespace metoz::residency
