// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtsviewer.h"

#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "calc/dts/dtscalc.h"
#include "tests/support/hostservices.h"

#include "declaration/model/archivetable.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// ---- the window kinds of the DTS sheets, over the form and the goods item's method ----

struct TDtsWindowCase
{
    int form;
    int method; // the DTS's method flags
    // Depends on the form alone in these rows: 148 for forms 1 and 3, 149 for 2 and 4, and 3 for
    // the unknown form 5.
    int mainKind;
    // Depends on the method as well: form 2 gives 140 for method 1 but 143 for method 8.
    int goodsKind;
};

// Leaves out the expected kinds, since a failed comparison prints them anyway.
void PrintTo(const TDtsWindowCase &c, std::ostream *os)
{
    *os << "form " << c.form << " method " << c.method;
}

// Uses WithParamInterface because the model fixture already derives from ::testing::Test;
// TestWithParam would add a second Test base.
class DtsWindowKinds : public TDeclModelTest, public ::testing::WithParamInterface<TDtsWindowCase>
{
};

TEST_P(DtsWindowKinds, FollowTheFormAndMethod)
{
    const TDtsWindowCase &c = GetParam();
    declare(1);
    goods({});
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                        {QStringLiteral("Form"), c.form},
                        {QStringLiteral("Method"), c.method}});
    EXPECT_EQ(GetDtsMainWindowKind(), c.mainKind);
    EXPECT_EQ(GetDTSWindowKind(), c.goodsKind);
    // The argument only says which sort of window is open: a main kind is answered with the main
    // kind of the current DTS, a goods kind with its goods kind.
    EXPECT_EQ(DtsWantedWindowKind(wkDts1), c.mainKind);
    EXPECT_EQ(DtsWantedWindowKind(wkDts2Dob6), c.goodsKind);
    // The goods list and windows outside the DTS do not depend on form or method, so their kind
    // comes back unchanged.
    EXPECT_EQ(DtsWantedWindowKind(wkDtsGoodsList), wkDtsGoodsList);
    EXPECT_EQ(DtsWantedWindowKind(wkDtsOutside), wkDtsOutside);
}

// Forms share goods windows: 0x20 leads to 145 for both 2 and 4, and method 1 to 141 for both 3
// and 4.
INSTANTIATE_TEST_SUITE_P(Table, DtsWindowKinds,
                         ::testing::Values(TDtsWindowCase{1, 1, 148, 140}, TDtsWindowCase{3, 1, 148, 141},
                                           TDtsWindowCase{2, 1, 149, 140}, TDtsWindowCase{2, 2, 149, 142},
                                           TDtsWindowCase{2, 8, 149, 143}, TDtsWindowCase{2, 0x10, 149, 144},
                                           TDtsWindowCase{2, 0x20, 149, 145}, TDtsWindowCase{4, 1, 149, 141},
                                           TDtsWindowCase{4, 4, 149, 146}, TDtsWindowCase{4, 0x10, 149, 147},
                                           TDtsWindowCase{4, 0x20, 149, 145}, TDtsWindowCase{5, 1, 3, 142}));

// ---- the two DTS of a declaration, over the database ----

class DtsViewerDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w.fillDeclaration(QStringLiteral("A"));
        m.Decl->Open();
        // A failure here ends SetUp, and GoogleTest then skips the test body, so nothing runs on a
        // declaration that was not found.
        ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
        for (TcdsTable *t : {m.dts, m.Doblist, m.dts_dob})
            t->Open();
        setDts("1", "1");
    }
    // The viewer is a single shared instance. Freeing it here keeps its mode and copies out of the
    // next test, and it is gone before the workplace member is destroyed.
    void TearDown() override { TDtsViewer::Free(); }
    // The first DTS goes into the archive; the second one's header then differs.
    void archiveFirst()
    {
        // The snapshot has to be taken while the header still says form 1. Changing the live row
        // to form 2 afterwards lets the tests tell the copy from the live table by the form.
        dd->SaveDtsArchive();
        ASSERT_TRUE(HasDtsArchive());
        setDts("2", "1");
    }
    // Writes by SQL past the dataset, hence the Refresh. The update has no WHERE clause, so it
    // touches all header rows, and it also clears any linked adjustment number.
    void setDts(const char *form, const char *method)
    {
        w.exec(m.dts,
               QStringLiteral("UPDATE \"%1\" SET \"Form\" = '%2', \"Method\" = '%3', \"KDT_NPP\" = NULL")
                   .arg(m.dts->TableName, QLatin1String(form), QLatin1String(method)));
        m.dts->Refresh();
    }

    TDmSettings settings;
    // Supplies the replies to dialogs and records their texts, so tests can check what was asked.
    TDialogAnswers answers;
    TDmWorkplace w;
    // Bound to the data module of w, so it must stay declared after w.
    Tdm &m = *w.dm;
};

// Without an archive the list of the two DTS is hidden and the DTS is editable.
TEST_F(DtsViewerDb, WithoutAnArchiveTheListIsHiddenAndTheDtsEditable)
{
    EXPECT_EQ(GetDtsViewerMode(), 2) << "no viewer yet";
    TTBSubmenuItem menu;
    // Attaching comes before the lookup below, which passes false and still expects a viewer.
    AttachDtsViewer(nullptr, &menu, nullptr);
    TDtsViewer *viewer = TDtsViewer::Instance(false);
    ASSERT_TRUE(viewer && viewer->ListItem);
    EXPECT_FALSE(viewer->ListItem->Visible());
    EXPECT_EQ(viewer->ListItem->Caption(), u"ДТС №2") << "the caption follows the mode";
    ASSERT_EQ(viewer->ListItem->Count(), 2);
    EXPECT_EQ(viewer->ListItem->Item(0)->Caption(), u"ДТС №1");
    // False means that nothing prevents editing; a blocked DTS gives true or an exception,
    // depending on the flags.
    EXPECT_FALSE(CheckDTSEditable(1));
    EXPECT_EQ(GetDTSTable(dakDts), m.dts);
    EXPECT_EQ(GetDTSTable(999), nullptr);
}

// "ДТС №1" shows the archived copies read-only; "ДТС №2" the live tables again.
TEST_F(DtsViewerDb, TheFirstDtsIsShownReadOnlyFromItsCopies)
{
    archiveFirst();
    TTBSubmenuItem menu;
    AttachDtsViewer(nullptr, &menu, nullptr);
    TDtsViewer *viewer = TDtsViewer::Instance(false);
    ASSERT_TRUE(viewer->ListItem->Visible());
    // Item 0 stands for the first DTS and item 1 for the second; a click switches the mode to 1 or
    // 2.
    viewer->ListItem->Item(0)->Click();
    EXPECT_EQ(GetDtsViewerMode(), 1);
    EXPECT_EQ(viewer->ListItem->Caption(), u"ДТС №1 (только для просмотра)");
    TDataSet *header = GetDTSTable(dakDts);
    // The same id now leads to the archived copy, whose form is 1 while the live row holds 2.
    ASSERT_NE(header, m.dts);
    EXPECT_EQ(header->FieldByName(QStringLiteral("Form"))->AsInteger(), 1);
    EXPECT_EQ(GetDtsMainWindowKind(), wkDts1) << "the archived form decides";
    // The read-only state is merely reported for 0; flag 1 turns it into an exception.
    EXPECT_TRUE(CheckDTSEditable(0));
    EXPECT_THROW_TEXT(CheckDTSEditable(1), EZRNError, QStringLiteral("ДТС только для просмотра"));
    viewer->ListItem->Item(1)->Click();
    EXPECT_EQ(GetDtsViewerMode(), 2);
    EXPECT_EQ(GetDTSTable(dakDts), m.dts);
    EXPECT_EQ(GetDtsMainWindowKind(), wkDts2);
    // Switching back and forth must not open a dialog; if one appears, its text is printed.
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

// A snapshot this program cannot read: a warning, and the viewer stays on the second DTS.
TEST_F(DtsViewerDb, AnUnreadableArchiveIsAWarningAndNoCopies)
{
    archiveFirst();
    m.Archive->Open();
    ASSERT_TRUE(
        m.Archive->Locate(QStringLiteral("ND;DOCID;VERSION"), QVariantList{QStringLiteral("A"), 1005, 1}));
    // Replaces the stored snapshot with bytes that cannot be read as one, while the archive row
    // itself stays in place.
    m.Archive->Edit();
    m.Archive->FieldByName(QStringLiteral("DOCUMENT_NEW"))->SetAsBytes(QByteArray("MIDAS old packet"));
    m.Archive->Post();
    TArchiveTable archive(QStringLiteral("A"), 1, 1005);
    // Read directly, the snapshot raises an exception. The viewer's lookup below turns that into a
    // null table and one warning.
    EXPECT_THROW(archive.LocateAndOpen(true), EArchiveWrongStructure);
    EXPECT_EQ(GetArchivedDtsTable(dakDts), nullptr);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Невозможно открыть ДТС №1\r\n")));
    EXPECT_EQ(GetDtsViewerMode(), 0);
    // This test attaches no viewer, so the instance used here was created by the calls above.
    EXPECT_EQ(TDtsViewer::Instance(false)->Copy(1), nullptr);
}

// An adjustment linked to the DTS: a second one is refused, unlinking needs its number.
TEST_F(DtsViewerDb, TheLinkedAdjustmentNumber)
{
    EXPECT_FALSE(DtsHasKdt(true));
    // A positive number links an adjustment and also marks the declaration as corrected. The link
    // is refused while another number is stored, so 3 returns false and the field keeps 2.
    EXPECT_TRUE(SetDtsKdtNumber(2));
    EXPECT_TRUE(m.Decl->FieldByName(QStringLiteral("Corrected"))->AsBoolean());
    EXPECT_FALSE(SetDtsKdtNumber(3));
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("KDT_NPP"))->AsString(), u"2");
    // With 4 alone the linked adjustment is reported as true; adding 2 makes it an exception.
    EXPECT_THROW_TEXT(CheckDTSEditable(2 | 4), EZRNError,
                      QStringLiteral("ДТС только для просмотра. Создана КДТ"));
    EXPECT_TRUE(CheckDTSEditable(4));
    EXPECT_THROW_TEXT(DeleteDts(), EZRNError, QStringLiteral("ДТС только для просмотра. Создана КДТ"));
    // A negative number unlinks, but only when it matches: -3 leaves the stored 2 alone, -2 clears
    // it.
    SetDtsKdtNumber(-3);
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("KDT_NPP"))->AsString(), u"2");
    SetDtsKdtNumber(-2);
    EXPECT_FALSE(DtsHasKdt(false));
}

TEST_F(DtsViewerDb, DeletingWithoutAnArchive)
{
    // The reply has to be set before the call that opens the dialog.
    answers.answer(idNo);
    EXPECT_EQ(DeleteDts(), 0);
    EXPECT_EQ(w.count(m.dts, QStringLiteral("A")), 1);
    answers.answer(idYes);
    // The result tells what happened: 0 for nothing, 1 for both DTS deleted, 2 for the first one
    // restored, 3 for a DTS without an archive deleted.
    EXPECT_EQ(DeleteDts(), 3);
    EXPECT_EQ(w.count(m.dts, QStringLiteral("A")), 0);
    EXPECT_EQ(w.count(m.dts_dob, QStringLiteral("A")), 0);
}

// With an archive: Cancel changes nothing; "Удалить" deletes both DTS.
TEST_F(DtsViewerDb, DeletingBothDts)
{
    archiveFirst();
    // No menu is attached here, so the viewer is created explicitly before its mode is set.
    TDtsViewer::Instance(true);
    SetDtsViewerMode(1);
    answers.answer(idCancel);
    EXPECT_EQ(DeleteDts(), 0);
    EXPECT_EQ(GetDtsViewerMode(), 1) << "the viewer keeps its mode";
    EXPECT_TRUE(HasDtsArchive());
    answers.answer(4); // the second link
    EXPECT_EQ(DeleteDts(), 1);
    EXPECT_FALSE(HasDtsArchive());
    EXPECT_EQ(w.count(m.Archive, QStringLiteral("A")), 0);
    EXPECT_EQ(w.count(m.dts, QStringLiteral("A")), 0);
}

// "Восстановить" brings the first DTS back in place of the second.
TEST_F(DtsViewerDb, RestoringTheFirstDts)
{
    archiveFirst();
    answers.answer(idNo);
    // Asks first; after No the live header is still form 2.
    EXPECT_FALSE(RestoreFirstDts(true));
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("Form"))->AsInteger(), 2);
    answers.answer(3); // the first link
    EXPECT_EQ(DeleteDts(), 2);
    m.dts->Refresh();
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("Form"))->AsInteger(), 1);
    // Restoring uses up the archive, so there is no first DTS left to show.
    EXPECT_FALSE(HasDtsArchive());
    // Earlier questions are recorded too, hence the check on the last text.
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("ДТС восстановлена!. Не забудьте пересчитать декларацию!"));
}

} // namespace

namespace {

// The declaration's run over the database: the figures, section Г and box 45
// reach the tables (the posts are batched in one transaction).
TEST_F(DtsViewerDb, TheDeclarationRunWritesItsFiguresToTheDatabase)
{
    TTestRefData ref;
    THostServices host;
    w.exec(m.dts_dob, QStringLiteral("UPDATE \"%1\" SET \"D111\" = 100, \"D113KV\" = 'USD', \"D15S\" = 10, "
                                     "\"D15KV\" = 'EUR' WHERE \"ND\" = 'A'")
                          .arg(m.dts_dob->TableName));
    w.exec(m.Decl,
           QStringLiteral("UPDATE \"%1\" SET \"G221\" = 'EUR' WHERE \"ND\" = 'A'").arg(m.Decl->TableName));
    w.exec(m.Doblist,
           QStringLiteral("UPDATE \"%1\" SET \"G420\" = NULL WHERE \"ND\" = 'A'").arg(m.Doblist->TableName));
    // The updates above went past the datasets, which would otherwise still hold the old values.
    for (TcdsTable *t : {m.Decl, m.dts_dob, m.Doblist, m.DTSGDets})
        t->Refresh();
    // Keeps the change rules from reacting to these header edits. The pop after the post must stay
    // paired with it.
    m.PushChangeLock(true);
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("EUR"));
    m.Decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(QDate(2026, 1, 15)));
    m.Decl->Post();
    m.PopChangeLock();
    m.DTSGDets->Open();
    // Clears the detail rows of this declaration so that the run starts without them.
    DtsDeleteRows(m.DTSGDets, {QStringLiteral("ND")}, {QStringLiteral("A")});
    answers.answer(idYes);
    ASSERT_TRUE(RecalcDeclarationDTS(QStringLiteral("A")));
    // The run may ask its one question and nothing more.
    EXPECT_EQ(answers.texts().size(), 1) << answers.texts().join(u'\n').toStdString();
    // Reopening reads the rows from the database again, so the checks below see what was written
    // and not what the datasets still held.
    for (TcdsTable *t : {m.dts_dob, m.Doblist, m.DTS_GG}) {
        t->Close();
        t->Open();
    }
    ASSERT_TRUE(m.dts_dob->Locate(QStringLiteral("ND"), QVariantList{QStringLiteral("A")}));
    // 9000 for 100 dollars fits a rate of 90. The same sum as 80 euros in G42 below fits 112.5, as
    // 9000 / 112.5 = 80.
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D23A"))->AsFloat(), 9000);
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("TAMST_R0"))->AsString(), u"9000");
    EXPECT_EQ(w.count(m.DTS_GG, QStringLiteral("A")), 1) << "box 15 in euros";
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND"), QVariantList{QStringLiteral("A")}));
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G45"))->AsString(), u"9000");
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G42"))->AsString(), u"80") << "100 dollars in euros";
    m.dts->Refresh();
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("G42Flag"))->AsString(), u"1");
}

} // namespace
