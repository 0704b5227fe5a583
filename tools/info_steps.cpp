// metoz info on CF netCDF and GRIB files: their variables, and for each
// parameter what the library reads of them, asked through the context
// interface as a request would ask.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "errors.hpp"
#include "info.hpp"
#include "metoz_context.h"
#include "params.hpp"

namespace tool::info {

namespace {

struct ContextFree {
  void operator()(metoz_context *c) const { metoz_context_free(c); }
};

std::string dims_text(const std::vector<size_t> &dims) {
  std::string s;
  for (size_t k = 0; k < dims.size(); ++k) s += (k ? " x " : "") + std::to_string(dims[k]);
  return s.empty() ? "scalar" : s;
}

// What a request for `param` at 1 January 1900, before any step a file can
// hold, gets from the library: the refusal of the instant names the instants
// of the first and last steps (one and the same for a file of one step); any
// other refusal is the library's reason.
std::string what_is_read(metoz_context *ctx, const std::string &path, int32_t param, bool *ok) {
  const char *files[1] = {path.c_str()};
  const float lat = 0.0f, lon = 0.0f;
  float value = 0, diff = 0;
  int16_t flag = 0;
  metoz_output out{&value, &diff, &flag};
  metoz_request r{};
  r.params = &param;
  r.nparams = 1;
  r.year = 1900;
  r.day = 1;
  r.files = files;
  r.nfiles = 1;
  r.lat = &lat;
  r.lon = &lon;
  r.npix = 1;
  const int status = metoz_sample(ctx, &r, &out);
  *ok = status == METOZ_OK || status == METOZ_ERR_TIME;
  if (status == METOZ_OK) return "one time step";
  const std::string message = metoz_context_message(ctx);
  const std::string marker = "periods of the files, ";
  const size_t at = message.find(marker);
  if (status == METOZ_ERR_TIME && at != std::string::npos) {
    // "A to B": a file of one step has A equal to B.
    const std::string span = message.substr(at + marker.size());
    const size_t to = span.find(" to ");
    if (to != std::string::npos && span.compare(to + 4, to, span, 0, to) == 0)
      return "one time step";
    return "time steps from " + span;
  }
  return message;
}

}  // namespace

std::string request_reason(const std::string &path) {
  const std::unique_ptr<metoz_context, ContextFree> ctx(metoz_context_new(nullptr));
  if (!ctx) throw Failure("cannot make a context of the library (out of memory)");
  bool ok = false;
  const std::string what = what_is_read(ctx.get(), path, 2, &ok);
  return ok ? std::string() : what;
}

bool describe_steps(const std::string &path, const std::string &kind,
                    const std::vector<std::pair<int16_t, std::string>> &variables) {
  std::printf("  kind: %s\n", kind.c_str());
  if (kind.rfind("CF netCDF", 0) == 0 || kind.rfind("Zarr", 0) == 0) {
    const NcFile f = read_netcdf(path);
    std::printf("  variables:\n");
    for (const NcVariable &v : f.root_variables) {
      std::string about;
      if (!v.units.empty()) about = " [" + v.units + "]";
      if (!v.long_name.empty()) about += " \"" + v.long_name + "\"";
      std::printf("    %-18s %-7s %s%s\n", v.name.c_str(), v.type.c_str(),
                  dims_text(v.dims).c_str(), about.c_str());
    }
    if (f.root_variables.empty()) std::printf("    (none)\n");
  }
  std::vector<metoz_variable> chosen;
  for (const auto &[param, name] : variables) chosen.push_back({param, name.c_str()});
  metoz_options options;
  metoz_options_init(&options);
  options.variables = chosen.data();
  options.nvariables = chosen.size();
  const std::unique_ptr<metoz_context, ContextFree> ctx(metoz_context_new(&options));
  if (!ctx) throw Failure("cannot make a context of the library (out of memory)");
  if (kind.rfind("GRIB", 0) == 0) {
    // The library checks the framing of every message before ecCodes
    // reads one: a damaged file is not listed.
    bool ok = false;
    const std::string first = what_is_read(ctx.get(), path, 0, &ok);
    if (first.find("damaged GRIB file") == std::string::npos) print_grib_messages(path);
  }
  std::printf("  parameters, as the library reads them:\n");
  std::string read;
  for (int32_t p = 0; p < 6; ++p) {
    bool ok = false;
    const std::string what = what_is_read(ctx.get(), path, p, &ok);
    const char *name = parameter_name(static_cast<int16_t>(p));
    if (ok) read += std::string(read.empty() ? "" : ", ") + name;
    std::printf("    %-8s %s\n", name, what.c_str());
    char reads[512] = {};
    if (ok && metoz_describe(ctx.get(), path.c_str(), p, reads, sizeof reads) == METOZ_OK)
      std::printf("             reads %s\n", reads);
  }
  if (read.empty()) {
    std::printf("  status: PROBLEM, the library reads none of the six parameters from it\n");
    return false;
  }
  std::printf("  status: ok, the library reads %s\n", read.c_str());
  return true;
}

}  // namespace tool::info
