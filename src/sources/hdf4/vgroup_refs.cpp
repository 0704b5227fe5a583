// get_refs: the Vdata and two named data sets among a Vgroup's members.
#include <array>
#include <cstring>

#include "mfhdf.h"

#include "metoz.h"
#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/handles.hpp"

namespace {
constexpr int32_t kMaxMembers = 255;
constexpr std::size_t kMaxDatasets = 28;  // data-set members beyond these are not looked at

bool is_dataset_tag(int32_t tag) { return tag == DFTAG_NDG || tag == DFTAG_SD; }
bool is_vdata_tag(int32_t tag) { return tag == DFTAG_VH || tag == DFTAG_VS; }
}  // namespace

namespace metoz::hdf {

int32_t vgroup_refs(int32_t fid, int32_t sdfid, int32_t vgroup_ref, const char *name1,
                    const char *name2, int32_t *vdata_ref, int32_t *sds1, int32_t *sds2,
                    int32_t *dims) {
  const metoz::hdf::VgroupAccess vgroup(Vattach(fid, vgroup_ref, "r"));
  if (vgroup.id < 0) return -1;
  std::array<int32_t, kMaxMembers> tags{};
  std::array<int32_t, kMaxMembers> refs{};
  Vgettagrefs(vgroup.id, tags.data(), refs.data(), kMaxMembers);
  const int32_t members = Vntagrefs(vgroup.id);
  if (members <= 0) return 0;

  std::array<int32_t, kMaxDatasets> dataset_refs{};
  std::size_t ndatasets = 0;
  for (int32_t m = 0; m < members && m < kMaxMembers; ++m) {
    const int32_t tag = tags[static_cast<std::size_t>(m)];
    const int32_t ref = refs[static_cast<std::size_t>(m)];
    if (is_dataset_tag(tag)) {
      if (ndatasets < kMaxDatasets) dataset_refs[ndatasets++] = ref;
    } else if (is_vdata_tag(tag)) {
      *vdata_ref = ref;
    }
  }

  // A matching handle is the caller's as soon as it is written; a later data
  // set of the same name replaces it, and the access to the replaced one ends.
  // The data sets that match neither name are ended at once.
  bool have1 = false, have2 = false;
  for (std::size_t d = 0; d < ndatasets; ++d) {
    const int32_t sds = SDselect(sdfid, SDreftoindex(sdfid, dataset_refs[d]));
    char name[H4_MAX_NC_NAME + 1] = {};
    int32_t rank = 0, nt = 0, nattr = 0;
    if (SDgetinfo(sds, name, &rank, dims, &nt, &nattr) < 0) return -1;
    if (std::strcmp(name, name1) == 0) {
      if (have1) SDendaccess(*sds1);
      *sds1 = sds;
      have1 = true;
    } else if (std::strcmp(name, name2) == 0) {
      if (have2) SDendaccess(*sds2);
      *sds2 = sds;
      have2 = true;
    } else {
      SDendaccess(sds);
    }
  }
  return 0;
}
}  // namespace metoz::hdf
