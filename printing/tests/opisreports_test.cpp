// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory of documents and the document set: the driver's short form,
// the refusals of the registered inventory, and the members the set gathers
// by the declaration's documents and the settings, over a declaration stored
// on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "printing/reports/dclsheets.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/opisreports.h"
#include "services/config/zrn_args.h"
#include "tests/support/expectthrow.h"

namespace {

// Just ND is given, so which members, sheets and adjustments are taken follows from the stored
// declaration and the settings.
ComPtr<TZRNArgs> OpisArgs()
{
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
}

TEST(DriverShortName, KeepsTheSurnameAndInitials)
{
    struct TCase
    {
        const char *name, *shortName;
    };
    // Words are split on runs of spaces, so doubled spaces make no empty initials: "Иванов  Иван
    // Петрович" gives "Иванов И. П.". A lone surname stays as it is, without a trailing space.
    for (const TCase &c : {TCase{"", ""}, TCase{"Иванов", "Иванов"}, TCase{"Иванов Иван", "Иванов И."},
                           TCase{"Иванов  Иван   Петрович", "Иванов И. П."}})
        EXPECT_EQ(DriverShortName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shortName)) << c.name;
}

// The members' kinds, in order: D the declaration, S the DTS package, SL the
// DTS list, K an adjustment package, KL the list of adjustments, O the inventory.
QStringList SetMembers(TZRNPackage &set)
{
    QStringList kinds;
    for (int i = 0; i < set.GetCount(); ++i) {
        // The pointer outlives the temporary ComPtr because the set itself holds the member. A
        // member of no listed kind becomes "?", which makes the comparison fail visibly instead of
        // skipping it.
        IZRNDocument *d = set.GetDocument(i).get();
        if (dynamic_cast<TDCLPackage *>(d))
            kinds << QStringLiteral("D");
        else if (dynamic_cast<TDTSPackage *>(d))
            kinds << QStringLiteral("S");
        else if (dynamic_cast<TDTSList *>(d))
            kinds << QStringLiteral("SL");
        else if (dynamic_cast<TKDTPackage *>(d))
            kinds << QStringLiteral("K");
        else if (auto *list = dynamic_cast<TKDTList *>(d))
            kinds << QStringLiteral("KL:") + list->GetName();
        else if (dynamic_cast<TOpisCustomReport *>(d))
            kinds << QStringLiteral("O");
        else
            kinds << QStringLiteral("?");
    }
    return kinds;
}

// One set object is used throughout; its members are gathered anew by each SetParams, so after a
// change of rows or settings SetParams has to come before SetMembers. The rows pile up from step
// to step, and the later expectations rest on the earlier ones.
void DocumentSetScenario(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(1);
    const auto set = MakeCom<TDocumentSet>();
    set->SetParams(OpisArgs().get());
    EXPECT_EQ(SetMembers(*set), QStringList{QStringLiteral("D")});
    EXPECT_EQ(set->GetCaption(), QStringLiteral("ДТ 10702020/100125/0000036"));

    r.db.row("dts", {{QStringLiteral("Form"), 1}, {QStringLiteral("Method"), QStringLiteral("1")}});
    r.db.row("dts_dob", {{QStringLiteral("D32"), 1}});
    r.db.adjust(1);
    r.db.row("kdt_dob",
             {{QStringLiteral("NPP"), 1}, {QStringLiteral("G32"), 1}, {QStringLiteral("ISKTS"), true}});
    // Both settings ask for everything, yet a list is made just when there is more than one thing
    // to list: with one adjustment and no archived version the set holds the plain packages S and
    // K.
    r.setting("ПечататьВсеДТС", "Да");
    r.setting("ПечататьВсеКДТ", "Да");
    set->SetParams(OpisArgs().get());
    EXPECT_EQ(SetMembers(*set), (QStringList{QStringLiteral("D"), QStringLiteral("S"), QStringLiteral("K")}))
        << "no archived DTS, a single adjustment";

    // A second adjustment turns K into KL, and an archived declaration version turns S into SL.
    r.db.adjust(2);
    r.db.row("decl_arc", {{QStringLiteral("DOCID"), 1001}, {QStringLiteral("VERSION"), 1}});
    set->SetParams(OpisArgs().get());
    EXPECT_EQ(SetMembers(*set),
              (QStringList{QStringLiteral("D"), QStringLiteral("SL"), QStringLiteral("KL:Список КДТ")}));
    r.setting("ПечататьВсеКДТ", "Нет");
    set->SetParams(OpisArgs().get());
    // The count is asserted because the next line takes member 2 and reads its number. With the
    // setting off, one package replaces the list of adjustments.
    ASSERT_EQ(set->GetCount(), 3);
    EXPECT_EQ(dynamic_cast<TKDTPackage *>(set->GetDocument(2).get())->NPP, 2) << "the latest adjustment";

    // a transit declaration with an inventory
    r.conditions({7});
    // The set reads opis_h through the open table, so the stored row counts after the close and
    // open below.
    r.db.row("opis_h", {{QStringLiteral("TLIST"), 1}});
    r.m.opis_h->Close();
    r.m.opis_h->Open();
    set->SetParams(OpisArgs().get());
    EXPECT_EQ(SetMembers(*set).last(), QStringLiteral("O"));
}

DCL_REPORTS_TEST(TDocumentSet, GathersTheDeclarationsDocuments, DocumentSetScenario)

void OpisRefusalsScenario(TDclReportsDb &r)
{
    // The refusals come in a fixed order: without condition 7 the report is refused as
    // unsupported, although the inventory is empty too; with the condition the missing data is
    // reported, by another exception class.
    r.declaration(1);
    const auto opis = MakeCom<TOpisReport>();
    opis->SetParams(OpisArgs().get());
    EXPECT_THROW_TEXT(opis->BeforePrepare(), EZRNError,
                      QStringLiteral("Печать описи документов не поддерживается"));
    r.conditions({7});
    EXPECT_THROW_TEXT(opis->BeforePrepare(), EEmptyDocument,
                      QStringLiteral("Опись документов: отсутствуют данные для печати"));

    r.db.row("opis_h", {{QStringLiteral("TLIST"), 1}});
    r.db.row("Opis", {{QStringLiteral("TLIST"), 1},
                      {QStringLiteral("typ"), 1},
                      {QStringLiteral("Npp"), 1},
                      {QStringLiteral("G442"), QStringLiteral("INV-7")},
                      {QStringLiteral("G443"), QDate(2025, 1, 10)}});
    r.db.row("DECL_G50", {{QStringLiteral("UNIQ"), 1},
                          {QStringLiteral("NAME"), QStringLiteral("ООО Перевозчик")},
                          {QStringLiteral("DRIVER"), QStringLiteral(" Петров Пётр Сергеевич ")}});
    // The three tables are reopened to read the rows just stored. The report object that refused
    // twice then prepares without a new SetParams, so a refusal leaves it usable.
    for (TcdsTable *t : {r.m.opis_h, r.m.Opis, r.m.DECL_G50}) {
        t->Close();
        t->Open();
    }
    EXPECT_EQ(opis->BeforePrepare(), S_OK);
    const auto call = [&](const char *name) {
        return opis->CallFunction(QLatin1String(name), QVariant(QVariantList{})).toString();
    };
    // The check stops at "от ", which leaves the way the date is written open.
    EXPECT_TRUE(call("GET_DOC").startsWith(QStringLiteral("INV-7 от "))) << call("GET_DOC").toStdString();
    EXPECT_EQ(call("CARRIER"), QStringLiteral("ООО Перевозчик"));
    // The stored name has a space at both ends; they are dropped before the name is shortened,
    // otherwise the surname would not come first.
    EXPECT_EQ(call("DRIVER"), QStringLiteral("Петров П. С."));
    opis->AfterPrepare();
}

DCL_REPORTS_TEST(TOpisReport, RefusesOtherTypesAndAnEmptyInventory, OpisRefusalsScenario)

} // namespace
