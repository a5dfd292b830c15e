// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/editst.h"
#include "reference/nomenclature/fmstedit.h"
#include "reference/nomenclature/itemrates.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/tests/tnved_fixture.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>

#include <QtGui/QFontMetrics>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

namespace {

// Tests the goods item rates window and the rate editor on in-memory rows copied from one
// nomenclature row. The fixture reads that row from the test database, copies it once for the
// tariff side and once for the goods side, and wraps both as data records, so the two start with
// equal values. A test then changes one side, queues answers for the questions it expects, opens
// the window with a set of mode flags, and checks the labels, the recorded texts and the goods
// row. Changes are made before open(), and answers are queued before the call that asks.
const QString s_stEditCode = QStringLiteral("2204101100");

// The goods item rates editor over a goods row made from the nomenclature's
// row of a wine, with and without other-country rows.
class TfmStEditTest : public TTnvedModuleHost
{
protected:
    // The base SetUp() has to run first: it creates and connects dm, from which the row is read,
    // and it opens the tables.
    void SetUp() override
    {
        TTnvedModuleHost::SetUp();
        rates = dm->OpenTnvedRow(2022, s_stEditCode);
        // A fatal failure here leaves SetUp() and googletest then skips the test body, so the
        // copies below may count on a row being there.
        ASSERT_FALSE(rates->IsEmpty());
        // the base row in memory, so that a test may change it
        baseRow = std::make_unique<TDataSet>();
        for (int i = 0; i < rates->FieldCount(); ++i) {
            // the indicators come as memos from the file; a text field holds them here
            const TField *f = rates->Fields(i);
            if (f->DataType() == ftWideMemo)
                baseRow->FieldDefs().Add(f->FieldName(), ftString, 200);
            else
                baseRow->FieldDefs().Add(f->FieldName(), f->DataType(), f->Size());
        }
        baseRow->CreateDataSet();
        baseRow->Append();
        // Copying by index works because the field definitions were added in the order of the
        // query's fields.
        for (int i = 0; i < rates->FieldCount(); ++i)
            baseRow->Fields(i)->SetAsVariant(rates->Fields(i)->AsVariant());
        baseRow->Post();
        base = MakeCom<TZRNDataRecord>(baseRow.get(), false).As<IZRNDataRecord>();
        goods = std::make_unique<TDataSet>();
        for (int i = 0; i < rates->FieldCount(); ++i)
            goods->FieldDefs().Add(rates->Fields(i)->FieldName(), rates->Fields(i)->DataType(),
                                   rates->Fields(i)->Size());
        goods->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        goods->FieldDefs().Add(QStringLiteral("G33"), ftString, 10);
        // The extra fields come after the query's own, so index i still means the same field on
        // both sides. STUFF1 is added just when the query does not bring it, because a field name
        // may be defined once.
        if (goods->FieldDefs().IndexOf(QStringLiteral("STUFF1")) < 0)
            goods->FieldDefs().Add(QStringLiteral("STUFF1"), ftString, 10);
        goods->CreateDataSet();
        goods->Append();
        for (int i = 0; i < rates->FieldCount(); ++i)
            goods->Fields(i)->SetAsVariant(rates->Fields(i)->AsVariant());
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
        goods->FieldByName(QStringLiteral("G33"))->SetAsString(s_stEditCode);
        goods->Post();
        item = MakeCom<TZRNDataRecord>(goods.get(), false).As<IZRNDataRecord>();
        // Both other-country tables get the same text fields and start without rows; a test
        // appends the rows it needs.
        for (auto *t : {&countries, &baseCountries}) {
            *t = std::make_unique<TDataSet>();
            for (const char *f : {"CODE", "G32", "PRZ", "CC", "MIN", "MAX", "TYPEMIN", "TYPEMAX", "SIGN",
                                  "SIGN2", "MIN2", "TYPEMIN2"})
                (*t)->FieldDefs().Add(QLatin1String(f), ftString, 20);
            (*t)->CreateDataSet();
        }
        itemCountries = MakeCom<TZRNDataRecord>(countries.get(), false).As<IZRNDataRecord>();
        baseCountryRows = MakeCom<TZRNDataRecord>(baseCountries.get(), false).As<IZRNDataRecord>();
    }
    // The window goes before the records it was filled from, and both go before the host closes
    // the tables and the data module.
    void TearDown() override
    {
        window.reset();
        item = base = itemCountries = baseCountryRows = nullptr;
        TTnvedModuleHost::TearDown();
    }
    // Edit and Post together leave goods in dsBrowse, so a dsEdit seen later in a test comes from
    // the window's own work.
    void set(const char *field, const QVariant &value)
    {
        goods->Edit();
        goods->FieldByName(QLatin1String(field))->SetAsVariant(value);
        goods->Post();
    }
    QString value(const char *field) const { return goods->FieldByName(QLatin1String(field))->AsString(); }
    // Fills a new window and lets it replace the previous one, which is destroyed here: a pointer
    // from an earlier open() must not be used afterwards. Without withCountries both country
    // records are passed as null. The fixture keeps ownership of the returned window.
    TfmStEdit *open(int flags, bool withCountries = false)
    {
        window = std::make_unique<TfmStEdit>();
        window->FillForItem(item.get(), withCountries ? itemCountries.get() : nullptr, base.get(),
                            withCountries ? baseCountryRows.get() : nullptr, QStringLiteral("вино"),
                            QStringLiteral("643"), flags);
        return window.get();
    }
    // Reads the colour from the label's palette, so the window need not be shown.
    static bool red(QLabel *label) { return label->palette().color(QPalette::WindowText) == QColor(Qt::red); }

    std::unique_ptr<TcdsQuery> rates;
    std::unique_ptr<TDataSet> baseRow, goods, countries, baseCountries;
    ComPtr<IZRNDataRecord> base, item, itemCountries, baseCountryRows;
    std::unique_ptr<TfmStEdit> window;
};

} // namespace

// The goods item has VAT 10 against 20 in the tariff. Answering No is not remembered: the second
// activation gives the warning and the question again, hence four texts, and the field, the
// dataset state and the red label stay as they were.
TEST_F(TfmStEditTest, ANoToTheMismatchQuestionLeavesTheGoodsItemAndItsRedLabel)
{
    set("NDS", 10);
    TfmStEdit *w = open(TnvRatesReimportWarning | TnvRatesOfferReplacement);
    EXPECT_EQ(w->Version(), 2022);
    EXPECT_EQ(w->Code(), s_stEditCode);
    EXPECT_TRUE(red(w->RateLabel(3)));
    answers.answer(idOk);
    answers.answer(idNo);
    w->FormActivate();
    answers.answer(idOk);
    answers.answer(idNo);
    w->FormActivate();
    const QStringList told = answers.texts();
    ASSERT_EQ(told.size(), 4) << "the warning, then the question, at every activation";
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Внимание! В режиме реимпорта")));
    EXPECT_EQ(told[1],
              QStringLiteral("Внимание!\r\nСтавка НДС не соответствует ТН ВЭД!\r\nЗаменить имеющуюся "
                             "ставку на значение из ТН ВЭД"));
    EXPECT_EQ(value("NDS"), QStringLiteral("10"));
    EXPECT_EQ(goods->State(), dsBrowse);
    EXPECT_TRUE(red(w->RateLabel(3)));

    // Without the reimport flag no warning comes first, so one queued Yes is enough. From here on
    // w points to a destroyed window, which is why the last check goes through window.
    answers.answer(idYes);
    open(TnvRatesOfferReplacement)->FormActivate();
    EXPECT_EQ(goods->State(), dsEdit) << "posting is left to the opener";
    goods->Post();
    EXPECT_EQ(value("NDS"), QStringLiteral("20"));
    EXPECT_FALSE(red(window->RateLabel(3)));
}

// An import duty of 3 differs from the tariff's 12.5, but the mark 1 in IMP_PR takes the group out
// of the comparison. No answer is queued, since no question is expected.
TEST_F(TfmStEditTest, AGroupTheTariffMarksAsVariousIsNotReported)
{
    set("IMP", 3);
    baseRow->Edit();
    baseRow->FieldByName(QStringLiteral("IMP_PR"))->SetAsString(QStringLiteral("1"));
    baseRow->Post();
    EXPECT_TRUE(open(TnvRatesOfferReplacement)->MismatchedGroupWords().isEmpty());
    window->FormActivate();
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(TfmStEditTest, AnUnseenNoteBlocksClosingOnlyAfterTheQuestion)
{
    TfmStEdit *w = open(TnvRatesAskBeforeClose);
    QToolButton *note = w->NoteButton(1);
    ASSERT_TRUE(note);
    // The button is made visible by hand, so the test does not depend on whether this code has a
    // note of kind 1.
    note->setVisible(true);
    // every other shown note seen first (their lists cancelled)
    runModal([](QDialog *) { return int(QDialog::Rejected); });
    // The window is not shown in this test, so isVisible() would be false for its buttons;
    // isVisibleTo(w) tells whether a button would appear together with the window.
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (const int kind = b->property("tag").toInt();
            b != note && b->text() == QStringLiteral("Выбрать !!!") && b->isVisibleTo(w) && kind >= 0)
            w->OpenNotes(kind, 0);
    answers.answer(idYes);
    EXPECT_FALSE(w->CanClose()) << "Yes: go on looking";
    answers.answer(idNo);
    EXPECT_TRUE(w->CanClose());
    EXPECT_EQ(answers.texts().size(), 2);
    // A list that is opened and cancelled counts as seen, so closing asks nothing more and the
    // count of texts stays at 2.
    w->OpenNotes(1, 0);
    EXPECT_TRUE(w->CanClose()) << "the notes of the kind were seen";
    EXPECT_EQ(answers.texts().size(), 2);
    EXPECT_TRUE(open(0)->CanClose()) << "without the mode nothing is asked";
}

// Regression: the revert left the preference a chosen variant had written, so
// the duty shown after it was still the variant's.
TEST_F(TfmStEditTest, RevertToBaseBringsBackTheBasePreferenceOfTheDuty)
{
    // The base value is read before set() overwrites it, because the goods row starts as a copy of
    // the tariff row.
    const QString basePref = value("IMPPREF");
    ASSERT_FALSE(basePref.isEmpty()) << "the wine's duty asks for a preference";
    set("IMPPREF", QStringLiteral("Т"));
    TfmStEdit *w = open(0);
    // The duty's numbers still agree with the tariff here; the changed preference alone turns the
    // label red.
    EXPECT_TRUE(red(w->RateLabel(1)));
    answers.answer(idYes);
    w->btnRevertToBaseClick();
    EXPECT_EQ(value("IMPPREF"), basePref);
    EXPECT_FALSE(red(w->RateLabel(1)));
}

TEST_F(TfmStEditTest, RevertToBaseClearsEmptyBaseValuesAndKeepsOneOtherCountryRow)
{
    set("STUFF", QStringLiteral("  40"));
    set("STUFF1", QStringLiteral("xyz"));
    set("NDS", 10);
    countries->Append();
    countries->FieldByName(QStringLiteral("CC"))->SetAsString(QStringLiteral("156"));
    countries->Post();
    // The second row is left blank on purpose: the revert has to remove both old rows, whatever
    // they hold.
    countries->Append();
    countries->Post();
    for (const char *cc : {"112", "398"}) {
        baseCountries->Append();
        baseCountries->FieldByName(QStringLiteral("CC"))->SetAsString(QLatin1String(cc));
        baseCountries->FieldByName(QStringLiteral("MIN"))->SetAsString(QStringLiteral("7"));
        baseCountries->Post();
    }
    // After the last append the cursor stands on the 398 row. First() brings it back to 112, the
    // row expected in the goods item's table below.
    baseCountries->First();
    TfmStEdit *w = open(0, true);
    // isHidden() reports the button's own state and so works on a window that has not been shown.
    EXPECT_FALSE(w->btnImpOther->isHidden());
    answers.answer(idNo);
    w->btnRevertToBaseClick();
    EXPECT_EQ(value("NDS"), QStringLiteral("10")) << "No changes nothing";
    answers.answer(idYes);
    w->btnRevertToBaseClick();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Заменить ставки на базовые?"));
    EXPECT_EQ(goods->State(), dsBrowse) << "the revert posts the goods item";
    EXPECT_EQ(value("NDS"), QStringLiteral("20"));
    // An empty base value must be written over the old one; skipping it would leave "  40" in the
    // goods item after the revert.
    EXPECT_TRUE(goods->FieldByName(QStringLiteral("STUFF"))->IsNull());
    EXPECT_TRUE(goods->FieldByName(QStringLiteral("STUFF1"))->IsNull());
    ASSERT_EQ(countries->RecordCount(), 1) << "only the first base row";
    EXPECT_EQ(countries->FieldByName(QStringLiteral("CC"))->AsString(), QStringLiteral("112"));
    // The base rows set nothing but CC and MIN, so CODE and G32 here can only come from the goods
    // item, and PRZ from the copy itself.
    EXPECT_EQ(countries->FieldByName(QStringLiteral("CODE"))->AsString(), s_stEditCode);
    EXPECT_EQ(countries->FieldByName(QStringLiteral("G32"))->AsString(), QStringLiteral("1"));
    EXPECT_EQ(countries->FieldByName(QStringLiteral("PRZ"))->AsString(), QStringLiteral("30"));

    baseCountries->EmptyDataSet();
    TfmStEdit *bare = open(0, true);
    EXPECT_TRUE(bare->btnImpOther->isHidden());
    // The goods item still has its 112 row from the revert above; copying from an empty base must
    // delete it.
    bare->CopyOtherCountryRowFromBase();
    EXPECT_EQ(countries->RecordCount(), 0) << "without base rows the item keeps none";
    EXPECT_EQ(open(0)->RateLabel(30)->text(), QStringLiteral("Нет"));
}

// Regression: the widths made for a smaller font cut the rows' names and the last caption.
TEST_F(TfmStEditTest, TheRateEditorShowsWholeRowNamesAndCaptions)
{
    // The editor is measured without being shown, so the column widths must already be right after
    // construction.
    TfmEditStavka manual(item.get(), nullptr, base.get(), nullptr, QStringLiteral("643"), true);
    QFont bold = manual.lst->font();
    bold.setBold(true);
    const QFontMetrics names(bold);
    // Guards the loop below, which would pass without checking anything on an empty table.
    ASSERT_GT(manual.lst->rowCount(), 5);
    // Names are measured in bold, which usually runs wider than the normal face, and the column
    // must be strictly wider than the text.
    for (int r = 0; r < manual.lst->rowCount(); ++r)
        EXPECT_GT(manual.lst->columnWidth(0), names.horizontalAdvance(manual.lst->item(r, 0)->text()))
            << manual.lst->item(r, 0)->text().toStdString();
    const QFontMetrics heads(manual.lst->horizontalHeader()->font());
    for (int c = 1; c < manual.lst->columnCount(); ++c)
        EXPECT_GT(manual.lst->columnWidth(c),
                  heads.horizontalAdvance(manual.lst->horizontalHeaderItem(c)->text()))
            << c;
}

// Pictures of the editor with a mismatched VAT rate and of the rate editor
// over the same goods item, for a look at how they read.
TEST_F(TfmStEditTest, PicturesOfTheEditorAndTheRateEditor)
{
    set("NDS", 10);
    set("STUFF1", QStringLiteral(" 2 "));
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/stedit-artifacts"));
    TfmStEdit *w = open(0x10); // no question on activation
    w->show();
    // Lets pending layout and paint events run, so that the picture shows the finished window.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(w, folder + QStringLiteral("/rates-editor-mismatch.png")));
    TfmEditStavka manual(item.get(), nullptr, base.get(), nullptr, QStringLiteral("643"), true);
    manual.show();
    // The row is found by its caption, so the picture keeps its subject if rows are moved.
    manual.SetCurrentCell(manual.FindRow(QStringLiteral("Импортная пошлина")), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(&manual, folder + QStringLiteral("/rate-editor.png")));
    manual.hide();
    w->hide();
}
