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

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

class SchetaProgram : public DtsProgramFixture
{
protected:
    void SetUp() override
    {
        DtsProgramFixture::SetUp();
        InstallOtherDocuments(); // the window classes another test may have taken away
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }

    // The invoices window opened by its menu item on a new declaration.
    TfmScheta *openScheta(TfmMain *main)
    {
        if (!OpenNewImportDeclaration(main))
            return nullptr;
        main->Item(QStringLiteral("N78"))->Click();
        ProcessPendingEvents();
        return main->findChild<TfmScheta *>();
    }

    // A catalogue service with its two formulas.
    static void addService(const QString &name, const QString &incode, const QString &kol,
                           const QString &cena, double nds = 18)
    {
        TcdsTable *u = dd->Uslugi;
        AppendUsluga();
        u->FieldByName(QStringLiteral("USLUGA"))->SetAsString(name);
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
        WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
        window->Item(QStringLiteral("tbNewSchet"))->Click();
        ProcessPendingEvents();
    }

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
    run([&](TfmMain *main) {
        TfmScheta *window = openScheta(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_FALSE(window->Item(QStringLiteral("tbEditSchet"))->Enabled());
        addService(QStringLiteral("Оформление"), QString(), QStringLiteral("2+\n3"), QStringLiteral("10*2"));
        newInvoice(window);
        ASSERT_FALSE(dd->Factura->IsEmpty());
        EXPECT_TRUE(window->Item(QStringLiteral("tbEditSchet"))->Enabled());
        // the same service twice: consecutive numbers, the formulas worked out
        for (int i = 0; i < 2; ++i) {
            window->Item(QStringLiteral("tbAddUsl"))->Click();
            ASSERT_EQ(dd->SchetF->State(), dsInsert);
            EXPECT_EQ(dd->SchetF->FieldByName(QStringLiteral("NPP"))->AsInteger(), i + 1);
            dd->SchetF->Post();
        }
        TcdsTable *lines = dd->SchetF;
        EXPECT_EQ(lines->RecordCount(), 2);
        EXPECT_DOUBLE_EQ(value(lines, "KOL"), 5);
        EXPECT_DOUBLE_EQ(value(lines, "CENA"), 20);
        EXPECT_DOUBLE_EQ(value(lines, "SUMMA"), 100);
        EXPECT_DOUBLE_EQ(value(lines, "SumNDS"), 18);
        EXPECT_DOUBLE_EQ(value(lines, "WithNDS"), 118);

        ASSERT_TRUE(window->Item(QStringLiteral("tbUnload"))->Visible());
        ASSERT_TRUE(window->HasUnloadObject());
        m_dialogs.answerFile(out.filePath(QStringLiteral("invoice")));
        window->Item(QStringLiteral("miUnloadFactura"))->Click();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена.")))
            << m_dialogs.texts().join(u'\n').toStdString();
        QFile file(out.filePath(QStringLiteral("invoice.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList rows =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("FACTURA\tНомер=%1")
                                           .arg(dd->Factura->FieldByName(QStringLiteral("NUM"))->AsString())))
            << rows[0].toStdString();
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
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n_t.unload_object = _t._saved\n"));
        ASSERT_NE(window, nullptr);
        addService(QStringLiteral("Услуга"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        newInvoice(window);
        for (int i = 0; i < 2; ++i) {
            window->AddServiceClick();
            dd->SchetF->Post();
        }
        m_dialogs.answerFile(QStringLiteral("/nonexistent/x.txt"));
        window->UnloadClick(false);
        const QVariant calls = EvalScriptTextOrThrow(QStringLiteral("'|'.join(_rec.calls)"));
        EXPECT_EQ(
            calls.toString(),
            QStringLiteral("startunload:0|starttable:FACTURA|startrecord:FACTURA|setfield:FACTURA.NUM|"
                           "endrecord:FACTURA|endtable:FACTURA|starttable:SCHETF|startrecord:SCHETF|"
                           "setfield:SCHETF.NUM|setfield:SCHETF.NPP|endrecord:SCHETF|startrecord:SCHETF|"
                           "setfield:SCHETF.NUM|setfield:SCHETF.NPP|endrecord:SCHETF|endtable:SCHETF|"
                           "endunload:0"));
        EXPECT_EQ(dd->SchetF->RecNo(), 1);
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_rec.outfile")).toString(),
                  QStringLiteral("/nonexistent/x.txt"));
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
        ASSERT_TRUE(newDeclaration(main));
        const QString folder = ModuleProgramFolder();
        SetModuleProgramFolder(bare.path() + u'/');
        main->Item(QStringLiteral("N78"))->Click();
        ProcessPendingEvents();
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
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n"
                                            "_t._saved = _t.unload_object\n"
                                            "def _broken():\n"
                                            "    raise RuntimeError('broken')\n"
                                            "_t.unload_object = _broken\n"));
        TfmScheta *window = openScheta(main);
        RunScriptTextOrThrow(QStringLiteral("import gtd.docmap.txt as _t\n_t.unload_object = _t._saved\n"));
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->HasUnloadObject());
        newInvoice(window);
        window->Item(QStringLiteral("miUnloadFactura"))->Click();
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
        addService(QStringLiteral("Брокер"), QString(), QStringLiteral("2"), QStringLiteral("(2+"));
        newInvoice(window);
        window->AddServiceClick();
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "KOL"), 2);
        EXPECT_TRUE(dd->SchetF->FieldByName(QStringLiteral("CENA"))->IsNull());
        const QStringList warned = m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции"));
        ASSERT_EQ(warned.size(), 1);
        EXPECT_TRUE(warned[0].contains(QStringLiteral("Брокер")));
        dd->SchetF->Post();
        EXPECT_DOUBLE_EQ(value(dd->SchetF, "SUMMA"), 0);
    });
}

// The editor's check: the value, or the parser's position with the caret there.
TEST_F(SchetaProgram, TheServiceEditorChecksItsFormulas)
{
    run([&](TfmMain *main) {
        ASSERT_NE(openScheta(main), nullptr);
        addService(QStringLiteral("Проверка"), QString(), QStringLiteral("3*2"), QStringLiteral("(1+2"));
        TfmUsluga editor;
        editor.CheckFormula(true);
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Ошибок нет, результат = 6")))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(editor.QuantityFormula()->textCursor().position(), 3);
        editor.CheckFormula(false);
        const QStringList errors = m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции"));
        ASSERT_EQ(errors.size(), 1);
        const int position = errors[0].section(u' ', -1).toInt();
        EXPECT_GT(position, 0);
        EXPECT_EQ(editor.PriceFormula()->textCursor().position(), qMin(position - 1, 4));
        // an unknown variable is a parse error as well
        editor.PriceFormula()->setPlainText(QStringLiteral("NO_SUCH_VAR*2"));
        editor.CheckFormula(false);
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Ошибка в позиции")).size(), 2);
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
        window->SetRenumberSwitch(false);
        addService(QStringLiteral("Б"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("1"));
        addService(QStringLiteral("В"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        addService(QStringLiteral("А"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
        TcdsTable *u = dd->Uslugi;
        const auto numbers = [u] {
            QStringList list;
            for (const char *name : {"В", "А", "Б"}) {
                EXPECT_TRUE(u->Locate(QStringLiteral("USLUGA"), QString::fromUtf8(name)));
                list << QString::number(u->FieldByName(QStringLiteral("NPP"))->AsInteger());
            }
            return list.join(u',');
        };
        window->RenumberNowClick();
        EXPECT_EQ(numbers(), QStringLiteral("20,30,10"));
        window->SetRenumberSwitch(true);
        window->RenumberNowClick();
        EXPECT_EQ(numbers(), QStringLiteral("10,20,30"));
        u->Locate(QStringLiteral("USLUGA"), QStringLiteral("Б"));
        u->Edit();
        u->FieldByName(QStringLiteral("USLUGA"))->SetAsString(QStringLiteral("Б2"));
        u->Post();
        u->Locate(QStringLiteral("USLUGA"), QStringLiteral("А"));
        u->Edit();
        u->FieldByName(QStringLiteral("INCODE"))->SetAsString(QStringLiteral("C"));
        u->Post();
        QStringList list;
        for (const char *name : {"В", "Б2", "А"}) {
            ASSERT_TRUE(u->Locate(QStringLiteral("USLUGA"), QString::fromUtf8(name)));
            list << QString::number(u->FieldByName(QStringLiteral("NPP"))->AsInteger());
        }
        EXPECT_EQ(list.join(u','), QStringLiteral("10,20,30"));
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
        WriteData3String(QStringLiteral("fmFactura"), QStringLiteral("Kurs_UE"), QStringLiteral("31.5"));
        WriteData3String(QStringLiteral("fmFactura"), QStringLiteral("Date_KursUE"),
                         QStringLiteral("01.01.2000"));
        newInvoice(window);
        TcdsTable *f = dd->Factura;
        EXPECT_DOUBLE_EQ(value(f, "KURS_UE"), 31.5);
        // a click into the date opens the calendar; its choice is the invoice's date
        int calendars = 0;
        const std::function<bool(QDate &)> calendar = SelectDateHook();
        const auto restore = qScopeGuard([calendar] { SelectDateHook() = calendar; });
        SelectDateHook() = [&calendars](QDate &date) {
            ++calendars;
            date = QDate(2024, 6, 3);
            return true;
        };
        {
            TfmFactura editor(window);
            EXPECT_FALSE(editor.NumberLocked());
            QTest::mouseClick(editor.Control(QStringLiteral("DAT")), Qt::LeftButton);
            EXPECT_EQ(calendars, 1);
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
        window->AddServiceClick();
        dd->SchetF->Post();
        TfmFactura editor(window);
        EXPECT_TRUE(editor.NumberLocked());
        auto *number = qobject_cast<QLineEdit *>(editor.Control(QStringLiteral("NUM")));
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->isReadOnly());
        EXPECT_EQ(number->focusPolicy(), Qt::ClickFocus);
        QTest::mouseClick(editor.Control(QStringLiteral("DAT")), Qt::LeftButton);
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
        EXPECT_TRUE(dd->Factura->IsEmpty());
        EXPECT_FALSE(window->Item(QStringLiteral("tbDelSchet"))->Enabled());
        QCoreApplication::postEvent(window, new TSchetaMessage(1));
        ProcessPendingEvents();
        ASSERT_FALSE(dd->Factura->IsEmpty());
        EXPECT_EQ(dd->Factura->FieldByName(QStringLiteral("ND"))->AsString(), window->DeclarationND());
        // the list shows the declaration's registration number
        dm->Decl->Edit();
        dm->Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702030/020625/0100132"));
        dm->Decl->Post();
        window->ApplyFilter();
        EXPECT_EQ(dd->Factura->FieldByName(QStringLiteral("G07"))->AsString(),
                  QStringLiteral("10702030/020625/0100132"));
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
        int added = -1;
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
        PriceListRenumbering().Switch = false;
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

} // namespace
