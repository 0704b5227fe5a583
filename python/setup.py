"""Builds the metoz package with the library inside it.

The library comes from the source tree that holds this directory: the
``build_ext`` step configures and builds it with CMake in its temporary
build folder (``build_temp``; tests and benchmarks off), installs it into a
staging directory, and copies libmetoz.so.0 with libmetoz_genutil.so.0 into
the built package; the installed libmetoz finds its companion beside itself.
The source tree is left as it was.  Two variables change where the library
comes from:

  METOZ_BUILD_DIR    an existing CMake build of the tree to install from
                     instead (``build`` of the test suite, say)
  METOZ_LIBRARY_DIR  a directory that already holds both libraries (an
                     installation's lib directory); nothing is built
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
TREE = HERE.parent
LIBRARIES = ("libmetoz.so.0", "libmetoz_genutil.so.0")


def version():
    text = (TREE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(metoz VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


def run(*command):
    print("metoz:", " ".join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], check=True)


def built_library_dir(build_temp, stage):
    """A directory holding both libraries, built in ``build_temp`` and
    installed into ``stage`` if needed."""
    given = os.environ.get("METOZ_LIBRARY_DIR")
    if given:
        return Path(given)
    if not (TREE / "CMakeLists.txt").is_file():
        raise RuntimeError("the metoz source tree is not beside this package; set "
                           "METOZ_LIBRARY_DIR to a directory with " + " and ".join(LIBRARIES))
    build = Path(os.environ.get("METOZ_BUILD_DIR") or Path(build_temp) / "cmake")
    if not (build / "CMakeCache.txt").is_file():
        run("cmake", "-S", TREE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DMETOZ_BUILD_TESTS=OFF", "-DMETOZ_BUILD_BENCH=OFF")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(6, os.cpu_count() or 1))
    run("cmake", "--build", build, "--target", "metoz", "-j", jobs)
    # Only the library's own component: the tool and the Python files are
    # not wanted here.
    run("cmake", "--install", build, "--prefix", stage, "--component", "metoz_library")
    found = {p.name: p.parent for p in Path(stage).rglob("libmetoz*.so.0")}
    if set(LIBRARIES) - set(found):
        raise RuntimeError(f"the installation in {stage} lacks {set(LIBRARIES) - set(found)}")
    return found[LIBRARIES[0]]


class build_ext_with_library(build_ext):
    """The two libraries, built by CMake, into the built package."""

    def run(self):
        target = Path(self.build_lib) / "metoz"
        target.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryDirectory() as stage:
            source = built_library_dir(Path(self.build_temp).resolve(), stage)
            for name in LIBRARIES:
                # The real file, not the symbolic link of the soname.
                shutil.copyfile((source / name).resolve(), target / name)
                os.chmod(target / name, 0o755)


class BinaryDistribution(Distribution):
    """A wheel for this platform: the package carries a shared library."""

    def has_ext_modules(self):
        return True


setup(
    name="metoz",
    version=version(),
    description="Ancillary meteorological and ozone values at satellite pixels",
    long_description=(HERE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    packages=["metoz"],
    package_data={"metoz": ["py.typed"]},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"xarray": ["xarray"], "dask": ["xarray", "dask", "distributed"]},
    cmdclass={"build_ext": build_ext_with_library},
    distclass=BinaryDistribution,
    zip_safe=False,
)
