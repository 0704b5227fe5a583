// The structure of an HDF4 file: global attributes, data sets and Vgroups.
// This is the tool's only HDF4 translation unit.
#include "mfhdf.h"

#include <cstdio>
#include <cstring>

#include "info.hpp"
#include "metoz.h"

namespace tool::info {

namespace {

// A number outside the list keeps its value in the text, so 99 gives "type 99". Types that carry
// HDF4's native or little-endian flag are different numbers and end there too.
std::string type_name(int32 nt) {
  switch (nt) {
    case DFNT_CHAR8:
      return "char8";
    case DFNT_UCHAR8:
      return "uchar8";
    case DFNT_FLOAT32:
      return "float32";
    case DFNT_FLOAT64:
      return "float64";
    case DFNT_INT8:
      return "int8";
    case DFNT_UINT8:
      return "uint8";
    case DFNT_INT16:
      return "int16";
    case DFNT_UINT16:
      return "uint16";
    case DFNT_INT32:
      return "int32";
    case DFNT_UINT32:
      return "uint32";
    default:
      return "type " + std::to_string(nt);
  }
}

// The values of a numeric attribute as text, and its first value.
template <typename T>
void numbers(const std::vector<unsigned char> &bytes, int32 count, Attribute *a) {
  // At most 16 values are written: an attribute of 20 shows 16 followed by ", ...". With a count
  // of 0 the text stays empty and number stays unset.
  for (int32 k = 0; k < count && k < 16; ++k) {
    T v;
    // Copied rather than read through a cast pointer, since the buffer is an array of bytes and
    // not of T.
    std::memcpy(&v, bytes.data() + k * sizeof(T), sizeof(T));
    char buf[48];
    // Nine significant digits identify any float32. A float64 may be shortened in the text, but
    // number keeps the first value in full.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    if (k) a->text += ", ";
    a->text += buf;
    if (k == 0) a->number = static_cast<double>(v);
  }
  if (count > 16) a->text += ", ...";
}

// Never gives up on the file: an attribute that cannot be described gets a placeholder name, so
// the caller still has one entry for each index.
Attribute read_attribute(int32 sd, int32 index) {
  char name[H4_MAX_NC_NAME + 1] = {};
  int32 nt = 0, count = 0;
  Attribute a;
  if (SDattrinfo(sd, index, name, &nt, &count) < 0) {
    a.name = "(attribute " + std::to_string(index) + ")";
    a.text = "unreadable";
    return a;
  }
  a.name = name;
  a.type = type_name(nt);
  a.count = count;
  const int32 size = DFKNTsize(nt);
  // With no known size for the type there is no way to size a buffer, so only name, type and count
  // are given.
  if (size <= 0 || count < 0) return a;
  // The extra byte keeps the buffer from being empty when count is 0. The size is multiplied as
  // size_t so that it does not overflow int32.
  std::vector<unsigned char> bytes(static_cast<size_t>(size) * static_cast<size_t>(count) + 1);
  if (SDreadattr(sd, index, bytes.data()) < 0) {
    a.text = "unreadable";
    return a;
  }
  switch (nt) {
    case DFNT_CHAR8:
    case DFNT_UCHAR8:
      // Character attributes need not end in a NUL, so the length is bounded by count; a NUL
      // inside the value ends the text there.
      a.text.assign(reinterpret_cast<char *>(bytes.data()),
                    strnlen(reinterpret_cast<char *>(bytes.data()), count));
      break;
    case DFNT_FLOAT32:
      numbers<float32>(bytes, count, &a);
      break;
    case DFNT_FLOAT64:
      numbers<float64>(bytes, count, &a);
      break;
    case DFNT_INT8:
      numbers<int8>(bytes, count, &a);
      break;
    case DFNT_UINT8:
      numbers<uint8>(bytes, count, &a);
      break;
    case DFNT_INT16:
      numbers<int16>(bytes, count, &a);
      break;
    case DFNT_UINT16:
      numbers<uint16>(bytes, count, &a);
      break;
    case DFNT_INT32:
      numbers<int32>(bytes, count, &a);
      break;
    case DFNT_UINT32:
      numbers<uint32>(bytes, count, &a);
      break;
    default:
      break;
  }
  return a;
}

// The name of the data set whose reference is ref, or "" if it is none.
std::string data_set_name(int32 sd, int32 ref) {
  // Vgroup members are known by reference number, while SDselect takes an index, hence the
  // conversion first.
  const int32 index = SDreftoindex(sd, ref);
  if (index < 0) return "";
  const int32 sds = SDselect(sd, index);
  if (sds < 0) return "";
  char name[H4_MAX_NC_NAME + 1] = {};
  int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, nt = 0, nattr = 0;
  const bool ok = SDgetinfo(sds, name, &rank, dims, &nt, &nattr) >= 0;
  // Released before the result is looked at, so the handle is given back on both outcomes.
  SDendaccess(sds);
  return ok ? name : "";
}

// The Vgroups that hold the file's content; the scientific-data interface's
// own bookkeeping groups are left out.
std::vector<Vgroup> read_vgroups(const std::string &path, int32 sd) {
  // Opens the file a second time, through the interface that Vgroups need, while sd stays open to
  // look up the names of members. If this open fails the list is simply empty.
  std::vector<Vgroup> out;
  const int32 fid = Hopen(path.c_str(), DFACC_READ, 0);
  if (fid < 0) return out;
  // Vstart must come before any Vattach, and Vend before Hclose.
  Vstart(fid);
  // Starting from -1 gives the first Vgroup, and each reference leads to the next until a negative
  // value ends the loop.
  for (int32 ref = Vgetid(fid, -1); ref > 0; ref = Vgetid(fid, ref)) {
    const int32 vg = Vattach(fid, ref, "r");
    if (vg < 0) continue;
    // The scientific-data interface names its own group after the file's
    // path, which can be longer than a Vgroup name usually is.
    uint16 name_len = 0, class_len = 0;
    Vgetnamelen(vg, &name_len);
    Vgetclassnamelen(vg, &class_len);
    // One more than the reported length, for the terminating NUL; a Vgroup without a name or class
    // gives an empty string.
    std::vector<char> name(name_len + 1u, '\0'), cls(class_len + 1u, '\0');
    Vgetname(vg, name.data());
    Vgetclass(vg, cls.data());
    const std::string c = cls.data();
    if (c == "CDF0.0" || c == "Var0.0" || c == "Dim0.0" || c == "UDim0.0" || c == "Attr0.0") {
      // Each attached Vgroup must be detached before the file is closed, so the skipped ones are
      // detached here as well.
      Vdetach(vg);
      continue;
    }
    Vgroup g;
    g.name = name.data();
    const int32 n = Vntagrefs(vg);
    for (int32 k = 0; k < n; ++k) {
      int32 tag = 0, mref = 0;
      if (Vgettagref(vg, k, &tag, &mref) < 0) continue;
      // A data set listed under both tags is added once, for DFTAG_NDG, and its DFTAG_SD entry is
      // passed over. A DFTAG_NDG member whose name cannot be found counts among the others, as
      // does a member with any other tag.
      std::string ds = tag == DFTAG_NDG || tag == DFTAG_SD ? data_set_name(sd, mref) : "";
      if (tag == DFTAG_NDG && !ds.empty())
        g.data_sets.push_back(ds);
      else if (tag != DFTAG_SD)  // a data set is listed under both of its tags
        ++g.other_members;
    }
    Vdetach(vg);
    out.push_back(std::move(g));
  }
  Vend(fid);
  Hclose(fid);
  return out;
}

}  // namespace

// On failure open_error is set and all lists are empty; callers that ignore open_error see a file
// without content.
Hdf4File read_hdf4(const std::string &path) {
  Hdf4File f;
  // The library's own open first: it checks the file's structure before HDF4
  // reads any of it, so a damaged file is reported, not read by HDF4 here.
  int32_t check_sd = -1, check_fid = -1;
  if (openHDF(path.c_str(), &check_sd, &check_fid) < 0) {
    f.open_error = ERR_MSG;
    return f;
  }
  closeHDF(check_sd, check_fid);
  const int32 sd = SDstart(path.c_str(), DFACC_READ);
  if (sd < 0) {
    f.open_error = "not readable as an HDF4 file";
    return f;
  }
  int32 nds = 0, nattr = 0;
  // With both counts at 0 the two loops do nothing, but the Vgroups are still read.
  if (SDfileinfo(sd, &nds, &nattr) < 0) nds = nattr = 0;
  for (int32 i = 0; i < nattr; ++i) f.attributes.push_back(read_attribute(sd, i));
  for (int32 i = 0; i < nds; ++i) {
    const int32 sds = SDselect(sd, i);
    if (sds < 0) continue;
    char name[H4_MAX_NC_NAME + 1] = {};
    int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, nt = 0, na = 0;
    // Coordinate variables only describe the dimensions of other data sets, so they are left out
    // of the list.
    if (SDgetinfo(sds, name, &rank, dims, &nt, &na) >= 0 && !SDiscoordvar(sds)) {
      DataSet d{name, type_name(nt), {}};
      // dims has room for the largest rank HDF4 allows; only the first rank entries belong to this
      // data set.
      d.dims.assign(dims, dims + rank);
      f.data_sets.push_back(std::move(d));
    }
    SDendaccess(sds);
  }
  // Must come before SDend, because the names of the members are looked up through sd.
  f.vgroups = read_vgroups(path, sd);
  SDend(sd);
  return f;
}

// The months are tried first, so a single Vgroup named after one makes the file a climatology even
// if it also has the time attributes or parameter names. Names must match exactly, including case.
Hdf4Kind classify(const Hdf4File &f) {
  static const char *const months[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
  static const char *const parms[6] = {"z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"};
  for (const Vgroup &g : f.vgroups)
    for (const char *m : months)
      if (g.name == m) return Hdf4Kind::Climatology;
  bool nrt = f.attribute("Start Year") || f.attribute("End Year");
  for (const char *p : parms) nrt = nrt || f.data_set(p);
  return nrt ? Hdf4Kind::NearRealTime : Hdf4Kind::Unknown;
}

// The pointer refers into the attributes vector, so it is valid only while this object lives and
// the vector is unchanged. Of several equal names the first is returned, and null means none.
const Attribute *Hdf4File::attribute(const std::string &name) const {
  for (const Attribute &a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

// The result has the same limits on its lifetime as that of attribute; classify uses it only as a
// test for null.
const DataSet *Hdf4File::data_set(const std::string &name) const {
  for (const DataSet &d : data_sets)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace tool::info
