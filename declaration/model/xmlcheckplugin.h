/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The C interface of an outside XML checking system, loaded by the program
 * (RunXmlCheck) from the shared library named in the program setting
 * "XMLПроверкаБиблиотека". The library exports both functions below with C
 * linkage; the program calls them on its main thread.
 *
 *   int decldesk_xmlcheck_version(void);
 *     The interface version the library was built for; the program calls
 *     nothing else unless it equals DECLDESK_XMLCHECK_VERSION.
 *
 *   int decldesk_xmlcheck_run(const char *file, int mode,
 *                             const unsigned char *params, unsigned size);
 *     Checks the declaration unloaded into `file` (a full path, UTF-8).
 *     `mode` is 0. `params` points to `size` (DECLDESK_XMLCHECK_PARAMS_SIZE)
 *     bytes laid out as below; the library reads them only during the call.
 *     The answer is the library's own; the program does not look at it.
 *
 * Parameter record, little-endian, without padding:
 *   offset   0, 256 bytes: short string (length byte, then up to 255
 *                          characters in code page 1251): the database of
 *                          checks (program setting "XMLБазаПроверок");
 *   offset 256, 256 bytes: short string: the reference data of the checks
 *                          (program setting "КонтрольНСИ_1");
 *   offset 512,   4 bytes: integer: 2 for a re-import declaration type, else 1;
 *   offset 516, 256 bytes: short string: the program's short name "DECLDESK";
 *   offset 772,   4 bytes: integer 0.
 */
#ifndef DECLDESK_XMLCHECKPLUGIN_H
#define DECLDESK_XMLCHECKPLUGIN_H

#define DECLDESK_XMLCHECK_VERSION 1
#define DECLDESK_XMLCHECK_PARAMS_SIZE 776

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*TDecldeskXmlCheckVersion)(void);
typedef int (*TDecldeskXmlCheckRun)(const char *file, int mode, const unsigned char *params, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
