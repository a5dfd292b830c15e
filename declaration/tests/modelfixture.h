// SPDX-License-Identifier: GPL-3.0-or-later
// A declaration data module whose tables are memory tables (no server behind
// them), with PTypes bound to the module's handlers, helpers that make the
// current declaration, goods item and customs value declaration, and the
// program settings restored after each test.
#pragma once

#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <utility>

class TDeclModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedSettings = ProgramSettings();
        ClearFieldSettingsCache();
        module.Ptypes->AfterOpen = [this](TDataSet *ds) { module.PtypesAfterOpen(ds); };
        module.Ptypes->BeforeClose = [this](TDataSet *ds) { module.PtypesBeforeClose(ds); };
        // rows are made with their keys given: no numbering from a database
        module.Decl->BeforeInsert = {};
        module.Decl->OnNewRecord = {};
        module.Decl->BeforePost = {};
        // goods rows are made with their numbers given, and go without the
        // deletion's statements (tables without a database)
        module.Doblist->AfterInsert = {};
        module.Doblist->BeforeDelete = {};
        module.Doblist->AfterDelete = {};
        MakeInMemory(module);
    }
    void TearDown() override
    {
        ClearFieldSettingsCache();
        ProgramSettings() = m_savedSettings;
    }

    // Every table of the module in memory, without a server. The links the
    // declaration module adds to the structure module's details are dropped:
    // these tests make a sheet's rows in any order, also before their master.
    static void MakeInMemory(Tdm &m)
    {
        for (TcdsTable *t :
             {m.Doblist,  m.Decl_dkd,  m.decl_GB,  m.Decl_PP,  m.DeclAddr, m.DCL_CID,  m.Peni,     m.dts,
              m.DtsAddr,  m.DtsDInfo,  m.DtsGInfo, m.Decl_avt, m.Decl_G44, m.Decl_g40, m.decl_G47, m.D47,
              m.DCLDINFO, m.DoblistCC, m.dts_dob,  m.DTSGDets, m.DTS_GG,   m.DCL_CIM,  m.ODoc_d,   m.Opis})
            t->SetMasterSource(nullptr);
        // opening a master would open its linked tables through a provider
        // the output types: the shipped points fill OUTTYPES on first use
        if (Tdm_out *out = m.OutputTypes())
            for (TcdsTable *t : {out->OutTypes, out->OutProps, out->PrintOrder}) {
                t->SetCachedUpdates(true);
                t->CreateDataSet();
            }
        FreePunkts();
        for (TcdsTable *t : m.Tables()) {
            t->SetCachedUpdates(true);
            t->OpenLinkedOnOpen = false;
            t->CreateDataSet();
            t->OpenLinkedOnOpen = true;
        }
    }

    // A goods row is stored as given: the rules of typed goods fields stay out;
    // so is a box 44 row, whose goods item a fixture need not make.
    void append(TDataSet *t, const QVariantMap &values)
    {
        const bool goods = t == module.Doblist || t == module.Decl_G44;
        if (goods)
            module.PushChangeLock(true);
        const auto unlock = qScopeGuard([this, goods] {
            if (goods)
                module.PopChangeLock();
        });
        t->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }
    static void edit(TDataSet *t, const QVariantMap &values)
    {
        t->Edit();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }

    // PTypes rows {type, condition}, then PTypes reopened on them as the
    // database would open it.
    void loadConditions(const QList<std::pair<int, int>> &rows)
    {
        int id = 0;
        for (const auto &[type, condition] : rows)
            append(module.Ptypes, {{QStringLiteral("ID"), ++id},
                                   {QStringLiteral("TYPE"), type},
                                   {QStringLiteral("IDCOND"), condition}});
        module.Ptypes->SetData(module.Ptypes->Data());
    }

    // The current declaration, with its decl_reg row.
    void declare(int type, QVariantMap values = {}, const QVariantMap &reg = {})
    {
        values.insert(QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001"));
        values.insert(QStringLiteral("TYP_DCL"), type);
        append(module.Decl, values);
        QVariantMap regValues = reg;
        regValues.insert(QStringLiteral("ND"), values.value(QStringLiteral("ND")));
        append(module.decl_reg, regValues);
    }
    void goods(QVariantMap values)
    {
        values.insert(QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001"));
        values.insert(QStringLiteral("G32"), 1);
        append(module.Doblist, values);
    }
    void setSetting(const char *name, const char *value)
    {
        SetListValue(ProgramSettings(), QString::fromUtf8(name), QString::fromUtf8(value));
    }

    Tdm module;

private:
    QStringList m_savedSettings;
};
