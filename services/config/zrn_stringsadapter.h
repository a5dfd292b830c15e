// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "services/services_global.h"

#include <QtCore/QStringList>

#include <memory>

// IZRNStrings over a string list of the host: its own list, or a wrapped one
// that the caller keeps alive and owns. Names compare without regard to
// letter case. Texts stay wide (the program's texts are wide throughout);
// files are read and written in the ANSI code page (1251) with CR LF.
// An index out of range answers E_INVALIDARG (and empty text where the
// operation returns text). Same thread as the list.
class SERVICES_EXPORT TZRNStringsAdapter : public TInterfacedObject<IZRNStrings>
{
public:
    static ComPtr<TZRNStringsAdapter> Create();
    static ComPtr<TZRNStringsAdapter> CreateWrapping(QStringList *list); // borrowed, not owned
    static ComPtr<TZRNStringsAdapter> CreateFromText(const QString &text);

    QStringList *List() const { return m_list; }

    int Add(const QString &text) override;
    HRESULT Append(const QString &text) override;
    HRESULT Clear() override;
    HRESULT Delete(int index) override;
    int IndexOf(const QString &text) override;
    int IndexOfName(const QString &name) override;
    HRESULT Insert(int index, const QString &text) override;
    HRESULT LoadFromFile(const QString &fileName) override;
    HRESULT Move(int fromIndex, int toIndex) override;
    HRESULT SaveToFile(const QString &fileName) override;
    int GetCount() override;
    QString GetName(int index) override;
    QString GetValue(const QString &name) override;
    QString GetValueFromIndex(int index) override;
    QString GetString(int index) override;
    QString GetText() override;
    HRESULT SetValue(const QString &name, const QString &value) override;
    HRESULT SetValueFromIndex(int index, const QString &value) override;
    HRESULT SetString(int index, const QString &text) override;
    HRESULT SetText(const QString &text) override;

protected:
    TZRNStringsAdapter(QStringList *wrapped);

private:
    bool valid(int index) const { return index >= 0 && index < m_list->size(); }

    std::unique_ptr<QStringList> m_owned;
    QStringList *m_list;
};
