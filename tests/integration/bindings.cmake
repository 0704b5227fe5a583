# Tests of the Fortran and Python bindings (bindings/, python/).  Both compare
# their results with those of the C interface on a sample data set that
# metoz_bindings_sample writes, with the C results beside it, before them.
set(METOZ_BINDINGS_SAMPLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/tmp/bindings-sample)
add_test(NAME bindings.sample
  COMMAND metoz_bindings_sample ${METOZ_BINDINGS_SAMPLE_DIR})
set_tests_properties(bindings.sample PROPERTIES FIXTURES_SETUP metoz_bindings_sample)

if(TARGET metoz_f_test)
  add_test(NAME bindings.fortran COMMAND metoz_f_test ${METOZ_BINDINGS_SAMPLE_DIR})
  set_tests_properties(bindings.fortran PROPERTIES FIXTURES_REQUIRED metoz_bindings_sample)
endif()

# A Python process would need libasan preloaded to load a sanitized library,
# so the Python test is left out of sanitizer builds.  The system interpreter
# is used on purpose: it is the one that has Debian's python3-numpy.
if(METOZ_SANITIZE)
  message(STATUS "metoz: sanitizer build, the Python binding test is not registered")
else()
  if(NOT EXISTS /usr/bin/python3)
    message(FATAL_ERROR "metoz: the Python binding test needs /usr/bin/python3 (scripts/install-deps.sh installs it)")
  endif()
  add_test(NAME bindings.python
    COMMAND /usr/bin/python3 -B -m unittest discover -v
            -s ${PROJECT_SOURCE_DIR}/python/tests -t ${PROJECT_SOURCE_DIR}/python/tests)
  set_tests_properties(bindings.python PROPERTIES
    FIXTURES_REQUIRED metoz_bindings_sample
    ENVIRONMENT "METOZ_LIBRARY=$<TARGET_FILE:metoz>;PYTHONPATH=${PROJECT_SOURCE_DIR}/python;METOZ_SAMPLE_DIR=${METOZ_BINDINGS_SAMPLE_DIR};PYTHONDONTWRITEBYTECODE=1")
  # The benchmark of the package's cost over C builds its C side and runs as
  # shipped (a few requests; its figures are not checked here).
  add_test(NAME bindings.python_overhead_runs
    COMMAND /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/bench/python/overhead.py
            --library $<TARGET_FILE:metoz> --rounds 1 --reps 5 --time 2024-02-29T03:00:00
            --files ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_0.hdf ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_1.hdf
                    ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_2.hdf)
  # So does the granule benchmark, which also checks that the package's
  # per-line times give the bits of the C call's line offsets.
  add_test(NAME bindings.python_granule_runs
    COMMAND /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/bench/python/granule.py
            --library $<TARGET_FILE:metoz> --rounds 1 --threads 2 --time 2024-02-29T02:00:00
            --files ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_0.hdf ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_1.hdf
                    ${METOZ_BINDINGS_SAMPLE_DIR}/nrt_2.hdf)
  set_tests_properties(bindings.python_overhead_runs bindings.python_granule_runs PROPERTIES
    FIXTURES_REQUIRED metoz_bindings_sample
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()

# The package installed as a new user installs it: a clone, a fresh venv,
# pip, cmake --install and a wheel (scripts/python-install-test.sh).
if(NOT METOZ_SANITIZE)
  add_test(NAME bindings.python_install
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/python-install-test.sh
            ${CMAKE_CURRENT_BINARY_DIR}/tmp/python-install)
  set_tests_properties(bindings.python_install PROPERTIES
    ENVIRONMENT "PYTHON=/usr/bin/python3" TIMEOUT 900)
endif()
