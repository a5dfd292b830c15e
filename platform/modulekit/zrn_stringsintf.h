// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// The name=value string list that crosses interfaces. Names compare as the
// wrapped list does (the host's lists ignore letter case). Operations that
// give a value return it; the others answer a status.
COM_INTERFACE(IZRNStrings, IUnknown, "{C233E591-42BE-4CE9-A651-FF51214E12DD}");
struct IZRNStrings : IUnknown
{
    virtual int Add(const QString &text) = 0; // the new item's index
    virtual HRESULT Append(const QString &text) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Delete(int index) = 0;
    virtual int IndexOf(const QString &text) = 0;     // -1 when absent
    virtual int IndexOfName(const QString &name) = 0; // -1 when absent
    virtual HRESULT Insert(int index, const QString &text) = 0;
    virtual HRESULT LoadFromFile(const QString &fileName) = 0;
    virtual HRESULT Move(int fromIndex, int toIndex) = 0;
    virtual HRESULT SaveToFile(const QString &fileName) = 0;
    virtual int GetCount() = 0;
    virtual QString GetName(int index) = 0;
    virtual QString GetValue(const QString &name) = 0; // empty when absent
    virtual QString GetValueFromIndex(int index) = 0;
    virtual QString GetString(int index) = 0;
    virtual QString GetText() = 0;
    virtual HRESULT SetValue(const QString &name, const QString &value) = 0; // empty value removes
    virtual HRESULT SetValueFromIndex(int index, const QString &value) = 0;
    virtual HRESULT SetString(int index, const QString &text) = 0;
    virtual HRESULT SetText(const QString &text) = 0;
};
