/* Compiles the public header from pure C and calls a few routines through it. */
#include "metoz.h"

#include <stdio.h>

int main(void) {
  double date_time[2] = {20000101.0, 120000.0};
  double jd = 0.0;
  int16_t month = 0, mday = 0;
  julian_(date_time, &jd);
  gregor(60, 2024, &month, &mday);
  if (jd != 2451545.0 || month != 2 || mday != 29) {
    fprintf(stderr, "c_header_test: jd %f month %d mday %d\n", jd, month, mday);
    return 1;
  }
  ERR_MSG[0] = '\0';
  return 0;
}
