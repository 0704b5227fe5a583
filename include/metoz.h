/*
 * metoz.h -- ancillary meteorological and ozone values for satellite processing.
 *
 * One call of get_ancillary is one request: the latitudes and longitudes of a
 * scan line of pixels observed at one instant, a parameter code and one
 * (climatology) or three (near-real-time) HDF4 ancillary file names.  For every
 * pixel the library returns a value interpolated in space (and between two
 * analysis times), the absolute difference of the two times' values and a flag.
 *
 * Conventions of this interface:
 *   - Routines that can fail return 0 on success and -1 on failure; the text of
 *     the failure is left in ERR_MSG (never cleared on success).
 *   - Routines whose names end in an underscore take every argument by address.
 *   - Parameter codes: 0 z_wind, 1 m_wind, 2 press, 3 p_water, 4 ozone,
 *     5 rel_hum.
 *   - Julian day: a double, 2415020.5 is 1 January 1900 00:00.
 *   - Grids: latitudes in degrees, row 0 northernmost, decreasing; longitudes in
 *     degrees, column 0 westernmost, increasing; fields row-major; ozone fields
 *     are int16_t, every other field float.  QC arrays hold one byte per grid
 *     value, 20 marking a bad value.
 *   - State is process-wide.  The exported routines serialise: a thread that
 *     calls one while another thread is inside the library waits for it (one
 *     process-wide lock, taken again freely by the routines that call each
 *     other).  ERR_MSG is shared too: after a failure, it holds the text of the
 *     latest failure of any thread.
 *   - No C++ exception leaves an exported routine: a failure of that kind (an
 *     allocation that fails, for one) fails the routine with -1 (routines
 *     without a result just return) and "<routine>: Out of memory
 *     (std::bad_alloc)" or "<routine>: Internal failure: ..." in ERR_MSG.
 *   - Residency and the file-time cache are keyed by file name, as designed:
 *     what is resident under the names a request gives (for near-real-time
 *     ozone, with the correction file's name) is not read again, whatever
 *     became of the files behind those names.  A file replaced under the same
 *     name is not read again within one process, and an analysis replaced by
 *     one of another time can then be blended with the period cached for the
 *     old one.  Give a replaced file a new name, or use the context interface
 *     (metoz_context.h), which keys by the file's identity.
 */
#ifndef METOZ_H
#define METOZ_H

#include <stdint.h>

#include "metoz_version.h"

#if defined(_WIN32)
#  define METOZ_API __declspec(dllimport)
#elif defined(METOZ_BUILDING)
#  define METOZ_API __attribute__((visibility("default")))
#else
#  define METOZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter codes. */
#define METOZ_Z_WIND  0
#define METOZ_M_WIND  1
#define METOZ_PRESS   2
#define METOZ_P_WATER 3
#define METOZ_OZONE   4
#define METOZ_REL_HUM 5

/* QC byte that marks a bad grid value. */
#define METOZ_QC_BAD 20

/* Interpolation mode codes of dataintp_. */
#define INTERP_SPACE_TIME 112
#define INTERP_SPACE      110
#define INTERP_TIME       101
#define INTERP_TIME_SPACE 121

/* Text of the last failure reported through it, NUL-terminated, at most 1023 characters. */
extern METOZ_API char ERR_MSG[1024];

/* ---- Request entry ------------------------------------------------------ */

/* Interpolate parameter parm_flag (0..5) at npix pixels (pix_lat, pix_lon in
 * degrees) for the instant year/day (day of year, 1 = 1 January)/msec (ms of the
 * day); eday is the second day of year for times before noon (near-real-time
 * only).  filename1 alone names a monthly climatology file; filename1..3 name
 * three near-real-time files in time order.  cor_file names the ozone
 * correction file ("" or NULL for none); near-real-time ozone fields stay
 * resident with it, and another correction file (or none) reads them again.
 * Writes npix values, differences and flags (1: no valid corner, 0
 * otherwise).  Returns 0, or -1 after printing the failure. */
METOZ_API int32_t get_ancillary(const float *pix_lat, const float *pix_lon, int16_t npix,
                                int16_t year, int16_t day, int16_t eday, int32_t msec,
                                const char *filename1, const char *filename2, const char *filename3,
                                const char *cor_file, int16_t parm_flag, float *value_out,
                                float *diff_out, int16_t *flag_out);

/* The same entry for callers that pass the 16-bit arguments (npix, year, day,
 * eday, parm_flag) in full words: only their low 16 bits count, sign-extended. */
METOZ_API int32_t get_ancillary_(const float *pix_lat, const float *pix_lon, int32_t npix,
                                 int32_t year, int32_t day, int32_t eday, int32_t msec,
                                 const char *filename1, const char *filename2,
                                 const char *filename3, const char *cor_file, int32_t parm_flag,
                                 float *value_out, float *diff_out, int16_t *flag_out);

/* ---- Calendar ------------------------------------------------------------ */

/* date_time[0] = yyyymmdd, date_time[1] = hhmmss.sss (by address); *jday
 * receives the Julian day.  Exact from 1901-01-01 to 2100-02-28; every year
 * divisible by 4 is a leap year. */
METOZ_API void julian_(const double *date_time, double *jday);

/* Day of year (1..) of year to month (1..12) and day of month.  Days below 1
 * fall in January (day of month = day). */
METOZ_API void gregor(int16_t day, int16_t year, int16_t *month, int16_t *mday);

/* ---- File periods and selection ----------------------------------------- */

/* Start and end Julian days of a near-real-time file, from its six time
 * attributes; the last twelve files are cached by name (a file replaced under
 * a cached name keeps the period of the old one).  0 or -1. */
METOZ_API int32_t anc_get_time(const char *file_name, double *start_jd, double *end_jd);

/* Choose the two of three time-ordered files that bracket the instant; write
 * their names into file1/file2 (255 bytes each), the time-offset pairs dt1/dt2
 * (days at longitude 0, change per degree) and toms_flag (0 for TOMS/OMI ozone
 * maps with longitude-dependent offsets, else -1).  0 or -1. */
METOZ_API int32_t set_files(int16_t parm_flag, int16_t year, int16_t day, int16_t eday,
                            int32_t msec, const char *filename1, const char *filename2,
                            const char *filename3, char *file1, char *file2, double *dt1,
                            double *dt2, int32_t *toms_flag);

/* Longitude-dependent offset pairs of two daily TOMS/OMI ozone maps; 0 when it
 * set both pairs, -1 otherwise. */
METOZ_API int32_t check_on_TOMS(int16_t parm_flag, const char *file1, const char *file2,
                                const char *filename1, const char *filename2, const char *filename3,
                                double start1, double start2, double start3, double end1,
                                double end2, double end3, double jd_req, double *dt1, double *dt2);

/* Residency check: *status receives 0 (nothing to read), 1 (first file),
 * 2 (second file) or 3 (both); may exchange the request's two grid buffers.
 * clim_flag 1 selects the climatology rules; a name recorded by one path never
 * matches a request of the other.  Names are compared as names.  0, or -1 for
 * an empty name. */
METOZ_API int32_t ck_files_in_buf(int16_t clim_flag, int16_t parm_flag, const char *file1,
                                  const char *file2, int16_t month, int16_t *error_flag,
                                  int16_t *status);

/* ---- HDF access ------------------------------------------------------------ */

/* Open an HDF4 file read only: scientific-data handle and file handle (with the
 * Vgroup interface started).  0 or -1. */
METOZ_API int32_t openHDF(const char *file_name, int32_t *sdfid_out, int32_t *fid_out);

/* Close a file opened by openHDF; returns the result of Hclose. */
METOZ_API int32_t closeHDF(int32_t sdfid, int32_t fid);

/* Read global attribute attr_name into value; returns its HDF number type, or
 * -1.  value must have room for one 8-byte number, or for 112 bytes of text
 * (character attributes); a larger attribute is refused. */
METOZ_API int32_t rdancattr(int32_t sdfid, const char *attr_name, void *value);

/* Fill lat[dims[0]] and lon[dims[1]] from the four grid geometry attributes
 * (running single-precision sums).  0 or -1. */
METOZ_API int32_t rdlatlon(int32_t sdfid, const int32_t *dims, float *lat, float *lon);

/* Read the field of parameter parm (0..5) for month (1..12) from an open
 * climatology file into data (at most 721 x 1441 values), with its grid.  0 or -1. */
METOZ_API int32_t get_clim_data(int32_t fid, int32_t sdfid, int16_t parm, int16_t month,
                                int32_t *dims, float *lat, float *lon, void *data);

/* Open a climatology file, get_clim_data, close it.  0 or -1. */
METOZ_API int32_t read_climatology(const char *file_name, int16_t parm, int16_t month,
                                   int32_t *dims, float *lat, float *lon, void *data);

/* Read the field, QC array and grid of parameter parm from an open
 * near-real-time file; corrects ozone when cor_file is not empty.  0 or -1. */
METOZ_API int32_t get_NRT_data(int32_t fid, int32_t sdfid, const char *cor_file, int16_t parm,
                               int32_t *dims, float *lat, float *lon, void *data,
                               unsigned char *qc);

/* Read the first (status 1), second (2) or both (3) near-real-time files;
 * resamples the first ozone field onto the second's longitudes.  0 or -1. */
METOZ_API int32_t read_NRT(const char *file1, const char *file2, const char *cor_file, int16_t parm,
                           int16_t status, int32_t *dims, float *lat, float *lon, void *data1,
                           void *data2, unsigned char *qc1, unsigned char *qc2);

/* Resample an int16 field and its QC array, in place, from old_nlon evenly
 * spaced longitudes (old_lon[0], old_lon[1]-old_lon[0]) to new_lon[new_nlon].
 * When its temporary copy of the old field cannot be obtained, the field and
 * the QC array are left as they were and ERR_MSG gives the reason (read_NRT
 * then fails). */
METOZ_API void resiz_anc(int16_t *data, unsigned char *qc, int32_t nlat, int32_t old_nlon,
                         int32_t new_nlon, const float *old_lon, const float *new_lon);

/* List the members of Vgroup vgroup_ref: the last Vdata's reference and the
 * selected data sets named name1 and name2 (dims gets each one's sizes).  0 or -1. */
METOZ_API int32_t get_refs(int32_t fid, int32_t sdfid, int32_t vgroup_ref, const char *name1,
                           const char *name2, int32_t *vdata_ref, int32_t *sds1, int32_t *sds2,
                           int32_t *dims);

/* ---- Ozone correction ---------------------------------------------------- */

/* Add the instrument (0 N7TOMS, 1 EPTOMS, 2 AURAOMI), latitude and month
 * dependent offsets of netCDF-4 file cor_file to the int16 field data, skipping
 * QC-bad points; year/day is the field's date.  0, or -1 with the field
 * untouched after printing the failure's line; its text is left in ERR_MSG
 * too ("corr_oz: ...").  What the file holds is kept while the file stays as
 * it is; a read that fails for a reason that may be the machine's (memory,
 * input/output) keeps nothing. */
METOZ_API int32_t corr_oz(const char *cor_file, int16_t *data, const unsigned char *qc,
                          const int32_t *dims, int16_t year, int16_t day, int32_t instrument);

/* ---- Interpolation ------------------------------------------------------- */

/* The pixel loop: locate each pixel in the grid, gather its corners and write
 * value_out, diff_out and flag_out (npix of each; nothing for npix <= 0).
 * pix_lat in degrees, -90..90; pix_lon in degrees, any finite value: a
 * longitude that the grid does not place is answered at its equivalent a whole
 * number of turns away (360 as 0 on a grid from -180), daily ozone maps taking
 * their time offsets there too; on a regional grid with no equivalent inside
 * it, the two nearest columns extrapolate.  A NaN or infinite position, or a
 * latitude beyond +-90, gets flag 1, difference 0 and the parameter's default
 * value.  Grid values that are NaN or outside the valid range, and QC-bad
 * ones, are mended from their neighbours. */
METOZ_API void extract_data_pts(int16_t clim_flag, int16_t parm_flag, int16_t npix,
                                const float *pix_lat, const float *pix_lon, const float *lat_buf,
                                double dt1_0, double dt1_1, double dt2_0, double dt2_1,
                                const float *lon_buf, const int32_t *dims, const unsigned char *qc1,
                                const unsigned char *qc2, const void *parm_buf1,
                                const void *parm_buf2, int32_t toms_flag, float *cell_lat,
                                float *cell_lon, int16_t *flag_out, float *value_out,
                                float *diff_out);

/* One pixel: parameter limits, QC-bad corners replaced by the fill value, mode
 * choice, then dataintp_.  cell_val1/2 are int16[4] for ozone, float[4] otherwise. */
METOZ_API void interpolate(int16_t clim_flag, int16_t parm_flag, const float *cell_lat,
                           const float *cell_lon, const void *cell_val1, const void *cell_val2,
                           double toff1, double toff2, float lat, float lon,
                           const unsigned char *cell_qc1, const unsigned char *cell_qc2, float *out,
                           float *diff, int32_t *flag);

/* Space and/or time interpolation of nset sets of nval corner values in one of
 * the four modes (every argument by address). */
METOZ_API void dataintp_(const float *point, const float *cell_lat, const float *cell_lon,
                         const float *val1, const double *t1, const float *val2, const double *t2,
                         const int32_t *nval, const int32_t *nset, const float *range,
                         const float *dflt, const int32_t *mode, float *work, float *out,
                         float *diff, int32_t *bad, const int32_t *odim1, const int32_t *odim2);

/* Bilinear interpolation of four corner values to point (lat, lon), mending
 * out-of-range and NaN corners; bad = 1 when the last set had no valid corner. */
METOZ_API void spaceint_(const float *point, const float *cell_lat, const float *cell_lon,
                         const float *val, const int32_t *nval, const int32_t *nset,
                         const float *mimx, const float *dflt, float *out, int32_t *bad);

/* Blend values at two times by the magnitudes of their offsets t1, t2; diff
 * gets the absolute difference of two valid values, else 0. */
METOZ_API void timeint_(const float *val1, const float *val2, const double *t1, const double *t2,
                        const int32_t *nval, const int32_t *nset, const float *mimx,
                        const float *dflt, float *out, float *diff, const int32_t *odim1,
                        const int32_t *odim2);

#ifdef __cplusplus
}
#endif

#endif /* METOZ_H */
