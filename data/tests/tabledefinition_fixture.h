// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/dbtools.h"
#include "data/intf/zrn_fields.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

// The registered description of one test table: ID (the program's counter,
// unless left out), KOD, NAME; the key as its first index; remembers the
// provider name it is given.
class TTestTableDefinition final : public TInterfacedObject<IZRNDataset>
{
public:
    // The fields keep the order in which they are added, and GetField hands them out by that
    // position. With the counter, ID is 0, KOD is 1 and NAME is 2; with counter false, KOD moves
    // to 0 and NAME to 1.
    TTestTableDefinition(QString table, QString key, bool counter = true, int updateType = 0,
                         QString fullName = QString())
        : m_table(std::move(table)), m_key(std::move(key)), m_fullName(std::move(fullName)),
          m_updateType(updateType)
    {
        if (counter)
            m_model.AddField<TZRNAutoincField>(QStringLiteral("ID"));
        m_model.AddField<TStringField>(QStringLiteral("KOD"), 10);
        m_model.AddField<TStringField>(QStringLiteral("NAME"), 50);
    }
    QString provider;
    // Without an explicit full name this follows the table name, including one set later through
    // SetTableName.
    QString GetFullName() override { return m_fullName.isEmpty() ? m_table : m_fullName; }
    // The full name is fixed at construction; a caller that tries to change it gets a failure code
    // and the old name stays.
    HRESULT SetFullName(const QString &) override { return E_FAIL; }
    QString GetTableName() override { return m_table; }
    HRESULT SetTableName(const QString &name) override
    {
        m_table = name;
        return S_OK;
    }
    int GetFieldCount() override { return m_model.FieldCount(); }
    // The index goes straight to the model, so it must lie between 0 and GetFieldCount() - 1.
    HRESULT GetField(int i, IZRNField **f) override
    {
        *f = NewFieldIntf(m_model.Fields(i));
        return S_OK;
    }
    int GetIndexCount() override { return 1; }
    // The index number is ignored because GetIndexCount reports one. Detach gives the new object's
    // reference to the caller, who has to release it.
    HRESULT GetIndex(int, IZRNIndex **index) override
    {
        *index = MakeCom<TZRNIndex>(QStringLiteral("sIndex_0"), 3, m_key).Detach();
        return S_OK;
    }
    QString GetProviderName() override { return provider; }
    HRESULT SetProviderName(const QString &name) override
    {
        provider = name;
        return S_OK;
    }
    int GetUpdateType() override { return m_updateType; }

private:
    TDataSet m_model;
    QString m_table, m_key, m_fullName;
    int m_updateType;
};
