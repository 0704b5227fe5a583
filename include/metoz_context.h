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
                             an unknown parameter, an instant out of range,
                             a correction file named with ozone that it
                             does not apply to */
  METOZ_ERR_FILE = 2,     /* a file could not be opened or read */
  METOZ_ERR_FORMAT = 3,   /* a file's content is not what the library reads:
                             unknown kind, a parameter that no file holds,
                             grid that cannot be placed, unit that cannot be
                             converted */
  METOZ_ERR_TIME = 4,     /* the instant of a pixel lies outside the files
                             (see nearest_within) */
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
 * METOZ_REL_HUM) read the netCDF variable or GRIB short name `name` instead
 * of the one the library would choose; a CF netCDF or GRIB file without it
 * does not hold the parameter (HDF4 files keep their own data set names). */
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
  /* Explicit variables, `nvariables` of them (may be NULL when 0), at most
   * one for each parameter.  The names are copied by metoz_context_new.
   * They apply to CF netCDF and GRIB2 files; for an HDF4 file, whose data
   * sets have fixed names, the request logs a warning that they do not
   * apply. */
  const metoz_variable *variables;
  size_t nvariables;
  /* Seconds, 0 or more (INFINITY: any distance); negative or NaN makes the
   * options invalid.  An instant before the first step (or period) of the
   * files or after the last is refused with METOZ_ERR_TIME unless it lies
   * at most this far outside them: it is then answered from the nearest
   * step alone, with difference 0.  An instant exactly nearest_within
   * outside is accepted, one a millisecond further is refused (distances
   * are compared to within half a millisecond).  0: every instant outside
   * is refused, also with one step or one near-real-time file. */
  double nearest_within;
} metoz_options;

/* Fills options with the defaults (every field 0 or NULL). */
METOZ_API void metoz_options_init(metoz_options *options);

typedef struct metoz_context metoz_context;

/* A new context; options may be NULL for the defaults.  Returns NULL only
 * when storage cannot be obtained or the options are invalid (a parameter
 * named twice in the variables is also said to the log, at
 * METOZ_LOG_ERROR). */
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
 * whole granules whose scan lines have their own times).  `line_offset`, when not
 * NULL, holds one offset per line of `pixels_per_line` consecutive pixels
 * instead (seconds, finite, at most 1e9 in size): pixel p takes
 * line_offset[p / pixels_per_line], so a granule of scan lines gives its
 * line times alone and gets the answers the same per-pixel offsets give;
 * there are ceil(npix / pixels_per_line) lines, the last one possibly
 * shorter.  Giving both time_offset and line_offset, or line_offset with
 * pixels_per_line 0, is refused with METOZ_ERR_ARGUMENT; pixels_per_line
 * is not read when line_offset is NULL.
 *
 * Files: `files[0..nfiles-1]`, NUL-terminated names.  One climatology file
 * (a monthly HDF4 climatology), or any number of time-stamped files in any
 * order (HDF4 near-real-time analyses and ozone maps; CF netCDF and GRIB
 * files of editions 1 and 2, with any number of time steps).  The kind of each file is found from
 * its content.  Each parameter is taken from the files that hold it (an HDF4
 * file the parameters whose data sets it has; a CF netCDF or GRIB2 file
 * those it finds a variable or messages for, see metoz_options.variables),
 * and the two of their steps that bracket each pixel's instant are chosen
 * among those files alone (at a step's own instant the value is that
 * step's field and the difference that of the step and the next one, the
 * one before at the last step, as a millisecond later gives; an instant
 * outside a parameter's steps is refused with METOZ_ERR_TIME unless the
 * options' nearest_within accepts it): files that each hold some of the parameters, and
 * files of different time steps, go in one request.  A file that holds none
 * of the parameters gives nothing (its kind is still found from its
 * content, so it must be a file the library reads).  A parameter that no
 * file holds fails the
 * request with METOZ_ERR_FORMAT, whose message names the parameter, the
 * files looked in and how to name a variable.
 *
 * `correction`: an ozone correction file, or NULL / "" for none.  A named
 * file must exist (METOZ_ERR_FILE otherwise, whatever the request asks).  It
 * corrects the ozone of HDF4 near-real-time ozone maps of the instruments
 * that have corrections (TOMS and OMI, by their "Data Source"); with ozone
 * from a CF netCDF or GRIB2 file, which is never corrected, the request is
 * refused with METOZ_ERR_ARGUMENT.
 *
 * Pixels: `lat[0..npix-1]`, `lon[0..npix-1]`; npix may be 0. */
struct metoz_grid_source;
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
  const double *line_offset; /* NULL or ceil(npix / pixels_per_line) seconds */
  size_t pixels_per_line;    /* pixels of each line of line_offset, 1 or more */
  /* Grids the caller holds (below), nsources of them, beside the files:
   * each parameter is bracketed among the steps of the files and of the
   * sources that hold it.  May be NULL when nsources is 0; nfiles may be 0
   * when nsources is not.  A climatology file is given alone, without
   * sources. */
  const struct metoz_grid_source *sources;
  size_t nsources;
} metoz_request;

/* Grids from the caller's memory.
 *
 * A source is a regular or Gaussian latitude/longitude grid and its time
 * steps; each of its fields is one parameter's values at every step, in the
 * parameter's unit (the table above), either held in memory (values) or
 * handed over by a callback when the library needs them (read).
 *
 * Lifetime: the caller owns every array and pointer of a source; the
 * library reads them only while metoz_sample runs and keeps none of them.
 * The values of each step a request uses are copied into the process-wide
 * cache, under the key (id, generation, parameter, step): a later request
 * that names a source of the same id and generation is answered from the
 * copy without reading the caller's values or calling read.  Give another
 * generation (or another id) whenever the values, the coordinates or the
 * instants change; two live sources must not share an id unless they are
 * the same.  metoz_cache_clear drops the copies as well.
 *
 * The callback: called only during metoz_sample, on the thread that calls
 * it, for the steps that bracket the request's instants (and whose copy is
 * not resident), at most once per parameter and step and request, holding
 * none of the library's locks (it may take its own, read files, run an
 * interpreter).  It must not call metoz_sample on the same context.  It
 * fills the hyperslab of rows row .. row+nrows-1 and columns column ..
 * column+ncolumns-1 of step `step` (indices into the source's lat and lon
 * as given), row-major (nrows x ncolumns floats into `values`); `qc` holds
 * as many bytes, all 0 on entry: a byte set to non-zero marks that point
 * bad.  Returns 0, or any other number to fail the request with
 * METOZ_ERR_FILE (the message names the source, the parameter, the step
 * and the number). */
typedef int (*metoz_grid_read_fn)(void *user, int32_t param, size_t step, size_t row, size_t nrows,
                                  size_t column, size_t ncolumns, float *values, unsigned char *qc);

typedef struct metoz_grid_field {
  int32_t param; /* METOZ_Z_WIND .. METOZ_REL_HUM, at most one field each */
  /* Either values: nsteps pointers (one per step of the source), each to
   * nlat x nlon floats, row-major in the order of the source's lat and lon
   * (row k at latitude lat[k]) ... */
  const float *const *values;
  /* ... with optionally qc: NULL, or nsteps pointers (each NULL or to
   * nlat x nlon bytes, non-zero where a point is bad) ... */
  const unsigned char *const *qc;
  /* ... or read (values and qc NULL), called with read_user. */
  metoz_grid_read_fn read;
  void *read_user;
  /* When has_fill is non-zero, a value equal to fill is a bad point.  NaN
   * is always one, and so is a value outside the parameter's valid range
   * (it does not enter the interpolation). */
  int32_t has_fill;
  float fill;
} metoz_grid_field;

typedef struct metoz_grid_source {
  const char *name;    /* for messages; NULL or "": "grid source K" */
  uint64_t id;         /* the caller's identity of the source (see above) */
  uint64_t generation; /* bumped by the caller whenever its values change */
  /* Latitudes in degrees north (-90..90), at least two, strictly
   * increasing or decreasing, equally spaced or the rows of a Gaussian
   * grid. */
  const double *lat;
  size_t nlat;
  /* Longitudes in degrees east, at least two, equally spaced, increasing or
   * decreasing, at most once round the globe, in any convention (-180..180,
   * 0..360). */
  const double *lon;
  size_t nlon;
  /* The instants of the steps, seconds since 1970-01-01T00:00:00 UTC
   * (resolved to the millisecond), strictly increasing; at least one. */
  const double *times;
  size_t nsteps;
  const metoz_grid_field *fields;
  size_t nfields; /* at least one */
} metoz_grid_source;

/* The flag of a pixel's answer.
 *   0  interpolated from the grid.
 *   1  no valid grid value around the pixel at one of the two times (the
 *      value then comes from the other time, or is the parameter's default
 *      with difference 0); or an impossible position, answered with the
 *      parameter's default and difference 0: a latitude beyond a pole, NaN
 *      or infinite coordinates, or a longitude so large that single
 *      precision cannot tell the grid's columns apart there (the fill values
 *      of geolocation arrays, such as 9.96921e36 or -1e30).
 *   2  outside the grid's coverage: the value is the parameter's default,
 *      the difference 0.  A grid covers the span of its nodes (edges
 *      included; a longitude whole turns away from the span is in it); a
 *      grid whose longitudes go round the globe covers every longitude, and
 *      the cap up to a pole when its first or last row lies within one
 *      latitude step of that pole. */
#define METOZ_FLAG_OK       0
#define METOZ_FLAG_NO_VALUE 1
#define METOZ_FLAG_OUTSIDE  2

/* Where the results of one parameter go: npix of each. */
typedef struct metoz_output {
  float *value;  /* the interpolated value, in the parameter's unit */
  float *diff;   /* |value at the first time - value at the second|, 0 in space only */
  int16_t *flag; /* METOZ_FLAG_OK, METOZ_FLAG_NO_VALUE or METOZ_FLAG_OUTSIDE (above) */
} metoz_output;

/* Answers `request` into `outputs[0..request->nparams-1]`, one per
 * parameter in the order of `request->params`.  Returns METOZ_OK or a
 * status; on failure the message is kept in the context and the outputs'
 * contents are unspecified. */
METOZ_API int metoz_sample(metoz_context *ctx, const metoz_request *request, metoz_output *outputs);

/* What a request of this context reads of the CF netCDF or GRIB file `file`
 * (a NUL-terminated name) for parameter `param` (METOZ_Z_WIND ..
 * METOZ_REL_HUM), with the context's explicit variables, for tools that
 * describe files: one line of text into `text`, at most `size` bytes with
 * its NUL (cut short when longer; size 0 writes nothing): the netCDF
 * variable or GRIB short name, its unit and the factor into the library's
 * unit, the grid (rows x columns, first and last latitude in degrees north
 * after the rows are put north first, first and last longitude in degrees
 * east) and the steps (count, first and last instant, ISO 8601 UTC).
 * Returns METOZ_OK or the status of the refusal, whose reason is then the
 * context's message (an HDF4 file is a refusal: it has no such catalog). */
METOZ_API int metoz_describe(metoz_context *ctx, const char *file, int32_t param, char *text,
                             size_t size);

/* The library's rules for a variable described by its attributes, for
 * callers that hand it grids of their own (metoz_grid_source) from data
 * that carries CF metadata, so that they choose as a file would be read.
 *
 * metoz_variable_rank: how well a variable named `name` (NUL-terminated,
 * compared exactly) whose standard_name attribute is `standard_name` (NULL
 * or "" for none) holds parameter `param` (METOZ_Z_WIND .. METOZ_REL_HUM):
 * 0, 1, ... by the order of the parameter's standard names that the library
 * knows; 100, 101, ... by its producers' names (ERA5, MERRA-2, GEOS, GFS),
 * for a variable whose standard name is not one of the parameter's;
 * -1 when neither matches or an argument is invalid.  The lowest rank is
 * the variable a file would be read for.
 *
 * metoz_unit_factor: the factor that takes values in `unit` (a CF or
 * UDUNITS-2 unit text) into the parameter's unit: METOZ_OK with *factor
 * set, METOZ_ERR_FORMAT for a unit the library does not convert for that
 * parameter, METOZ_ERR_ARGUMENT for a NULL argument or unknown parameter.
 * A file's values v become float(v * factor), computed in double. */
METOZ_API int metoz_variable_rank(int32_t param, const char *name, const char *standard_name);
METOZ_API int metoz_unit_factor(int32_t param, const char *unit, double *factor);

/* Drops every grid of the process-wide cache that no request is using
 * (for tests and for callers that know the files changed). */
METOZ_API void metoz_cache_clear(void);

/* Bytes of grids now held by the process-wide cache. */
METOZ_API size_t metoz_cache_bytes(void);

#ifdef __cplusplus
}
#endif

#endif /* METOZ_CONTEXT_H */
