// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's main sheets as the broker reaches them:
// "Документы" > "ДТС" > "Основной лист" (window kind 3) on a declaration
// with a DTS of each form.
#include "calc/dts/dtsviewer.h"
#include "declaration/editors/editorservices.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/tests/main_support.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/customsvalueinstall.h"
#include "documents/customs_value/dts1.h"
#include "documents/customs_value/dts2.h"
#include "documents/customs_value/dtsentityeditor.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/zrn_windowintf.h"
#include "printing/supplements/partytexts.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "tests/support/qtapp.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

namespace {

// Drives the main sheets of DTS forms 1 to 4 through the main window and checks what a click,
// typed text or command leaves in the tables, the captions and the recorded service calls. The
// fixture installs recording services and the sheet classes before a test begins. A test then adds
// goods and a DTS, usually sets fields under the change lock, and only afterwards opens the sheet,
// so that it shows the prepared values. Clicks run outside the lock, with the field rules at work.
// The window is destroyed before the services it uses are put back.
const QString DtsND = QStringLiteral("10005000/010124/0100001");

// The main window's services with the program's own window kind of the DTS.
class TDtsMainServices : public TFakeServices
{
public:
    // Forwards to the program's own choice, so the sheet that opens depends on the form of the
    // current DTS and not on a fixed answer of the fake.
    int GetDTSMainWindowKind() override { return GetDtsMainWindowKind(); }
};

// What the sheets call of the declaration windows' services, recorded.
class TDtsWindowServices : public TDeclWindowServices
{
public:
    // One entry per call, in order. Tests compare the whole list, so an unexpected extra call
    // fails them too.
    QStringList calls;
    // The answer of ShowPhrases; left empty, it stands for a dialog closed without a choice.
    QString phrase;
    void PrintReport(const QString &reportType, const QString &nd) override
    {
        calls.append(QStringLiteral("PrintReport %1 ND=%2").arg(reportType, nd));
    }
    // Answers DE whatever is asked and leaves the last output untouched. The start value goes into
    // the record, which shows what the sheet handed to the picker.
    bool PickValue(const TPick &pick, QString &code, QString &) override
    {
        calls.append(QStringLiteral("PickValue %1 %2").arg(pick.title, pick.start));
        code = QStringLiteral("DE");
        return true;
    }
    // Returns 1 with the phrase set, 0 with it empty; the chosen text is assigned in both cases.
    int ShowPhrases(const QString &, const QString &key, QString &chosen) override
    {
        calls.append(QStringLiteral("ShowPhrases ") + key);
        chosen = phrase;
        return phrase.isEmpty() ? 0 : 1;
    }
};

// The participant register, recorded: the search values it was given.
class TDtsRegister : public TBoxEditorServices
{
public:
    QStringList searches;
    // Returns false, so no record is selected and the output stays as the caller made it; only the
    // search values matter.
    bool SelectParticipant(const QString &inn, const QString &name, int kind, const QString &title,
                           TRegisterRecord &) override
    {
        // The first call fills %1 and %2 together, then the kind and the title follow:
        // "1111111111|Seller Ltd|32|" and the title.
        searches.append(QStringLiteral("%1|%2|%3|%4").arg(inn, name).arg(kind).arg(title));
        return false;
    }
};

// Holds a main window whose services are replaced by recorders. Sheets are opened through the
// menu, so the window kind, the class registration and the history take part in each test that
// calls openSheet.
class DtsMainSheet : public MainWindowFixture
{
protected:
    // The base class goes first, because it makes the window and the data module that the rest
    // builds on.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        auto services = std::make_unique<TDtsMainServices>();
        // Ownership moves into the registry on the next line; the fixture keeps a plain pointer to
        // read the recorded calls.
        m_services = services.get();
        SetMainServices(std::move(services));
        auto windows = std::make_unique<TDtsWindowServices>();
        m_windows = windows.get();
        // The former services come back from the call and are kept for TearDown.
        m_oldWindows = SetDeclWindowServices(std::move(windows));
        // The installation runs once per test in one process, so registrations left by an earlier
        // test are removed before it.
        UnregisterWindowClass(QStringLiteral("TfmDts1"));
        UnregisterWindowClass(QStringLiteral("TfmDts2"));
        InstallCustomsValueDocuments();
        m_main->resize(1200, 900);
    }
    void TearDown() override
    {
        // The window goes first, and the events it leaves behind are delivered while the replaced
        // services are still in place.
        m_main.reset();
        QCoreApplication::sendPostedEvents();
        SetDeclWindowServices(std::move(m_oldWindows));
        TDtsViewer::Free();
        // Program settings outlive a test. One test turns this one on, and clearing it here keeps
        // the others independent of the order they run in.
        SetListValue(ProgramSettings(), QStringLiteral("АвтоподсветкаПолей"), QString());
        MainWindowFixture::TearDown();
    }

    // Appends the DTS and leaves it as the current row. The method is a set of bits stored as
    // decimal text: 0x24 is written as "36".
    void addDts(int form, int method)
    {
        m_dm->PushChangeLock(true); // stored as given
        // The guard pops the lock on each way out, an exception included; a lock left behind would
        // switch the rules off for the clicks under test.
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        m_dm->dts->Append();
        m_dm->dts->FieldByName(QStringLiteral("ND"))->SetAsString(DtsND);
        m_dm->dts->FieldByName(QStringLiteral("Form"))->SetAsInteger(form);
        m_dm->dts->FieldByName(QStringLiteral("Method"))->SetAsString(QString::number(method));
        m_dm->dts->Post();
    }
    // Changes the current DTS row, so addDts has to come before it.
    void setDts(const char *field, const QVariant &value)
    {
        m_dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        m_dm->dts->Edit();
        m_dm->dts->FieldByName(QLatin1String(field))->SetAsVariant(value);
        m_dm->dts->Post();
    }
    // Rows written as given, without the field rules.
    void stored(const std::function<void()> &write)
    {
        // The lock lasts for the whole callback, so several tables can be filled under it in one
        // go.
        m_dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        write();
    }
    QString dtsText(const char *field) const
    {
        return m_dm->dts->FieldByName(QLatin1String(field))->AsString();
    }

    // The sheet the menu item "Документы" > "ДТС" > "Основной лист" opened.
    template <typename T> T *openSheet()
    {
        // Takes the broker's way through the menu instead of creating the window directly.
        m_main->Item(QStringLiteral("N33"))->Click();
        // Whatever the click has posted must run before the current window is read.
        QCoreApplication::sendPostedEvents();
        // Null when no window opened or it is of another class, so callers assert the result
        // before use.
        return m_main->CurrentWindow() ? dynamic_cast<T *>(m_main->CurrentWindow()) : nullptr;
    }
    QStringList notBuilt() const
    {
        // Picks the messages saying that a window is not yet part of the program; an empty list
        // means that the kind had a registered class.
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }

    // Not owned: it points into the object handed to SetDeclWindowServices and is valid until
    // TearDown replaces that.
    TDtsWindowServices *m_windows = nullptr;
    // Owns the former services between SetUp and TearDown.
    std::unique_ptr<TDeclWindowServices> m_oldWindows;
};

// --- the window kind of each form -----------------------------------------------------------

struct TFormCase
{
    int form;
    // Forms 1 and 3 share kind 148, forms 2 and 4 share 149.
    int kind;
    const char *title;
    // The OGRN boxes that must be hidden. One that is not listed must not be, so each case checks
    // both boxes.
    QStringList hidden;
};

class DtsMainSheetForms : public DtsMainSheet, public ::testing::WithParamInterface<TFormCase>
{
};

// Goes from the stored form to the opened window and checks each place where the form shows: kind,
// history, title, menu caption, settings type, OGRN boxes and the point of box 4.
TEST_P(DtsMainSheetForms, TheMenuItemOpensTheFormsSheet)
{
    const TFormCase &c = GetParam();
    addGoods(1);
    // Gives each form a method it can hold: 1 for forms 1 and 3, the bit of method 2 for forms 2
    // and 4.
    addDts(c.form, c.form == 1 || c.form == 3 ? 1 : 2);
    m_main->Item(QStringLiteral("N33"))->Click();
    QCoreApplication::sendPostedEvents();
    // Cast to the common base, since the cases open two different sheet classes.
    auto *sheet = dynamic_cast<TfmDTSDocument *>(m_main->CurrentWindow());
    ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    EXPECT_EQ(sheet->GetWindowKind(), c.kind);
    // The history has to name the sheet that really opened, such as 148 for form 1, and not the
    // general kind 3.
    EXPECT_EQ(m_main->History()->GetCurrentData(), c.kind);
    EXPECT_EQ(sheet->DocumentName(), QString::fromUtf8(c.title));
    EXPECT_EQ(sheet->MainMenuRootItem()->Caption(), QStringLiteral("ДТС-%1").arg(c.form));
    // The list is indexed by form less one: form 3 takes the third entry, 2010.
    EXPECT_EQ(sheet->GetDocumentType(), QList<int>({2001, 2002, 2010, 2011}).at(c.form - 1));
    // isHidden is asked rather than isVisible, because a child of a window not on screen is
    // invisible without having been hidden itself.
    for (const QString &field : {QStringLiteral("D02_OGRN"), QStringLiteral("D09_OGRN")})
        EXPECT_EQ(sheet->findChild<QWidget *>(QStringLiteral("ct") + field)->isHidden(),
                  c.hidden.contains(field))
            << field.toStdString();
    // The two sheet classes spell the panel's name with a different case, and the lookup follows
    // that.
    const int pointOf4 = sheet->Panel(c.kind == 148 ? QStringLiteral("G4") : QStringLiteral("g4"))->DocID();
    EXPECT_EQ(pointOf4, QList<int>({201, 251, 231, 241}).at(c.form - 1));
}

// Forms of one kind differ by title and numbers, while the hidden box changes between the pairs:
// D02_OGRN for forms 1 and 2, D09_OGRN for 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    Forms, DtsMainSheetForms,
    ::testing::Values(TFormCase{1, 148, "ДТС-1 - основной лист", {QStringLiteral("D02_OGRN")}},
                      TFormCase{2, 149, "ДТС-2 - основной лист", {QStringLiteral("D02_OGRN")}},
                      TFormCase{3, 148, "ДТС-3 - основной лист", {QStringLiteral("D09_OGRN")}},
                      TFormCase{4, 149, "ДТС-4 - основной лист", {QStringLiteral("D09_OGRN")}}));

// The general kind 3 finds no sheet for form 7. Nothing may open, and the message about a missing
// window must not appear either.
TEST_F(DtsMainSheet, AFormOutsideOneToFourOpensNothing)
{
    addGoods(1);
    addDts(7, 0x80);
    m_main->ShowDocumentWindow(3);
    EXPECT_EQ(dynamic_cast<TfmDTSDocument *>(m_main->CurrentWindow()), nullptr);
    EXPECT_TRUE(notBuilt().isEmpty());
}

// Forms 1 and 3 use the same class, so the wording has to be replaced when the sheet opens on form
// 3; box 7(б) then speaks of exported goods.
TEST_F(DtsMainSheet, FormThreeTakesTheExportWordings)
{
    addGoods(1);
    addDts(3, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(
        sheet->findChild<QLabel *>(QStringLiteral("lbl7b"))->text(),
        QStringLiteral("(б) Оказала ли взаимосвязь между продавцом и покупателем влияние на цену вывозимого "
                       "товара   "));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("lblRelated"))
                    ->text()
                    .startsWith(QStringLiteral(
                        "<*> ЛИЦА ЯВЛЯЮТСЯ ВЗАИМОЗАВИСИМЫМИ ИСКЛЮЧИТЕЛЬНО В ТОМ СЛУЧАЕ, ЕСЛИ")));
}

TEST_F(DtsMainSheet, ATypedBoxReachesTheDtsAndPrintSendsTheReport)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    auto *terms = sheet->findChild<TDBEdit *>(QStringLiteral("ctD0302"));
    ASSERT_NE(terms, nullptr);
    terms->setFocus();
    // Typed key by key into the focused edit, so the text takes the control's own path to the
    // field instead of being set there.
    QTest::keyClicks(terms, QStringLiteral("FCA MOSCOW"));
    sheet->PostChanges();
    EXPECT_EQ(dtsText("D0302"), QStringLiteral("FCA MOSCOW"));
    // Browse state shows that the row was posted and not left open for editing.
    EXPECT_EQ(m_dm->dts->State(), dsBrowse);
    sheet->Print(nullptr);
    EXPECT_EQ(m_windows->calls,
              QStringList{QStringLiteral("PrintReport {031C51E5-135B-48B1-8B03-CD2D5A7032FF} "
                                         "ND=10005000/010124/0100001")});
}

// --- the fields all sheets share --------------------------------------------------------------

TEST_F(DtsMainSheet, ThePassportCountryComesFromTheCountryPicker)
{
    addGoods(1);
    addDts(1, 1);
    // A start value other than the picker's answer: FR must appear in the recorded call and DE in
    // the field afterwards.
    setDts("D10CC_P", QStringLiteral("FR"));
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    QWidget *country = sheet->findChild<QWidget *>(QStringLiteral("ctD10CC_P"));
    sheet->SelectDictValue(country, m_dm->dts->FieldByName(QStringLiteral("D10CC_P")));
    // The picked code is compared only once the row has been posted.
    sheet->PostChanges();
    EXPECT_EQ(m_windows->calls,
              QStringList{QStringLiteral("PickValue Выбор страны иностранного паспорта FR")});
    EXPECT_EQ(dtsText("D10CC_P"), QStringLiteral("DE"));
}

// Item 2 is the source, items 1 and 3 are the targets, and number 7 does not exist. The selection
// is both input and output: the copy removes the numbers it has served.
TEST_F(DtsMainSheet, CopyingIntoSelectedGoodsChangesOnlyThoseFound)
{
    addGoods(3);
    addDts(2, 2);
    // Each goods item gets a sheet with currency 840. The row is appended while its goods item is
    // current, as the sheet table follows the goods list.
    stored([this] {
        for (m_dm->Doblist->First(); !m_dm->Doblist->Eof(); m_dm->Doblist->Next()) {
            m_dm->dts_dob->Append();
            m_dm->dts_dob->FieldByName(QStringLiteral("ND"))->SetAsString(DtsND);
            m_dm->dts_dob->FieldByName(QStringLiteral("D32"))
                ->SetAsInteger(m_dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger());
            m_dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->SetAsString(QStringLiteral("840"));
            m_dm->dts_dob->Post();
        }
    });
    // The current goods item decides which sheet is the source, here that of item 2.
    m_dm->Doblist->Locate(QStringLiteral("G32"), QVariantList{2});
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    // Changed only after the sheet is open and under the lock, so that 978 stands in item 2 alone
    // before the copy.
    stored([this] {
        m_dm->dts_dob->Edit();
        m_dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->SetAsString(QStringLiteral("978"));
        m_dm->dts_dob->Post();
    });
    // Out of order and with an unknown number between valid ones: the copy may neither rely on
    // sorting nor stop at 7.
    QStringList selection{QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("1")};
    sheet->CopyValueToGoods(nullptr, m_dm->dts_dob, &selection, nullptr,
                            m_dm->dts_dob->FieldByName(QStringLiteral("D113KV")));
    EXPECT_EQ(selection, QStringList{QStringLiteral("7")}) << "a number not found stays";
    QStringList currencies;
    // Moving the goods list moves the sheet table along, so each step reads the sheet of its own
    // goods item.
    for (m_dm->Doblist->First(); !m_dm->Doblist->Eof(); m_dm->Doblist->Next())
        currencies.append(m_dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->AsString());
    EXPECT_EQ(currencies, (QStringList{QStringLiteral("978"), QStringLiteral("978"), QStringLiteral("978")}))
        << "items 1 and 3 take the value of item 2";
}

// With a single goods item there is no target to copy to, so both copy commands must be disabled.
TEST_F(DtsMainSheet, OneGoodsItemLeavesTheCopyCommandsOff)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    QWidget *terms = sheet->findChild<QWidget *>(QStringLiteral("ctD0302"));
    // The command states are read after the popup has been prepared for this control.
    sheet->MDIContextPopup(terms);
    EXPECT_FALSE(sheet->ContextAction(QStringLiteral("MDICopyAll"))->isEnabled());
    EXPECT_FALSE(sheet->ContextAction(QStringLiteral("MDICopySelected"))->isEnabled());
}

// --- the yes/no pairs -----------------------------------------------------------------------

struct TPairCase
{
    const char *field;
    QVariant before; // null: not answered yet
    bool yesBox;     // the box clicked: "ДА", else "НЕТ"
    // The number expected in the field. For D07A and D09A0 it is 1 for yes and 0 for no; for D07B
    // and D07C1 it is 1 for yes, 2 for no and 0 for unanswered.
    int stored;
    bool yesChecked, noChecked;
};

class DtsYesNoPairs : public DtsMainSheet, public ::testing::WithParamInterface<TPairCase>
{
};

// Unchecking a box gives the opposite answer, not an empty one: with D07B at 1, a click on the
// checked "ДА" stores 2 and checks "НЕТ".
TEST_P(DtsYesNoPairs, AClickStoresTheEncodingAndTheOtherBoxShowsTheOpposite)
{
    const TPairCase &c = GetParam();
    addGoods(1);
    addDts(1, 1);
    // A null value leaves the field as the appended row has it, which is the unanswered start.
    if (!c.before.isNull())
        setDts(c.field, c.before);
    // Opened after the value is stored, so the boxes already show it and the click toggles from
    // that state.
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    TDtsYesNoPair *pair = sheet->Pair(QLatin1String(c.field));
    ASSERT_NE(pair, nullptr);
    (c.yesBox ? pair->Yes() : pair->No())->click();
    EXPECT_EQ(dtsText(c.field), QString::number(c.stored));
    EXPECT_EQ(pair->Yes()->isChecked(), c.yesChecked);
    EXPECT_EQ(pair->No()->isChecked(), c.noChecked);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DtsYesNoPairs,
    ::testing::Values(TPairCase{"D07A", {}, true, 1, true, false}, // two-state: yes
                      TPairCase{"D07A", 1, true, 0, false, true}, // unchecking "ДА" stores 0, checks "НЕТ"
                      TPairCase{"D07A", 0, false, 1, true, false},   // unchecking "НЕТ" is yes
                      TPairCase{"D09A0", {}, false, 0, false, true}, // "НЕТ" checked
                      TPairCase{"D07B", 0, true, 1, true, false},    // three-state: yes
                      TPairCase{"D07B", 1, true, 2, false, true}, // unchecking "ДА" stores 2, checks "НЕТ"
                      TPairCase{"D07C1", 0, false, 2, false, true},   // "НЕТ" is 2
                      TPairCase{"D07C1", 2, false, 1, true, false})); // unchecking "НЕТ" is yes

TEST_F(DtsMainSheet, ADoubleClickLeavesAThreeStateQuestionUnanswered)
{
    addGoods(1);
    addDts(1, 1);
    setDts("D07B", 1);
    // A second question with an answer, there to show that the double click acts on its own pair
    // only.
    setDts("D07A", 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    // The question starts at yes and the "НЕТ" box is double-clicked. Single clicks would end in 1
    // or 2; the double click has to end in 0 with both boxes clear.
    QTest::mouseDClick(sheet->Pair(QStringLiteral("D07B"))->No(), Qt::LeftButton);
    EXPECT_EQ(dtsText("D07B"), QStringLiteral("0"));
    EXPECT_FALSE(sheet->Pair(QStringLiteral("D07B"))->Yes()->isChecked());
    EXPECT_FALSE(sheet->Pair(QStringLiteral("D07B"))->No()->isChecked());
    EXPECT_EQ(dtsText("D07A"), QStringLiteral("1")) << "another question is not touched";
}

// --- the explanation memos ------------------------------------------------------------------

TEST_F(DtsMainSheet, WithAllFieldsAnAnswerOpensItsMemoAtOnce)
{
    // Set before the sheet opens; TearDown clears it again.
    SetListValue(ProgramSettings(), QStringLiteral("АвтоподсветкаПолей"), QStringLiteral("Да"));
    addGoods(1);
    addDts(1, 1);
    // The answer no is what keeps the memo D09C read-only until "ДА" is clicked.
    setDts("D09A0", 0);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    sheet->SetAllFields(true);
    // Changing the flag and applying it to the memos are separate calls, made here in that order
    // each time.
    sheet->ApplyMemoEditability();
    auto *memo = sheet->findChild<TDBMemo *>(QStringLiteral("ctD09C"));
    auto *other = sheet->findChild<TDBMemo *>(QStringLiteral("ctD09D"));
    EXPECT_TRUE(memo->isReadOnly());
    sheet->Pair(QStringLiteral("D09A0"))->Yes()->click();
    EXPECT_FALSE(memo->isReadOnly()) << "editable without a move to another record";
    // D09D hangs on another question, so the answer to D09A0 must not open it.
    EXPECT_TRUE(other->isReadOnly());
    sheet->SetAllFields(false);
    sheet->ApplyMemoEditability();
    EXPECT_FALSE(other->isReadOnly()) << "without all fields every memo is open";
}

// The counterpart of the test above: same answer and same flag but no setting, so D09C stays
// editable although the answer is no.
TEST_F(DtsMainSheet, WithoutTheHighlightSettingTheAnswersLeaveTheMemosAlone)
{
    addGoods(1);
    addDts(1, 1);
    setDts("D09A0", 0);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    sheet->SetAllFields(true);
    sheet->ApplyMemoEditability();
    EXPECT_FALSE(sheet->findChild<TDBMemo *>(QStringLiteral("ctD09C"))->isReadOnly())
        << "the field settings' state stays";
}

TEST_F(DtsMainSheet, AMemoEditsTheFullTextAndShowsThePrintTextOtherwise)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    auto *memo = sheet->findChild<TDBMemo *>(QStringLiteral("ctD08C"));
    // Before any focus the memo is bound to the print text.
    EXPECT_EQ(memo->DataField(), QStringLiteral("D08C_PRINT"));
    QFocusEvent in(QEvent::FocusIn);
    // The focus events are sent straight to the memo, so the test does not need an active window.
    QCoreApplication::sendEvent(memo, &in);
    EXPECT_EQ(memo->DataField(), QStringLiteral("D08C"));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(memo, &out);
    EXPECT_EQ(memo->DataField(), QStringLiteral("D08C_PRINT"));
}

// --- box 6 of form 2 ------------------------------------------------------------------------

struct TMethodCase
{
    // Stored bits before and after the click. M2 to M5 are 0x02, 0x04, 0x08 and 0x10, M6 is 0x20,
    // M61 is 0x21 and M7 is 0x40.
    int before;
    const char *clicked;
    int after;
};

class DtsMethodBoxes : public DtsMainSheet, public ::testing::WithParamInterface<TMethodCase>
{
};

// Checks both sides of a click: the bits in the posted row, and the boxes the sheet then shows.
TEST_P(DtsMethodBoxes, AClickStoresTheExclusiveChoice)
{
    const TMethodCase &c = GetParam();
    addGoods(1);
    addDts(2, c.before);
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    sheet->MethodBox(QLatin1String(c.clicked))->click();
    EXPECT_EQ(dtsText("Method"), QString::number(c.after));
    EXPECT_EQ(m_dm->dts->State(), dsBrowse);
    QStringList shown;
    // Collected in the order of MethodBoxNames and compared as a list, so a box wrongly left
    // checked fails as much as a missing one.
    for (const QString &name : TfmDts2::MethodBoxNames())
        if (sheet->MethodBox(name)->isChecked())
            shown.append(name);
    EXPECT_EQ(shown, TfmDts2::CheckedForMethod(c.after));
}

// Worked through: M6 on 0x04 adds 0x20 and gives 0x24; M61 on 0x24 drops 0x04 and gives 0x21; M5
// on 0x40 replaces it with 0x10.
INSTANTIATE_TEST_SUITE_P(Exclusivity, DtsMethodBoxes,
                         ::testing::Values(TMethodCase{0x02, "M2", 0x02},  // the only box unchecked: method 2
                                           TMethodCase{0x04, "M6", 0x24},  // 6 goes with one of 2 to 5
                                           TMethodCase{0x02, "M3", 0x04},  // 2 to 5 exclude each other
                                           TMethodCase{0x24, "M61", 0x21}, // "(е)" stands alone
                                           TMethodCase{0x21, "M6", 0x20},  // and gives way to 6
                                           TMethodCase{0x24, "M7", 0x40},  // "(ж)" stands alone
                                           TMethodCase{0x40, "M5", 0x10}));

// Follows the click on "(ж)" down to the goods items. Each starts with the base 9, so both a
// replaced and a cleared value can be told from an untouched one.
TEST_F(DtsMainSheet, MixedMethodsTakeTheGoodsBaseMethodFromThePreviousChoice)
{
    addGoods(3);
    stored([this] {
        int i = 0;
        for (const char *g451 : {"6", "2", "6"}) {
            m_dm->Doblist->Locate(QStringLiteral("G32"), QVariantList{++i});
            m_dm->Doblist->Edit();
            m_dm->Doblist->FieldByName(QStringLiteral("G451"))->SetAsString(QLatin1String(g451));
            m_dm->Doblist->FieldByName(QStringLiteral("G452"))->SetAsString(QStringLiteral("9"));
            m_dm->Doblist->Post();
        }
    });
    // The list stands on the middle item when the click comes, so the change has to reach the rows
    // before it as well as those after.
    m_dm->Doblist->Locate(QStringLiteral("G32"), QVariantList{2});
    addDts(2, 0x24);
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    sheet->MethodBox(QStringLiteral("M7"))->click();
    // 0x40 as decimal text.
    EXPECT_EQ(dtsText("Method"), QStringLiteral("64")) << m_dialogs.texts().join(u'\n').toStdString();
    QStringList bases;
    for (m_dm->Doblist->First(); !m_dm->Doblist->Eof(); m_dm->Doblist->Next())
        bases.append(m_dm->Doblist->FieldByName(QStringLiteral("G452"))->AsString());
    // 0x24 means method 6 on 3, so the items of method 6 take 3. Item 2 is of method 2, needs no
    // base and loses its 9.
    EXPECT_EQ(bases, (QStringList{QStringLiteral("3"), QString(), QStringLiteral("3")}))
        << m_dialogs.texts().join(u'\n').toStdString();
    // Next on the last record sets Eof without leaving that record, so the walk ends on item 3.
    EXPECT_EQ(m_dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
}

// Method 2 to method 4 changes the kind of goods sheet. The breakdown rows must go, D111 must be
// emptied, and the sheet's currency falls back to that of the declaration.
TEST_F(DtsMainSheet, AChangedGoodsSheetKindClearsTheAmountsAndResetsTheCurrency)
{
    addGoods(2);
    addDts(2, 0x02);
    stored([this] {
        m_dm->Decl->Edit();
        // Differs from the 840 on the sheets, so the reset can be seen.
        m_dm->Decl->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("643"));
        m_dm->Decl->Post();
        // each goods item with its sheet and a section Г row (the tables follow the goods item)
        for (m_dm->Doblist->First(); !m_dm->Doblist->Eof(); m_dm->Doblist->Next()) {
            const int g = m_dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
            m_dm->Doblist->Edit();
            m_dm->Doblist->FieldByName(QStringLiteral("IsDts"))->SetAsBoolean(true);
            m_dm->Doblist->Post();
            m_dm->dts_dob->Append();
            m_dm->dts_dob->FieldByName(QStringLiteral("ND"))->SetAsString(DtsND);
            m_dm->dts_dob->FieldByName(QStringLiteral("D32"))->SetAsInteger(g);
            m_dm->dts_dob->FieldByName(QStringLiteral("D112"))->SetAsFloat(100.0 * g);
            m_dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->SetAsString(QStringLiteral("840"));
            m_dm->dts_dob->FieldByName(QStringLiteral("D111"))->SetAsString(QStringLiteral("1"));
            m_dm->dts_dob->Post();
            m_dm->DTS_GG->Append();
            m_dm->DTS_GG->FieldByName(QStringLiteral("ND"))->SetAsString(DtsND);
            m_dm->DTS_GG->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            m_dm->DTS_GG->Post();
        }
    });
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    // The bit of method 4 is 0x08, hence the "8" expected below.
    sheet->MethodBox(QStringLiteral("M4"))->click();
    EXPECT_EQ(dtsText("Method"), QStringLiteral("8"));
    QStringList sheets;
    int breakdowns = 0;
    for (m_dm->Doblist->First(); !m_dm->Doblist->Eof(); m_dm->Doblist->Next()) {
        // DTS_GG shows the rows of the current goods item only, so the total has to be added up
        // along the walk.
        breakdowns += m_dm->DTS_GG->RecordCount();
        // Currency and D111 joined by a bar: "840|1" before the change, "643|" after it.
        sheets.append(m_dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->AsString() + u'|' +
                      m_dm->dts_dob->FieldByName(QStringLiteral("D111"))->AsString());
    }
    EXPECT_EQ(breakdowns, 0);
    // the rouble price is one of the amounts cleared: the price in currency follows it
    EXPECT_EQ(sheets, (QStringList{QStringLiteral("643|"), QStringLiteral("643|")}))
        << m_dialogs.texts().join(u'\n').toStdString();
}

// Forms 2 and 4 share the class, so the boxes exist on form 4 as well and are hidden there; the
// label lists the methods that remain.
TEST_F(DtsMainSheet, FormFourHasNoMethodFourAndSixOnOne)
{
    addGoods(1);
    addDts(4, 0x02);
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->MethodBox(QStringLiteral("M4"))->isHidden());
    EXPECT_TRUE(sheet->MethodBox(QStringLiteral("M61"))->isHidden());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("lblMethods"))->text(),
              QStringLiteral("метод 2,3,5,6"));
}

// --- the commands ---------------------------------------------------------------------------

struct TCommandCase
{
    // Whether the document archive holds a row for this declaration.
    bool archive;
    // Whether the declaration is locked.
    bool blocked;
    // Whether each command is expected to be enabled.
    bool create, remove, restore;
};

class DtsCommandStates : public DtsMainSheet, public ::testing::WithParamInterface<TCommandCase>
{
};

TEST_P(DtsCommandStates, FollowTheArchiveAndTheLock)
{
    const TCommandCase &c = GetParam();
    addGoods(1);
    addDts(1, 1);
    // The archive row is written before the sheet opens, so the sheet finds it when it first sets
    // its commands.
    if (c.archive) {
        m_dm->Archive->Open();
        m_dm->Archive->Append();
        m_dm->Archive->FieldByName(QStringLiteral("ND"))->SetAsString(DtsND);
        m_dm->Archive->FieldByName(QStringLiteral("DOCID"))->SetAsInteger(1001);
        m_dm->Archive->FieldByName(QStringLiteral("VERSION"))->SetAsInteger(1);
        m_dm->Archive->Post();
    }
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    // Makes sure the prepared row is recognised; otherwise the states below would be checked
    // against the wrong situation.
    ASSERT_EQ(HasDtsArchive(), c.archive);
    // The lock is reported to the sheet directly; the declaration itself is not changed.
    sheet->DeclBlockChanged(c.blocked);
    // Each command exists as a button and as a menu item, and the two must agree.
    for (const auto &[button, menu, on] :
         {std::tuple{"btnCreate", "mmiCreate", c.create}, std::tuple{"btnDelete", "mmiDelete", c.remove},
          std::tuple{"btnRestore", "mmiRestore", c.restore}}) {
        EXPECT_EQ(sheet->Item(QLatin1String(button))->Enabled(), on) << button;
        EXPECT_EQ(sheet->Item(QLatin1String(menu))->Enabled(), on) << menu;
    }
}

// A lock turns all three off, with or without an archive. Without a lock, an archive swaps
// creating for restoring, and deleting stays on in both cases.
INSTANTIATE_TEST_SUITE_P(States, DtsCommandStates,
                         ::testing::Values(TCommandCase{false, false, true, true, false},
                                           TCommandCase{true, false, false, true, true},
                                           TCommandCase{false, true, false, false, false},
                                           TCommandCase{true, true, false, false, false}));

// Once the DTS is gone, going back in the history must not lead to one of its windows, whether
// main sheet, goods sheet or goods list.
TEST_F(DtsMainSheet, DeletingTheDtsLeavesNoDtsKindInTheHistory)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    IZRNHistoryManager *history = m_main->History();
    // Several DTS kinds are pushed, so that removing just the current or the latest entry is not
    // enough.
    for (const int kind : {3, 149, 140, 145, 5})
        history->Push(static_cast<IZRNShowWindow *>(m_main.get()), kind);
    // An entry of another kind, pushed last, so the DTS entries do not stand at the end of the
    // history.
    history->Push(static_cast<IZRNShowWindow *>(m_main.get()), 1);
    // the viewer's deletion needs the document archive's database: its answer stands in
    TfmDTSDocument::PanelEditors().DeleteDts = [] { return 3; };
    // The hook is static and would answer for later tests too; the guard empties it on each way
    // out.
    const auto reset = qScopeGuard([] { TfmDTSDocument::PanelEditors().DeleteDts = {}; });
    // The click may destroy the sheet. The QPointer turns null in that case, whereas the plain
    // pointer must not be used after it.
    QPointer<TfmDts1> alive(sheet);
    sheet->Item(QStringLiteral("btnDelete"))->Click();
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are asked for by type, because a plain sendPostedEvents outside a running
    // event loop leaves them waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << "the window goes";
    QList<int> left;
    if (ComPtr<IZRNHistoryEnum> entries; Supports(history, entries))
        for (int i = 0; i < entries->Count(); ++i) {
            // Made anew in each round, so the reference received for one entry is released before
            // the next.
            ComPtr<IUnknown> opener;
            int data = 0;
            entries->GetItem(i, opener.put(), &data);
            left.append(data);
        }
    for (const int kind : DtsHistoryKinds())
        EXPECT_FALSE(left.contains(kind)) << kind;
}

// With KDT_NPP set, the restore command ends in a message and the DTS row is still there.
TEST_F(DtsMainSheet, ADtsWithAnAdjustmentRefusesTheRestore)
{
    addGoods(1);
    addDts(1, 1);
    setDts("KDT_NPP", 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    sheet->Item(QStringLiteral("btnRestore"))->Click();
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("ДТС только для просмотра. Создана КДТ")));
    EXPECT_FALSE(m_dm->dts->IsEmpty());
}

TEST_F(DtsMainSheet, AControlWithoutAFieldCannotGoIntoADictionary)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    // A label is bound to no field, so there is nothing to add and the message is the whole
    // effect.
    sheet->AppendToDict(sheet->findChild<QLabel *>(QStringLiteral("lbl7a")));
    EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Поле БД не задано"));
}

// --- box 10's document links ----------------------------------------------------------------

struct TLinkCase
{
    // Values of D54DOCID_P and D54DOCIDTYPE_P, and the state the caption must end with.
    const char *id;
    const char *type;
    const char *state;
};

class DtsLinkCaptions : public DtsMainSheet, public ::testing::WithParamInterface<TLinkCase>
{
};

// Only the fields ending in _P are set. They belong to panel G54_2, so G54_3 has to go on showing
// an unlinked document.
TEST_P(DtsLinkCaptions, ShowTheLinkState)
{
    const TLinkCase &c = GetParam();
    addGoods(1);
    addDts(2, 2);
    setDts("D54DOCID_P", QString::fromLatin1(c.id));
    setDts("D54DOCIDTYPE_P", QString::fromLatin1(c.type));
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    // The caption text ends in a space and the state begins with one, so two spaces between them
    // are expected.
    EXPECT_EQ(sheet->Panel(QStringLiteral("G54_2"))->Caption(),
              QStringLiteral("Документ, удостоверяющий личность ") + QString::fromUtf8(c.state));
    EXPECT_EQ(sheet->Panel(QStringLiteral("G54_3"))->Caption(),
              QStringLiteral("Документ, подтверждающий полномочия  (не привязан)"));
}

// The type outweighs the identifier: A1 alone reads as linked, A1 with X as loaded, and X is
// enough without an identifier.
INSTANTIATE_TEST_SUITE_P(States, DtsLinkCaptions,
                         ::testing::Values(TLinkCase{"", "", " (не привязан)"},
                                           TLinkCase{"A1", "", " (привязан)"},
                                           TLinkCase{"", "X", " (загружено)"},
                                           TLinkCase{"A1", "X", " (загружено)"}));

// Both fields must be emptied: a type left behind would still show the document as loaded. Panel
// G54_3 works on the fields ending in _D.
TEST_F(DtsMainSheet, UnlinkingClearsTheIdentifierAndItsType)
{
    addGoods(1);
    addDts(1, 1);
    setDts("D54DOCID_D", QStringLiteral("B7"));
    setDts("D54DOCIDTYPE_D", QStringLiteral("E"));
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    sheet->miUnlinkDtsClick(sheet->Panel(QStringLiteral("G54_3")));
    EXPECT_EQ(dtsText("D54DOCID_D"), QString());
    EXPECT_EQ(dtsText("D54DOCIDTYPE_D"), QString());
    EXPECT_TRUE(sheet->Panel(QStringLiteral("G54_3"))->Caption().endsWith(QStringLiteral(" (не привязан)")));
}

TEST_F(DtsMainSheet, GoingToTheDocumentPostsItsIdentifierInTheRequest)
{
    addGoods(1);
    addDts(1, 1);
    setDts("D54DOCID_P", QStringLiteral("DOC-17"));
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    QStringList asked;
    // Watches the main window and notes the identifier in each request that arrives.
    struct TWatch : QObject
    {
        QStringList *asked;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == TLinkedDocumentEvent::EventType())
                asked->append(static_cast<TLinkedDocumentEvent *>(event)->DocId);
            // False lets the event go on to the window, so watching changes nothing.
            return false;
        }
    } watch;
    watch.asked = &asked;
    m_main->installEventFilter(&watch);
    sheet->miArchiveDtsClick(sheet->Panel(QStringLiteral("G54_2")));
    // The field changes between the request and its delivery. DOC-17 must still arrive, so the
    // event has to carry the identifier and not read it later.
    setDts("D54DOCID_P", QStringLiteral("changed afterwards"));
    // Up to here the request is only queued; this call delivers it.
    QCoreApplication::sendPostedEvents();
    m_main->removeEventFilter(&watch);
    EXPECT_EQ(asked, QStringList{QStringLiteral("DOC-17")});
}

// --- the participant editors ----------------------------------------------------------------

struct TEditorCase
{
    const char *panel;
    const char *title;
    // The DTS fields that the editor's name and INN controls must be bound to.
    const char *nameField, *innField;
    int registerKind;
};

class DtsParticipantEditors : public DtsMainSheet, public ::testing::WithParamInterface<TEditorCase>
{
};

// One editor class serves several boxes, so each case checks that it is bound to the fields of the
// box clicked and searches the register with their values.
TEST_P(DtsParticipantEditors, ThePanelOpensTheEditorOfItsBoxOnTheDts)
{
    const TEditorCase &c = GetParam();
    auto reg = std::make_unique<TDtsRegister>();
    TDtsRegister *registry = reg.get();
    std::unique_ptr<TBoxEditorServices> old = SetBoxEditorServices(std::move(reg));
    // Puts the former services back on each way out, a failed assertion included.
    const auto restore = qScopeGuard([&old] { SetBoxEditorServices(std::move(old)); });
    addGoods(1);
    addDts(1, 1);
    // The three participants differ in name and INN, so an editor bound to the wrong box cannot
    // pass.
    setDts("D022", QStringLiteral("Seller Ltd"));
    setDts("D02_INN", QStringLiteral("1111111111"));
    setDts("D092", QStringLiteral("Buyer LLC"));
    setDts("D09_INN", QStringLiteral("2222222222"));
    setDts("D142", QStringLiteral("Declarant JSC"));
    setDts("D14_INN", QStringLiteral("3333333333"));
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    QString title, nameField, innField, search;
    // Prepared before the click, because PanelClick does not return until the modal editor is
    // closed.
    WhenModal([&](QWidget *w) {
        auto *editor = qobject_cast<TfmDTSEntityEditor *>(w);
        if (!editor)
            return;
        title = editor->windowTitle();
        // The field name is read through the data control interface, which the widget implements
        // beside its Qt class.
        nameField = dynamic_cast<TDBControl *>(editor->Control(QStringLiteral("ctName")))->DataField();
        innField = dynamic_cast<TDBControl *>(editor->Control(QStringLiteral("ctINN")))->DataField();
        // The recording register selects nothing, so the search leaves the participant's fields
        // alone; reject then ends the dialog and lets the click return.
        editor->SelectFromRegister();
        editor->reject();
    });
    sheet->PanelClick(sheet->Panel(QLatin1String(c.panel)));
    EXPECT_EQ(title, QString::fromUtf8(c.title));
    EXPECT_EQ(nameField, QLatin1String(c.nameField));
    EXPECT_EQ(innField, QLatin1String(c.innField));
    ASSERT_EQ(registry->searches.size(), 1);
    // Built from the stored fields: panel G1 gives "1111111111|Seller Ltd|32|" and the title.
    EXPECT_EQ(registry->searches.first(), QStringLiteral("%1|%2|%3|Выбор участника ВЭД")
                                              .arg(dtsText(c.innField), dtsText(c.nameField))
                                              .arg(c.registerKind))
        << "the register is searched for the box's own participant";
    EXPECT_EQ(m_dm->dts->State(), dsBrowse) << "closing posts the DTS";
}

// The seller is searched with kind 32, the buyer and the declarant with 16.
INSTANTIATE_TEST_SUITE_P(Boxes, DtsParticipantEditors,
                         ::testing::Values(TEditorCase{"G1", " 1. Продавец", "D022", "D02_INN", 32},
                                           TEditorCase{"G2a", " 2(а) Покупатель", "D092", "D09_INN", 16},
                                           TEditorCase{"G2b", " 2(б) Декларант", "D142", "D14_INN", 16}));

// Box 3 asks the main services for the editor of point 204. A passive panel must ask for nothing.
TEST_F(DtsMainSheet, ASupplementBoxOpensItsPointEditor)
{
    addGoods(1);
    addDts(1, 1);
    TfmDts1 *sheet = openSheet<TfmDts1>();
    ASSERT_NE(sheet, nullptr);
    sheet->PanelClick(sheet->Panel(QStringLiteral("G3")));
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("EditOutsidePoint 204")));
    // Emptied, so that the last check sees only what the second click causes.
    m_services->calls.clear();
    SetGPanelState(sheet->Panel(QStringLiteral("G4")), TGPanel::Passive);
    sheet->PanelClick(sheet->Panel(QStringLiteral("G4")));
    EXPECT_TRUE(m_services->calls.isEmpty()) << "an inactive panel does nothing";
}

// 0x180 is 0x100 with 0x80, and neither bit belongs to a method box.
TEST_F(DtsMainSheet, UnknownMethodBitsCheckNoMethodBox)
{
    addGoods(1);
    addDts(2, 0x180);
    TfmDts2 *sheet = openSheet<TfmDts2>();
    ASSERT_NE(sheet, nullptr);
    for (const QString &name : TfmDts2::MethodBoxNames())
        EXPECT_FALSE(sheet->MethodBox(name)->isChecked()) << name.toStdString();
    sheet->MethodBox(QStringLiteral("M5"))->click();
    // Exactly 0x10: the click replaces the stored value, and the unknown bits do not survive in
    // it.
    EXPECT_EQ(dtsText("Method"), QStringLiteral("16"));
}

// --- the dispatcher's other DTS items and the installed hook --------------------------------

TEST_F(DtsMainSheet, TheFieldSettingsHookIsInstalledAndSparesALockedDeclaration)
{
    // The installation in SetUp has to provide the hook; calling an empty std::function would
    // throw.
    ASSERT_TRUE(static_cast<bool>(DtsFieldSettingsHook()));
    addDts(1, 1);
    m_dm->Decl->Edit();
    // Marks the declaration as locked before the hook runs.
    m_dm->Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("1"));
    m_dm->Decl->Post();
    DtsFieldSettingsHook()();
    // The hook must not have left the DTS in edit state.
    EXPECT_EQ(m_dm->dts->State(), dsBrowse);
}

} // namespace
