// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/expectthrow.h"
#include "declaration/tests/dm_fixture.h"

#include "declaration/model/archivetable.h"
#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include <QtWidgets/QWidget>
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"

#include <gtest/gtest.h>

namespace {

class TddWorkplace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w.fillDeclaration(QStringLiteral("A"));
        m.Decl->Open();
        ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    }
    TField *f(TDataSet *t, const char *name) { return t->FieldByName(QLatin1String(name)); }

    TDmSettings settings;
    TDialogAnswers answers;
    TDmWorkplace w;
    Tdm &m = *w.dm;
    Tdd &d = *dd;
};

} // namespace

TEST(TddText, SplitsAtWordBoundaries)
{
    const struct
    {
        const char *text;
        int limit;
        const char *head, *rest;
    } cases[] = {
        {"LONG WORDS HERE", 8, "LONG ", "WORDS HERE"},
        {"LONG WORDS HERE", 10, "LONG WORDS", " HERE"},
        {"ABCDEFGHIJKLMNOP", 10, "", "ABCDEFGHIJKLMNOP"},
        {"SHORT", 10, "SHORT", ""},
    };
    for (const auto &c : cases) {
        const auto [head, rest] = SplitAtWordBoundary(QLatin1String(c.text), c.limit);
        EXPECT_EQ(head, QLatin1String(c.head)) << c.text << " " << c.limit;
        EXPECT_EQ(rest, QLatin1String(c.rest)) << c.text << " " << c.limit;
    }
}

TEST_F(TddWorkplace, EveryTableOpensWithTheSchemaColumns)
{
    EXPECT_EQ(d.Tables().size(), 46);
    for (TcdsTable *t : d.Tables()) {
        const TSchemaTable *st = TSchema::Declaration().FindDataset(t->objectName(), QStringLiteral("dd"));
        ASSERT_TRUE(st) << t->objectName().toStdString();
        EXPECT_EQ(t->Fullname, st->title);
        for (const TSchemaColumn &c : st->columns) {
            TField *field = t->FindField(c.name);
            ASSERT_TRUE(field) << t->objectName().toStdString() << "." << c.name.toStdString();
            EXPECT_EQ(field->FieldKind() == fkCalculated, c.calculated) << c.name.toStdString();
            if (c.type == ftString) {
                EXPECT_EQ(field->Size(), c.size)
                    << t->objectName().toStdString() << "." << c.name.toStdString();
            }
        }
        if (t->AutoCreate && t->Databasename != u"Выгрузка") {
            EXPECT_NO_THROW(t->Open()) << t->objectName().toStdString();
        }
    }
    EXPECT_EQ(d.GetDeclTables().size(), 28);
    EXPECT_EQ(d.outsideItem->Caption(), QStringLiteral("Меню для модулей"));
}

TEST_F(TddWorkplace, VehicleCardAndCmrChooseTheSettingsTypeByTheirCurrentRow)
{
    d.CardTs->Open();
    d.CMR->Open();
    EXPECT_EQ(GetCardTsSettingsType(), 2020) << "no card";
    d.CardTs->Append();
    for (const auto &[kind, type] : {std::pair{u"С", 2022}, {u"Ш", 2021}, {u"A", 2020}}) {
        f(d.CardTs, "P_TS")->SetAsString(QString::fromUtf16(kind));
        EXPECT_EQ(GetCardTsSettingsType(), type);
    }
    d.CMR->Append();
    f(d.CMR, "FORM")->SetAsInteger(1);
    EXPECT_EQ(GetCmrSettingsType(), 2040);
    f(d.CMR, "FORM")->SetAsInteger(2);
    EXPECT_EQ(GetCmrSettingsType(), 2041);
}

TEST_F(TddWorkplace, LockedDeclarationMakesTheTablesReadOnly)
{
    ASSERT_TRUE(m.LockDecl());
    m.Decl->Refresh();
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '99' WHERE \"ND\" = 'A'"));
    m.Decl->Refresh();
    m.ApplyDeclLock();
    EXPECT_TRUE(d.CMR->ReadOnly());
    m.ClearDeclReadOnly();
    EXPECT_FALSE(d.CMR->ReadOnly());
}

TEST_F(TddWorkplace, TemporaryImportNumbersRunOverAllDeclarations)
{
    d.VVMain->Open();
    d.VVMain->Append();
    d.VVMain->Post();
    EXPECT_EQ(f(d.VVMain, "ID")->AsInteger(), 1);
    d.VVMain->Append();
    d.VVMain->Post();
    EXPECT_EQ(f(d.VVMain, "ID")->AsInteger(), 2);
    d.VVDobl->Append();
    f(d.VVDobl, "G32")->SetAsInteger(1);
    d.VVDobl->Post();
    d.VVMain->Delete();
    EXPECT_EQ(w.count(d.VVMain, QStringLiteral("A")), 1);
    EXPECT_EQ(w.exec(d.VVDobl, QStringLiteral("DELETE FROM \"VVDobl\" WHERE \"ID\" = 2")), 0)
        << "the goods rows went with their main row";
}

TEST_F(TddWorkplace, DeletedTransportNoteRenumbersTheOthers)
{
    d.CMR->Open();
    for (int i = 0; i < 3; ++i) {
        d.CMR->Append();
        d.CMR->Post();
    }
    d.CMR->First();
    d.CMR->Next();
    d.CMR->Delete();
    QStringList numbers;
    for (d.CMR->First(); !d.CMR->Eof(); d.CMR->Next())
        numbers << f(d.CMR, "NPP")->AsString();
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
}

TEST_F(TddWorkplace, VehicleDeclarationKindFillsBox37)
{
    d.autodecl->Open();
    d.autodecl->Append();
    const struct
    {
        int kind;
        const char *g37[4];
    } cases[] = {{1, {"33", "00", "", ""}}, {4, {"", "", "34", "34"}}, {5, {"", "", "34", "34"}}};
    for (const auto &c : cases) {
        f(d.autodecl, "VVTyp")->SetAsInteger(c.kind);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.autodecl->FieldByName(QStringLiteral("G37_%1").arg(i + 1))->AsString(),
                      QLatin1String(c.g37[i]))
                << c.kind << " " << i;
    }
}

TEST_F(TddWorkplace, InvoiceLinesFollowTheExamples)
{
    const struct
    {
        bool rounded, isNds;
        double kol, cena, nds, summa, sumNds, withNds, cenaAfter;
    } cases[] = {{false, false, 2, 100, 20, 200, 40, 240, 100},
                 {false, true, 1, 120, 20, 100, 20, 120, 120},
                 // The price entered before the quantity was wiped to 0 by the rounding.
                 {true, false, 3, 33.33, 20, 100, 20, 120, 120 / 3.6},
                 // No quantity yet: nothing to round by, the entered price stays.
                 {true, false, 0, 10, 20, 0, 0, 0, 10}};
    d.Factura->Open();
    d.SchetF->Open();
    for (const auto &c : cases) {
        d.SchetF->Append();
        f(d.SchetF, "Rounded")->SetAsBoolean(c.rounded);
        f(d.SchetF, "ISNDS")->SetAsBoolean(c.isNds);
        f(d.SchetF, "NDS")->SetAsFloat(c.nds);
        f(d.SchetF, "CENA")->SetAsFloat(c.cena);
        f(d.SchetF, "KOL")->SetAsFloat(c.kol);
        EXPECT_NEAR(f(d.SchetF, "SUMMA")->AsFloat(), c.summa, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "SumNDS")->AsFloat(), c.sumNds, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "WithNDS")->AsFloat(), c.withNds, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "CENA")->AsFloat(), c.cenaAfter, 1e-9) << c.kol;
        d.SchetF->Cancel();
    }
}

TEST_F(TddWorkplace, DtsArchiveRoundTripsTheSheets)
{
    m.dts->Open();
    ASSERT_FALSE(m.dts->IsEmpty());
    m.Doblist->Open();
    m.Doblist->Edit();
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("1"));
    m.Doblist->Post();
    d.SaveDtsArchive();
    EXPECT_TRUE(d.FindArchiveVersion(1001, 1));
    m.SetCopying(true);
    EXPECT_FALSE(d.FindArchiveVersion(1001, 1)) << "not while a declaration is copied";
    m.SetCopying(false);
    m.Doblist->Edit();
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("6"));
    m.Doblist->Post();
    d.RestoreDts(999);
    EXPECT_EQ(f(m.Doblist, "G451")->AsString(), QStringLiteral("6")) << "a kind outside 1000..1010";
    d.RestoreDts(1000);
    EXPECT_EQ(answers.texts(), QStringList());
    EXPECT_EQ(w.count(m.dts, QStringLiteral("A")), 1);
    m.Doblist->Refresh();
    EXPECT_EQ(f(m.Doblist, "G451")->AsString(), QStringLiteral("1"));
    EXPECT_FALSE(d.FindArchiveVersion(1001, 1)) << "the load consumes the sheet rows";
    EXPECT_TRUE(d.FindArchiveVersion(1007, 1)) << "the goods row stays";
}

TEST_F(TddWorkplace, ArchiveRowsGiveTheirThreeMessages)
{
    TArchiveTable archive(QStringLiteral("A"), 1, 1005);
    EXPECT_THROW_TEXT(archive.LocateAndOpen(true), EZRNError,
                      QStringLiteral("Файл с архивом (1005) не найден!!!"));
    m.Archive->Append();
    f(m.Archive, "ND")->SetAsString(QStringLiteral("A"));
    f(m.Archive, "DOCID")->SetAsInteger(1005);
    f(m.Archive, "VERSION")->SetAsInteger(1);
    m.Archive->Post();
    EXPECT_THROW_TEXT(archive.LocateAndOpen(true), EZRNError, QStringLiteral("Файл архива пустой!!!"));
    m.Archive->Edit();
    f(m.Archive, "DOCUMENT_NEW")->SetAsBytes(QByteArray("MIDAS old packet"));
    m.Archive->Post();
    EXPECT_THROW_TEXT(
        archive.LocateAndOpen(true), EZRNError,
        QStringLiteral("Программа не может загрузить архив таблицы. Файл с архивом имеет старую структуру!"));
    EXPECT_FALSE(archive.LocateAndOpen(false));
}

TEST_F(TddWorkplace, PackageCountsAreSummedExactly)
{
    m.PK->Open();
    d.AddPackageRow(m.PK, QStringLiteral("A"), true, 12.5, QString(), QStringLiteral("PX"), 1, 1);
    EXPECT_EQ(f(m.PK, "KOLVO")->AsString(), QStringLiteral("13"));
    d.AddPackageRow(m.PK, QStringLiteral("A"), true, 7.5, QString(), QStringLiteral("PX"), 1, 1);
    // rounding each addition counted 12.5 + 7.5 as 21
    EXPECT_EQ(f(m.PK, "KOLVO")->AsString(), QStringLiteral("20"));
}

TEST_F(TddWorkplace, FieldDefaultsThatDoNotFitNameTheFieldAndTheOthersAreFilled)
{
    const int type = 9990;
    m.Fields->Open();
    for (const auto &[name, value] : {std::pair{"FLAG", "*"}, {"MOMENT", "NOW"}, {"NAME", "X"}}) {
        m.Fields->Append();
        f(m.Fields, "Type")->SetAsInteger(type);
        f(m.Fields, "Field")->SetAsString(QStringLiteral("CT") + QLatin1String(name));
        f(m.Fields, "FieldName")->SetAsString(QLatin1String(name));
        f(m.Fields, "FILL")->SetAsInteger(0);
        f(m.Fields, "VISIBLE")->SetAsInteger(0);
        f(m.Fields, "DEFAULT")->SetAsString(QLatin1String(value));
        m.Fields->Post();
    }
    ClearFieldSettingsCache();
    TDataSet row;
    row.FieldDefs().Add(QStringLiteral("FLAG"), ftBoolean);
    row.FieldDefs().Add(QStringLiteral("MOMENT"), ftDateTime);
    row.FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    row.CreateDataSet();
    row.Append();
    ApplyFieldDefaults(type, {&row}, false, true);
    EXPECT_EQ(f(&row, "NAME")->AsString(), QStringLiteral("X")) << "the loop goes on";
    const QString warnings = answers.texts().join(u'\n');
    EXPECT_TRUE(warnings.contains(QStringLiteral("Поле FLAG"))) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("Поле MOMENT"))) << warnings.toStdString();
    ClearFieldSettingsCache();
}

TEST_F(TddWorkplace, RestoreKindsOutsideTheArchiveRangeChangeNothing)
{
    for (int kind : {999, 1011}) {
        d.RestoreDts(kind);
        EXPECT_EQ(m.Decl->State(), dsBrowse) << kind;
    }
    EXPECT_TRUE(answers.texts().isEmpty()) << "no archive was even looked for";
}
