// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory of documents the way a broker reaches it: "Документы" >
// "Прочие по ДТ" > "Опись документов" (window kind 40) on a new declaration
// asks, takes the marked template and generates the rows; the rows are
// inserted, moved, sorted and renumbered in the window, printed and unloaded
// with the declaration's export.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/editors/editorservices.h"
#include "declaration/main/mainform.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/invtemplates.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/windowservices.h"
#include "documents/inventory/invexchange.h"
#include "documents/inventory/invgenerate.h"
#include "documents/inventory/opiswindow.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "documents/tests/xlimportcommand.h"
#include "documents/transport/transportdoc.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadlayouts.h"
#include "exchange/unload/unloadsequence.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "services/python/scripthostintf.h"
#include "tests/support/hostservices.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString s_templ = QStringLiteral("Опись по ДТ");

// What the inventory window prints, recorded.
class TOpisWindowServices : public TDeclWindowServices
{
public:
    QStringList *calls;
    explicit TOpisWindowServices(QStringList *c) : calls(c) {}
    void PrintReport(const QString &reportType, const QString &nd) override
    {
        calls->append(reportType + u' ' + nd);
    }
};

class InventoryProgram : public DtsProgramFixture
{
protected:
    void SetUp() override
    {
        DtsProgramFixture::SetUp();
        m_mark = MarkedTemplateName();
    }
    void TearDown() override
    {
        ChosenTemplateName().clear();
        SetMarkedTemplateName(m_mark);
        DtsProgramFixture::TearDown();
    }
    static void exec(TcdsTable *table, const QString &sql)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->ExecSQL();
    }
    // The marked user template: five plain lines in section 1 with the kind
    // codes 05, 04, 03, 02, 01, one in section 2 and the declaration itself.
    static void markTemplate()
    {
        exec(dd->opis_s,
             QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (55, '%1')").arg(s_templ));
        const std::tuple<int, const char *, const char *, const char *> lines[] = {
            {1, "00005", "Пятый", ""},  {1, "00004", "Четвёртый", ""},
            {1, "00003", "Третий", ""}, {1, "00002", "Второй", ""},
            {1, "00001", "Первый", ""}, {2, "09000", "Декларация [G442]", "ГТД"}};
        int rec = 0;
        for (const auto &[section, kind, name, keyword] : lines)
            exec(dd->opis_d,
                 QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", \"G441\", "
                                "\"G444\", \"SHABLON\", \"Nums\") VALUES (55, '%1', %2, %3, '%4', '%5', "
                                "'%6', 1)")
                     .arg(s_templ)
                     .arg(section)
                     .arg(++rec)
                     .arg(QLatin1String(kind), QString::fromUtf8(name), QString::fromUtf8(keyword)));
        if (dd->opis_s->Active())
            dd->opis_s->Refresh();
        SetMarkedTemplateName(s_templ);
    }
    // The inventory window opened by its menu item, its rows made on the question.
    TfmOpis *openInventory(TfmMain *main)
    {
        if (!newDeclaration(main))
            return nullptr;
        markTemplate();
        m_dialogs.answer(idYes);
        main->Item(QStringLiteral("N40"))->Click();
        ProcessPendingEvents();
        return main->findChild<TfmOpis *>();
    }
    // "typ:Npp:G441" of the current inventory's rows in key order.
    static QStringList rows()
    {
        TcdsTable *t = dm->Opis;
        QStringList out;
        const TBookmark mark = t->GetBookmark();
        for (t->First(); !t->Eof(); t->Next())
            out << QStringLiteral("%1:%2:%3")
                       .arg(t->FieldByName(QStringLiteral("typ"))->AsString(),
                            t->FieldByName(QStringLiteral("Npp"))->AsString(),
                            t->FieldByName(QStringLiteral("G441"))->AsString());
        if (t->BookmarkValid(mark))
            t->GotoBookmark(mark);
        return out;
    }
    static bool locate(int section, int number)
    {
        return dm->Opis->Locate(QStringLiteral("typ;Npp"), QVariantList{section, number});
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }

    QString m_mark;
};

// The menu item asks, generates from the marked template and opens the
// window; Insert on row 3 frees number 3; typing 1 into row 4 makes it the
// first and 9 the last; the G441 title sorts a section by kind; a new number
// clears DOCID; "Печать" prints the inventory's report.
TEST_F(InventoryProgram, TheMenuItemGeneratesAndTheWindowKeepsTheNumbers)
{
    QStringList printed;
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_TRUE(
            m_dialogs.texts().contains(QStringLiteral("Опись по данной ДТ не найдена. Сделать новую?")));
        EXPECT_EQ(rows(), (QStringList{"1:1:00005", "1:2:00004", "1:3:00003", "1:4:00002", "1:5:00001",
                                       "2:1:09000"}));
        EXPECT_TRUE(window->Summary().startsWith(QStringLiteral("В опись включено 6 документов на ")))
            << window->Summary().toStdString();

        // Insert on row 3 of 1..5
        ASSERT_TRUE(locate(1, 3));
        window->InsertRow();
        ProcessPendingEvents();
        dm->Opis->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("00009"));
        dm->Opis->Post();
        EXPECT_EQ(rows(), (QStringList{"1:1:00005", "1:2:00004", "1:3:00009", "1:4:00003", "1:5:00002",
                                       "1:6:00001", "2:1:09000"}));
        // typing a number moves the row
        ASSERT_TRUE(locate(1, 4));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("Npp"))->SetAsInteger(1);
        ProcessPendingEvents();
        EXPECT_EQ(rows(), (QStringList{"1:1:00003", "1:2:00005", "1:3:00004", "1:4:00009", "1:5:00002",
                                       "1:6:00001", "2:1:09000"}));
        ASSERT_TRUE(locate(1, 2));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("Npp"))->SetAsInteger(9);
        ProcessPendingEvents();
        EXPECT_EQ(rows(), (QStringList{"1:1:00003", "1:2:00004", "1:3:00009", "1:4:00002", "1:5:00001",
                                       "1:6:00005", "2:1:09000"}));
        // a change of section renumbers both sections
        ASSERT_TRUE(locate(1, 3));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("typ"))->SetAsInteger(2);
        ProcessPendingEvents();
        EXPECT_EQ(rows(), (QStringList{"1:1:00003", "1:2:00004", "1:3:00002", "1:4:00001", "1:5:00005",
                                       "2:1:09000", "2:2:00009"}));
        // a row that cannot be posted in its new section (its number is taken there)
        // is numbered 1000 and goes to the section's end
        ASSERT_TRUE(locate(2, 1));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("typ"))->SetAsInteger(1);
        ProcessPendingEvents();
        EXPECT_EQ(rows(), (QStringList{"1:1:00003", "1:2:00004", "1:3:00002", "1:4:00001", "1:5:00005",
                                       "1:6:09000", "2:1:00009"}))
            << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_TRUE(locate(1, 6));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("typ"))->SetAsInteger(2);
        ProcessPendingEvents();
        // the kind code's title sorts each section
        window->SortByKind();
        EXPECT_EQ(rows(), (QStringList{"1:1:00001", "1:2:00002", "1:3:00003", "1:4:00004", "1:5:00005",
                                       "2:1:00009", "2:2:09000"}));
        // a new number or date clears the document's identifiers; another field keeps them
        ASSERT_TRUE(locate(1, 1));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("DOCID"))->SetAsString(QStringLiteral("ID-1"));
        dm->Opis->FieldByName(QStringLiteral("DOCIDTYPE"))->SetAsString(QStringLiteral("1"));
        dm->Opis->Post();
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("LPRIM"))->SetAsString(QStringLiteral("примечание"));
        dm->Opis->Post();
        EXPECT_EQ(dm->Opis->FieldByName(QStringLiteral("DOCID"))->AsString(), QStringLiteral("ID-1"));
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("N-2"));
        dm->Opis->Post();
        EXPECT_TRUE(dm->Opis->FieldByName(QStringLiteral("DOCID"))->IsNull());
        EXPECT_TRUE(dm->Opis->FieldByName(QStringLiteral("DOCIDTYPE"))->IsNull());

        // empty rows at the end of a section, and their deletion
        window->AddEmptyRows(2, 2);
        EXPECT_EQ(rows().mid(5), (QStringList{"2:1:00009", "2:2:09000", "2:3:", "2:4:"}));
        ASSERT_TRUE(locate(2, 1));
        m_dialogs.answer(idYes);
        window->DeleteRows();
        EXPECT_EQ(rows().mid(5), (QStringList{"2:1:09000", "2:2:", "2:3:"}));

        SetDeclWindowServices(std::make_unique<TOpisWindowServices>(&printed));
        window->Print();
    });
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().startsWith(QStringLiteral("{ADD7ADB2-BC82-408B-97F2-7129912FE4A8} ")));
}

// "Добавить опись" makes inventory 2 without rows; the summary counts the
// rows of both inventories; "Изменить номер описи" swaps them.
TEST_F(InventoryProgram, TheSummaryCountsEveryInventory)
{
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        window->AddInventory();
        EXPECT_EQ(dm->opis_h->FieldByName(QStringLiteral("TLIST"))->AsString(), QStringLiteral("2"));
        EXPECT_TRUE(dm->Opis->IsEmpty());
        window->AddEmptyRows(1, 1);
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("Nums"))->SetAsInteger(4);
        dm->Opis->Post();
        window->UpdateSummary();
        EXPECT_EQ(window->Summary(), QStringLiteral("В опись включено 7 документов на 10 листах"));
        window->MoveInventoryTo(1);
        EXPECT_EQ(dm->opis_h->FieldByName(QStringLiteral("TLIST"))->AsString(), QStringLiteral("1"));
        EXPECT_EQ(dm->Opis->RecordCount(), 1);
        dm->opis_h->Last();
        EXPECT_EQ(dm->Opis->RecordCount(), 6);
        // the clipboard's text into the current column of the selected rows, and cleared again
        TZRNGrid *grid = window->Grid();
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->FieldName() == u"LPRIM")
                grid->SetSelectedIndex(i);
        grid->SelectRecNos({1, 3});
        window->PasteIntoSelected(QStringLiteral("заверено"));
        QStringList notes;
        for (dm->Opis->First(); !dm->Opis->Eof(); dm->Opis->Next())
            notes << dm->Opis->FieldByName(QStringLiteral("LPRIM"))->AsString();
        EXPECT_EQ(notes.filter(QStringLiteral("заверено")).size(), 2) << notes.join(u',').toStdString();
        grid->SelectRecNos({1, 3});
        window->ClearSelected();
        notes.clear();
        for (dm->Opis->First(); !dm->Opis->Eof(); dm->Opis->Next())
            notes << dm->Opis->FieldByName(QStringLiteral("LPRIM"))->AsString();
        EXPECT_TRUE(notes.filter(QStringLiteral("заверено")).isEmpty());
        // "Привязать все" without an archive links nothing and says nothing
        const int said = int(m_dialogs.texts().size());
        RunTransportCommand([window] { window->LinkAll(); });
        EXPECT_EQ(int(m_dialogs.texts().size()), said) << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_NE(window->Link(), nullptr);
        EXPECT_NE(window->Link()->LinkColumn(), nullptr);
    });
}

// "Загрузить из Excel" opens the Excel import module's window; Escape keeps the rows.
TEST_F(InventoryProgram, TheExcelCommandOpensTheImportWindow)
{
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        ExpectImportWindowThroughCommand(window->Item(QStringLiteral("tbLoadXls")), m_dialogs,
                                         [] { return dm->Opis->RecordCount(); });
    });
}

// "Заполнить заново" replaces the rows made from the template and keeps the
// one entered by hand; "Удалить опись" of the only inventory closes the window.
TEST_F(InventoryProgram, RefillingKeepsTheRowsEnteredByHand)
{
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        window->AddEmptyRows(3, 1);
        dm->Opis->Edit();
        dm->Opis->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("07000"));
        dm->Opis->Post();
        ASSERT_TRUE(locate(1, 1));
        dm->Opis->Delete();
        window->Regenerate(3);
        EXPECT_EQ(rows(), (QStringList{"1:1:00005", "1:2:00004", "1:3:00003", "1:4:00002", "1:5:00001",
                                       "2:1:09000", "3:1:07000"}))
            << m_dialogs.texts().join(u'\n').toStdString();
        QPointer<TfmOpis> alive(window);
        RunTransportCommand([window] { window->DeleteInventory(); });
        ProcessPendingEvents();
        EXPECT_TRUE(dm->opis_h->IsEmpty());
        EXPECT_TRUE(alive.isNull() || !alive->isVisible());
    });
}

// "Загрузить из другой ГТД" with a declaration chosen: the current
// declaration's inventories give way to copies of the other's, every row
// with an identifier of its own.
TEST_F(InventoryProgram, CopyingFromAnotherDeclarationTakesItsInventories)
{
    run([&](TfmMain *main) {
        TfmOpis *first = openInventory(main);
        ASSERT_NE(first, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        const QString source = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        ASSERT_TRUE(locate(1, 1));
        dm->Opis->Delete(); // the copy is told from the template by its five rows
        ASSERT_TRUE(locate(1, 2));
        const QString sourceId = dm->Opis->FieldByName(QStringLiteral("InvLineId"))->AsString();
        first->close();
        ProcessPendingEvents();
        ASSERT_TRUE(newDeclaration(main));
        const QString target = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        ASSERT_NE(source, target);
        m_dialogs.answer(idYes);
        main->Item(QStringLiteral("N40"))->Click();
        ProcessPendingEvents();
        TfmOpis *second = main->findChild<TfmOpis *>();
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(rows().size(), 6);
        m_dialogs.answer(idYes);
        WhenModal([](QWidget *w) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->accept();
        });
        RunTransportCommand([second] { second->CopyFromOtherDeclaration(); });
        ProcessPendingEvents();
        EXPECT_EQ(rows(), (QStringList{"1:2:00004", "1:3:00003", "1:4:00002", "1:5:00001", "2:1:09000"}))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dm->Opis->FieldByName(QStringLiteral("ND"))->AsString(), target);
        EXPECT_FALSE(dm->Opis->Locate(QStringLiteral("InvLineId"), sourceId));
    });
}

// F4 on the kind code writes the picker's code; on an organisation box the
// participant register's choice fills the organisation, its head's KPP
// taken when it has a head organisation.
TEST_F(InventoryProgram, TheChoicesWriteWhatWasChosen)
{
    struct TKinds : TBoxEditorServices
    {
        QString asked;
        bool SelectG44DocCode(const QString &title, const QString &start, QString &code) override
        {
            asked = title + u'|' + start;
            code = QStringLiteral("04021");
            return true;
        }
    };
    struct TRegister final : TInterfacedObject<IZRNParticipantRegister>
    {
        QString asked;
        HRESULT ChooseParticipant(int kind, const QString &title, IZRNStrings *params,
                                  IZRNStrings *record) override
        {
            asked = QStringLiteral("%1|%2|%3").arg(kind).arg(title, params->GetValue(QStringLiteral("INN")));
            for (const char *line :
                 {"ZAYV=ООО Филиал", "ZAYV_A=АО Головное", "OGRN=1027700000001", "INN=7701000001",
                  "KPP=770101001", "KPP_A=770201001", "CITY=Москва", "STREET=ул. Тверская, 1"})
                record->Add(QString::fromUtf8(line));
            return S_OK;
        }
        HRESULT FindParticipant(const QString &, const QString &, IZRNStrings *) override { return S_FALSE; }
        HRESULT AddParticipant(int, IZRNStrings *) override { return S_FALSE; }
        HRESULT ChooseBank(const QString &, IZRNStrings *, IZRNStrings *) override { return S_FALSE; }
        HRESULT AddBank(IZRNStrings *) override { return S_FALSE; }
    };
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        auto *kinds = new TKinds;
        auto saved = SetBoxEditorServices(std::unique_ptr<TBoxEditorServices>(kinds));
        ASSERT_TRUE(locate(1, 2));
        window->SelectForField(QStringLiteral("G441"), true);
        PostIfEditing(dm->Opis);
        EXPECT_EQ(kinds->asked, QStringLiteral("Вид документа гр. 44|00004"));
        EXPECT_EQ(dm->Opis->FieldByName(QStringLiteral("G441"))->AsString(), QStringLiteral("04021"));
        SetBoxEditorServices(std::move(saved));

        const ComPtr<TRegister> reg = MakeCom<TRegister>();
        {
            THostServices host;
            host.add(static_cast<IZRNParticipantRegister *>(reg.get()));
            window->SelectForField(QStringLiteral("G142"), false);
        }
        PostIfEditing(dm->opis_h);
        EXPECT_TRUE(reg->asked.startsWith(QStringLiteral("16|Выбор организации|")))
            << reg->asked.toStdString();
        const auto text = [](const char *name) {
            return dm->opis_h->FieldByName(QLatin1String(name))->AsString();
        };
        EXPECT_EQ(text("G142"), QStringLiteral("ООО Филиал"));
        EXPECT_EQ(text("G142A"), QStringLiteral("АО Головное"));
        EXPECT_EQ(text("G141"), QStringLiteral("7701000001"));
        EXPECT_EQ(text("G147"), QStringLiteral("770201001"));
        EXPECT_TRUE(text("G143").contains(QStringLiteral("Тверская"))) << text("G143").toStdString();
    });
}

// "Загрузить из другой ГТД": the source is chosen first, so a cancel there
// leaves the current inventories as they were.
TEST_F(InventoryProgram, CopyingFromAnotherDeclarationCancelledKeepsTheInventory)
{
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        WhenModal([](QWidget *w) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        });
        RunTransportCommand([window] { window->CopyFromOtherDeclaration(); });
        ProcessPendingEvents();
        EXPECT_EQ(rows().size(), 6);
    });
}

// The window's output command writes the three files of the inventory into
// the chosen folder (twice: one set of records), and the declaration's export
// reaches the same writer through its sequence; the files are read back with
// python3-dbf when it is installed.
// A new workplace's start leaves the shipped unload layouts to its first idle
// moment, which this run's loop never reaches: the inventory's unload, the
// first to ask for them, finds them written.
TEST_F(InventoryProgram, TheFirstUnloadOfANewWorkplaceFindsTheShippedLayouts)
{
    InstallUnloadExport(); // as the program's main does, before its server starts
    QTemporaryDir out;
    run([&](TfmMain *main) {
        EXPECT_TRUE(ShippedUnloadLayoutsDue()) << "not written before the list";
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        m_dialogs.answerFile(out.path() + u'/');
        RunTransportCommand([] { UnloadInventory(); });
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Опись выгружена успешно")).size(), 1)
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_FALSE(ShippedUnloadLayoutsDue());
    });
    for (const char *name : {"DCLLISTH", "DCLLISTL", "DCLLISTD"})
        EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(QLatin1String(name) + QStringLiteral(".DBF"))))
            << name;
}

TEST_F(InventoryProgram, TheUnloadWritesTheInventoryFiles)
{
    QTemporaryDir out, exported;
    run([&](TfmMain *main) {
        TfmOpis *window = openInventory(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        LoadShippedUnloadLayouts(); // as the program does for a new workplace
        for (int i = 0; i < 2; ++i) {
            m_dialogs.answer(idYes);
            m_dialogs.answerFile(out.path() + u'/');
            RunTransportCommand([] { UnloadInventory(); });
        }
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Опись выгружена успешно")).size(), 2)
            << m_dialogs.texts().join(u'\n').toStdString();
        int mode = ucmRecreate;
        OpenUnloadFileSet(exported.path() + u'/', mode);
        SetUnloadDeclNumber(GetDeclarationNumber());
        UnloadNeighbours().unloadInventory();
        CloseUnloadFiles();
    });
    for (const QTemporaryDir *dir : {&out, &exported}) {
        QString counted;
        for (const char *name : {"DCLLISTH", "DCLLISTL", "DCLLISTD"}) {
            const QString path = QDir(dir->path()).filePath(QLatin1String(name) + QStringLiteral(".DBF"));
            ASSERT_TRUE(QFile::exists(path)) << name;
            const std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
            int records = 0;
            for (qint64 i = 0; i < t->RecordCount(); ++i)
                records += t->IsDeleted(i) ? 0 : 1;
            counted += QStringLiteral("%1 %2\n").arg(QLatin1String(name)).arg(records);
        }
        EXPECT_EQ(counted, QStringLiteral("DCLLISTH 1\nDCLLISTL 1\nDCLLISTD 6\n"));
        const QString script =
            QStringLiteral("import dbf, sys\n"
                           "for n in ('DCLLISTH', 'DCLLISTL', 'DCLLISTD'):\n"
                           "    t = dbf.Table(sys.argv[1] + '/' + n + '.DBF', codepage='cp1251')\n"
                           "    t.open()\n"
                           "    print(n, len([r for r in t if not dbf.is_deleted(r)]))\n");
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir->path()});
        ASSERT_TRUE(python.waitForFinished(60000));
        const QString output = QString::fromUtf8(python.readAllStandardOutput());
        if (python.exitCode() != 0 &&
            QString::fromUtf8(python.readAllStandardError()).contains(u"No module named"))
            continue; // python3-dbf is not installed here: the program's reader counted
        EXPECT_EQ(output, counted);
    }
}

} // namespace
