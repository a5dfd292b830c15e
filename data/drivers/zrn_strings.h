// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_stringsintf.h"

#include <QtCore/QStringList>

// A Name=Value string list handed across interfaces by the data layer (the
// parameters of a database, a configuration section). Names compare without
// letter case. Owns its lines; main thread.
class DATA_EXPORT TZRNStringList final : public TInterfacedObject<IZRNStrings>
{
public:
    TZRNStringList() = default;
    explicit TZRNStringList(QStringList lines) : m_lines(std::move(lines)) {}
    // The lines of a text joined by CR LF or LF; empty lines are dropped.
    static ComPtr<TZRNStringList> FromText(const QString &text);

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
    int GetCount() override { return int(m_lines.size()); }
    QString GetName(int index) override;
    QString GetValue(const QString &name) override;
    QString GetValueFromIndex(int index) override;
    QString GetString(int index) override { return m_lines.value(index); }
    QString GetText() override;
    HRESULT SetValue(const QString &name, const QString &value) override;
    HRESULT SetValueFromIndex(int index, const QString &value) override;
    HRESULT SetString(int index, const QString &text) override;
    HRESULT SetText(const QString &text) override;

    const QStringList &Lines() const { return m_lines; }

private:
    bool Valid(int index) const { return index >= 0 && index < m_lines.size(); }
    QStringList m_lines;
};
