// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/delayload/delayload.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

// libxml2 and libxslt are opened at the first XML check or customs view
// (platform/delayload/): the program's start loads neither. Their users call
// them through these tables.
#define ZRN_LIBXML2_FUNCS(X)                                                                                 \
    X(xmlReadMemory)                                                                                         \
    X(xmlFreeDoc)                                                                                            \
    X(xmlNewDoc)                                                                                             \
    X(xmlDocGetRootElement)                                                                                  \
    X(xmlDocSetRootElement)                                                                                  \
    X(xmlDocCopyNode)                                                                                        \
    X(xmlStrcmp)                                                                                             \
    X(xmlGetLineNo)                                                                                          \
    X(xmlFree)                                                                                               \
    X(xmlSetStructuredErrorFunc)                                                                             \
    X(xmlGetLastError)                                                                                       \
    X(xmlResetLastError)                                                                                     \
    X(xmlSchemaNewParserCtxt)                                                                                \
    X(xmlSchemaSetParserStructuredErrors)                                                                    \
    X(xmlSchemaParse)                                                                                        \
    X(xmlSchemaFreeParserCtxt)                                                                               \
    X(xmlSchemaFree)                                                                                         \
    X(xmlSchemaNewValidCtxt)                                                                                 \
    X(xmlSchemaSetValidStructuredErrors)                                                                     \
    X(xmlSchemaValidateDoc)                                                                                  \
    X(xmlSchemaFreeValidCtxt)

// The single list of libxslt names: TLibXsltApi takes its members from it and the resolver in
// xmllibs.cpp is given the same list, so a further function is added here and both follow.
// xsltSecurityForbid is listed for its address, which is passed to xsltSetSecurityPrefs as the
// check to run, and not to be called through the table.
#define ZRN_LIBXSLT_FUNCS(X)                                                                                 \
    X(xsltParseStylesheetDoc)                                                                                \
    X(xsltFreeStylesheet)                                                                                    \
    X(xsltNewSecurityPrefs)                                                                                  \
    X(xsltSetSecurityPrefs)                                                                                  \
    X(xsltSecurityForbid)                                                                                    \
    X(xsltNewTransformContext)                                                                               \
    X(xsltSetCtxtSecurityPrefs)                                                                              \
    X(xsltApplyStylesheetUser)                                                                               \
    X(xsltFreeTransformContext)                                                                              \
    X(xsltSaveResultToString)                                                                                \
    X(xsltSetGenericErrorFunc)

// The libxml2 entry points as members of one object. Code that uses the library goes through this
// table, because a direct call would need the library linked at build time and so loaded at start.
// Memory that libxml2 allocated must go back through free() below or the matching xmlFree... or
// xmlSchemaFree... member, not through the C++ allocator.
struct TLibXml2Api
{
    // One member per listed name, under the library's own name, so a call reads
    // LibXml2Api().xmlFreeDoc(doc).
    ZRN_LIBXML2_FUNCS(ZRN_DELAYLOAD_MEMBER)

    // frees what libxml2 allocated (xmlFree is the variable holding its deallocator)
    void free(void *memory) const { (*xmlFree)(memory); }
};

// The libxslt entry points. libxslt works on libxml2's trees and allocator, so its users need both
// tables: the document from xsltApplyStylesheetUser is released with xmlFreeDoc, and the text from
// xsltSaveResultToString with TLibXml2Api::free.
struct TLibXsltApi
{
    // The members follow the list's order and names; a name missing from the list fails at compile
    // time where it is used.
    ZRN_LIBXSLT_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

// The tables, each library opened at its first call. A library that cannot
// be opened raises EZRNError naming it and the loader's reason. Any thread.
EXCHANGE_EXPORT const TLibXml2Api &LibXml2Api();
// The table belongs to a loader that is static in the function, so callers use the reference
// directly and neither copy nor release it.
EXCHANGE_EXPORT const TLibXsltApi &LibXsltApi();
