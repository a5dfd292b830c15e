// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/xmllibs.h"

namespace {

// Opens libxml2 and libxslt by their sonames and hands out their function tables; each accessor
// keeps one static loader, constructed once even when threads race for it.
ZRN_DELAYLOAD_RESOLVER(XmlLibsResolveXml2, TLibXml2Api, ZRN_LIBXML2_FUNCS)
ZRN_DELAYLOAD_RESOLVER(XmlLibsResolveXslt, TLibXsltApi, ZRN_LIBXSLT_FUNCS)

} // namespace

const TLibXml2Api &LibXml2Api()
{
    static const TDelayLoadLibrary<TLibXml2Api> library("libxml2.so.2", 0, XmlLibsResolveXml2);
    return library.Require();
}

const TLibXsltApi &LibXsltApi()
{
    static const TDelayLoadLibrary<TLibXsltApi> library("libxslt.so.1", 0, XmlLibsResolveXslt);
    return library.Require();
}
