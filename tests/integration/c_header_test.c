/* Compiles the public headers from pure C and calls a few routines through them. */
#include "metoz.h"
#include "metoz_context.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  double date_time[2] = {20000101.0, 120000.0};
  double jd = 0.0;
  int16_t month = 0, mday = 0;
  metoz_options options;
  metoz_context *ctx = NULL;
  metoz_request request;
  int32_t param = METOZ_PRESS;
  int status = 0;
  julian_(date_time, &jd);
  gregor(60, 2024, &month, &mday);
  if (jd != 2451545.0 || month != 2 || mday != 29) {
    fprintf(stderr, "c_header_test: jd %f month %d mday %d\n", jd, month, mday);
    return 1;
  }
  ERR_MSG[0] = '\0';

  metoz_options_init(&options);
  options.threads = 1;
  ctx = metoz_context_new(&options);
  if (ctx == NULL) return 1;
  memset(&request, 0, sizeof request);
  request.params = &param;
  request.nparams = 1;
  request.year = 2024;
  request.day = 60;
  /* No file: refused as an argument error, with a message. */
  status = metoz_sample(ctx, &request, NULL);
  if (status != METOZ_ERR_ARGUMENT || metoz_context_status(ctx) != status ||
      metoz_context_message(ctx)[0] == '\0' || metoz_strerror(status) == NULL) {
    fprintf(stderr, "c_header_test: status %d: %s\n", status, metoz_context_message(ctx));
    return 1;
  }
  metoz_context_free(ctx);
  return metoz_cache_bytes() == 0 ? 0 : 1;
}
