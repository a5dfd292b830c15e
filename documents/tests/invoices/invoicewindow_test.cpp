// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice window as a broker reaches it: "Документы" > "Прочие по ДТ" >
// "Инвойс" asks and makes the invoice, rows are added, totalled, sorted by
// code and transferred into the declaration's goods items.
#include "calc/decl/declcalc.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "declaration/windows/windowservices.h"
#include "documents/documentsinstall.h"
#include "documents/invoices/invoiceprops.h"
#include "documents/invoices/invoicewindow.h"
#include "exchange/excel/goodsexcelhooks.h"
#include "exchange/scripts/scripthost.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/com/comptr.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/usersettings.h"
#include "framework/core/hostserver.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/dialogs/textdialog.h"
#include "tests/support/windowwatch.h"
#include "services/python/pybridge.h"
#include "services/python/scripthostintf.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QMultiHash>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextBrowser>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtCore/QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The nomenclature as the code check asks it: "0000000000" does not exist,
// "9999999999" has expired, any other code is current.
class TInvWinTnved : public TTnvedManagerStub
{
public:
    // The answer rests on the code alone; type, date and flag are ignored. 0 means current, and
    // the 2 for 9999999999 makes the window report that the code is no longer in force. Each
    // question is noted before it is answered.
    int CheckCode(int, const QString &code, TDateTime, bool) override
    {
        asked << code;
        if (code == u"0000000000")
            return TnvedCodeMissing;
        return code == u"9999999999" ? 2 : 0;
    }
    QStringList asked;
};

// A window context that offers only a progress indicator, and notes its calls.
class TInvWinProgress : public TInterfacedObject<IZRNProgress>
{
public:
    // The text and the maximum go into one entry, such as "init Загрузка данных 1", so a single
    // comparison checks both.
    HRESULT InitProgress(const QString &text, int maximum) override
    {
        calls << u"init %1 %2"_s.arg(text).arg(maximum);
        return S_OK;
    }
    HRESULT DeinitProgress() override
    {
        calls << u"deinit"_s;
        return S_OK;
    }
    HRESULT StepProgress() override
    {
        calls << u"step"_s;
        return S_OK;
    }
    // Kept in call order, so a test can compare the whole sequence and notice a step outside the
    // init and deinit bracket.
    QStringList calls;
};

// The Excel import module: notes the file and profile it is offered, writes
// one row with a code and a "~"-quoted number, and answers the file and profile used.
class TInvWinXlsImport : public TInterfacedObject<IZRNXLSImport>
{
public:
    // Plays the importer's side of the contract: append a record, offer each text to the
    // customizer, store the text itself when that is declined, let the customizer complete the
    // record, then post it. The file and profile names are both read and written through their
    // pointers.
    int Import(const QString &kind, QString *fileName, QString *profileName, IZRNDataRecord *target,
               IZRNXLSCustomize *customize, int) override
    {
        // Noted before the names are changed further down, so a test sees what the window offered
        // and not what was answered.
        offered << u"%1|%2|%3"_s.arg(kind, *fileName, *profileName);
        // the main window's update bracket is open while the rows are written
        const ComPtr<IZRNWindowService> windows = HostService<IZRNWindowService>();
        // The main window is reached through the host's services, the way a separate module would
        // do it. Without a window service the pointer stays null.
        const ComPtr<IZRNUpdatable> updatable =
            windows ? windows.As<IZRNUpdatable>() : ComPtr<IZRNUpdatable>();
        // One entry for each import. It is false when there is no service to ask as well as when
        // no update is open, so a true proves both.
        updating << (updatable && updatable->IsUpdating() == S_OK);
        target->Append();
        // Two kinds of text: the plain code is left to the importer, and the quoted "~007~" is for
        // the customizer, which keeps the zeros.
        for (const auto &[name, text] : {std::pair{u"G33"_s, u"8471300000"_s}, {u"G311"_s, u"~007~"_s}}) {
            ComPtr<IZRNDataField> field;
            target->FieldByName(name, field.put());
            // A result other than S_OK means the customizer has not stored the text, so the
            // importer does it.
            if (customize->SetFieldValue(field.get(), text) != S_OK)
                field->SetAsString(text);
        }
        // Has to come before Post: the customizer ties the record to its invoice while it can
        // still be changed.
        customize->PostRecord(target);
        target->Post();
        // Only an empty name is filled, as if the user had picked a file. A name that was offered,
        // such as a dropped file's, goes back unchanged.
        if (fileName->isEmpty())
            *fileName = u"/data/picked.xlsx"_s;
        *profileName = u"Поставщик"_s;
        return 1;
    }
    QStringList offered;
    // Filled by Import, one value for each load, and compared by the test after two loads.
    QList<bool> updating;
};

// The Excel import module answers the host's questions for it while the object lives.
class TInvWinXlsOffer
{
public:
    explicit TInvWinXlsOffer(TInvWinXlsImport *module)
    {
        // Installs the new answer and keeps the old one in a single step. The lambda reads
        // m_previous through this, so it finds the value although the assignment is finished only
        // after the lambda was made.
        m_previous = SetHostServerQuery([this, module](REFIID iid, void **object) -> HRESULT {
            if (iid == IID_IZRNXLSImport)
                return module->QueryInterface(iid, object);
            // An override installed earlier still gets the questions that are not about the import
            // module.
            if (m_previous)
                return m_previous(iid, object);
            // the host's own answer, this override set aside meanwhile
            THostServerQuery self = SetHostServerQuery({});
            // HostQueryInterface asks the installed override first; were this one still in place,
            // the call would come straight back here and never end.
            const HRESULT answer = HostQueryInterface(iid, object);
            // Put back after the answer, so later questions reach the test's module again.
            SetHostServerQuery(std::move(self));
            return answer;
        });
    }
    // Restores what the constructor replaced. Several such objects would have to go in reverse
    // order of their making, which scopes give by themselves.
    ~TInvWinXlsOffer() { SetHostServerQuery(std::move(m_previous)); }
    // The installed lambda holds the address of this object, and a copy would put the previous
    // answer back a second time, so copying is ruled out.
    TInvWinXlsOffer(const TInvWinXlsOffer &) = delete;
    TInvWinXlsOffer &operator=(const TInvWinXlsOffer &) = delete;

private:
    // Empty when no override was installed before; the lambda then asks the host itself.
    THostServerQuery m_previous;
};

// Helpers shared by the tests that run the program: opening an invoice through the menu, adding
// rows the way the window does it, reading a column as text. The bodies run inside the program, so
// dm and the main window are valid only there.
class InvoiceWindowRun : public ProgramRunTest
{
protected:
    // The texts of messages saying that a function is not yet part of the program. An empty list
    // shows that the commands clicked led to real handlers.
    QStringList notBuilt() const { return m_dialogs.texts().filter(u"пока не входит в программу"_s); }

    // Clicks the menu item, lets the queued work finish and returns the invoice window now in
    // front. The result is null when there is no window or another kind of window, for example
    // after "Нет"; answers to questions have to be queued before the call.
    static TfmInvoice *openInvoice(TfmMain *main, const char *item)
    {
        main->Item(QLatin1String(item))->Click();
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<TfmInvoice *>(main->CurrentWindow()) : nullptr;
    }

    // Goes through the window's own command, not the table, so the row gets its number and its
    // invoice as when a broker adds it. The new row stays current afterwards.
    static void addRow(TfmInvoice *window, const QVariantMap &values)
    {
        window->AddRowClick();
        // Fields are set in the order of their names, as a QVariantMap is sorted by key.
        for (auto it = values.begin(); it != values.end(); ++it)
            dm->ODoc_d->FieldByName(it.key())->SetAsVariant(it.value());
        dm->ODoc_d->Post();
    }

    // Pictures of each tab of the window, kept in $DECLDESK_SCREENSHOT_DIR when it is set.
    void shoot(TfmMain *main, TfmInvoice *window, const QString &name)
    {
        // The test's own folder is the one used when the environment names none.
        const QString folder = ScreenshotFolder(m_wp.path(u"shots"_s));
        // Walks through the tabs and leaves the last one selected, so a caller that needs a
        // certain tab must choose it again.
        for (int i = 0; i < window->PageControl()->count(); ++i) {
            window->PageControl()->setCurrentIndex(i);
            ProcessPendingEvents();
            // The names count from 0: the import run gives invoice-import-0.png and
            // invoice-import-1.png.
            EXPECT_TRUE(SaveWidgetScreenshot(main, folder + u"/invoice-%1-%2.png"_s.arg(name).arg(i)));
        }
    }

    // The program with the invoices and the Excel import module of the test,
    // a new import declaration open; `running` gets the main window and the module.
    void runWithXlsModule(const std::function<void(TfmMain *, TInvWinXlsImport *)> &running)
    {
        // Installation comes before the program runs; the import module is offered once it is up,
        // and both are gone when the body returns.
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallDeclarationCalc();
                InstallDocuments();
            },
            [&](TfmMain *main) {
                // The module is made before the offer and so destroyed after it. The offer keeps a
                // bare pointer, and the host must not be able to reach a module that is gone.
                const ComPtr<TInvWinXlsImport> module = MakeCom<TInvWinXlsImport>();
                const TInvWinXlsOffer offer(module.get());
                // ASSERT leaves this lambda only. The body is then not run, but the failure is
                // recorded for the test.
                ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
                running(main, module.get());
            });
    }

    // Gives the column as "a,b,c" in the table's current order, so callers that care about order
    // set the index first. It moves the cursor to the end; a caller that then needs a certain row
    // has to locate it.
    static QString rowsColumn(const char *column)
    {
        QStringList values;
        TcdsTable *rows = dm->ODoc_d;
        for (rows->First(); !rows->Eof(); rows->Next())
            values << rows->FieldByName(QLatin1String(column))->AsString();
        return values.join(u',');
    }
};

// "Нет" to the question opens nothing; "Да" makes the invoice, whose window
// takes rows, totals them, sorts them by code (numbers 1..n) and transfers
// them into goods items through the settings dialog.
TEST_F(InvoiceWindowRun, TheMenuItemMakesTheInvoiceAndItsRowsBecomeGoodsItems)
{
    // The first function installs the parts of the program this test uses, the second gets the
    // running main window. Whatever needs the program's tables stands inside the second one.
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            // Answers are queued in advance, because the question is asked and answered inside the
            // click and the test gets control back only afterwards.
            m_dialogs.answer(idNo);
            EXPECT_EQ(openInvoice(main, "miInvoiceIm"), nullptr);
            EXPECT_TRUE(m_dialogs.texts().contains(u"Инвойс не найден. Сделать новый?"_s))
                << m_dialogs.texts().join(u'\n').toStdString();
            // The refusal leaves no trace in the table: no header of type 2 was stored before the
            // question.
            EXPECT_FALSE(dm->ODoc->Locate(u"Type"_s, 2));

            // The same menu item again, now with "Да"; this time the header is made before the
            // window opens.
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
            // The import invoice is kind 43 with document type 5002; the export test expects 44
            // and 5005 from the same class.
            EXPECT_EQ(window->GetWindowKind(), 43);
            EXPECT_EQ(window->GetDocumentType(), 5002);
            EXPECT_EQ(window->DocumentName(), u"Инвойс");
            EXPECT_EQ(dm->ODoc->FieldByName(u"Type"_s)->AsInteger(), 2);
            // the import invoice keeps the first header tab only
            EXPECT_EQ(window->findChild<QWidget *>(u"tsProforma"_s), nullptr);
            EXPECT_EQ(window->PageControl()->count(), 2);
            EXPECT_EQ(window->PageControl()->tabText(1), u"Список товаров");
            EXPECT_FALSE(window->Command(u"Создать CMR"_s)->Visible());
            EXPECT_FALSE(window->Command(u"Из артикулов"_s)->Visible()) << "no article catalogue";

            // The rows are on the second tab, so it is shown before rows are added to its grid.
            window->PageControl()->setCurrentIndex(1);
            // The higher code goes in first, so sorting by code has something to change.
            addRow(window, {{u"G33"_s, u"8528520000"_s},
                            {u"G34"_s, u"CN"_s},
                            {u"G311"_s, u"2"_s},
                            {u"G35"_s, 10.5},
                            {u"G38"_s, 9.0},
                            {u"G42"_s, 100.0}});
            addRow(window, {{u"G33"_s, u"8471300000"_s},
                            {u"G34"_s, u"CN"_s},
                            {u"G311"_s, u"мешок"_s}, // no number: no places
                            {u"G35"_s, 4.5},
                            {u"G38"_s, 4.0},
                            {u"G42"_s, 50.5}});
            // The totals are computed apart from this call; the pending events are handled before
            // the result and the labels are read.
            window->StartInvoiceTotals();
            ProcessPendingEvents();
            // Only the first row's "2" is a number. The other sums take both rows: 10.5 + 4.5 =
            // 15, 9 + 4 = 13 and 100 + 50.5 = 150.5.
            EXPECT_EQ(window->Totals().places, 2);
            EXPECT_DOUBLE_EQ(window->Totals().gross, 15.0);
            EXPECT_DOUBLE_EQ(window->Totals().net, 13.0);
            EXPECT_DOUBLE_EQ(window->Totals().invoiceValue, 150.5);
            EXPECT_EQ(window->Totals().positions, 2);
            EXPECT_TRUE(window->Totals().error.isEmpty()) << window->Totals().error.toStdString();
            EXPECT_EQ(window->TotalLabel(u"Мест:"_s)->text(), u"2");
            EXPECT_EQ(window->TotalLabel(u"Уникальных позиций:"_s)->text(), u"2");
            shoot(main, window, u"import"_s);

            // The row added second has the lower code and now gets number 1.
            window->SortByCodeClick();
            // Ordering by the row number before reading makes the column show the new numbering
            // instead of the order in which the rows were stored.
            dm->ODoc_d->SetIndexFieldNames(u"MainID;G32"_s);
            EXPECT_EQ(rowsColumn("G32"), u"1,2");
            EXPECT_EQ(rowsColumn("G33"), u"8471300000,8528520000");

            // The number and date are set before the transfer, because they travel with it: the
            // rows loaded back from the declaration are expected to carry INV-1 and 5 January.
            dm->ODoc->Edit();
            dm->ODoc->FieldByName(u"Num"_s)->SetAsString(u"INV-1"_s);
            dm->ODoc->FieldByName(u"Dat"_s)->SetAsDateTime(QDateToDateTime(QDate(2025, 1, 5)));
            dm->ODoc->Post();
            // The settings dialog is modal and blocks the click, so its handler is set up first.
            // Another modal window is closed, which keeps the run from waiting for a user.
            WhenModal([](QWidget *w) {
                if (auto *dialog = qobject_cast<TfmInvoiceProps *>(w))
                    dialog->btnOK->click();
                else
                    w->close();
            });
            // no nomenclature in this run: every code is reported, and the broker goes on
            m_dialogs.answer(idOk);
            // The answers are used up in the order the questions come: the code report, the
            // decision to go on, then the recomputation.
            m_dialogs.answer(idYes);
            m_dialogs.answer(idYes); // the statistical value of the new goods items recomputed
            window->Command(u"Выгрузить в ДТ"_s)->Click();
            ProcessPendingEvents();
            // Collected in table order and kept, as the expected columns after the load back are
            // built from this list.
            QStringList goods;
            for (dm->Doblist->First(); !dm->Doblist->Eof(); dm->Doblist->Next())
                goods << dm->Doblist->FieldByName(u"G33"_s)->AsString();
            // Asked with contains, because the new declaration's own first item is in the list
            // too, with an empty code.
            EXPECT_TRUE(goods.contains(u"8471300000"_s)) << goods.join(u',').toStdString() << "\n"
                                                         << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_TRUE(goods.contains(u"8528520000"_s)) << goods.join(u',').toStdString();

            // "Из ДТ" makes the rows again from the goods items, the invoice of box 44 in each
            m_dialogs.answer(idYes);
            window->findChild<TTBCustomItem *>(u"tbFromDecl"_s)->Click();
            ProcessPendingEvents();
            // The completion message is checked first, so a refused load shows its own texts
            // instead of a difference in the rows.
            EXPECT_TRUE(m_dialogs.texts().contains(u"Загрузка завершена"_s))
                << m_dialogs.texts().join(u'\n').toStdString();
            dm->ODoc_d->SetIndexFieldNames(u"MainID;G32"_s);
            // one row a goods item (the new declaration's first item stays empty)
            QStringList numbers, invoices;
            // The expected columns follow from the goods items. For codes "", 8471300000 and
            // 8528520000 the numbers are 1,2,3 and the invoices "", INV-1, INV-1: an item without
            // a code did not come from the invoice and has no number to give back.
            for (const QString &code : goods) {
                numbers << QString::number(numbers.size() + 1);
                invoices << (code.isEmpty() ? QString() : u"INV-1"_s);
            }
            EXPECT_EQ(rowsColumn("G32"), numbers.join(u','));
            EXPECT_EQ(rowsColumn("G33"), goods.join(u','));
            EXPECT_EQ(rowsColumn("G4441"), invoices.join(u','));
            // rowsColumn() left the cursor at the end, so the row has to be found again before its
            // date is read.
            ASSERT_TRUE(dm->ODoc_d->Locate(u"G33"_s, u"8471300000"_s));
            EXPECT_EQ(DateTimeToQDate(dm->ODoc_d->FieldByName(u"G4441D"_s)->AsDateTime()), QDate(2025, 1, 5));
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        });
}

// The export invoice keeps the proforma tab; deleting a row numbers the rest again.
TEST_F(InvoiceWindowRun, TheExportInvoiceShowsTheProformaAndRowsStayNumbered)
{
    // This run installs the documents without the calculation, as the test makes no transfer into
    // goods items.
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceEx");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(window->GetWindowKind(), 44);
            EXPECT_EQ(window->GetDocumentType(), 5005);
            EXPECT_EQ(window->DocumentName(), u"Экспортный инвойс");
            // Type 5 marks the export header; the import one has 2, so both can exist for one
            // declaration.
            EXPECT_EQ(dm->ODoc->FieldByName(u"Type"_s)->AsInteger(), 5);
            EXPECT_NE(window->findChild<QWidget *>(u"tsProforma"_s), nullptr);
            EXPECT_TRUE(window->Command(u"Создать CMR"_s)->Visible());

            // nothing to unload yet: said, nothing changes
            for (const QString &command : {u"Выгрузить в XML"_s, u"Выгрузить в ДТ"_s}) {
                // Remembering the number of texts lets the check compare just what the next click
                // said, and exactly one message is allowed.
                const int before = int(m_dialogs.texts().size());
                window->Command(command)->Click();
                EXPECT_EQ(m_dialogs.texts().mid(before), QStringList{u"Отсутствуют данные для выгрузки"_s})
                    << command.toStdString();
            }

            window->PageControl()->setCurrentIndex(1);
            // Three rows numbered 1 to 3; the one in the middle is removed below, so a gap would
            // show if the rest kept their numbers.
            for (const char *code : {"1111111111", "2222222222", "3333333333"})
                addRow(window, {{u"G33"_s, QString::fromLatin1(code)}});
            // The cursor chooses the row to delete, and the confirmation is queued before the
            // command asks for it.
            dm->ODoc_d->Locate(u"G32"_s, 2);
            m_dialogs.answer(idYes);
            window->DeleteRowsClick();
            dm->ODoc_d->SetIndexFieldNames(u"MainID;G32"_s);
            // The row with code 3333333333 had number 3 and now has 2.
            EXPECT_EQ(rowsColumn("G32"), u"1,2");
            EXPECT_EQ(rowsColumn("G33"), u"1111111111,3333333333");
            shoot(main, window, u"export"_s);

            // the title of the code orders by code; the grouping mode shows the group column first
            dm->ODoc_d->Edit();
            // The cursor stands on the last row since rowsColumn() ran, so 3333333333 becomes the
            // lowest code and sorting by code has to bring it to the front.
            dm->ODoc_d->FieldByName(u"G33"_s)->SetAsString(u"0000000000"_s);
            dm->ODoc_d->Post();
            window->SortByTitle(u"G33"_s);
            EXPECT_EQ(rowsColumn("G33"), u"0000000000,1111111111");
            // The arrow moves with the sort: the code's title has it, and the row number's title
            // has none.
            EXPECT_EQ(FindGridColumn(window->Grid(), u"G33"_s)->SortMarker(), smUpEh);
            EXPECT_EQ(FindGridColumn(window->Grid(), u"G32"_s)->SortMarker(), smNoneEh);
            EXPECT_FALSE(FindGridColumn(window->Grid(), u"GroupID"_s)->Visible());
            // The command switches the mode: the group column was hidden a line above and is now
            // visible at index 0.
            window->Command(u"Группировка товаров"_s)->Click();
            EXPECT_TRUE(FindGridColumn(window->Grid(), u"GroupID"_s)->Visible());
            EXPECT_EQ(window->Grid()->IndexOfColumn(FindGridColumn(window->Grid(), u"GroupID"_s)), 0);
            EXPECT_TRUE(window->Command(u"Заполнить поле группировки"_s)->Enabled());

            // the default script package: no register of intellectual property
            int before = int(m_dialogs.texts().size());
            window->Command(u"Заполнить из ОИС"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().mid(before), QStringList{u"Не подобрано ни одного варианта!"_s});
            before = int(m_dialogs.texts().size());
            // An empty list here means the command finished without a message.
            window->Command(u"Преобразовать"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().mid(before), QStringList{});
        });
}

// "Выгрузить в XML" writes the album's invoice document (root Invoice,
// DocumentModeID 1002007E) of the posted header and rows into the folder
// chosen; an invoice that lacks what the album requires is refused with each
// element and its field named, and no file is written.
TEST_F(InvoiceWindowRun, TheXmlUnloadWritesTheAlbumsInvoiceOfTheRows)
{
    // Three attempts with one window: the folder choice cancelled, a required field empty, then a
    // complete invoice. The file is looked for after the first two, since neither may leave
    // anything behind.
    RunDeclarationProgram(
        m_dialogs,
        [] {
            RegisterScriptHostFunctions();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            dm->Decl->Edit();
            // The three countries come from the declaration, not from the invoice, and appear in
            // the file's delivery terms.
            for (const auto &[name, value] : {std::pair{"G15A", "DE"}, {"G11", "DE"}, {"G17A", "RU"}})
                dm->Decl->FieldByName(QLatin1String(name))->SetAsString(QLatin1String(value));
            dm->Decl->Post();
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // The header is edited and not posted by the test, so the file also shows that the
            // command takes a pending edit into account.
            dm->ODoc->Edit();
            for (const auto &[name, value] : {std::pair{"Num", "INV-7"},
                                              {"KodVal", "978"},
                                              {"G08", "ООО \"Покупатель\""},
                                              {"G084C", "7701234567"},
                                              {"G444", "K-15"}})
                dm->ODoc->FieldByName(QLatin1String(name))->SetAsString(QString::fromUtf8(value));
            dm->ODoc->FieldByName(u"Dat"_s)->SetAsDateTime(QDateToDateTime(QDate(2024, 3, 5)));
            window->PageControl()->setCurrentIndex(1);
            // The description holds &, < and >, which must be escaped in the file and come back
            // unchanged when it is read. The amount is a text with a decimal comma and has to be
            // understood as 1000.5.
            addRow(window, {{u"G33"_s, u"8471300000"_s},
                            {u"G312"_s, u"Ноутбуки & сумки <к ним>"_s},
                            {u"G311"_s, u"2"_s},
                            {u"G35"_s, 12.5},
                            {u"G38"_s, 10.0},
                            {u"G42"_s, u"1000,5"_s},
                            {u"G202"_s, u"CIF"_s},
                            {u"G2021"_s, u"Москва"_s}});
            // No code and no number of places: the row must still be written, without a code
            // element and without adding to the places.
            addRow(window, {{u"G312"_s, u"Сумки"_s}, {u"G42"_s, 20.0}});

            const QString folder = m_wp.path(u"xml"_s);
            QDir().mkpath(folder);
            const QString file = folder + u"/Invoice_INV-7.xml"_s;
            // the folder's choice cancelled: nothing written, nothing said
            m_dialogs.cancelFile();
            int before = int(m_dialogs.texts().size());
            window->Command(u"Выгрузить в XML"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().mid(before), QStringList{});
            EXPECT_TRUE(QDir(folder).isEmpty());
            // no seller yet: refused, the element and its field named, nothing written
            m_dialogs.answerFile(folder);
            before = int(m_dialogs.texts().size());
            window->Command(u"Выгрузить в XML"_s)->Click();
            const QString refusal = m_dialogs.texts().mid(before).join(u'\n');
            // The message names the element of the document and the field behind it, so the broker
            // knows where to type; the currency is filled and must not be listed.
            EXPECT_TRUE(refusal.contains(u"Инвойс не выгружен в XML"_s)) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(u"Seler/Name: продавец (G02)"_s)) << refusal.toStdString();
            EXPECT_FALSE(refusal.contains(u"CurrencyCode"_s)) << refusal.toStdString();
            EXPECT_FALSE(QFileInfo::exists(file));

            dm->ODoc->Edit();
            // Again left without a Post before the command is clicked; the seller's name in the
            // file shows that it was taken.
            dm->ODoc->FieldByName(u"G02"_s)->SetAsString(u"Seller GmbH"_s);
            m_dialogs.answerFile(folder);
            before = int(m_dialogs.texts().size());
            window->Command(u"Выгрузить в XML"_s)->Click();
            // The list has to be exactly this one message, so a warning beside the success would
            // fail the test.
            EXPECT_EQ(m_dialogs.texts().mid(before), QStringList{u"Инвойс выгружен в файл %1"_s.arg(file)});
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();

            // read back: every element's text by its path, and each element's namespace
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
            QXmlStreamReader xml(&in);
            // path is the stack of open elements. Joined with slashes it is the key of both
            // hashes, for example Invoice/Buyer/Name, and an element that occurs twice adds two
            // entries under one key.
            QStringList path, order;
            QMultiHash<QString, QString> texts, spaces;
            QString rootMode;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    // The root is the element met while the stack is still empty, so its attribute
                    // is read before its name is pushed.
                    if (path.isEmpty())
                        rootMode = xml.attributes().value(u"DocumentModeID"_s).toString();
                    path << xml.name().toString();
                    spaces.insert(path.join(u'/'), xml.namespaceUri().toString());
                    // Direct children of the root, with neighbours of the same name noted once:
                    // two goods rows give a single InvoiceGoods in the order. A repeat after
                    // another element would be noted again and break the comparison.
                    if (path.size() == 2 && (order.isEmpty() || order.last() != path.last()))
                        order << path.last();
                } else if (xml.isCharacters() && !xml.isWhitespace()) {
                    // Line breaks and indentation between elements are left out by the test above;
                    // otherwise parent elements would get texts of blanks.
                    texts.insert(path.join(u'/'), xml.text().toString());
                } else if (xml.isEndElement()) {
                    // Popping at each end tag keeps the stack in step with the nesting, so the
                    // next element gets the right path.
                    path.removeLast();
                }
            }
            // The reader also stops when the document is broken, so the loop ending does not prove
            // that the file is well formed.
            ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
            // For elements that occur once. An absent element gives an empty text, which fails the
            // comparison without stopping the test.
            const auto one = [&](const char *p) { return texts.value(u"Invoice/"_s + QLatin1String(p)); };
            const auto all = [&](const char *p) {
                QStringList v = texts.values(u"Invoice/"_s + QLatin1String(p));
                std::reverse(v.begin(), v.end()); // QMultiHash answers the last inserted first
                return v.join(u'|');
            };
            // The namespaces are compared in full, since an element with the right name in another
            // namespace is a different element for an XML reader.
            const QString inv = u"urn:customs.ru:Information:CommercialFinanceDocuments:Invoice:5.22.0"_s;
            const QString comFin =
                u"urn:customs.ru:Information:CommercialFinanceDocuments:CommercialFinanceCommonAgregateTypesCust:5.22.0"_s;
            EXPECT_EQ(spaces.value(u"Invoice"_s), inv);
            EXPECT_EQ(rootMode, u"1002007E");
            EXPECT_EQ(spaces.value(u"Invoice/DocumentID"_s), u"urn:customs.ru:CommonAggregateTypes:5.22.0");
            EXPECT_EQ(spaces.value(u"Invoice/InvoiceGoods/GoodsCode"_s), comFin);
            EXPECT_EQ(spaces.value(u"Invoice/DeliveryTerms/DispatchCountryCode"_s), inv);
            // the header's children in the album's order
            EXPECT_EQ(order.join(u','), u"DocumentID,CurrencyCode,PlacesQuantity,GrossWeightQuantity,"
                                        "NetWeightQuantity,GCost,TotalCost,Buyer,Seler,InvoiceGoods,"
                                        "DeliveryTerms,Registration,Contract"_s);
            // The header holds the numeric code 978, and the document needs the letters.
            EXPECT_EQ(one("CurrencyCode"), u"EUR");
            // 1000.5 + 20, written without trailing zeros.
            EXPECT_EQ(one("GCost"), u"1020.5");
            EXPECT_EQ(one("PlacesQuantity"), u"2");
            EXPECT_EQ(one("Buyer/CompanyID"), u"7701234567");
            EXPECT_EQ(one("Buyer/Name"), u"ООО \"Покупатель\"");
            EXPECT_EQ(one("Seler/Name"), u"Seller GmbH");
            EXPECT_EQ(all("InvoiceGoods/GoodsDescription"), u"Ноутбуки & сумки <к ним>|Сумки");
            EXPECT_EQ(all("InvoiceGoods/TotalCost"), u"1000.5|20");
            // One code for two rows: the row without a code writes no empty element.
            EXPECT_EQ(all("InvoiceGoods/GoodsCode"), u"8471300000");
            EXPECT_EQ(one("DeliveryTerms/DeliveryTermsStringCode"), u"CIF");
            EXPECT_EQ(one("DeliveryTerms/DeliveryPlace"), u"Москва");
            // Three codes joined so that one comparison checks each value and its place: dispatch
            // DE, trading DE, destination RU.
            EXPECT_EQ(one("DeliveryTerms/DispatchCountryCode") + one("DeliveryTerms/TradingCountryCode") +
                          one("DeliveryTerms/DestinationCountryCode"),
                      u"DEDERU");
            EXPECT_EQ(one("Registration/PrDocumentNumber"), u"INV-7");
            // The document's date is written as year, month and day, whatever form the window
            // shows.
            EXPECT_EQ(one("Registration/PrDocumentDate"), u"2024-03-05");
            EXPECT_EQ(one("Contract/PrDocumentNumber"), u"K-15");
        });
}

// A blocked declaration gets no new invoice; the invoice it has opens with
// the commands that change it disabled. A dropped file of another kind is
// ignored; an ".xlsx" opens the Excel import module's window on it.
TEST_F(InvoiceWindowRun, ABlockedDeclarationKeepsItsInvoiceAsItIs)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDocuments();
            InstallGoodsExcel();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            // The lock is set before the menu is used, and no answer is queued: the refusal must
            // come before the question whether to make a new invoice.
            ASSERT_TRUE(dm->LockDecl());
            EXPECT_EQ(openInvoice(main, "miInvoiceIm"), nullptr);
            EXPECT_TRUE(m_dialogs.texts().contains(u"Невозможно создать Инвойс: декларация заблокирована."_s))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_FALSE(dm->ODoc->Locate(u"Type"_s, 2));

            // Unlocked just long enough to make the invoice, then locked again, so the window
            // opens on an existing invoice in a blocked declaration.
            dm->UnlockDecl();
            ASSERT_EQ(CreateInvoiceWindow(true, true), 2);
            ASSERT_TRUE(dm->LockDecl());
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // The commands listed change the invoice or the declaration. The code check below
            // reads the rows without changing them and stays enabled.
            for (const QString &caption : {u"Удалить инвойс"_s, u"Добавить товар"_s, u"Удалить товар"_s,
                                           u"Загрузить"_s, u"Выгрузить в ДТ"_s, u"Раскидать расходы"_s,
                                           u"Раскидать вес"_s, u"Заполнить поле группировки"_s})
                EXPECT_FALSE(window->Command(caption)->Enabled()) << caption.toStdString();
            EXPECT_TRUE(window->Command(u"Актуальность кодов"_s)->Enabled());
            // Released before the drops, so that a blocked declaration cannot be the reason why a
            // file is ignored.
            dm->UnlockDecl();

            const QString folder = m_wp.path(u"drop"_s);
            QDir().mkpath(folder);
            // Makes an empty file and sends the window the two events a real drop consists of. The
            // name alone decides what happens, so nothing is written into the file.
            const auto drop = [&](const QString &name) {
                QFile file(folder + u'/' + name);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.close();
                auto *data = new QMimeData;
                data->setUrls({QUrl::fromLocalFile(file.fileName())});
                // The enter event comes first, as it does in Qt when a user drags. Both events
                // point to the same data without owning it, so it is deleted after the queued work
                // is done.
                QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &enter);
                QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &event);
                ProcessPendingEvents();
                delete data;
            };
            const int before = int(m_dialogs.texts().size());
            drop(u"rows.txt"_s);
            // The text file causes no message at all.
            EXPECT_EQ(m_dialogs.texts().size(), before);
            // the Excel import module's window opens; Escape leaves it
            const auto shown = WhenWindowShown(
                u"fmXLImport"_s, [](QWidget *import) { QTest::keyClick(import, Qt::Key_Escape); });
            // The watcher above is set up before the drop, because the import window opens while
            // the event is being handled and must be closed from there.
            drop(u"rows.xlsx"_s);
            EXPECT_TRUE(*shown);
            EXPECT_FALSE(m_dialogs.texts().mid(before).join(u'\n').contains(
                u"Не загружен модуль импорта данных из Excel"_s));
        });
}

// "Актуальность кодов" lists the codes that are not current with links to
// their rows (the codes escaped); once all are current the list goes. The
// grid asks the nomenclature once a code however often it is drawn.
TEST_F(InvoiceWindowRun, TheCodeCheckListsTheCodesThatAreNotCurrent)
{
    const auto tnved = MakeCom<TInvWinTnved>();
    // A copy of the source in use, taken before it is replaced, because the next line overwrites
    // the shared one.
    const TTnvedManagerSource saved = TnvedManagerSource();
    TnvedManagerSource() = [&tnved] { return ComPtr<IZRNTnvedManager3>(tnved.get()); };
    // Declared after the stub and the saved copy, so it runs before either is destroyed. Later
    // tests get the former source back and none is left with a reference to this test's stub.
    const auto restore = qScopeGuard([&saved] { TnvedManagerSource() = saved; });
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            window->PageControl()->setCurrentIndex(1);
            // Rows 1 to 4: a current code, one that does not exist, an expired one and a text with
            // HTML characters, which must not reach the page as markup.
            for (const char *code : {"8471300000", "0000000000", "9999999999", "<b>&1"})
                addRow(window, {{u"G33"_s, QString::fromLatin1(code)}});

            window->Command(u"Актуальность кодов"_s)->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(m_dialogs.texts().contains(
                u"Внимание! Проверьте актуальность указанных внизу экрана кодов ТН ВЭД!"_s))
                << m_dialogs.texts().join(u'\n').toStdString();
            const QString html = window->CodeCheckHtml();
            // The link's target is the row's number, here 2; LocateCodeRow() takes the same text
            // when a link is followed.
            EXPECT_TRUE(html.contains(u"<A HREF=\"2\"><B>0000000000</B></A>"_s)) << html.toStdString();
            EXPECT_TRUE(html.contains(u"Код \"0000000000\" не существует"_s)) << html.toStdString();
            EXPECT_TRUE(html.contains(u"Код \"9999999999\" не действует"_s)) << html.toStdString();
            EXPECT_FALSE(html.contains(u"<b>&1"_s)) << html.toStdString();
            // A code that is current has no place in the list.
            EXPECT_FALSE(html.contains(u"8471300000"_s)) << html.toStdString();
            auto *view = window->findChild<QTextBrowser *>(u"fmHtmlView"_s);
            ASSERT_NE(view, nullptr);
            EXPECT_FALSE(view->isHidden());

            // Row 3 holds the expired code, so the cursor must land there.
            window->LocateCodeRow(u"3"_s);
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"G33"_s)->AsString(), u"9999999999");
            // The text is no number; the cursor then stands on row 1 and no error is raised.
            window->LocateCodeRow(u"нет"_s);
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"G32"_s)->AsInteger(), 1);

            // the grid's colours: each code asked once, however often drawn
            window->Grid()->viewport()->repaint();
            // The second repaint has to be answered from what the window remembers.
            window->Grid()->viewport()->repaint();
            // Four rows with four different codes make four questions; more would mean that
            // drawing asks again.
            EXPECT_EQ(window->CodeStatusAsked(), 4);
            EXPECT_FALSE(window->CodeIsCurrent(u"0000000000"_s));
            EXPECT_TRUE(window->CodeIsCurrent(u"8471300000"_s));
            // Asking about two codes already drawn does not raise the count.
            EXPECT_EQ(window->CodeStatusAsked(), 4);

            // Rows 2 to 4 get the code of row 1, so the next check finds nothing to report.
            for (int n : {2, 3, 4}) {
                ASSERT_TRUE(dm->ODoc_d->Locate(u"G32"_s, n));
                dm->ODoc_d->Edit();
                dm->ODoc_d->FieldByName(u"G33"_s)->SetAsString(u"8471300000"_s);
                dm->ODoc_d->Post();
            }
            window->Command(u"Актуальность кодов"_s)->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Все коды ТН ВЭД, указанные в документе, актуальны"_s));
            // Both the text and the panel must go; a list left from the first check would point to
            // rows that are now in order.
            EXPECT_TRUE(window->CodeCheckHtml().isEmpty());
            EXPECT_TRUE(view->isHidden());
        });
}

// What the window asks of the declaration windows' services, answered.
class TInvWinServices : public TDeclWindowServices
{
public:
    // The calls in order, each with its key or value. The test reads them through a plain pointer
    // after the object has been handed over.
    QStringList asked;
    // Picks the same phrase for whatever key it is asked and returns 1, after which the test finds
    // the phrase in the field.
    int ShowPhrases(const QString &, const QString &key, QString &phrase) override
    {
        asked << u"phrase "_s + key;
        phrase = u"ФРАЗА"_s;
        return 1;
    }
    void AddPhrase(const QString &key, const QString &text) override
    {
        // With an empty text the entry ends in a blank, "add CTG31_14 ", and the expected list has
        // it so.
        asked << u"add %1 %2"_s.arg(key, text);
    }
    bool ShowCalculator(double &value) override
    {
        asked << u"calc %1"_s.arg(value);
        // Doubling makes the result differ from the input, so the test can tell a value taken over
        // from one left alone: 21 becomes 42.
        value *= 2;
        return true;
    }
};

// The pickers of the fields: the phrases of a row's origin and of the
// delivery place by their keys, the calculator on the header's total, the
// group name's text dialog; a row's value copied into every row, the totals
// read again.
TEST_F(InvoiceWindowRun, FieldPickersPhrasesAndTheCopyIntoTheRows)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            // Ownership passes to the program in the call below, so a plain pointer is kept first
            // for reading the notes.
            auto services = std::make_unique<TInvWinServices>();
            TInvWinServices *asked = services.get();
            SetDeclWindowServices(std::move(services));
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            window->PageControl()->setCurrentIndex(1);
            // Three rows of 10 each. The last one added stays current, and the pickers below work
            // on it.
            for (const char *code : {"1111111111", "2222222222", "3333333333"})
                addRow(window, {{u"G33"_s, QString::fromLatin1(code)}, {u"G42"_s, 10.0}});

            TcdsTable *rows = dm->ODoc_d;
            // Hands over the field of the current row, as the grid's own button would.
            const auto pick = [&](const char *name) {
                window->SelectDictValue(window->Grid(), rows->FieldByName(QLatin1String(name)));
            };
            pick("G2021");
            EXPECT_EQ(rows->FieldByName(u"G2021"_s)->AsString(), u"ФРАЗА"_s);
            window->SelectPhrase(window->Grid(), rows->FieldByName(u"G317IZG"_s));
            EXPECT_EQ(rows->FieldByName(u"G317IZG"_s)->AsString(), u"ФРАЗА"_s);
            window->AppendToPhrases(window->Grid(), rows->FieldByName(u"G31_14"_s));
            // The phrase key is "CT" followed by the field's name. The list also proves the order
            // and that no further call was made.
            EXPECT_EQ(asked->asked,
                      (QStringList{u"phrase CTG2021"_s, u"phrase CTG317IZG"_s, u"add CTG31_14 "_s}));

            // The text dialog is modal, so the handler that types and confirms is in place before
            // the picker is called.
            WhenModal([](QWidget *w) {
                if (auto *dialog = qobject_cast<TfmTextDialog *>(w)) {
                    dialog->Memo->setPlainText(u"ГРУППА"_s);
                    dialog->btnOK->click();
                } else {
                    w->close();
                }
            });
            pick("G312");
            // The picker leaves the row posted, not in an open edit.
            EXPECT_EQ(rows->State(), dsBrowse);
            EXPECT_EQ(rows->FieldByName(u"G312"_s)->AsString(), u"ГРУППА"_s);

            dm->ODoc->Edit();
            // A number as text in a text field: the calculator gets 21, doubles it, and the result
            // goes back as text.
            dm->ODoc->FieldByName(u"UslPost"_s)->SetAsString(u"21"_s);
            window->SelectDictValue(window->findChild<QWidget *>(u"ctUSLPOST"_s),
                                    dm->ODoc->FieldByName(u"UslPost"_s));
            EXPECT_EQ(dm->ODoc->FieldByName(u"UslPost"_s)->AsString(), u"42"_s);
            dm->ODoc->Post();

            // The current row is changed and posted first, because it is the source of the value
            // copied into the others.
            rows->Edit();
            rows->FieldByName(u"G42"_s)->SetAsFloat(15.0);
            rows->Post();
            window->CopyValueToGoods(window->Grid(), rows, nullptr, nullptr, rows->FieldByName(u"G42"_s));
            ProcessPendingEvents();
            EXPECT_EQ(rowsColumn("G42"), u"15,15,15"_s);
            // 3 rows of 15. The test does not start the totals itself, so the copy has to do it.
            EXPECT_DOUBLE_EQ(window->Totals().invoiceValue, 45.0);
        });
}

// The grid's columns as the broker left them come back in the next window.
TEST_F(InvoiceWindowRun, TheGridLayoutIsKept)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            // A QPointer turns null by itself when the window is destroyed, which is what the
            // check after closing waits for.
            QPointer<TfmInvoice> window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // A width that is unlikely to be a default, so finding it again means it was stored.
            FindGridColumn(window->Grid(), u"G33"_s)->SetWidth(333);
            main->CloseCurrentWindow();
            // Closing does not destroy the window at once; the wait and the events let the delayed
            // deletion happen.
            QTest::qWait(50);
            ProcessPendingEvents();
            ASSERT_TRUE(window.isNull()) << "the window is gone with its layout saved";
            // No answer is queued this time: the invoice exists, so the window opens without the
            // question.
            window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(FindGridColumn(window->Grid(), u"G33"_s)->Width(), 333);
        });
}

} // namespace

// The totals are read on a worker over the window's own connection: rows
// edited while a computation runs start the next one, the earlier one's
// figures are dropped, and the window shows the totals of the rows as they
// stand last, never zeros or the figures from before the edit.
TEST_F(InvoiceWindowRun, RowsEditedWhileTheTotalsRunShowTheLastTotals)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            window->PageControl()->setCurrentIndex(1);
            // Fifty different codes, 8471300000 to 8471300049, so the positions equal the rows:
            // 100 places, gross 75 and value 500.
            for (int i = 0; i < 50; ++i)
                addRow(window, {{u"G33"_s, u"84713000%1"_s.arg(i, 2, 10, QChar(u'0'))},
                                {u"G311"_s, u"2"_s},
                                {u"G35"_s, 1.5},
                                {u"G42"_s, 10.0}});
            // A finished first computation gives the 100 that must stay on the label while the
            // later ones run.
            window->StartInvoiceTotals();
            window->WaitForTotals();
            EXPECT_EQ(window->TotalLabel(u"Мест:"_s)->text(), u"100");

            TcdsTable *rows = dm->ODoc_d;
            rows->First();
            // Alone these edits would give 200 (98 + 102) and 1100 (98 + 1002) places. Neither may
            // appear, because a further change follows before their figures are taken.
            for (const char *places : {"102", "1002"}) {
                rows->Edit();
                rows->FieldByName(u"G311"_s)->SetAsString(QLatin1String(places));
                rows->Post();
                window->StartInvoiceTotals();
                // The test handles no events inside this loop, so the computation is still counted
                // as running and the label keeps its text.
                EXPECT_TRUE(window->TotalsRunning());
                // the figures shown stay those of the last finished computation meanwhile
                EXPECT_EQ(window->TotalLabel(u"Мест:"_s)->text(), u"100");
            }
            // Deletes the second row, an unchanged one with 2 places: 1100 - 2 = 1098 is the one
            // new total allowed on the label.
            rows->Next();
            rows->Delete();
            window->StartInvoiceTotals();
            // The number of rounds is bounded, so a computation that does not finish fails the
            // check after the loop instead of hanging the test.
            for (int i = 0; i < 2000 && window->TotalsRunning(); ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const QString shown = window->TotalLabel(u"Мест:"_s)->text();
                // Looked at after each round of events, so a short flash of 0, 200 or 1100 is
                // caught, not just a wrong final value.
                EXPECT_TRUE(shown == u"100" || shown == u"1098") << shown.toStdString();
            }
            EXPECT_FALSE(window->TotalsRunning());
            EXPECT_EQ(window->TotalLabel(u"Мест:"_s)->text(), u"1098");
            EXPECT_EQ(window->TotalLabel(u"Уникальных позиций:"_s)->text(), u"49");
            EXPECT_EQ(window->Totals().places, 1098);
            // 49 rows are left: 49 x 1.5 = 73.5 and 49 x 10 = 490.
            EXPECT_DOUBLE_EQ(window->Totals().gross, 73.5);
            EXPECT_DOUBLE_EQ(window->Totals().invoiceValue, 490.0);
            EXPECT_TRUE(window->Totals().error.isEmpty()) << window->Totals().error.toStdString();
        });
}

// "Из ДТ" counts the goods items on the progress of the window's context; a
// context without a progress indicator is told, and the rows stay as they were.
TEST_F(InvoiceWindowRun, TheLoadFromTheDeclarationCountsOnTheContextsProgress)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *opened = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(opened, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // A row made by hand, so the test can tell a load that was refused (the row stays)
            // from one that ran (the rows are made again).
            addRow(opened, {{u"G33"_s, u"8471300000"_s}, {u"G311"_s, u"2"_s}});
            // Taken before the loads, as it is both the maximum of the progress and the number of
            // rows expected at the end.
            const int goods = dm->Doblist->RecordCount();

            {
                // A window made directly, outside the main window and without a context. The block
                // destroys it before the next one is made on the same tables.
                TfmInvoice bare(nullptr, nullptr);
                m_dialogs.answer(idYes);
                bare.findChild<TTBCustomItem *>(u"tbFromDecl"_s)->Click();
                ProcessPendingEvents();
                EXPECT_TRUE(m_dialogs.texts().contains(u"Интерфейс IZRNProgress не поддерживается!"_s))
                    << m_dialogs.texts().join(u'\n').toStdString();
                // The refusal has to come before the old rows are removed, although the question
                // was answered with "Да".
                EXPECT_EQ(rowsColumn("G33"), u"8471300000"_s);
            }

            // Made outside the block, so it outlives the window that uses it and can be read
            // afterwards.
            const ComPtr<TInvWinProgress> progress = MakeCom<TInvWinProgress>();
            {
                TfmInvoice window(nullptr, progress.get());
                m_dialogs.answer(idYes);
                window.findChild<TTBCustomItem *>(u"tbFromDecl"_s)->Click();
                ProcessPendingEvents();
                EXPECT_TRUE(m_dialogs.texts().contains(u"Загрузка завершена"_s))
                    << m_dialogs.texts().join(u'\n').toStdString();
            }
            // One init with the number of items as its maximum, one step for each item, one
            // deinit. For a single item: init with 1, step, deinit.
            QStringList expected{u"init Загрузка данных %1"_s.arg(goods)};
            for (int i = 0; i < goods; ++i)
                expected << u"step"_s;
            expected << u"deinit"_s;
            EXPECT_EQ(progress->calls, expected);
            // The row added by hand is gone: the load replaces the rows and does not add to them.
            EXPECT_EQ(dm->ODoc_d->RecordCount(), goods);
        });
}

// "Из Excel" offers the module the dropped file and the invoice's own profile
// last used, and keeps the file and the profile under the invoice's keys; the
// rows it writes join the invoice.
TEST_F(InvoiceWindowRun, TheExcelLoadKeepsItsOwnFileAndProfile)
{
    runWithXlsModule([&](TfmMain *main, TInvWinXlsImport *module) {
        m_dialogs.answer(idYes);
        TfmInvoice *window = openInvoice(main, "miInvoiceIm");
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();

        QDir().mkpath(m_wp.path(u"drop"_s));
        const QString dropped = m_wp.path(u"drop"_s) + u"/rows.xlsx"_s;
        // Opening for writing creates the file; the temporary object closes it at the end of the
        // statement, and its content does not matter to the test's module.
        ASSERT_TRUE(QFile(dropped).open(QIODevice::WriteOnly));
        // The events keep just a pointer to this data, so it has to live until both have been
        // handled.
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        ProcessPendingEvents();
        // Asserted, because the next check reads the first entry by index.
        ASSERT_EQ(module->offered.size(), 1)
            << m_dialogs.texts().join(u"\n"_s).toStdString() << window->ExcelFile().toStdString();
        // The profile part is empty, since no earlier load has stored one.
        EXPECT_EQ(module->offered[0], u"Инвойс|%1|"_s.arg(dropped));
        EXPECT_EQ(rowsColumn("G33"), u"8471300000"_s);
        // The quoted "~007~" arrives without its tildes and with its zeros.
        EXPECT_EQ(rowsColumn("G311"), u"007"_s);
        // The row carries the id of the invoice shown, set by the window's customizer and not by
        // the module.
        EXPECT_EQ(rowsColumn("MainID"), dm->ODoc->FieldByName(u"ID"_s)->AsString());

        // the menu's command: no file pending, the last file not asked for; the profile kept
        window->Command(u"Из Excel"_s)->Click();
        ProcessPendingEvents();
        ASSERT_EQ(module->offered.size(), 2);
        // The dropped file was used up by the first load and is not offered again, while the
        // profile the module answered then comes back.
        EXPECT_EQ(module->offered[1], u"Инвойс||Поставщик"_s);
        // Both loads, by drop and by command, ran while the main window was updating.
        EXPECT_EQ(module->updating, (QList<bool>{true, true}));
        EXPECT_NE(main->IsUpdating(), S_OK) << "the bracket is closed after the load";
        QVariant file, profile;
        // File and profile are kept under two different keys. The file is the one from the second
        // load, where the module filled in the empty name.
        ReadUserSettingVar(u"S"_s, u"Excel"_s, u"Invoice"_s, file, QString());
        ReadUserSettingVar(u"S"_s, u"Excel\\ПоследнийИнвойс"_s, u"Инвойс"_s, profile, QString());
        EXPECT_EQ(file.toString(), u"/data/picked.xlsx"_s);
        EXPECT_EQ(profile.toString(), u"Поставщик"_s);
    });
}

// Files dropped on the declaration list: the first Excel file opens a new
// invoice window that loads it; "Нет" to the invoice's question opens
// nothing, and an invoice that exists is not asked for again.
TEST_F(InvoiceWindowRun, AnExcelFileDroppedOnTheListOpensANewInvoiceWindowOnIt)
{
    runWithXlsModule([&](TfmMain *main, TInvWinXlsImport *module) {
        QDir().mkpath(m_wp.path(u"drop"_s));
        // Creates an empty file in the drop folder and returns its path; the drops below need
        // files that exist.
        const auto file = [this](const QString &name) {
            const QString path = m_wp.path(u"drop"_s) + u'/' + name;
            EXPECT_TRUE(QFile(path).open(QIODevice::WriteOnly));
            return path;
        };
        // The capital extension checks that the case of the letters does not matter, and the text
        // file stands before it in the drop to show that other kinds are passed over.
        const QString notes = file(u"notes.txt"_s), rows = file(u"rows.XLSX"_s), more = file(u"more.xls"_s);
        // the files dropped on the list window; the window shown after
        const auto dropOnList = [main](const QStringList &files) -> IZRNWindow * {
            // The list is brought to the front on each call, as an earlier drop may have left an
            // invoice window there.
            main->ShowDocumentWindow(wkDeclList);
            ProcessPendingEvents();
            QWidget *list = dynamic_cast<QWidget *>(main->CurrentWindow());
            EXPECT_EQ(list ? list->metaObject()->className() : "", "TfmListGtd"_L1);
            // The check above does not stop the test, so a list that is not there must not be used
            // below.
            if (!list)
                return nullptr;
            QList<QUrl> urls;
            for (const QString &f : files)
                urls << QUrl::fromLocalFile(f);
            auto data = std::make_unique<QMimeData>();
            data->setUrls(urls);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &enter);
            // A widget that does not accept the enter event would get no drop from Qt, so
            // acceptance is checked before the drop is sent.
            EXPECT_TRUE(enter.isAccepted()) << "the list takes files";
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &drop);
            ProcessPendingEvents();
            // Read after the queued work, so it is the window the drop led to; without a new one
            // it is whatever stayed in front.
            return main->CurrentWindow();
        };

        m_dialogs.answer(idNo);
        IZRNWindow *shown = dropOnList({notes, rows});
        EXPECT_TRUE(m_dialogs.texts().contains(u"Инвойс не найден. Сделать новый?"_s))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dynamic_cast<TfmInvoice *>(shown), nullptr) << "no invoice, no window";
        // The file must not reach the import module when the invoice was declined.
        EXPECT_TRUE(module->offered.isEmpty());
        EXPECT_FALSE(dm->ODoc->Locate(u"Type"_s, 2));

        m_dialogs.answer(idYes);
        // Three files, two of them Excel: rows.XLSX comes first and is loaded, more.xls is not
        // offered.
        auto *window = dynamic_cast<TfmInvoice *>(dropOnList({notes, rows, more}));
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(window->GetWindowKind(), 43);
        EXPECT_EQ(module->offered, QStringList{u"Инвойс|%1|"_s.arg(rows)}) << "the first Excel file only";
        EXPECT_EQ(rowsColumn("G33"), u"8471300000"_s);
        EXPECT_EQ(rowsColumn("MainID"), dm->ODoc->FieldByName(u"ID"_s)->AsString());

        // The question was asked in the earlier drops, so only texts after this point count.
        const qsizetype asked = m_dialogs.texts().size();
        window = dynamic_cast<TfmInvoice *>(dropOnList({more}));
        ASSERT_NE(window, nullptr);
        // value() gives an empty text when there is no second entry, so a load that did not happen
        // fails here without reading past the list. The profile is the one kept from the load
        // before.
        EXPECT_EQ(module->offered.value(1), u"Инвойс|%1|Поставщик"_s.arg(more));
        EXPECT_EQ(rowsColumn("G33"), u"8471300000,8471300000"_s) << "the same invoice takes the rows";
        EXPECT_EQ(m_dialogs.texts().mid(asked).filter(u"Инвойс не найден"_s), QStringList())
            << "the invoice made is not asked for again";
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// With the article catalogue's scripts the article's picker (G31_15) hands
// the invoice, the row's number and its article to the catalogue, and the
// rows it wrote are shown with the row kept; without them it is the plain pick.
TEST_F(InvoiceWindowRun, TheArticlePickerFillsTheRowFromTheCatalogue)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            // the catalogue: writes the article's name into the row through the database
            RunScriptTextOrThrow(
                u"import sys, types\n"
                "pkg = types.ModuleType('gtd.modules.article')\npkg.__path__ = []\n"
                "decl = types.ModuleType('gtd.modules.article.articledecl')\ndecl.calls = []\n"
                "def UpdateInvoiceItemFromArticle(main_id, g32, article):\n"
                "    decl.calls.append('%s/%s/%s' % (main_id, g32, article))\n"
                "    return article == 'A-1'\n"
                "decl.UpdateInvoiceItemFromArticle = UpdateInvoiceItemFromArticle\n"
                "pkg.articledecl = decl\n"
                "sys.modules['gtd.modules.article'] = pkg\n"
                "sys.modules['gtd.modules.article.articledecl'] = decl\n"_s);
            const auto forget = qScopeGuard([] {
                RunScriptTextOrThrow(u"import sys\nsys.modules.pop('gtd.modules.article', None)\n"
                                     "sys.modules.pop('gtd.modules.article.articledecl', None)\n"_s);
            });
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // In the run without the catalogue the same command is hidden, so it depends on the
            // scripts being found.
            ASSERT_TRUE(window->Command(u"Из артикулов"_s)->Visible());
            addRow(window, {{u"G33"_s, u"8471300000"_s}});
            // The second row carries the article and stays current, so the picker below works on
            // row 2.
            addRow(window, {{u"G33"_s, u"8528520000"_s}, {u"G31_15"_s, u"A-1"_s}});
            const QString id = dm->ODoc->FieldByName(u"ID"_s)->AsString();
            // The fake catalogue notes the call and answers true for A-1. The window then shows
            // the rows again, which could move the cursor, hence the check of the row's number.
            window->SelectDictValue(window->Grid(), dm->ODoc_d->FieldByName(u"G31_15"_s));
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"G32"_s)->AsInteger(), 2) << "the row is kept";
            dm->ODoc_d->First();
            dm->ODoc_d->Edit();
            // The edit is left open on purpose of the state check below. For B-2 the fake answers
            // false, so this is also the path where the catalogue wrote nothing.
            dm->ODoc_d->FieldByName(u"G31_15"_s)->SetAsString(u"B-2"_s);
            window->SelectDictValue(window->Grid(), dm->ODoc_d->FieldByName(u"G31_15"_s));
            EXPECT_EQ(dm->ODoc_d->State(), dsBrowse) << "the row is posted before the catalogue reads it";
            // Read back from the Python side: invoice id, row number and article of each call, in
            // order. Two entries mean the picker called the catalogue once each time.
            EXPECT_EQ(EvalScriptTextOrThrow(
                          u"','.join(__import__('sys').modules['gtd.modules.article.articledecl'].calls)"_s)
                          .toString(),
                      u"%1/2/A-1,%1/1/B-2"_s.arg(id));
        });
}

// The loads the secondary documents' module lists under its invoice import
// menu join "Загрузить" of the window, caption and shortcut kept, and run their handler.
TEST_F(InvoiceWindowRun, TheModulesInvoiceLoadsJoinTheLoadMenu)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            // Both are asserted, because the menu entry below is added through these pointers.
            ASSERT_NE(dd, nullptr);
            ASSERT_NE(dd->InvoiceImportRoot, nullptr);
            int clicks = 0;
            // Added before the invoice window is opened, as the window takes over the entries
            // while it sets up its menu.
            auto *item = new TTBItem(dd->InvoiceImportRoot, u"Из файла поставщика"_s);
            item->SetShortCut(TextToShortCut(u"Ctrl+F7"));
            // The handler holds a reference to the counter, which is declared earlier and
            // therefore outlives the entry.
            item->OnClick = [&clicks](QObject *) { ++clicks; };
            dd->InvoiceImportRoot->Add(item);
            // Removes the entry when the body ends, so the shared menu does not keep a handler
            // that points to a counter that is gone.
            const auto forget = qScopeGuard([item] { delete item; });
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idYes);
            TfmInvoice *window = openInvoice(main, "miInvoiceIm");
            ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // The entry is looked up by its caption under "Загрузить", since its position depends
            // on what else is in the menu.
            TTBCustomItem *load = window->Command(u"Загрузить"_s);
            TTBCustomItem *copy = nullptr;
            for (int i = 0; i < load->Count(); ++i)
                if (load->Item(i)->Caption() == u"Из файла поставщика")
                    copy = load->Item(i);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->ShortCut(), item->ShortCut());
            // Clicking the entry in the window must run the handler of the module's own entry
            // exactly once.
            copy->Click();
            EXPECT_EQ(clicks, 1);
        });
}
