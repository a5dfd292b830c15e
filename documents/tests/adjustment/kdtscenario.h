// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A declaration of three goods items with box B and box 44 rows in the
// workplace's databases, the adjustment core installed, the XML parts'
// script recording its calls and the host's progress and busy bracket
// offered, for the tests of the adjustment declarations' core.
#include "data/client/cdsquery.h"
#include "declaration/main/doccreation.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/adjustment/adjustmentinstall.h"
#include "documents/adjustment/kdtcorrections.h"
#include "framework/core/hostserver.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <gtest/gtest.h>

inline const QString s_kdtNd = QStringLiteral("10702020/100125/0000090");

// The XML parts' script records its calls.
inline const char s_kdtXmlParts[] = R"(
import gtd.fake
class kdt_xml_parts(object):
    def __init__(self, nd, npp):
        self.key = (nd, int(npp))
    def append_kdt(self):
        gtd.fake.calls.append(('append_kdt',) + self.key)
    def kdt2dt(self):
        gtd.fake.calls.append(('kdt2dt',) + self.key)
    def restore_kdt(self, mode):
        gtd.fake.calls.append(('restore_kdt',) + self.key + (mode,))
)";

// A progress the host offers, counting its steps.
struct TKdtProgress final : IZRNProgress2
{
    QString text;
    int maximum = 0, steps = 0, open = 0;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (iid == IIDOf<IZRNProgress2> || iid == IIDOf<IZRNProgress> || iid == IIDOf<IUnknown>) {
            *object = static_cast<IZRNProgress2 *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT InitProgress(const QString &t, int max) override
    {
        text = t, maximum = max, ++open;
        return S_OK;
    }
    HRESULT DeinitProgress() override
    {
        --open;
        return S_OK;
    }
    HRESULT StepProgress() override
    {
        ++steps;
        return S_OK;
    }
};

// The host's busy bracket of the calculations.
struct TKdtUpdatable final : IZRNUpdatable
{
    int depth = 0;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (iid == IIDOf<IZRNUpdatable> || iid == IIDOf<IUnknown>) {
            *object = static_cast<IZRNUpdatable *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT BeginUpdate() override
    {
        ++depth;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        --depth;
        return S_OK;
    }
    HRESULT IsUpdating() override { return depth > 0 ? S_OK : S_FALSE; }
};

// A declaration of three goods items with box B and box 44 rows, the
// adjustment core installed and the scripts in the workplace's program folder.
class TKdtScenario
{
public:
    explicit TKdtScenario(TDmWorkplace &w) : w(w), m(*w.dm)
    {
        const QString prog = w.wp.path(QStringLiteral("prog"));
        EXPECT_TRUE(StartPythonEngine(prog)) << PythonStartError().toStdString();
        for (const char *f : {"prog/plib/gtd/__init__.py", "prog/plib/gtd/docs/__init__.py",
                              "prog/plib/gtd/docs/kdt/__init__.py"})
            w.wp.writeFile(QLatin1String(f), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), "calls = []\n");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/docs/kdt/kdt_xml_parts.py"), s_kdtXmlParts);
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, '%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(w.wp.path(QStringLiteral("prog/plib"))));
        InstallAdjustmentDocuments();
        m_savedQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (offerProgress && iid == IIDOf<IZRNProgress2>)
                return progress.QueryInterface(iid, object);
            if (iid == IIDOf<IZRNUpdatable>)
                return updatable.QueryInterface(iid, object);
            return E_NOINTERFACE;
        });
    }
    ~TKdtScenario()
    {
        SetHostServerQuery(std::move(m_savedQuery));
        SetSnapshot(nullptr);
    }

    void fill()
    {
        m.Decl->Open();
        for (TcdsTable *t : {m.kdt, m.kdt_reg, m.kdt_dob, m.correct, m.decl_GB, m.Decl_G44})
            if (!t->Active())
                t->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_kdtNd},
                                      {QStringLiteral("G05"), 3},
                                      {QStringLiteral("G221"), QStringLiteral("RUB")},
                                      {QStringLiteral("G23"), 90.5},
                                      {QStringLiteral("G542"), QDate(2025, 1, 10)}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_kdtNd}});
        for (int g32 = 1; g32 <= 3; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_kdtNd},
                                             {QStringLiteral("G32"), g32},
                                             {QStringLiteral("G33"), QStringLiteral("870321901%1").arg(g32)},
                                             {QStringLiteral("G45"), 1000.0 * g32},
                                             {QStringLiteral("G45D"), 10.0 * g32},
                                             {QStringLiteral("G42"), 100.0 * g32}});
        m.PopChangeLock();
        const QString gb =
            QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"GB0\", \"GB1\", \"GB1_1\", \"GB2\") VALUES "
                           "('%2', '1', '%3', 1, %4)");
        w.exec(m.decl_GB, gb.arg(m.decl_GB->TableName, s_kdtNd, QStringLiteral("1010")).arg(500));
        w.exec(m.decl_GB, gb.arg(m.decl_GB->TableName, s_kdtNd, QStringLiteral("2010")).arg(0));
        w.exec(m.Decl_G44,
               QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", "
                              "\"UNIQ\") VALUES ('%2', 2, '1', '04021', 'INV-2', 1)")
                   .arg(m.Decl_G44->TableName, s_kdtNd));
        ASSERT_TRUE(m.LocateDecl(s_kdtNd));
        for (TcdsTable *t : {m.decl_GB, m.Decl_G44})
            t->Reload();
    }

    // A new adjustment through the creation the program runs.
    void create(int npp)
    {
        ASSERT_TRUE(CreateKDT(npp, false, false));
        ASSERT_EQ(KdtCurrentNpp(), npp);
    }
    // A column of the table's rows in the database, in the order given, joined by ",".
    QString stored(TcdsTable *t, const char *field, const QString &where = QString(),
                   const char *order = "G32") const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        // a Boolean column comes as a number on every engine
        const QString column = QLatin1String(field) == u"ISKTS" || QLatin1String(field) == u"Corrected"
                                   ? QStringLiteral("CAST(\"%1\" AS INTEGER)").arg(QLatin1String(field))
                                   : QStringLiteral("\"%1\"").arg(QLatin1String(field));
        q->SetSQLText(QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"ND\" = :ND%3 ORDER BY \"%4\"")
                          .arg(column, t->TableName,
                               where.isEmpty() ? QString() : QStringLiteral(" AND ") + where,
                               QLatin1String(order)));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_kdtNd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values.append(q->Fields(0)->AsString());
        return values.join(u',');
    }
    // "G32:FIELDNAME=FIRSTVALUE" of the register's entries of adjustment npp.
    QStringList entries(int npp) const
    {
        QStringList list;
        for (const TKdtCorrection &c : KdtCorrections(s_kdtNd, npp))
            list << QStringLiteral("%1:%2=%3").arg(c.g32).arg(c.fieldName, c.firstValue);
        return list;
    }
    // Changes a field of the current record as a window does (the field rules,
    // which need the reference data, kept silent), then registers it.
    bool edit(TcdsTable *t, const char *field, const QString &text)
    {
        EditIfBrowsing(t);
        TField *f = t->FieldByName(QLatin1String(field));
        m.PushChangeLock(true);
        UpdateFieldString(f, text);
        m.PopChangeLock();
        const bool corrected = RegisterKdtFieldCorrection(f);
        PostIfEditing(t); // the goods count's rule may have posted it
        return corrected;
    }
    static QString calls()
    {
        return EvalScriptTextOrThrow(QStringLiteral("repr(__import__('gtd.fake').fake.calls)")).toString();
    }

    TDmWorkplace &w;
    Tdm &m;
    TDmSettings settings;
    TKdtProgress progress;
    TKdtUpdatable updatable;
    bool offerProgress = true;

private:
    THostServerQuery m_savedQuery;
};
