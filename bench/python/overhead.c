/* The C side of bench/python/overhead.py: one request of the pixels in
 * PIXELS (npix float32 latitudes, then npix float32 longitudes), made REPS
 * times on resident grids through metoz_sample; prints the time of each
 * request in ns, one per line.
 *
 *   overhead PIXELS NPIX REPS YEAR DAY MSEC PARAMS FILE...
 *
 * PARAMS is a comma-separated list of parameter codes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "metoz_context.h"

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc < 9) {
    fprintf(stderr, "usage: %s PIXELS NPIX REPS YEAR DAY MSEC PARAMS FILE...\n", argv[0]);
    return 2;
  }
  size_t npix = strtoul(argv[2], NULL, 10);
  int reps = atoi(argv[3]);
  float *lat = malloc(npix * sizeof *lat), *lon = malloc(npix * sizeof *lon);
  FILE *f = fopen(argv[1], "rb");
  if (!f || fread(lat, sizeof *lat, npix, f) != npix || fread(lon, sizeof *lon, npix, f) != npix) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  fclose(f);
  int32_t params[6];
  size_t nparams = 0;
  for (char *p = strtok(argv[7], ","); p && nparams < 6; p = strtok(NULL, ","))
    params[nparams++] = atoi(p);
  metoz_output out[6];
  for (size_t k = 0; k < nparams; ++k) {
    out[k].value = malloc(npix * sizeof(float));
    out[k].diff = malloc(npix * sizeof(float));
    out[k].flag = malloc(npix * sizeof(int16_t));
  }
  metoz_request req = {0};
  req.params = params;
  req.nparams = nparams;
  req.year = atoi(argv[4]);
  req.day = atoi(argv[5]);
  req.msec = atoi(argv[6]);
  req.files = (const char *const *)(argv + 8);
  req.nfiles = (size_t)(argc - 8);
  req.lat = lat;
  req.lon = lon;
  req.npix = npix;
  metoz_options opt;
  metoz_options_init(&opt);
  opt.threads = 1;
  metoz_context *ctx = metoz_context_new(&opt);
  if (!ctx || metoz_sample(ctx, &req, out) != METOZ_OK) { /* reads the grids */
    fprintf(stderr, "request failed: %s\n", ctx ? metoz_context_message(ctx) : "no context");
    return 1;
  }
  for (int r = 0; r < reps; ++r) {
    long long t0 = now_ns();
    int status = metoz_sample(ctx, &req, out);
    long long t1 = now_ns();
    if (status != METOZ_OK) {
      fprintf(stderr, "request failed: %s\n", metoz_context_message(ctx));
      return 1;
    }
    printf("%lld\n", t1 - t0);
  }
  metoz_context_free(ctx);
  return 0;
}
