#!/usr/bin/env python3
"""Sorts the report of a fuzz input replayed on its own into one of two kinds.

    classify.py <replay log>

The log is that of one input replayed on its own, as scripts/fuzz.sh makes
it for every input that a run in libFuzzer's fork mode kept (the log of the
fork-mode run itself holds no reports: its workers' logs are not kept).

Prints one line, "ours: ..." or "library: ...", and exits 0 for a report that
lies inside HDF4, netCDF or HDF5 alone, 1 for every other report (ours), 2 when
the log holds no report.  A report lies inside a library when the frame where
it happened is in that library and, for a report about a heap block, the block
was allocated by that library too: a library that writes past a buffer of
ours, or a check of our own harness (the canary), is ours.
"""
import re
import sys

LIBRARIES = re.compile(r"lib(dfalt|mfhdfalt|df|mfhdf|netcdf|hdf5[^ /]*|eccodes)\.so")
# Frames of the sanitizer runtimes, libFuzzer and the C library's own
# reporting or copying routines, which say nothing about who was at fault.
RUNTIME = re.compile(
    r" in (__asan|__sanitizer|__interceptor_|__lsan|__ubsan|fuzzer::|__libc_message|"
    r"__fortify_fail|__stack_chk_fail|abort|raise|__pthread_kill|__GI_|__memcpy|__memmove|"
    r"__memset|__strlen|__strcpy|__strcmp|malloc|calloc|realloc|free|operator new|"
    r"operator delete|strlen|memcpy|memmove|memset)|\(<unknown module>\)|libc\.so|"
    r"libclang_rt|/sanitizer_common/|"
    r" (io|libio|stdlib|nptl|string|csu|malloc|signal|debug|posix|misc|sysdeps)/")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+")


def first_frame(lines, start):
    """The first frame after line start that is not the runtime's."""
    for line in lines[start:]:
        if not FRAME.match(line):
            if line.strip() == "" or line.startswith("SUMMARY"):
                break
            continue
        if RUNTIME.search(line):
            continue
        return line.strip()
    return None


def main():
    lines = open(sys.argv[1], errors="replace").read().splitlines()
    report = next((i for i, l in enumerate(lines)
                   if "ERROR: AddressSanitizer" in l or "ERROR: LeakSanitizer" in l
                   or "ERROR: libFuzzer" in l or "runtime error:" in l
                   or "*** stack smashing" in l), None)
    if report is None:
        print("none: no report in the log")
        return 2
    what = lines[report].strip()
    # Texts of our own harness (the canary, the repeat and output checks).
    for l in lines[:report]:
        if l.startswith(("canary request", "request: ", "corr_oz: ", "formats: ")) or \
           "a repeated request answered differently" in l:
            print("ours: " + l.strip())
            return 1
    where = first_frame(lines, report + 1)
    if where is None:
        # A report without a usable stack (stack smashing aborts before the
        # sanitizer can unwind) cannot be laid at a library's door.
        print("ours: %s (no stack trace)" % what)
        return 1
    if not LIBRARIES.search(where):
        print("ours: %s at %s" % (what, where))
        return 1
    for i, l in enumerate(lines):
        if i > report and (l.startswith("allocated by") or l.startswith("previously allocated by")):
            alloc = first_frame(lines, i + 1)
            if alloc is None or not LIBRARIES.search(alloc):
                print("ours: %s at %s, on a block allocated at %s" % (what, where, alloc))
                return 1
    print("library: %s at %s" % (what, where))
    return 0


if __name__ == "__main__":
    sys.exit(main())
