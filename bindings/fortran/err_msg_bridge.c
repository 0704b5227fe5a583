/* Access to ERR_MSG for the Fortran module.  A BIND(C) module variable would
 * define a second ERR_MSG of its own, so the module reaches the library's
 * array through these three functions instead. */
#include <stdio.h>

#include "metoz.h"

const char *metoz_f_err_msg(void) { return ERR_MSG; }

void metoz_f_clear_err_msg(void) { ERR_MSG[0] = '\0'; }

void metoz_f_set_err_msg(const char *text) { snprintf(ERR_MSG, sizeof ERR_MSG, "%s", text); }
