#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking metoz need.
# Only packages that are missing are installed, so a prepared machine is left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libhdf4-alt-dev hdf4-tools
  libnetcdf-dev libhdf5-dev netcdf-bin
  libeccodes-dev libeccodes-tools
  libudunits2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14
  valgrind
  gfortran
  libpng-dev
  gmt-gshhg-low
  python3 python3-numpy python3-scipy
  python3-venv python3-pip python3-setuptools python3-wheel
  python3-xarray python3-zarr python3-dask python3-distributed python3-hdf4 cdo
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
