// SPDX-License-Identifier: GPL-3.0-or-later
// The broker's invoices the way a broker reaches them: "Документы" >
// "Бухгалтерия" > "Список счетов" (Alt+A, window kind 62) on a new import
// declaration, the service catalogue with its formulas, the price list
// (kind 63) and the text unload through the script package.
#include "calc/decl/declcalc.h"
#include "data/client/cdstable.h"
#include "declaration/main/mainform.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "documents/other/otherinstall.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "documents/documentsinstall.h"
#include "documents/other/scheta.h"
#include "documents/other/uslugi.h"
#include "framework/core/data3ini.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/texts/printsinstall.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "tests/support/xvfbdisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// Drives the invoice window of the declaration program end to end and checks the datasets, dialog
// texts, files and script calls it leaves behind. The fixture starts the program through run(),
// and its helpers open the window, fill the service catalogue and close the header editor; the
// tests build on these in that order. Most state is shared through dd, stored settings and the
// script module, so tests that swap a hook, a folder or a script function put it back. The mouse
// drags take two processes: one test plays the hand, and starts this same binary to run the other,
// the two meeting through files in a temporary folder.
class SchetaProgram : public DtsProgramFixture
{
protected:
    void SetUp() override
    {
        DtsProgramFixture::SetUp();
        InstallOtherDocuments(); // the window classes another test may have taken away
    }
    // Picks the "not yet part of the program" notices out of the dialog texts recorded so far. An
    // empty result after a menu click shows that the command led to no such notice.
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }

    // The invoices window opened by its menu item on a new declaration.
    TfmScheta *openScheta(TfmMain *main)
    {
        // Yields nullptr when the declaration cannot be made, just as findChild below does when no
        // invoices window came up. Callers therefore have to test the pointer before using it.
        if (!OpenNewImportDeclaration(main))
            return nullptr;
        main->Item(QStringLiteral("N78"))->Click();
        // The window is looked up only after the events queued by the click have been handled.
        ProcessPendingEvents();
        return main->findChild<TfmScheta *>();
    }

    // A catalogue service with its two formulas.
    static void addService(const QString &name, const QString &incode, const QString &kol,
                           const QString &cena, double nds = 18)
    {
        TcdsTable *u = dd->Uslugi;
        // Leaves a fresh catalogue record that is filled field by field and stays unsaved until
        // the Post at the end. The new service is then the current record, which the callers that
        // bill it right away count on.
        AppendUsluga();
        u->FieldByName(QStringLiteral("USLUGA"))->SetAsString(name);
        // An empty code is not written at all, so the field keeps whatever the append gave it. The
        // renumbering test uses such a service as the one that sorts first.
        if (!incode.isEmpty())
            u->FieldByName(QStringLiteral("INCODE"))->SetAsString(incode);
        u->FieldByName(QStringLiteral("FORMULAKOL"))->SetAsString(kol);
        u->FieldByName(QStringLiteral("FORMULA"))->SetAsString(cena);
        u->FieldByName(QStringLiteral("NDS"))->SetAsFloat(nds);
        u->Post();
    }

    // A new invoice through "Новый счет", its editor closed with OK.
    void newInvoice(TfmScheta *window)
    {
        // The answer has to be armed before the click: the editor is modal, so the click does not
        // get past it until something closes it. The cast is unchecked and expects the modal
        // widget to be a QDialog.
        WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
        window->Item(QStringLiteral("tbNewSchet"))->Click();
        ProcessPendingEvents();
    }

    // Reads a field of the current record as a number. The dataset's position therefore decides
    // which line is checked, and the name must be plain Latin-1.
    static double value(TDataSet *t, const char *name)
    {
        return t->FieldByName(QLatin1String(name))->AsFloat();
    }
};

// A broker bills two services of a formula each, unloads the invoice into a
// text file named without extension and prints it.
TEST_F(SchetaProgram, TheInvoiceWindowBillsServicesAndUnloadsThem)
{
    QTemporaryDir out;
    // A failed ASSERT inside this lambda leaves the lambda only, not the whole test body. Clean-up
    // that must happen in any case therefore comes before the assertions or sits in a scope guard.
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        // With no invoice in the list there is nothing to edit; the same item is checked again
        // once an invoice exists.
        EXPECT_FALSE(window->Item(QStringLiteral("tbEditSchet"))->Enabled());
        // The line break inside the quantity formula is deliberate input: "2+\n3" must still work
        // out to 5. With the price 10*2 = 20 and the default rate of 18 this gives the amounts
        // checked below.
        addService(QStringLiteral("Оформление"), QString(), QStringLiteral("2+\n3"), QStringLiteral("10*2"));
        newInvoice(window);
        ASSERT_FALSE(dd->Factura->IsEmpty());
        EXPECT_TRUE(window->Item(QStringLiteral("tbEditSchet"))->Enabled());
        // the same service twice: consecutive numbers, the formulas worked out
        for (int i = 0; i < 2; ++i) {
            window->Item(QStringLiteral("tbAddUsl"))->Click();
            // The click leaves the new line in insert state with its number already set; it counts
            // as an invoice line only after the Post. Posting before the next click lets the
            // second line get number 2.
            ASSERT_EQ(dd->SchetF->State(), dsInsert);
            EXPECT_EQ(dd->SchetF->FieldByName(QStringLiteral("NPP"))->AsInteger(), i + 1);
            dd->SchetF->Post();
        }
        TcdsTable *lines = dd->SchetF;
        EXPECT_EQ(lines->RecordCount(), 2);
        // Both lines come from the same service, so these values hold for either one: 5 * 20 =
        // 100, the tax is 100 * 18 / 100 = 18, and the total is 118.
        EXPECT_DOUBLE_EQ(value(lines, "KOL"), 5);
        EXPECT_DOUBLE_EQ(value(lines, "CENA"), 20);
        EXPECT_DOUBLE_EQ(value(lines, "SUMMA"), 100);
        EXPECT_DOUBLE_EQ(value(lines, "SumNDS"), 18);
        EXPECT_DOUBLE_EQ(value(lines, "WithNDS"), 118);

        ASSERT_TRUE(window->Item(QStringLiteral("tbUnload"))->Visible());
        ASSERT_TRUE(window->HasUnloadObject());
        // The file dialog's answer is set before the click that asks for it. The name has no
        // extension, and the file is expected as invoice.txt.
        m_dialogs.answerFile(out.filePath(QStringLiteral("invoice")));
        window->Item(QStringLiteral("miUnloadFactura"))->Click();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена.")))
            << m_dialogs.texts().join(u'\n').toStdString();
        QFile file(out.filePath(QStringLiteral("invoice.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Rows end in CR LF, and skipping empty parts drops the empty piece after the last one.
        // Three rows remain: one for the invoice header and one for each of the two lines.
        const QStringList rows =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("FACTURA\tНомер=%1")
                                           .arg(dd->Factura->FieldByName(QStringLiteral("NUM"))->AsString())))
            << rows[0].toStdString();
        // Index 2 is the second invoice line, so N=2 shows that the lines go out in the order of
        // their numbers.
        EXPECT_TRUE(rows[2].startsWith(QStringLiteral("SCHETF\tN=2\tУслуга=Оформление")))
            << rows[2].toStdString();
        // a name with another extension keeps it
        m_dialogs.answerFile(out.filePath(QStringLiteral("akt.lst")));
        window->Item(QStringLiteral("miUnloadAkt"))->Click();
        EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("akt.lst"))));
    });
}

// The unload calls the script object's protocol in the fixed order, with
// string fields as text and the lines from the first.
TEST_F(SchetaProgram, TheUnloadCallsTheProtocolInOrder)
{
    run([&](TfmMain *main) {
        // Swaps the script's factory for one that returns a recorder. Python calls __getattr__
        // only for names the object lacks, so outfile and infile, once assigned to it, are
        // ordinary attributes and can be read back later. The protocol calls are logged with their
        // first argument; setfield logs NUM and NPP only, which keeps the expected string short.
        // Any other unknown name raises AttributeError, so a call outside the protocol shows up.
        RunScriptTextOrThrow(
            QStringLiteral("import gtd.docmap.txt as _t\n"
                           "class _Rec:\n"
                           "    def __init__(self): self.calls = []\n"
                           "    def __getattr__(self, name):\n"
                           "        if name in "
                           "('startunload','endunload','starttable','endtable','startrecord','endrecord'):\n"
                           "            return lambda *a: self.calls.append(name + ':' + str(a[0]))\n"
                           "        if name == 'setfield':\n"
                           "            return lambda t, f, v: self.calls.append('setfield:' + t + '.' + f) "
                           "if f in ('NUM', 'NPP') else None\n"
                           "        raise AttributeError(name)\n"
                           "_rec = _Rec()\n"
                           "_t._saved = _t.unload_object\n"
                           "_t.unload_object = lambda: _rec\n"));
        TfmScheta *window = openScheta(main);
        // The window has taken its unload object by now, so the real factory can return at once.
        // This stands before the assertion so that a missing window does not leave the recorder in
        // place for later tests.
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n_t.unload_object = _t._saved\n"));
        ASSERT_NE(window, nullptr);
        addService(QStringLiteral("Услуга"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        newInvoice(window);
        for (int i = 0; i < 2; ++i) {
            // Calls the handler directly where the first test clicks the toolbar. The lines are
            // posted here because adding one only leaves it in insert state.
            window->AddServiceClick();
            dd->SchetF->Post();
        }
        // The recorder writes no file, so the folder need not exist. The path only has to arrive
        // unchanged in outfile.
        m_dialogs.answerFile(QStringLiteral("/nonexistent/x.txt"));
        window->UnloadClick(false);
        const QVariant calls = EvalScriptTextOrThrow(QStringLiteral("'|'.join(_rec.calls)"));
        // The header table is opened, written and closed before the lines table starts, and both
        // lie between startunload and endunload. Each of the two lines gives its own startrecord
        // and endrecord pair, with NUM set before NPP.
        EXPECT_EQ(
            calls.toString(),
            QStringLiteral("startunload:0|starttable:FACTURA|startrecord:FACTURA|setfield:FACTURA.NUM|"
                           "endrecord:FACTURA|endtable:FACTURA|starttable:SCHETF|startrecord:SCHETF|"
                           "setfield:SCHETF.NUM|setfield:SCHETF.NPP|endrecord:SCHETF|startrecord:SCHETF|"
                           "setfield:SCHETF.NUM|setfield:SCHETF.NPP|endrecord:SCHETF|endtable:SCHETF|"
                           "endunload:0"));
        // Two lines were just added, yet after the unload the dataset stands on the first.
        EXPECT_EQ(dd->SchetF->RecNo(), 1);
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_rec.outfile")).toString(),
                  QStringLiteral("/nonexistent/x.txt"));
        // Only the end of the path is compared, since the part before plib depends on where the
        // program folder lies.
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("_rec.infile"))
                        .toString()
                        .endsWith(QStringLiteral("plib/gtd/docmap/invoice.xml")));
    });
}

// Without the mapping folder the unload items are hidden.
TEST_F(SchetaProgram, WithoutTheMappingFolderTheUnloadIsHidden)
{
    QTemporaryDir bare;
    run([&](TfmMain *main) {
        // The declaration is made while the real program folder is still set; openScheta would do
        // both steps in one and leave no room to change the folder in between.
        ASSERT_TRUE(newDeclaration(main));
        const QString folder = ModuleProgramFolder();
        // An empty temporary folder stands in for the program folder, so the window finds no
        // mapping files when it opens. The trailing slash is added because QTemporaryDir::path()
        // comes without one.
        SetModuleProgramFolder(bare.path() + u'/');
        main->Item(QStringLiteral("N78"))->Click();
        ProcessPendingEvents();
        // Restored straight after the window has opened and before any assertion, as the setting
        // outlives this window and other tests read it.
        SetModuleProgramFolder(folder);
        TfmScheta *window = main->findChild<TfmScheta *>();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->Item(QStringLiteral("tbUnload"))->Visible());
        EXPECT_FALSE(window->CanOutput());
    });
}

// Without the script's unload object an unload ends with an error before any file is asked for.
TEST_F(SchetaProgram, WithoutTheUnloadObjectTheUnloadEndsWithAnError)
{
    run([&](TfmMain *main) {
        // The factory stays present but raises, which is a different case from a missing mapping
        // folder: the window opens as usual and only lacks its unload object.
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n"
                                            "_t._saved = _t.unload_object\n"
                                            "def _broken():\n"
                                            "    raise RuntimeError('broken')\n"
                                            "_t.unload_object = _broken\n"));
        TfmScheta *window = openScheta(main);
        // The real factory is put back before the assertions, so an early exit cannot leave the
        // raising one behind.
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n_t.unload_object = _t._saved\n"));
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->HasUnloadObject());
        newInvoice(window);
        window->Item(QStringLiteral("miUnloadFactura"))->Click();
        // Exactly one message is expected. No file answer is armed in this test, since the unload
        // has to stop before it reaches that question.
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Выгрузка невозможна")).size(), 1)
            << m_dialogs.texts().join(u'\n').toStdString();
    });
}

// A formula the parser refuses bills nothing: its field stays empty and the
// warning names the service and the position.
TEST_F(SchetaProgram, AFailedFormulaLeavesItsFieldEmpty)
{
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr);
        // "(2+" breaks off after the operator with its bracket open, while the quantity formula is
        // valid. The two are worked out independently, so the line gets its quantity of 2 although
        // the price fails.
        addService(QStringLiteral("Брокер"), QString(), QStringLiteral("2"), QStringLiteral("(2+"));
        newInvoice(window);
        window->AddServiceClick();
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "KOL"), 2);
        // IsNull is asked instead of comparing with 0, because an empty field also tends to read
        // as 0 through AsFloat and the two cases would look alike.
        EXPECT_TRUE(dd->SchetF->FieldByName(QStringLiteral("CENA"))->IsNull());
        const QStringList warned = m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции"));
        ASSERT_EQ(warned.size(), 1);
        EXPECT_TRUE(warned[0].contains(QStringLiteral("Брокер")));
        dd->SchetF->Post();
        // A line without a price can still be posted. Its sum reads as 0, so the failed formula
        // adds nothing to the bill.
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "SUMMA"), 0);
    });
}

// The editor's check: the value, or the parser's position with the caret there.
TEST_F(SchetaProgram, TheServiceEditorChecksItsFormulas)
{
    run([&](TfmMain *main) {
        ASSERT_NE(openScheta(main), nullptr);
        addService(QStringLiteral("Проверка"), QString(), QStringLiteral("3*2"), QStringLiteral("(1+2"));
        // The editor is built directly and not run modally, so its check can be called step by
        // step. It works on the current catalogue record, the one just added.
        TfmUsluga editor;
        // true checks the quantity formula, false the price formula. A good formula leaves the
        // caret at its end: "3*2" has three characters, hence position 3.
        editor.CheckFormula(true);
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Ошибок нет, результат = 6")))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(editor.QuantityFormula()->textCursor().position(), 3);
        editor.CheckFormula(false);
        const QStringList errors = m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции"));
        ASSERT_EQ(errors.size(), 1);
        // The position is the last word of the message. toInt gives 0 for anything that is not a
        // number, so the check for a value above 0 also catches a changed wording.
        const int position = errors[0].section(u' ', -1).toInt();
        EXPECT_GT(position, 0);
        // The reported position counts from 1 and the caret from 0. The cap is the length of
        // "(1+2": a report of 5 puts the caret at 4, and a report of 6 would still give 4.
        EXPECT_EQ(editor.PriceFormula()->textCursor().position(), qMin(position - 1, 4));
        // an unknown variable is a parse error as well
        editor.PriceFormula()->setPlainText(QStringLiteral("NO_SUCH_VAR*2"));
        editor.CheckFormula(false);
        // The dialog texts pile up over the whole run, so the count goes from 1 to 2 here and to 3
        // after the next check.
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции")).size(), 2);
        // PLAT_PENI is listed, yet no box B payment code is known as a penalty: it has no value
        editor.PriceFormula()->setPlainText(QStringLiteral("PLAT_PENI*2"));
        editor.CheckFormula(false);
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции")).size(), 3);
        EXPECT_EQ(editor.Variables()->count(), UslugaVariables().size());
        editor.reject();
    });
}

// Renumbering by internal code: the empty code first, a name change leaves
// the numbers, a code change renumbers once posted; with the switch off
// nothing moves.
TEST_F(SchetaProgram, TheCatalogueRenumbersByInternalCode)
{
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr);
        // With the switch off from the start, the services keep the numbers of their entry: 10, 20
        // and 30 in the order in which they are added below.
        window->SetRenumberSwitch(false);
        addService(QStringLiteral("Б"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("1"));
        addService(QStringLiteral("В"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        addService(QStringLiteral("А"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
        TcdsTable *u = dd->Uslugi;
        // Lists the numbers in the order expected after sorting: empty code, A, B. Each Locate
        // moves the catalogue's current record, so callers must locate again before they edit.
        const auto numbers = [u] {
            QStringList list;
            for (const char *name : {"В", "А", "Б"}) {
                EXPECT_TRUE(u->Locate(QStringLiteral("USLUGA"), QString::fromUtf8(name)));
                list << QString::number(u->FieldByName(QStringLiteral("NPP"))->AsInteger());
            }
            return list.join(u',');
        };
        window->RenumberNowClick();
        // The switch is off, so even the explicit command changes nothing. The service without a
        // code was added second and has 20, code A came third with 30, and code B came first with
        // 10.
        EXPECT_EQ(numbers(), QStringLiteral("20,30,10"));
        window->SetRenumberSwitch(true);
        window->RenumberNowClick();
        // Sorted by code the order is empty, A, B, which is the order of the helper's list, so it
        // now reads 10,20,30.
        EXPECT_EQ(numbers(), QStringLiteral("10,20,30"));
        u->Locate(QStringLiteral("USLUGA"), QStringLiteral("Б"));
        u->Edit();
        u->FieldByName(QStringLiteral("USLUGA"))->SetAsString(QStringLiteral("Б2"));
        u->Post();
        u->Locate(QStringLiteral("USLUGA"), QStringLiteral("А"));
        u->Edit();
        // Code A becomes C, so the order turns into empty, B, C. The renamed service moves from 30
        // to 20 and this one from 20 to 30, without a click on the command.
        u->FieldByName(QStringLiteral("INCODE"))->SetAsString(QStringLiteral("C"));
        u->Post();
        QStringList list;
        // The helper above cannot be used again, as it looks for the service under its old name.
        for (const char *name : {"В", "Б2", "А"}) {
            ASSERT_TRUE(u->Locate(QStringLiteral("USLUGA"), QString::fromUtf8(name)));
            list << QString::number(u->FieldByName(QStringLiteral("NPP"))->AsInteger());
        }
        EXPECT_EQ(list.join(u','), QStringLiteral("10,20,30"));
        // The posted change must have been worked off completely, with no renumbering left
        // waiting.
        EXPECT_FALSE(SchetaRenumbering().Pending);
        window->SetRenumberSwitch(false);
    });
}

// The header editor: an invoice with lines keeps its number and date; the
// rate of the newest invoice becomes the next new invoice's, an older
// invoice leaves the remembered rate alone.
TEST_F(SchetaProgram, TheHeaderEditorLocksTheNumberAndRemembersTheRate)
{
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr);
        // Seeds the remembered rate and its date before the invoice is made, as the new invoice
        // takes its rate from here.
        WriteData3String(QStringLiteral("fmFactura"), QStringLiteral("Kurs_UE"), QStringLiteral("31.5"));
        WriteData3String(QStringLiteral("fmFactura"), QStringLiteral("Date_KursUE"),
                         QStringLiteral("01.01.2000"));
        newInvoice(window);
        TcdsTable *f = dd->Factura;
        EXPECT_DOUBLE_EQ(value(f, "KURS_UE"), 31.5);
        // a click into the date opens the calendar; its choice is the invoice's date
        int calendars = 0;
        // The hook is one shared function, so a copy is kept and a scope guard puts it back even
        // when an assertion leaves early. The replacement refers to a local counter and must not
        // outlive this lambda.
        const std::function<bool(QDate &)> calendar = SelectDateHook();
        const auto restore = qScopeGuard([calendar] { SelectDateHook() = calendar; });
        // Stands in for the calendar: it hands its choice back through the reference, and true
        // means that a date was chosen. The counter shows how often a calendar was asked for.
        SelectDateHook() = [&calendars](QDate &date) {
            ++calendars;
            date = QDate(2024, 6, 3);
            return true;
        };
        {
            TfmFactura editor(window);
            // The invoice has no lines yet, so the number and the date may still be changed.
            EXPECT_FALSE(editor.NumberLocked());
            QTest::mouseClick(editor.Control(QStringLiteral("DAT")), Qt::LeftButton);
            EXPECT_EQ(calendars, 1);
            // The calendar's choice has to reach the dataset by the click alone, before the editor
            // is accepted.
            EXPECT_EQ(DateTimeToQDate(f->FieldByName(QStringLiteral("DAT"))->AsDateTime()),
                      QDate(2024, 6, 3));
            QTest::mouseClick(editor.Control(QStringLiteral("NUM")), Qt::LeftButton);
            EXPECT_EQ(calendars, 1) << "a text field opens no calendar";
            f->Edit();
            f->FieldByName(QStringLiteral("KURS_UE"))->SetAsFloat(40);
            editor.accept();
        }
        EXPECT_EQ(ReadData3String(QStringLiteral("fmFactura"), QStringLiteral("Kurs_UE"), QString()),
                  QStringLiteral("40"));
        // an older invoice leaves the remembered rate
        f->Edit();
        // 5 May 2001 is later than the date seeded at the start but earlier than the 3 June 2024
        // chosen above. Accepting the editor for it must not replace the remembered 40 with 50.
        f->FieldByName(QStringLiteral("DAT"))->SetAsDateTime(QDateToDateTime(QDate(2001, 5, 5)));
        f->FieldByName(QStringLiteral("KURS_UE"))->SetAsFloat(50);
        f->Post();
        {
            TfmFactura editor(window);
            editor.accept();
        }
        EXPECT_EQ(ReadData3String(QStringLiteral("fmFactura"), QStringLiteral("Kurs_UE"), QString()),
                  QStringLiteral("40"));
        addService(QStringLiteral("Услуга"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        // The first line is what locks the header: the editor built below finds it and starts with
        // number and date fixed.
        window->AddServiceClick();
        dd->SchetF->Post();
        TfmFactura editor(window);
        EXPECT_TRUE(editor.NumberLocked());
        auto *number = qobject_cast<QLineEdit *>(editor.Control(QStringLiteral("NUM")));
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->isReadOnly());
        // Click focus lets the user still click into the number, for example to copy it, while the
        // Tab key passes over it.
        EXPECT_EQ(number->focusPolicy(), Qt::ClickFocus);
        QTest::mouseClick(editor.Control(QStringLiteral("DAT")), Qt::LeftButton);
        // The counter runs through the whole test, so a value still at 1 means that no calendar
        // was opened since the first click.
        EXPECT_EQ(calendars, 1) << "a locked date opens no calendar";
        editor.reject();
    });
}

// The filter "По текущей декларации" and message 0x468: with the box ticked
// and no invoice of the declaration, one is made.
TEST_F(SchetaProgram, TheCurrentDeclarationMessageTicksTheBoxAndMakesAnInvoice)
{
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr);
        window->SetCurrentDeclarationOnly(true);
        // Ticking the box alone creates nothing. The invoice appears only in answer to the message
        // posted below.
        EXPECT_TRUE(dd->Factura->IsEmpty());
        EXPECT_FALSE(window->Item(QStringLiteral("tbDelSchet"))->Enabled());
        // The event must come from new, because postEvent takes ownership and deletes it after
        // delivery. It is delivered when the pending events are processed, so the checks have to
        // wait for that.
        QCoreApplication::postEvent(window, new TSchetaMessage(1));
        ProcessPendingEvents();
        ASSERT_FALSE(dd->Factura->IsEmpty());
        // The invoice is tied to the declaration through ND, which must be the number that the
        // window holds for its declaration.
        EXPECT_EQ(dd->Factura->FieldByName(QStringLiteral("ND"))->AsString(), window->DeclarationND());
        // the list shows the declaration's registration number
        dm->Decl->Edit();
        dm->Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702030/020625/0100132"));
        dm->Decl->Post();
        // The registration number is entered after the invoice was made. Applying the filter again
        // is what brings it into the invoice list.
        window->ApplyFilter();
        EXPECT_EQ(dd->Factura->FieldByName(QStringLiteral("G07"))->AsString(),
                  QStringLiteral("10702030/020625/0100132"));
        // The same message with 0 clears the box again.
        QCoreApplication::postEvent(window, new TSchetaMessage(0));
        ProcessPendingEvents();
        EXPECT_FALSE(window->CurrentDeclarationBox()->isChecked());
    });
}

// "Прайс-лист" (kind 63) shows the catalogue; its add command does nothing.
TEST_F(SchetaProgram, ThePriceListShowsTheCatalogueReadOnly)
{
    run([&](TfmMain *main) {
        ASSERT_NE(openScheta(main), nullptr);
        addService(QStringLiteral("Услуга"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        const int count = dd->Uslugi->RecordCount();
        // Starts at -1 so that the check for 0 fails if the dialog never opened and the handler
        // never ran.
        int added = -1;
        // Runs while the click below is held up by the dialog, so it may use the locals by
        // reference. It must end by accepting the dialog, or the click would not return.
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TfmPriceList *>(w);
            ASSERT_NE(list, nullptr);
            list->Action(QStringLiteral("miAdd"))->trigger();
            added = dd->Uslugi->RecordCount() - count;
            list->Action(QStringLiteral("miAutoRenumber"))->trigger();
            list->accept();
        });
        main->Item(QStringLiteral("N116"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(added, 0);
        // the switch stays with the dialog's placement
        EXPECT_TRUE(PriceListRenumbering().Switch);
        EXPECT_EQ(ReadData3Integer(QStringLiteral("fmPriceList"), QStringLiteral("incodeItem"), 0), 1);
        // The switch is shared state that outlasts the dialog, so it is turned off again for the
        // tests that follow.
        PriceListRenumbering().Switch = false;
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// --- the drags, with the real mouse ----------------------------------------------------------
//
// A drag needs a real display: SchetaDragsOnDisplay starts an Xvfb and this
// test program again on it (the xcb platform), running SchetaDragHelper, the
// program's run in which a broker drags. The helper writes each drag's start
// and end on the screen into "<n>.drag" of SCHETA_DRAG_STEPS and waits for
// "<n>.done"; the parent moves the mouse with xdotool as a hand does:
// pressed, moved in steps, released.

class SchetaDragHelper : public SchetaProgram
{
protected:
    // The drag from `from` to `to` (in the widgets' coordinates), done by the parent.
    static bool drag(int step, QWidget *fromWidget, QPoint from, QWidget *toWidget, QPoint to)
    {
        // The parent moves the pointer in screen coordinates, so both points are mapped from their
        // widgets first.
        const QPoint a = fromWidget->mapToGlobal(from);
        const QPoint b = toWidget->mapToGlobal(to);
        const QString steps = qEnvironmentVariable("SCHETA_DRAG_STEPS");
        QFile file(QStringLiteral("%1/%2.drag").arg(steps).arg(step));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("%1 %2 %3 %4").arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y()).toUtf8());
        file.close();
        // qWaitFor keeps the event loop running, and it has to: the parent's mouse events arrive
        // during this wait. A parent that never answers makes it return false after 60 seconds.
        return QTest::qWaitFor(
            [&] { return QFile::exists(QStringLiteral("%1/%2.done").arg(steps).arg(step)); }, 60000);
    }
    // The point of a formula's character boundary at `position`.
    static QPoint textPoint(QPlainTextEdit *edit, int position)
    {
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        return edit->cursorRect(cursor).center();
    }
    static QPoint itemPoint(QListWidget *list, const QString &text)
    {
        const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
        // A missing item yields the null point, the viewport's top left corner. The drag then
        // starts in the wrong place, and the later text checks show it.
        return items.isEmpty() ? QPoint() : list->visualItemRect(items.first()).center();
    }
};

TEST_F(SchetaDragHelper, DragsAsABrokerDoes)
{
    // In an ordinary run of the whole binary nobody moves the mouse, so the variable set by the
    // parent decides whether this test does anything.
    if (qEnvironmentVariable("SCHETA_DRAG_STEPS").isEmpty())
        GTEST_SKIP() << "started by SchetaDragsOnDisplay only";
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr);
        // Screen positions are of use only once the window is really shown on the display.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        addService(QStringLiteral("Оформление"), QString(), QStringLiteral("23"), QStringLiteral("2*"));
        addService(QStringLiteral("Перевозка"), QString(), QStringLiteral("2+3"), QStringLiteral("10*2"));
        newInvoice(window);
        auto *catalogue = window->findChild<QAbstractItemView *>(QStringLiteral("grUslugi"));
        auto *lines = window->findChild<QAbstractItemView *>(QStringLiteral("grSchetF"));
        ASSERT_TRUE(catalogue && lines);
        QTest::qWait(300);

        // the catalogue's second row dropped onto the invoice's lines adds that service, not the current one
        ASSERT_TRUE(dd->Uslugi->Locate(QStringLiteral("USLUGA"), QStringLiteral("Оформление")));
        ASSERT_TRUE(catalogue->model()->rowCount() >= 2);
        // Row index 1 is the second service, while the Locate above made the first one current. A
        // drop that added the current record would be caught by the name check.
        const QPoint row = catalogue->visualRect(catalogue->model()->index(1, 1)).center();
        ASSERT_TRUE(
            drag(1, catalogue->viewport(), row, lines->viewport(), lines->viewport()->rect().center()));
        // The parent signals after releasing the button, but the drop itself may be handled a
        // little later, so the insert state is waited for.
        ASSERT_TRUE(QTest::qWaitFor([] { return dd->SchetF->State() == dsInsert; }, 5000))
            << "no line added by the drop";
        EXPECT_EQ(dd->SchetF->FieldByName(QStringLiteral("USLUGA"))->AsString(), QStringLiteral("Перевозка"));
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "KOL"), 5);
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "CENA"), 20);
        dd->SchetF->Post();
        EXPECT_EQ(dd->SchetF->RecordCount(), 1);

        // the editor of the first service: a variable and an operator dragged into its formulas
        ASSERT_TRUE(dd->Uslugi->Locate(QStringLiteral("USLUGA"), QStringLiteral("Оформление")));
        QString price, quantity;
        // The texts are copied out while the editor is open and compared after it has closed. The
        // handler runs inside the click on the edit item below.
        WhenModal([&](QWidget *w) {
            auto *editor = qobject_cast<TfmUsluga *>(w);
            if (!editor) {
                ADD_FAILURE() << "not the service editor: " << w->metaObject()->className();
                w->close();
                return;
            }
            // A failed ASSERT returns from this handler at once. The guard accepts the editor on
            // every way out from here, as the click would otherwise hang in the modal dialog.
            const auto finish = qScopeGuard([editor] { editor->accept(); });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
            QTest::qWait(300);
            QListWidget *variables = editor->Variables();
            QListWidget *operators = editor->Operators();
            // KURS_USD after the price's "*"; "+" between the quantity's 2 and 3
            ASSERT_TRUE(drag(2, variables->viewport(), itemPoint(variables, QStringLiteral("KURS_USD")),
                             editor->PriceFormula()->viewport(), textPoint(editor->PriceFormula(), 2)));
            (void)QTest::qWaitFor([&] { return editor->PriceFormula()->toPlainText() != u"2*"; }, 3000);
            // The point for position 1 lies between the two digits, so dropping "+" there turns
            // "23" into "2+3". The wait after it ignores its result, because the comparison after
            // closing reports a missing drop.
            ASSERT_TRUE(drag(3, operators->viewport(), itemPoint(operators, QStringLiteral("+")),
                             editor->QuantityFormula()->viewport(), textPoint(editor->QuantityFormula(), 1)));
            (void)QTest::qWaitFor([&] { return editor->QuantityFormula()->toPlainText() != u"23"; }, 3000);
            price = editor->PriceFormula()->toPlainText();
            quantity = editor->QuantityFormula()->toPlainText();
            EXPECT_EQ(variables->count(), UslugaVariables().size()) << "a dragged item stays in its list";
            EXPECT_EQ(operators->count(), 9);
        });
        window->Item(QStringLiteral("tbEditUsl"))->Click();
        ProcessPendingEvents();
        // The variable was dropped at position 2, the end of "2*", and so follows the operator.
        EXPECT_EQ(price, QStringLiteral("2*KURS_USD"));
        EXPECT_EQ(quantity, QStringLiteral("2+3"));
        // closing the editor posted what the drops wrote
        ASSERT_TRUE(dd->Uslugi->Locate(QStringLiteral("USLUGA"), QStringLiteral("Оформление")));
        EXPECT_EQ(dd->Uslugi->FieldByName(QStringLiteral("FORMULA"))->AsString(),
                  QStringLiteral("2*KURS_USD"));
        EXPECT_EQ(dd->Uslugi->FieldByName(QStringLiteral("FORMULAKOL"))->AsString(), QStringLiteral("2+3"));
    });
}

// Plays the hand: starts the display and the helper process, answers each of its three drag
// requests with mouse moves, then judges the helper by its exit code and output.
TEST(SchetaDragsOnDisplay, ACatalogueRowAndTheFormulaPartsDragWithTheMouse)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (tools/install-deps.sh)";
    QProcess display;
    QProcess helper;
    // Runs on every exit, including a failed ASSERT or the display not starting. The helper is
    // ended before the display it draws on, and both before their QProcess objects are destroyed.
    const auto stop = qScopeGuard([&] {
        for (QProcess *p : {&helper, &display})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    });
    const QString name = StartXvfbDisplay(display, xvfb, QStringLiteral("1600x1000x24"));
    ASSERT_FALSE(name.isEmpty()) << "Xvfb did not start";
    QTemporaryDir steps;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the children get this environment; the parent's own display settings stay as they are.
    // The steps folder is also what tells the helper not to skip its test.
    env.insert(QStringLiteral("DISPLAY"), name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SCHETA_DRAG_STEPS"), steps.path());
    helper.setProcessEnvironment(env);
    // Error output is merged in so that a failure message shows everything the helper printed, in
    // one text.
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SchetaDragHelper.DragsAsABrokerDoes")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    // Runs one mouse command to its end and then pauses, so that the program can handle each move
    // or press before the next one comes.
    const auto xdo = [&](const QStringList &args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(10000);
        QThread::msleep(150);
    };
    const QString shots = qEnvironmentVariable("SCHETA_DRAG_SHOTS");
    // The numbers 1 to 3 must match the step numbers that the helper passes to drag(), in the same
    // order.
    for (int step = 1; step <= 3; ++step) {
        const QString file = steps.filePath(QStringLiteral("%1.drag").arg(step));
        QElapsedTimer clock;
        clock.start();
        // Waiting for the helper to finish doubles as the 100 ms pause between looks. The loop
        // also ends when the helper stops early or after 120 seconds.
        while (!QFile::exists(file) && helper.state() != QProcess::NotRunning && clock.elapsed() < 120000)
            helper.waitForFinished(100);
        if (!QFile::exists(file))
            break; // the helper failed: its output below says why
        // The file exists as soon as the helper opens it, before its four numbers are written, so
        // a short pause comes before reading.
        QThread::msleep(100);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList xy = QString::fromUtf8(f.readAll()).split(u' ');
        ASSERT_EQ(xy.size(), 4);
        const int x1 = xy[0].toInt(), y1 = xy[1].toInt(), x2 = xy[2].toInt(), y2 = xy[3].toInt();
        xdo({QStringLiteral("mousemove"), xy[0], xy[1]});
        xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Eight steps with the button held, as Qt starts a drag only after the pointer has moved
        // some distance. From x 100 to 180 the stops are 110, 120 and so on up to 180; integer
        // division may round the stops between, but the last one is exact.
        for (int i = 1; i <= 8; ++i)
            xdo({QStringLiteral("mousemove"), QString::number(x1 + (x2 - x1) * i / 8),
                 QString::number(y1 + (y2 - y1) * i / 8)});
        xdo({QStringLiteral("mousemove"), xy[2], xy[3]});
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        // Pictures are taken only when a folder for them is named. The helper is still waiting for
        // its answer then, so the picture shows the state right after the drop.
        if (!shots.isEmpty()) {
            QProcess shot;
            shot.setProcessEnvironment(env);
            shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                  QStringLiteral("%1/drag%2.png").arg(shots).arg(step)});
            shot.waitForFinished(20000);
        }
        // Creating the empty file is the whole signal; the helper checks only that it exists.
        QFile done(steps.filePath(QStringLiteral("%1.done").arg(step)));
        ASSERT_TRUE(done.open(QIODevice::WriteOnly));
    }
    const bool finished = helper.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(helper.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, because a skipped test also ends with it. The summary must
    // count one test as passed, which proves that the drags really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
