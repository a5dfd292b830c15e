/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A stand-in XML checking system for the tests: it writes the file name, the
 * mode and the parameter record it was given into the file named by the
 * environment variable DECLDESK_XMLCHECK_TEST_OUT. Built twice: with the
 * program's interface version and with another one. */
#include "declaration/model/xmlcheckplugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((visibility("default"))) int decldesk_xmlcheck_version(void)
{
    return XMLCHECK_TEST_VERSION;
}

__attribute__((visibility("default"))) int decldesk_xmlcheck_run(const char *file, int mode,
                                                                 const unsigned char *params, unsigned size)
{
    const char *out = getenv("DECLDESK_XMLCHECK_TEST_OUT");
    FILE *f = out ? fopen(out, "wb") : NULL;
    if (!f)
        return 1;
    fprintf(f, "%s\n%d\n%u\n", file, mode, size);
    fwrite(params, 1, size, f);
    fclose(f);
    return 0;
}
