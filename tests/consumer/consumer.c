/* A program outside the metoz build: it includes the installed header, links
 * the installed library and asks for values from the sample files that the
 * installed tool wrote into the folder named by its argument. */
#include <metoz.h>
#include <stdio.h>
#include <string.h>

static int check(int ok, const char *what) {
  if (!ok) fprintf(stderr, "consumer: %s failed\n", what);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  char clim[1024], met[3][1024];
  const float lat[3] = {45.5f, -12.25f, 25.0f}, lon[3] = {7.25f, 130.5f, 70.0f};
  float value[3], diff[3];
  int16_t flag[3];
  const double noon_2000[2] = {20000101.0, 120000.0};
  double jd = 0;
  int failures = 0, k;
  if (argc != 2) {
    fprintf(stderr, "usage: consumer SAMPLE_DIR\n");
    return 2;
  }
  snprintf(clim, sizeof clim, "%s/climatology.hdf", argv[1]);
  for (k = 0; k < 3; ++k)
    snprintf(met[k], sizeof met[k], "%s/met_2024-03-15T%02d.hdf", argv[1], 6 * k);

  julian_(noon_2000, &jd);
  failures += check(jd == 2451545.0, "julian_");

  /* Climatology: 15 March 2024 (day of year 75), parameter press. */
  failures += check(get_ancillary(lat, lon, 3, 2024, 75, 75, 0, clim, NULL, NULL, "", METOZ_PRESS,
                                  value, diff, flag) == 0,
                    "climatology request");
  for (k = 0; k < 3; ++k) {
    printf("climatology press %7.2f %7.2f %9.3f %d\n", lat[k], lon[k], value[k], flag[k]);
    failures +=
        check(flag[k] == 0 && value[k] >= 850.0f && value[k] <= 1084.0f, "climatology value");
  }

  /* Near-real-time: 03:00 UTC lies between the first two analyses. */
  failures += check(get_ancillary(lat, lon, 3, 2024, 75, 75, 3 * 3600000, met[0], met[1], met[2],
                                  "", METOZ_PRESS, value, diff, flag) == 0,
                    "near-real-time request");
  for (k = 0; k < 3; ++k)
    printf("near-real-time press %7.2f %7.2f %9.3f %8.4f %d\n", lat[k], lon[k], value[k], diff[k],
           flag[k]);
  failures += check(flag[0] == 0 && flag[1] == 0 && diff[0] > 0.0f, "near-real-time values");
  failures += check(flag[2] == 1, "the flag of the point in the QC gap");

  /* A file that is not there: -1 and the reason in ERR_MSG. */
  failures += check(get_ancillary(lat, lon, 1, 2024, 75, 75, 0, "/nonexistent/clim.hdf", NULL, NULL,
                                  "", METOZ_OZONE, value, diff, flag) == -1 &&
                        strstr(ERR_MSG, "openHDF: Cannot open file") != NULL,
                    "the failed request");
  printf("\nconsumer: %s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
