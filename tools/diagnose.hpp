// What the tool adds to the library's own reasons so that a person can act on
// them: the system's view of a file, the kind of an ancillary file, and the
// instants of the files' periods.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Why a file cannot be read, as the system sees it ("" when it is a regular
// file that opens for reading): "missing (no such file or directory)", "not
// readable (permission denied)", "a directory, not a file", "not a regular
// file (a FIFO)", ...  Never opens anything but a regular file.
std::string file_problem(const std::string &path);
// True for FIFOs, devices and sockets: opening them may block or act.
bool is_special_file(const std::string &path);

// Correction: a netCDF ozone correction file (instrument groups); Steps: a
// CF netCDF or GRIB2 file of gridded fields over time steps.
enum class FileKind { Climatology, NearRealTime, Correction, Steps, Other };
// The kind of an ancillary file, from its structure (HDF4 month Vgroups make
// a climatology; time attributes or parameter data sets a near-real-time
// analysis; netCDF groups N7TOMS, EPTOMS, AURAOMI a correction file; any
// other netCDF file and a GRIB2 file are files of time steps).  Only for
// regular files.
FileKind file_kind(const std::string &path);

// The period of an HDF4 ancillary file as the library reads it, in Julian
// days, or false.
bool file_period(const std::string &path, double *start, double *end);

// "2024-03-15T00:00:00.000Z" for a Julian day of the library (1901-2099).
std::string format_julian(double jd);

// Lines, each ending in a newline and indented by two blanks, that explain a
// refused request over `files` (any number, any order) beyond the library's
// message: the system's view of each file, a correction file among the
// ancillary files, and, when the instant was refused, each file's period.
std::string explain_refusal(const std::vector<std::string> &files, const std::string &correction,
                            bool time_refused);

}  // namespace tool
