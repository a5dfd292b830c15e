// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// What the update module (zrnUpdate) offers the host and the other module
// files through the server, and the version arithmetic every side of the
// update conversation shares. Header only.
//
// A module file that wants its component updated makes its module
// information object (services/modules/moduleinfo.h, TModuleInfo::Make: it
// enters the host's module-information list itself) and then, when the server
// answers IUpdateManager, passes it to RegisterModuleInfo; the answer is
// ignored (the update module reads the list).

COM_INTERFACE(IUpdateManager, IUnknown, "{68A7125A-8B1E-4253-8865-1E1A3675BECF}");
struct IUpdateManager : IUnknown
{
    // E_NOTIMPL, keeping nothing: module information reaches the update code
    // through the host's module-information list.
    virtual HRESULT RegisterModuleInfo(IUnknown *info) = 0;
    // Stops the automatic check and asks the service now; S_OK.
    virtual HRESULT CheckUpdates() = 0;
    // S_OK when an installation or update waits for the program's end, else S_FALSE.
    virtual HRESULT IsExitActionPending() = 0;
    // Tells the service the host's application name.
    virtual HRESULT PassApplicationName(int n) = 0;
};

COM_INTERFACE(IUpdateCheck, IUnknown, "{5DB65031-AC70-41E1-A417-FECDA8DE5212}");
struct IUpdateCheck : IUnknown
{
    // 1 without a service or its version; else S_OK when the service is at
    // least that version, S_FALSE when older.
    virtual HRESULT CheckServiceVersion(const QString &version) = 0;
    virtual HRESULT RunCheck() = 0;
};

COM_INTERFACE(IUpdateExitAction, IUnknown, "{2C98F068-D54A-4EE4-BD8D-37033A0F8D25}");
struct IUpdateExitAction : IUnknown
{
    virtual HRESULT QueryModuleState(IUnknown *info) = 0;
    virtual HRESULT RequestModuleInstall(IUnknown *info) = 0;
    virtual HRESULT ConfirmExitAndInstall() = 0;
    virtual HRESULT ConfirmExitAndUpdate() = 0;
};

COM_INTERFACE(IUpdateModuleQuery, IUnknown, "{493DEB37-7D1F-4EEF-8D0F-68561CF36711}");
struct IUpdateModuleQuery : IUnknown
{
    // 0: a newer version can be downloaded; 2: a download can be resumed; else nothing to do.
    virtual HRESULT QueryModule(IUnknown *info) = 0;
};

// Packages 1 to 6 hand the service's package methods 1 to 6 a package text;
// package 7 hands its text to the service's second package method (the
// patch module retires the packages of earlier builds so). Each answers the
// service's result; E_NOINTERFACE when the service has no package methods.
COM_INTERFACE(IUpdatePackages, IUnknown, "{E5FEF73B-5ED9-4D66-A389-03A5B4878CE6}");
struct IUpdatePackages : IUnknown
{
    virtual HRESULT Package(int number, const QString &text) = 0;
};
// The second identifier the update module answers IUpdatePackages under.
inline constexpr GUID IID_IUpdatePackagesAlias = MakeGUID("{1781D70B-9A62-42E3-A630-17A268CC84EA}");

// Asked of the host by the update module; no object of this system offers it,
// so updates are supported.
COM_INTERFACE(IUpdateSupport, IUnknown, "{D4DB103F-6E49-4365-B360-5C023770AC11}");
struct IUpdateSupport : IUnknown
{
    virtual HRESULT QuerySupport(bool *supported) = 0;
};

namespace zrnupdate {

// A version text of up to four numbers "a.b.c.d" as one 64-bit number, a in
// the top 16 bits and d in the lowest, so that versions compare part by part
// as integers ("1.10" is greater than "1.9"). A part that is not a number
// (also an empty one) counts 0, a missing part 0; a text of more than four
// parts, or with a part beyond 16 bits, cannot be read and counts 0 as a whole.
inline quint64 ParseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() > 4)
        return 0;
    quint64 number = 0;
    for (int i = 0; i < 4; ++i) {
        quint64 value = 0;
        if (i < parts.size()) {
            bool ok = false;
            const qulonglong read = parts.at(i).trimmed().toULongLong(&ok);
            if (ok && read > 0xFFFF)
                return 0;
            value = ok ? read : 0;
        }
        number = (number << 16) | value;
    }
    return number;
}

inline bool IsVersionGreater(const QString &version, const QString &than)
{
    return zrnupdate::ParseVersion(version) > zrnupdate::ParseVersion(than);
}

} // namespace zrnupdate
