// The names that files and callers use for parameters, data sets and the
// ozone instruments, indexed by parameter code or instrument index.
#pragma once

#include <array>

#include "common/limits.hpp"

namespace metoz::names {

using PerParameter = std::array<const char *, kParameterCount>;

// The parameters as callers name them.
inline constexpr PerParameter kParameters = {"z_wind",  "m_wind", "press",
                                             "p_water", "ozone",  "rel_hum"};

// The data sets of a near-real-time file: the field and its QC array.
inline constexpr PerParameter kFields = kParameters;
inline constexpr PerParameter kQcFields = {"z_wind_QC",  "m_wind_QC", "press_QC",
                                           "p_water_QC", "ozone_QC",  "rel_hum_QC"};

// The data sets of a monthly climatology file, one in each month's Vgroup.
inline constexpr PerParameter kClimatologyFields = {"z_wind_mean",  "m_wind_mean", "press_mean",
                                                    "p_water_mean", "ozone_mean",  "rel_hum_mean"};
inline constexpr std::array<const char *, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// "Data Source" texts of ozone files that have a correction group, in the
// order they are tested; the position is the instrument index, and the
// correction file names its groups by the same texts.
inline constexpr std::array<const char *, 3> kInstruments = {"N7TOMS", "EPTOMS", "AURAOMI"};
// The group of the last instrument that carries its corrections on past the
// end of its own table.
inline constexpr const char *kExtrapolatedGroup = "Extrap_AURAOMI";
inline constexpr std::array<const char *, 4> kCorrectionGroups = {
    kInstruments[0], kInstruments[1], kInstruments[2], kExtrapolatedGroup};

}  // namespace metoz::names
