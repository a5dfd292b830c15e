// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a declaration that holds a row in every group, compared with
// its copies table by table, in the workplace's databases: SQLite, and the
// PostgreSQL server of the test run.
#include "declaration/model/declcopy.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "tests/support/pgserver.h"

#include <QtCore/QSet>

namespace {

const QString s_nd = QStringLiteral("10702020/100125/0000077");
// Differs from the GUID of the identification means below, so a link followed through the wrong
// table would show up as a mismatch.
const QString s_carrier = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");
const QString s_means = QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444");

// The copy asks for each group by its id, and an id missing from this list counts as not chosen. A
// new group has to be added here for the full copy to include it.
QStringList DeclCopyTestAllIds()
{
    using namespace DeclCopyIds;
    QStringList ids;
    for (const char *id : {AllGoods,  CopyAsIs, Values,  Vehicles,   IdentMeans, Cars,  Containers,  Markings,
                           Ipo,       Weights,  Box40,   Box44,      Box50,      Box52, Supplements, Dts,
                           Inventory, XmlDocs,  CardTs,  AlkSpr,     Pasport,    Cmr,   UpMain,      RwNakl,
                           Spec,      Invoice,  LoadAct, Inspection, Smgs,       Ttn,   UtilFee})
        ids << QLatin1String(id);
    return ids;
}

// One scenario for both database kinds, run on a workplace that the caller owns and that must
// outlive it. The parts of run build on each other: fill comes first, and the part that drops a
// table has to stay last.
class TCopyScenario
{
public:
    explicit TCopyScenario(TDmWorkplace &w) : w(w), m(*w.dm) {}

    // One row of the declaration in every table of both modules, with the
    // links of the carrier, the identification means and the specification.
    void fill()
    {
        w.fillDeclaration(s_nd);
        w.fillSecondaryDocuments(s_nd);
        // The type 77 matches the field settings row added further down. G12 and Status are set so
        // that a kept value and a reset one can be told apart in the copy.
        sql(m.Decl, "UPDATE \"Decl\" SET \"TYP_DCL\" = 77, \"G07\" = '10702020/100125/0000077', \"G12\" = 5, "
                    "\"COMMENT\" = 'к', \"Status\" = 3 WHERE \"ND\" = :ND");
        // Each box is cleared under a different condition: G43 even in a full copy, G42 without
        // the values, G35 without the weights and G3160 without the containers.
        sql(m.Doblist, "UPDATE \"Doblist\" SET \"G42\" = 10, \"G35\" = 2, \"G43\" = '1', \"G3160\" = 'C' "
                       "WHERE \"ND\" = :ND");
        sql(m.DECL_G50,
            QStringLiteral("UPDATE \"DECL_G50\" SET \"GUID\" = '%1' WHERE \"ND\" = :ND").arg(s_carrier));
        // Adds two addresses, with NGR 51 and 52, that share the carrier's GUID. With the one from
        // fillDeclaration, which has no GUID, the source has three.
        for (int uniq : {1, 2})
            sql(m.DeclAddr, QStringLiteral("INSERT INTO \"DECLADDR\" (\"ND\", \"NGR\", \"GUID\") VALUES "
                                           "(:ND, '5%2', '%1')")
                                .arg(s_carrier)
                                .arg(uniq));
        // The identification means and their marks in DCL_CIM get one GUID, the link that the copy
        // must carry over to a new value.
        sql(m.DCL_CID,
            QStringLiteral("UPDATE \"DCL_CID\" SET \"GUID\" = '%1' WHERE \"ND\" = :ND").arg(s_means));
        sql(m.DCL_CIM,
            QStringLiteral("UPDATE \"DCL_CIM\" SET \"GUID\" = '%1' WHERE \"ND\" = :ND").arg(s_means));
        sql(m.ODoc, "UPDATE \"ODoc\" SET \"Type\" = 1 WHERE \"ND\" = :ND");
        sql(m.ODoc_d,
            "UPDATE \"ODoc_d\" SET \"MainID\" = (SELECT MAX(\"ID\") FROM \"ODoc\" WHERE \"ND\" = :ND) "
            "WHERE \"ND\" = :ND");
        sql(dd->xml_parts, "UPDATE \"xml_parts\" SET \"NPP\" = 0 WHERE \"ND\" = :ND");
        sql(m.Opis, "UPDATE \"Opis\" SET \"G441\" = '0901' WHERE \"ND\" = :ND");
        // box 7 is neither filled automatically nor replaced on copying
        m.Fields->Open();
        TDmWorkplace::append(m.Fields, {{QStringLiteral("Type"), 77},
                                        {QStringLiteral("Field"), QStringLiteral("ctG07")},
                                        {QStringLiteral("FieldName"), QStringLiteral("G07")},
                                        {QStringLiteral("FILL"), 1},
                                        {QStringLiteral("WITHCOPY"), 1}});
        // The settings row was just written to the table; without this, settings cached earlier
        // could still be used by the copy.
        ClearFieldSettingsCache();
        m.Decl->Close();
        m.Decl->Open();
        // The copy is given no number and works on the current record, so the source has to be
        // located before each run.
        ASSERT_TRUE(m.LocateDecl(s_nd));
    }
    void sql(TcdsTable *t, const QString &text)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(text);
        // Bound only when the text names it, since a statement such as DROP TABLE has no parameter
        // to set.
        if (text.contains(QLatin1String(":ND")))
            q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->ExecSQL();
    }
    void sql(TcdsTable *t, const char *text) { sql(t, QString::fromUtf8(text)); }

    // Copies the current declaration and returns the new number. Events pile up over all runs,
    // while the warning is replaced by each run that finishes; a failed one throws before reaching
    // it.
    QString copy(const QStringList &chosen)
    {
        TDeclCopyHooks hooks;
        hooks.IsSelected = [chosen](const QString &id) { return chosen.contains(id); };
        hooks.FireEvent = [this](const QString &name) { events << name; };
        TDeclCopy copy(hooks);
        const QString nd = copy.Run();
        warning = copy.Warning();
        return nd;
    }
    // Joins the values of all rows with commas, so two rows give "a,b". No row and a single empty
    // value both give an empty text, so row counts have to be checked separately. The default
    // order does not sort rows within one declaration.
    QString value(TcdsTable *t, const QString &nd, const char *field, const char *order = "ND") const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"%3\"")
                          .arg(QLatin1String(field), t->TableName, QLatin1String(order)));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        QStringList list;
        for (q->First(); !q->Eof(); q->Next())
            list << q->Fields(0)->AsString();
        return list.join(u',');
    }
    // Counts the whole table, because a failed copy returns no number by which its leftovers could
    // be looked up.
    int total(TcdsTable *t) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(t->TableName));
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    // The tables a copy of every group takes with it, and the ones it never takes.
    QList<TcdsTable *> copiedTables() const
    {
        // DeclAddr is in neither list: how many of its rows are copied depends on whether the
        // carrier is, so run counts them separately.
        return {m.Decl,     m.decl_reg,  m.Doblist,  m.DoblistCC, m.DCLMarks,    m.DCLDINFO, m.PK,
                m.TOVG,     m.tovg_sn,   m.TOVG_G44, dd->KMP,     dd->xml_parts, m.OUTSIDE,  m.IPODT,
                m.Decl_G44, m.Decl_dkd,  m.Decl_avt, m.Decl_g40,  m.dts,         m.DtsAddr,  m.dts_dob,
                m.DtsGInfo, m.DTSGDets,  m.DTS_GG,   m.DtsDInfo,  dd->AlkSpr,    dd->atd_h,  dd->atd_avto,
                dd->UpMain, dd->UpDobl,  dd->CMR,    m.DCL_CID,   m.DCL_CIM,     m.DECL_G52, m.DECL_G50,
                dd->CardTs, dd->RWNakl,  m.ODoc,     m.ODoc_d,    dd->Pasport,   dd->TTN,    dd->TTN_272,
                dd->SMGS,   dd->SMGSAdd, m.Opis,     m.opis_h};
    }
    QList<TcdsTable *> keptBack() const
    {
        return {m.decl_G47, m.decl_GB, m.Decl_PP, m.D47, m.correct, m.kdt, m.kdt_dob, dd->Factura};
    }

    TDmWorkplace &w;
    Tdm &m;
    TDmSettings settings;
    TTestRefData ref;
    TDialogAnswers answers;
    QStringList events;
    QString warning;

    void run()
    {
        fill();
        // --- every group, as is ---
        const QString all = copy(DeclCopyTestAllIds());
        ASSERT_FALSE(all.isEmpty());
        EXPECT_NE(all, s_nd);
        EXPECT_EQ(events, QStringList{QStringLiteral("BEFORE_DECLCOPY")});
        EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), all) << "the copy is current";
        // Compares with the source's own count rather than a fixed number, so the fixture may
        // change how many rows it adds.
        for (TcdsTable *t : copiedTables())
            EXPECT_EQ(w.count(t, all), w.count(t, s_nd)) << t->TableName.toStdString();
        for (TcdsTable *t : keptBack())
            EXPECT_EQ(w.count(t, all), 0) << t->TableName.toStdString();
        EXPECT_EQ(w.count(m.DeclAddr, all), 3) << "the address without a GUID and the carrier's two";
        const QString carrier = value(m.DECL_G50, all, "GUID");
        EXPECT_FALSE(carrier.isEmpty());
        EXPECT_NE(carrier, s_carrier) << "a new carrier row gets a new GUID";
        // Sorted by UNIQ, the address without a GUID comes first, so the expected text starts with
        // a comma and then holds the new GUID twice.
        EXPECT_EQ(value(m.DeclAddr, all, "GUID", "UNIQ"), u',' + carrier + u',' + carrier)
            << "both addresses follow the new carrier";
        const QString means = value(m.DCL_CID, all, "GUID");
        EXPECT_NE(means, s_means);
        EXPECT_EQ(value(m.DCL_CIM, all, "GUID"), means) << "the marks follow their identification means";
        // The line must point to the copied document. The next check makes sure that document has
        // an ID of its own and is not the source's.
        EXPECT_EQ(value(m.ODoc_d, all, "MainID"), value(m.ODoc, all, "ID"));
        EXPECT_NE(value(m.ODoc, all, "ID"), value(m.ODoc, s_nd, "ID"));
        EXPECT_EQ(value(m.Decl, all, "G12"), value(m.Decl, s_nd, "G12"));
        EXPECT_EQ(value(m.Decl, all, "Status"), QString()) << "the status is reset";
        EXPECT_EQ(value(m.Doblist, all, "G43"), QString()) << "the goods' payment state is reset";
        EXPECT_EQ(value(m.Doblist, all, "G42"), value(m.Doblist, s_nd, "G42"));
        EXPECT_EQ(value(m.Decl, all, "G07"), QStringLiteral("10702020/100125/"))
            << "as is: the customs office and the date of the old number, no serial part";
        EXPECT_EQ(value(m.Opis, all, "InvLineId"), QString());
        EXPECT_EQ(warning,
                  QStringLiteral("Внимание!!!\r\nВ описи необходимо поставить новые коды вида документа"));

        // --- nothing chosen, cleaned: one empty goods item and the table's clearings ---
        ASSERT_TRUE(m.LocateDecl(s_nd));
        // The previous copy became the current record, hence the new LocateDecl; without it this
        // would be a copy of the copy.
        const QString bare = copy({});
        EXPECT_EQ(value(m.Doblist, bare, "G32"), QStringLiteral("1"));
        for (TcdsTable *t : {m.Decl_G44, m.Decl_g40, m.DCLMarks, m.IPODT, m.DECL_G50, m.DCL_CID, m.ODoc,
                             m.Opis, m.dts, dd->CardTs, dd->TTN})
            EXPECT_EQ(w.count(t, bare), 0) << t->TableName.toStdString();
        EXPECT_EQ(value(m.Decl, bare, "G12"), QString()) << "values not chosen";
        // The carrier is not chosen, so its two addresses stay behind and one of the source's
        // three remains.
        EXPECT_EQ(w.count(m.DeclAddr, bare), 1) << "only the address without a GUID";
        EXPECT_TRUE(warning.isEmpty());

        // --- all goods, nothing else: the goods' clearings ---
        ASSERT_TRUE(m.LocateDecl(s_nd));
        const QString goods = copy({QLatin1String(DeclCopyIds::AllGoods)});
        // The goods rows all come along, so the empty boxes checked next are cleared values and
        // not missing rows.
        EXPECT_EQ(w.count(m.Doblist, goods), w.count(m.Doblist, s_nd));
        EXPECT_EQ(value(m.Doblist, goods, "G42"), QString()) << "values not chosen";
        EXPECT_EQ(value(m.Doblist, goods, "G35"), QString()) << "weights not chosen";
        EXPECT_EQ(value(m.Doblist, goods, "G3160"), QString()) << "containers not chosen";
        EXPECT_EQ(w.count(m.Decl_G44, goods), 0);
        EXPECT_EQ(w.count(m.DCLMarks, goods), 0);

        // --- a failure half-way leaves nothing of the copy ---
        ASSERT_TRUE(m.LocateDecl(s_nd));
        QHash<QString, int> before;
        // Taken after the three successful copies, whose rows are therefore part of the totals
        // that must stay the same.
        for (TcdsTable *t : copiedTables())
            before.insert(t->TableName, total(t));
        // The table is closed before it is dropped, so that no open cursor stands in the way. The
        // full copy then fails when it reaches this group.
        dd->TTN->Close();
        sql(dd->TTN, "DROP TABLE \"TTN\"");
        try {
            copy(DeclCopyTestAllIds());
            ADD_FAILURE() << "the copy went through";
        } catch (const EDeclCopyError &e) {
            // The error has to name the group that failed, here the one stored in TTN.
            EXPECT_TRUE(e.message().contains(QStringLiteral("товаро-транспортная накладная")))
                << e.message().toStdString();
        }
        // TTN no longer exists and cannot be counted; every other copied table must be back at its
        // earlier total.
        for (TcdsTable *t : copiedTables())
            if (t != dd->TTN) {
                EXPECT_EQ(total(t), before.value(t->TableName)) << t->TableName.toStdString();
            }
        EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), s_nd) << "back on the source";
    }
};

TEST(DeclCopyDb, CopiesTheChosenGroupsAndNothingOfAFailedCopy)
{
    TDmWorkplace w;
    TCopyScenario(w).run();
}

TEST(DeclCopyDbPg, CopiesTheChosenGroupsAndNothingOfAFailedCopy)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace and so destroyed after it: the workplace lets go of its
    // connections before the database object ends.
    TPgDataDatabase database("dc_data_");
    TDmWorkplace w(database.Configure());
    TCopyScenario(w).run();
}

} // namespace
