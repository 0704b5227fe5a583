// metoz_describe: what a request of a context would read of one CF netCDF or
// GRIB file for one parameter, as one line of text for tools that describe
// files.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "context/context.hpp"
#include "context/instant.hpp"
#include "formats/formats.hpp"
#include "formats/parameters.hpp"
#include "metoz_context.h"

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string described(const metoz::formats::Catalog &c) {
  const metoz::formats::ParameterKeys &keys = *metoz::formats::parameter_keys(c.param);
  const double factor = c.packing.multiply / c.packing.divide;
  std::string text = c.variable + ", unit \"" + c.unit + "\"";
  text += factor == 1.0 ? " as " : " x " + number(factor) + " into ";
  text += std::string(keys.library_unit) + "; grid " + std::to_string(c.nlat) + " x " +
          std::to_string(c.nlon) + " (latitudes " + number(c.lat.front()) + " to " +
          number(c.lat.back()) + (c.rows_south_first ? ", stored from the south" : "") +
          "; longitudes " + number(c.lon.front()) + " to " + number(c.lon.back()) + "); " +
          std::to_string(c.steps.size()) + (c.steps.size() == 1 ? " step, " : " steps, ") +
          metoz::context::iso8601(c.steps.front().julian);
  if (c.steps.size() > 1) text += " to " + metoz::context::iso8601(c.steps.back().julian);
  return text;
}

int refuse(metoz_context *ctx, int status, const std::string &message) {
  ctx->status = status;
  try {
    ctx->message = message;
  } catch (...) {
    ctx->message.clear();
  }
  return status;
}

}  // namespace

extern "C" {

METOZ_API int metoz_describe(metoz_context *ctx, const char *file, int32_t param, char *text,
                             size_t size) {
  if (ctx == nullptr) return METOZ_ERR_ARGUMENT;
  if (file == nullptr || (text == nullptr && size > 0))
    return refuse(ctx, METOZ_ERR_ARGUMENT, "the file or the text is NULL");
  if (param < METOZ_Z_WIND || param > METOZ_REL_HUM)
    return refuse(ctx, METOZ_ERR_ARGUMENT, "no parameter of code " + std::to_string(param));
  try {
    std::string name;
    for (const auto &[p, v] : ctx->options.variables)
      if (p == param) name = v;
    const metoz::formats::Catalog c = metoz::formats::catalog(file, param, name);
    const std::string line = described(c);
    if (size > 0) {
      const size_t n = std::min(line.size(), size - 1);
      std::memcpy(text, line.data(), n);
      text[n] = '\0';
    }
    ctx->status = METOZ_OK;
    ctx->message.clear();
    return METOZ_OK;
  } catch (const metoz::formats::FormatError &e) {
    return refuse(ctx,
                  e.failure() == metoz::formats::Failure::file ? METOZ_ERR_FILE : METOZ_ERR_FORMAT,
                  e.what());
  } catch (const std::bad_alloc &) {
    return refuse(ctx, METOZ_ERR_MEMORY, "out of memory");
  } catch (const std::exception &e) {
    return refuse(ctx, METOZ_ERR_INTERNAL, std::string("internal failure: ") + e.what());
  }
}

}  // extern "C"
