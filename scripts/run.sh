#!/usr/bin/env bash
# The main job: builds the library, its command-line tool and its Fortran
# module (everything that `cmake --install build` installs), writes the sample
# data set and prints the values that the library interpolates from it.
#   scripts/run.sh            sample data in build/sample
#   scripts/run.sh DIR        sample data in DIR
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target metoz_installable
metoz=./build/tools/metoz
dir="${1:-build/sample}"

"$metoz" sample "$dir"
met=("$dir/met_2024-03-15T00.hdf" "$dir/met_2024-03-15T06.hdf" "$dir/met_2024-03-15T12.hdf")
ozone=("$dir/ozone_OMI_2024-03-14.hdf" "$dir/ozone_OMI_2024-03-15.hdf" "$dir/ozone_OMI_2024-03-16.hdf")

echo
echo "Surface pressure (hPa) at 03:00 UTC on 15 March 2024, between the 00 and 06 UTC analyses:"
"$metoz" query --param press --time 2024-03-15T03:00:00Z --files "${met[@]}" \
  --points "$dir/points.csv" --format table
echo
echo "Total ozone (DU) at the same instant from the daily maps, corrected:"
"$metoz" query --param ozone --time 2024-03-15T03:00:00Z --files "${ozone[@]}" \
  --correction "$dir/ozone_correction.nc" --points "$dir/points.csv" --format table --quiet
echo
echo "Sea-level pressure (hPa) and total ozone (DU) from a MERRA-2-style file (hourly means at hh:30):"
"$metoz" query --param press,ozone --time 2024-03-15T03:00:00Z --files "$dir/merra2.nc" \
  --points "$dir/points.csv" --format table
echo
echo "The same from a Zarr store with the analysis-ready ERA5 names:"
"$metoz" query --param press,ozone --time 2024-03-15T03:00:00Z --files "$dir/era5.zarr" \
  --points "$dir/points.csv" --format table
echo
echo "Relative humidity (%) of the March climatology:"
"$metoz" query --param rel_hum --time 2024-03-15 --files "$dir/climatology.hdf" \
  --points "$dir/points.csv" --format table
echo
echo "Sea-level pressure (hPa), water vapour (kg/m2) and ozone (DU) from ECMWF-like GRIB2 (msl, tcwv, tco3):"
"$metoz" query --param press,p_water,ozone --time 2024-03-15T03:00:00Z --files "$dir/ecmwf.grib2" \
  --points "$dir/points.csv" --format table
echo
echo "The tool is $metoz (the README's metoz commands run after: export PATH=\"\$PWD/build/tools:\$PATH\")."
