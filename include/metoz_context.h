/*
 * metoz_context.h -- the re-entrant interface of metoz.
 *
 * A context owns what one caller needs between requests: its options, its
 * last message and its scratch storage.  Grids read from files are held in
 * one process-wide cache shared by every context, keyed by the identity of
 * the file (device, inode, size, modification time and change time, each
 * time to the nanosecond), so a file replaced under the same name, or
 * rewritten in place even with its size and modification time set back, is
 * read anew, and a file removed while its grid is resident is still answered
 * from memory.  What the key cannot see: a rewrite within one tick of the file
 * system's clock (coarse on some file systems), and a file system that keeps
 * no change time; metoz_cache_clear drops what such a rewrite left.
 *
 * Threads: any number of threads may each use their own context at once.
 * One context must not be used by two threads at the same time.  A request
 * with many pixels is itself split across the context's threads.  The
 * library serialises its own calls into the file libraries; interpolation
 * runs in parallel.  fork() may be called while other threads make requests:
 * it waits until no thread is inside a file library or holds one of the
 * library's locks, and the child may make requests of its own (its copy of
 * the cache included).
 *
 * This interface prints nothing: a failure returns a status and leaves a
 * message in the context; what the readers report while they read (warnings,
 * informational lines) goes to the log callback of the options, if any.
 * The lines are collected while the request runs and handed to the callback
 * at its end, on the calling thread, with no lock of the library held.
 * A failed request leaves every resident grid as it was.
 *
 * Units: latitudes and longitudes in degrees (latitude -90..90, longitude any
 * finite value: a longitude a whole number of turns away from the grid is
 * taken as its equivalent); values in the units of the parameter table
 * (m/s, hPa, kg/m2, Dobson units, percent).
 */
#ifndef METOZ_CONTEXT_H
#define METOZ_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "metoz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes.  0 is success; every other code names the kind of failure. */
typedef enum metoz_status {
  METOZ_OK = 0,
  METOZ_ERR_ARGUMENT = 1, /* a null pointer, a count of 0 where one is needed,
                             an unknown parameter, an instant out of range */
  METOZ_ERR_FILE = 2,     /* a file could not be opened or read */
  METOZ_ERR_FORMAT = 3,   /* a file's content is not what the library reads:
                             unknown kind, missing variable, grid that cannot be
                             placed, unit that cannot be converted */
  METOZ_ERR_TIME = 4,     /* the instant of a pixel lies outside the files */
  METOZ_ERR_MEMORY = 5,   /* storage could not be obtained */
  METOZ_ERR_INTERNAL = 6  /* a fault of the library itself */
} metoz_status;

/* A fixed text describing a status code (never NULL). */
METOZ_API const char *metoz_strerror(int status);

/* Log levels of the lines handed to the log callback. */
typedef enum metoz_log_level {
  METOZ_LOG_ERROR = 0,
  METOZ_LOG_WARNING = 1,
  METOZ_LOG_INFO = 2
} metoz_log_level;

/* Receives one line (no trailing newline) of what the readers report.
 * Called on the thread that makes the request, after the request's work and
 * before metoz_sample returns (its status and message already set), with no
 * lock of the library held: a slow callback delays only its own request.
 * `user` is the options' log_user.  The callback must return: it must not
 * longjmp or throw out of the library.  One that does loses the lines not yet
 * delivered but leaves the library and the context usable. */
typedef void (*metoz_log_fn)(void *user, int level, const char *line);

/* One explicit choice of variable: for parameter `param` (METOZ_Z_WIND ..
 * METOZ_REL_HUM) read the netCDF variable or GRIB2 short name `name` instead
 * of the one the library would choose. */
typedef struct metoz_variable {
  int32_t param;
  const char *name;
} metoz_variable;

typedef struct metoz_options {
  /* Bytes of resident grids the process-wide cache may keep for this
   * context's requests before it evicts the least recently used ones;
   * 0: 1 GiB.  The cache keeps the largest budget of the live contexts.
   * What it bounds: the grids the cache holds between requests.  When a
   * request ends the cache is trimmed to the budget, so after it the grids
   * held are within the budget, except those that requests running at that
   * moment hold.  While a request runs it also holds every grid it needs,
   * whatever the budget, and the thread that reads keeps a read buffer of at
   * most a few megabytes between reads. */
  size_t memory_budget;
  /* Threads one request may use; 0: the machine's cores; 1: the calling
   * thread only. */
  uint32_t threads;
  /* Where the readers' lines go; NULL: nowhere. */
  metoz_log_fn log;
  void *log_user;
  /* Explicit variables, `nvariables` of them (may be NULL when 0).  The
   * names are copied by metoz_context_new. */
  const metoz_variable *variables;
  size_t nvariables;
} metoz_options;

/* Fills options with the defaults (every field 0 or NULL). */
METOZ_API void metoz_options_init(metoz_options *options);

typedef struct metoz_context metoz_context;

/* A new context; options may be NULL for the defaults.  Returns NULL only
 * when storage cannot be obtained or the options are invalid. */
METOZ_API metoz_context *metoz_context_new(const metoz_options *options);

/* Releases a context (NULL is ignored).  Grids it read stay in the
 * process-wide cache for other contexts until evicted. */
METOZ_API void metoz_context_free(metoz_context *ctx);

/* The message of the context's last failed request ("" after a success or
 * before any request).  Valid until the next call on the context. */
METOZ_API const char *metoz_context_message(const metoz_context *ctx);

/* The status of the context's last request. */
METOZ_API int metoz_context_status(const metoz_context *ctx);

/* One request.  The instant is year (1900..2100), day of year (1..365, 366
 * in leap years) and milliseconds of the day (0..86399999), UTC, in the civil
 * (proleptic Gregorian) calendar, the calendar of CF time steps: 1900 and
 * 2100 are common years.  (The routines of metoz.h keep their own calendar,
 * in which every year divisible by 4 is a leap year.)  `time_offset`, when
 * not NULL, holds one offset per pixel in seconds from that instant (finite;
 * whole granules whose scan lines have their own times).
 *
 * Files: `files[0..nfiles-1]`, NUL-terminated names.  One climatology file
 * (a monthly HDF4 climatology), or any number of time-stamped files in any
 * order (HDF4 near-real-time analyses; CF netCDF and GRIB2 files with any
 * number of time steps), from which the two steps that bracket each pixel's
 * instant are chosen.  The kind of each file is found from its content.
 * `correction`: an ozone correction file, or NULL / "" for none.
 *
 * Pixels: `lat[0..npix-1]`, `lon[0..npix-1]`; npix may be 0. */
typedef struct metoz_request {
  const int32_t *params; /* nparams codes, METOZ_Z_WIND .. METOZ_REL_HUM */
  size_t nparams;
  int32_t year;
  int32_t day;
  int32_t msec;
  const double *time_offset; /* NULL or npix seconds */
  const char *const *files;
  size_t nfiles;
  const char *correction;
  const float *lat;
  const float *lon;
  size_t npix;
} metoz_request;

/* Where the results of one parameter go: npix of each. */
typedef struct metoz_output {
  float *value;  /* the interpolated value, in the parameter's unit */
  float *diff;   /* |value at the first time - value at the second|, 0 in space only */
  int16_t *flag; /* 1: no valid grid value around the pixel; 0 otherwise */
} metoz_output;

/* Answers `request` into `outputs[0..request->nparams-1]`, one per
 * parameter in the order of `request->params`.  Returns METOZ_OK or a
 * status; on failure the message is kept in the context and the outputs'
 * contents are unspecified. */
METOZ_API int metoz_sample(metoz_context *ctx, const metoz_request *request, metoz_output *outputs);

/* Drops every grid of the process-wide cache that no request is using
 * (for tests and for callers that know the files changed). */
METOZ_API void metoz_cache_clear(void);

/* Bytes of grids now held by the process-wide cache. */
METOZ_API size_t metoz_cache_bytes(void);

#ifdef __cplusplus
}
#endif

#endif /* METOZ_CONTEXT_H */
