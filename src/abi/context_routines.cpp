// The exported routines of the context interface.  No exception leaves them:
// each failure becomes a status and the context's message.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/report_line.hpp"
#include "context/context.hpp"
#include "context/describe.hpp"
#include "context/engine.hpp"
#include "context/failure.hpp"
#include "context/grid_cache.hpp"
#include "context/request_report.hpp"
#include "metoz_context.h"
#include "sources/cf/parameters.hpp"
#include "sources/cf/units.hpp"

namespace {

using metoz::Error;

// Records a failure on the context and hands the status back, so that a caller can write "return
// fail(...)". The context must not be null. The status is stored first because copying the text
// may itself run out of memory; the message is then left empty, but the status still tells of the
// failure.
int fail(metoz_context *ctx, int status, const std::string &message) {
  ctx->status = status;
  try {
    ctx->message = message;
  } catch (...) {
    ctx->message.clear();
  }
  return status;
}

// Runs one request, with at most two attempts, and reports failure by throwing; guarded() turns
// what is thrown into a status. A first FileChangedDuringRead is swallowed and the loop goes round
// again, while a second becomes an Error with METOZ_ERR_FILE. Any other exception leaves on the
// first attempt.
int answer(metoz_context *ctx, const metoz_request *request, metoz_output *outputs) {
  metoz::context::RequestReport report(ctx->options.log, &ctx->log_lines);
  // Declared after report, so it is destroyed first and never outlives the object whose sink it
  // was given, also when an exception ends the request.
  const metoz::ScopedReportSink sink(report.sink());
  // A file replaced while it was read makes the request start again, once.
  for (int attempt = 0;; ++attempt) {
    try {
      metoz::context::sample(ctx->options, *request, outputs, report);
      return METOZ_OK;
    } catch (const metoz::context::FileChangedDuringRead &) {
      if (attempt == 1) throw Error(METOZ_ERR_FILE, "a file changed while it was read");
    }
  }
}

// Runs `call` on the context: METOZ_OK and no message, or the failure's
// status and message.
template <typename Call>
int guarded(metoz_context *ctx, Call call) {
  // The first handler that matches wins, so std::bad_alloc has to stand before std::exception, its
  // base; otherwise running out of memory would be reported as METOZ_ERR_INTERNAL.
  try {
    // Whatever the call returns is dropped: returning at all counts as success, and only an
    // exception counts as failure.
    call();
    ctx->status = METOZ_OK;
    ctx->message.clear();
    return METOZ_OK;
  } catch (const Error &f) {
    return fail(ctx, f.status(), f.what());
  } catch (const std::bad_alloc &) {
    return fail(ctx, METOZ_ERR_MEMORY, "out of memory");
  } catch (const std::exception &e) {
    return fail(ctx, METOZ_ERR_INTERNAL, std::string("internal failure: ") + e.what());
  } catch (...) {
    return fail(ctx, METOZ_ERR_INTERNAL, "internal failure");
  }
}

}  // namespace

extern "C" {

// The texts are string literals, so the caller must not free them and they stay valid without any
// context.
METOZ_API const char *metoz_strerror(int status) {
  switch (status) {
    case METOZ_OK:
      return "success";
    case METOZ_ERR_ARGUMENT:
      return "invalid argument";
    case METOZ_ERR_FILE:
      return "a file could not be opened or read";
    case METOZ_ERR_FORMAT:
      return "a file does not hold what the library reads";
    case METOZ_ERR_TIME:
      return "an instant lies outside the files";
    case METOZ_ERR_MEMORY:
      return "storage could not be obtained";
    case METOZ_ERR_INTERNAL:
      return "internal failure of the library";
    default:
      return "unknown status";
  }
}

METOZ_API void metoz_options_init(metoz_options *options) {
  if (options != nullptr) *options = metoz_options{};
}

// Null is the answer both when the options are refused and when something throws, and no context
// is then left to hold a message.
METOZ_API metoz_context *metoz_context_new(const metoz_options *options) {
  try {
    auto *ctx = new metoz_context;
    if (!metoz::context::take_options(options, &ctx->options)) {
      delete ctx;
      return nullptr;
    }
    // Added only once the options are accepted, so a refused context adds nothing.
    // metoz_context_free removes the same ctx->options.memory_budget, so that field must keep its
    // value for the context's whole life.
    metoz::context::cache::add_budget(ctx->options.memory_budget);
    return ctx;
  } catch (...) {
    return nullptr;
  }
}

// A failure while the budget is removed is swallowed so that the delete is still reached.
METOZ_API void metoz_context_free(metoz_context *ctx) {
  if (ctx == nullptr) return;
  try {
    metoz::context::cache::remove_budget(ctx->options.memory_budget);
  } catch (...) {
  }
  delete ctx;
}

// The pointer leads into the context's own string: the next call that sets or clears the message,
// or metoz_context_free, ends its validity.
METOZ_API const char *metoz_context_message(const metoz_context *ctx) {
  return ctx == nullptr ? "" : ctx->message.c_str();
}

METOZ_API int metoz_context_status(const metoz_context *ctx) {
  return ctx == nullptr ? METOZ_ERR_ARGUMENT : ctx->status;
}

METOZ_API int metoz_sample(metoz_context *ctx, const metoz_request *request,
                           metoz_output *outputs) {
  if (ctx == nullptr) return METOZ_ERR_ARGUMENT;
  ctx->log_lines.clear();  // what a callback that never returned left
  const int status = request == nullptr ? fail(ctx, METOZ_ERR_ARGUMENT, "the request is NULL")
                                        : guarded(ctx, [&] { answer(ctx, request, outputs); });
  // The request has let go of its grids: the cache may now come down to its
  // budget (a failed request leaves it as it was).  Then the log's lines,
  // with every lock free and nothing left to do after a callback that does
  // not return.
  try {
    // The status is already settled here, so a failure of the trimming neither changes it nor
    // keeps the log from being delivered.
    if (status == METOZ_OK) metoz::context::cache::trim();
  } catch (...) {
  }
  metoz::context::deliver_log(ctx->options.log, ctx->options.log_user, ctx->log_lines);
  return status;
}

METOZ_API int metoz_describe(metoz_context *ctx, const char *file, int32_t param, char *text,
                             size_t size) {
  if (ctx == nullptr) return METOZ_ERR_ARGUMENT;
  // A null text is accepted with size 0: the source is still described, and the caller learns only
  // the status.
  if (file == nullptr || (text == nullptr && size > 0))
    return fail(ctx, METOZ_ERR_ARGUMENT, "the file or the text is NULL");
  ctx->log_lines.clear();
  const int status = guarded(ctx, [&] {
    const std::string line = metoz::context::describe_source(ctx->options, file, param);
    if (size == 0) return;
    // The return above keeps size - 1 from wrapping round at 0. With size 10, a line of 25
    // characters gives n = 9 and the terminator lands in text[9]; the cut is not reported.
    const size_t n = std::min(line.size(), size - 1);
    std::memcpy(text, line.data(), n);
    text[n] = '\0';
  });
  metoz::context::deliver_log(ctx->options.log, ctx->options.log_user, ctx->log_lines);
  return status;
}

// Gives the place of standard_name in the parameter's list, else 100 plus the place of name among
// the producers' names, else -1. A standard name found third gives 2; a producer's name found
// second gives 101. A null name gives -1 even if the standard name would match.
METOZ_API int metoz_variable_rank(int32_t param, const char *name, const char *standard_name) {
  try {
    const metoz::formats::ParameterKeys *keys = metoz::formats::parameter_keys(param);
    if (keys == nullptr || name == nullptr) return -1;
    const std::string_view standard = standard_name == nullptr ? "" : standard_name;
    if (!standard.empty()) {
      const auto &names = keys->standard_names;
      const auto at = std::find(names.begin(), names.end(), standard);
      if (at != names.end()) return static_cast<int>(at - names.begin());
    }
    const auto producers = metoz::formats::producer_names(param);
    for (std::size_t k = 0; k < producers.size(); ++k) {
      if (producers[k].name == name) return 100 + static_cast<int>(k);
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

METOZ_API int metoz_unit_factor(int32_t param, const char *unit, double *factor) {
  if (unit == nullptr || factor == nullptr || param < METOZ_Z_WIND || param > METOZ_REL_HUM)
    return METOZ_ERR_ARGUMENT;
  try {
    const auto c = metoz::formats::unit_conversion(param, unit);
    // An empty result means the unit has no conversion for this parameter, and factor is left
    // untouched. Otherwise a multiply of 1 and a divide of 100 would give 0.01.
    if (!c) return METOZ_ERR_FORMAT;
    *factor = c->multiply / c->divide;
    return METOZ_OK;
  } catch (...) {
    return METOZ_ERR_INTERNAL;
  }
}

METOZ_API void metoz_cache_clear(void) {
  try {
    metoz::context::cache::clear();
  } catch (...) {
  }
}

// A result of 0 stands for an empty cache as well as for a failure to ask.
METOZ_API size_t metoz_cache_bytes(void) {
  try {
    return metoz::context::cache::bytes();
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
