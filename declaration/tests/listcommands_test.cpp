// SPDX-License-Identifier: GPL-3.0-or-later
// The list's commands on marked declarations in a list window over the
// workplace's database: deletion with the scripts' consent, restoring, the
// lock, box 7, the act numbers, the PDF exports, the release date and the
// archive commands of the window.
#include "declaration/main/archdialogs.h"
#include "declaration/main/listcommands.h"
#include "declaration/main/lstgtd.h"
#include "declaration/main/releasedate.h"
#include "declaration/tests/list_fixture.h"

#include "declaration/model/declarchive.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "services/python/pybridge.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace {

// Screenshots of the dialogs go where $DECLDESK_SCREENSHOT_DIR says (the
// workplace's folder otherwise).
QString CmdShot(const TTestWorkplace &wp, const char *name)
{
    return ScreenshotFolder(wp.path(QStringLiteral("shots"))) + u'/' + QLatin1String(name);
}

// The scripts refuse the deletion of numbers ending in 2 or 4 and record
// every event.
const char s_cmdEvents[] = R"(
import gtd.fake
def fire_event(name, value=None):
    gtd.fake.events.append(name + ' ' + str(value)[-1:])
    if name == 'CONFIRM_DECLDELETE':
        return not str(value).endswith(('2', '4'))
    return True
)";

// The application around the list: busy state and the declaration lock.
class TCmdContext : public TInterfacedObject<IZRNShowWindow, IZRNBusyState, IZRNDeclBlock>
{
public:
    HRESULT ShowWindow(int, IUnknown **window) override
    {
        // The out pointer is optional. When it is given it is set to null, so the caller gets
        // success and no window.
        if (window)
            *window = nullptr;
        return S_OK;
    }
    HRESULT BeginBusy() override
    {
        ++begun;
        return S_OK;
    }
    HRESULT EndBusy() override { return S_OK; }
    bool IsIdle() override { return idle; }
    bool GetDeclBlocked(const QString &key) override
    {
        // An empty key stands for the current row of Decl, here and in SetDeclBlocked, so a lock
        // set either way is found again either way.
        return blocked.contains(key.isEmpty() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                              : key);
    }
    HRESULT SetDeclBlocked(bool lock, const QString &key) override
    {
        const QString nd = key.isEmpty() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() : key;
        // Recorded as a sign and the last digit of the number: locking 10702030/010425/0100002
        // gives "+ 2", unlocking it "- 2".
        calls << (lock ? QStringLiteral("+ ") : QStringLiteral("- ")) + nd.right(1);
        if (lock)
            blocked.insert(nd);
        else
            blocked.remove(nd);
        return S_OK;
    }
    HRESULT ApplyDeclBlocked(bool) override { return S_OK; }
    int begun = 0;
    // Tests clear this to act as if another command were running.
    bool idle = true;
    // The locks live in this set and not in the BLOCK column. A test that needs a declaration
    // blocked in the database has to write the column itself.
    QSet<QString> blocked;
    QStringList calls;
};

// Each test gets the workplace with five declarations, a window that it opens when its data is
// ready, and a context acting as the application. The services and the Python modules are shared
// by the whole process, so TearDown has to put them back.
class TListCommandsTest : public ::testing::Test, public TListWorkplace, public TListWindow
{
protected:
    void SetUp() override
    {
        // Number i gets an ND ending in 010000i, a G07 ending in 000000i, and Print_ZV set for the
        // odd ones. The PDF test relies on number 2 being without that flag.
        for (int i = 1; i <= 5; ++i)
            declaration(number(i), {{"TYP_DCL", 2}, {"G07", g07(i)}}, {{"Print_ZV", i % 2 == 1}});
        m.decl_reg->Open();
        // The workplace opened Decl in its constructor, before these rows were written straight
        // into the database. Reopening makes the dataset read them.
        m.Decl->Close();
        m.Decl->Open();
    }
    void TearDown() override
    {
        // The window has to go first: the context is a member of this class and is destroyed
        // before the base class that holds the window.
        close();
        ListCommandServices() = m_services;
        // The interpreter outlives the test, so the folder leaves the path and the loaded gtd
        // modules are dropped. The names are gathered in a list first because Python does not
        // allow a dict to change size while it is iterated.
        if (m_scripts)
            RunScriptTextOrThrow(
                QStringLiteral("import sys\nsys.path.remove('%1')\nfor k in [k for k in sys.modules "
                               "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                    .arg(w.wp.path(QStringLiteral("prog/plib"))));
    }
    static QString g07(int i)
    {
        return QStringLiteral("10702030/010425/00%1").arg(i, 5, 10, QLatin1Char('0'));
    }
    void scripts()
    {
        ASSERT_TRUE(StartPythonEngine(w.wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        // Makes gtd a package of its own with an event log in fake.py and the handler in
        // events.py.
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), "events = []\n");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/events.py"), s_cmdEvents);
        // Modules already imported under gtd would be served from sys.modules and the files just
        // written would not be read, so they are removed after the folder is put at the front of
        // the path.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, '%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(w.wp.path(QStringLiteral("prog/plib"))));
        // Set last: if the engine does not start, the assertion above leaves the function and
        // TearDown runs no Python.
        m_scripts = true;
    }
    static QString events()
    {
        // __import__ with a dotted name returns the top package, hence the further step to fake.
        // The entries are joined by blanks, each being an event name and the last digit of its
        // value.
        return EvalScriptTextOrThrow(QStringLiteral("' '.join(__import__('gtd.fake').fake.events)"))
            .toString();
    }
    // The context implements several interfaces; the cast settles on one of them, which then
    // converts to the IUnknown that openIn takes.
    TfmListGtd &open() { return openIn(static_cast<IZRNShowWindow *>(context.get())); }
    // Marks the rows of the numbers (1..5) in the grid.
    void mark(const QList<int> &numbers)
    {
        // LocateND moves the cursor to collect each record number, so after marking {1, 2, 3} the
        // current row is number 3. The selection is made at the end, in one call.
        QList<int> recNos;
        TDataSet *list = window->List()->List();
        for (int i : numbers) {
            EXPECT_TRUE(window->List()->LocateND(number(i)));
            recNos << list->RecNo();
        }
        window->DBGridEh1()->SelectRecNos(recNos);
    }
    // Asks the database and not the list, so it also sees rows the window no longer shows. The
    // result is the last digits in ND order, such as "135".
    QString deleted()
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"ND\" FROM \"Decl\" WHERE \"DELETED\" = 1 ORDER BY \"ND\""));
        q->Open();
        QString ends;
        for (q->First(); !q->Eof(); q->Next())
            ends += q->Fields(0)->AsString().right(1);
        return ends;
    }
    QString field(const char *table, const char *name, int i)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND")
                          .arg(QLatin1String(name), QLatin1String(table)));
        q->ParamByName(QStringLiteral("ND"))->SetValue(number(i));
        q->Open();
        // A missing row gives "-", which keeps it apart from a row whose field is empty.
        return q->IsEmpty() ? QStringLiteral("-") : q->Fields(0)->AsString();
    }

    QDate date(int i)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.decl_reg);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"G07_DATE\" FROM \"decl_reg\" WHERE \"ND\" = :ND"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(number(i));
        q->Open();
        // An empty column becomes an invalid QDate, which equals the default QDate the tests
        // compare with.
        return q->Fields(0)->IsNull() ? QDate() : q->Fields(0)->AsVariant().toDate();
    }

    // Copied while the fixture is constructed, before a test body can replace a service.
    TListCommandServices m_services = ListCommandServices();
    bool m_scripts = false;
    ComPtr<TCmdContext> context = MakeCom<TCmdContext>();
};

TEST_F(TListCommandsTest, DeletionGoesOnlyWithTheScriptsConsentAndCountsInWords)
{
    // without scripts there is no answer: nothing goes
    open();
    ASSERT_TRUE(window->List()->LocateND(number(1)));
    // With no marked rows the command works on the current one and asks in the singular. The user
    // says yes here, and still nothing is deleted.
    window->DBGridEh1()->ResetSelection();
    answers.answer(idYes);
    EXPECT_EQ(window->DeleteMarkedDecls(false), 0);
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Удалить декларацию?"));
    EXPECT_EQ(deleted(), QString());

    scripts();
    // The scripts refuse 2 and 4, so of five marked declarations 1, 3 and 5 go and the count is 3.
    mark({1, 2, 3, 4, 5});
    answers.answer(idYes);
    EXPECT_EQ(window->DeleteMarkedDecls(false), 3);
    EXPECT_EQ(deleted(), QStringLiteral("135"));
    // Skips the question of the first attempt; the two texts left are the plural question and the
    // closing message.
    EXPECT_EQ(answers.texts().mid(1), (QStringList{QStringLiteral("Удалить отмеченные декларации?"),
                                                   QStringLiteral("Удаление 3 декларации завершено.")}));
    // A refused number leaves only its CONFIRM_DECLDELETE entry; an accepted one is followed by
    // its decldeleted entry before the next number is asked about.
    EXPECT_EQ(events(), QStringLiteral("CONFIRM_DECLDELETE 5 decldeleted 5 CONFIRM_DECLDELETE 4 "
                                       "CONFIRM_DECLDELETE 3 decldeleted 3 CONFIRM_DECLDELETE 2 "
                                       "CONFIRM_DECLDELETE 1 decldeleted 1"))
        << "from the last marked to the first";
    EXPECT_EQ(window->List()->List()->RecordCount(), 2) << "the deleted rows left the list";
    EXPECT_TRUE(window->MarkedNDs().isEmpty());

    // silent (the archive with deletion): no question, no scripts
    mark({2, 4});
    // The scripts would refuse exactly these two numbers, so their deletion shows that the handler
    // is not consulted. The count of texts stays at 3, one from the first attempt and two from the
    // second.
    EXPECT_EQ(window->DeleteMarkedDecls(true), 2);
    EXPECT_EQ(deleted(), QStringLiteral("12345"));
    EXPECT_EQ(answers.texts().size(), 3);

    // a blocked declaration stops a deletion; the ones before it stay
    // deleted and the closing steps run (one test: the scripts stay in the process)
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = 0, \"BLOCK\" = NULL"));
    // All five are restored and unblocked by the statement before, then number 3 alone is blocked.
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = 1 WHERE \"ND\" = '%1'").arg(number(3)));
    // The rows were changed behind the datasets, so the window is closed and Decl reopened before
    // a new window shows them.
    close();
    m.Decl->Close();
    m.Decl->Open();
    open();
    mark({1, 3, 5});
    answers.answer(idYes);
    // Deletion runs from the last marked to the first: 5 goes, 3 is blocked and raises the error,
    // and 1 is not reached. The marks are gone afterwards despite the exception.
    EXPECT_THROW_TEXT(window->DeleteMarkedDecls(false), EZRNError,
                      QStringLiteral("Операция прервана: декларация заблокирована."));
    EXPECT_EQ(deleted(), QStringLiteral("5"));
    EXPECT_TRUE(window->MarkedNDs().isEmpty());
}

TEST_F(TListCommandsTest, RestoreTellsWhenNothingIsDeletedAndElseRestoresTheChosen)
{
    open();
    window->RestoreDeletedDecls();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("В БД нет удаленных ДТ.")});
    // The window is taken down before the update, so the next one is built on a list that has four
    // deleted declarations: 2, 3, 4 and 5.
    close();
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = 1 WHERE \"ND\" <> '%1'").arg(number(1)));
    m.Decl->Close();
    m.Decl->Open();
    open();
    // Stands in for the selection dialog and returns a number that does not exist between two that
    // do. The unknown one must be passed over without stopping the rest.
    ListCommandServices().SelectNumbers = [] {
        return QStringList{number(4), QStringLiteral("нет"), number(2)};
    };
    window->RestoreDeletedDecls();
    // 4 and 2 are restored, which leaves 3 and 5. The red list keeps the order of the choice, not
    // the order of the numbers, and the first chosen becomes current in both the window and Decl.
    EXPECT_EQ(deleted(), QStringLiteral("35"));
    EXPECT_EQ(DeclListRedList(), (QStringList{number(4), number(2)}));
    EXPECT_EQ(window->GetCurrentId(), number(4));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), number(4));
}

TEST_F(TListCommandsTest, LockAsksForOneAndOffersTheChoiceForSeveral)
{
    open();
    ASSERT_TRUE(window->List()->LocateND(number(2)));
    // No marks, so the command deals with the current declaration and asks a yes or no question
    // about it.
    window->DBGridEh1()->ResetSelection();
    answers.answer(idYes);
    window->LockDecls();
    // The first call put number 2 into the context's set, so this time the question is about
    // unlocking. Answering no leaves the lock, and no "- 2" is recorded.
    answers.answer(idNo);
    window->LockDecls();
    EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("Заблокировать декларацию"),
                                            QStringLiteral("Разблокировать декларацию")}));
    mark({1, 3});
    answers.answer(4); // "Разблокировать"
    window->LockDecls();
    // From here on the context says it is busy. Neither marked number may reach SetDeclBlocked, so
    // the record keeps its three entries.
    context->idle = false;
    mark({1, 3});
    answers.answer(3);
    window->LockDecls();
    EXPECT_EQ(context->calls.join(u',').toStdString(), "+ 2,- 1,- 3")
        << "nothing while another command is busy";
    EXPECT_EQ(answers.texts().value(2), QStringLiteral("Изменить блокировку выделенных деклараций?"));
}

// Box 7 as typed, and the question it leads to.
TEST_F(TListCommandsTest, Box7TakesTwentyThreeDigitsAndSlashesAndAsksAgainOtherwise)
{
    open();
    ASSERT_TRUE(window->List()->LocateND(number(1)));
    // The first has the full length but contains a letter, the second has 8+1+6+1+6 = 22
    // characters, and the third has 23 and is accepted.
    QStringList typed = {QStringLiteral("10702030/010425/A000001"), QStringLiteral("10702030/010425/000001"),
                         QStringLiteral("10702030/010425/7000001")};
    ListCommandServices().InputQuery = [&](const QString &, const QString &, QString &text) {
        // Once the prepared inputs are used up the fake acts as a cancelled prompt, so one prompt
        // too many ends the command and does not keep it going.
        if (typed.isEmpty())
            return false;
        text = typed.takeFirst();
        return true;
    };
    // One yes for each of the two repeat questions; the third input needs none.
    answers.answer(idYes);
    answers.answer(idYes);
    window->FillBox7Cmd();
    EXPECT_EQ(answers.texts(),
              (QStringList{QStringLiteral("Таможенный номер должен содержать только цифры и символ \"/\". "
                                          "Повторить ввод номера?"),
                           QStringLiteral("Таможенный номер должен содержать ровно 23 знака (введено 22). "
                                          "Повторить ввод номера?")}));
    EXPECT_EQ(field("Decl", "G07", 1), QStringLiteral("10702030/010425/7000001"));
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = 1 WHERE \"ND\" = '%1'").arg(number(1)));
    // The block was written straight into the database, so the open dataset has to fetch it before
    // the commands can see it.
    m.Decl->Refresh();
    // The prepared inputs are used up, so a prompt would simply return false. The exception
    // therefore shows that the block is checked before a number is asked for.
    EXPECT_THROW_TEXT(window->FillBox7Cmd(), EZRNError, QStringLiteral("Декларация заблокирована"));
    EXPECT_THROW_TEXT(window->EditReleaseInfoCmd(), EZRNError,
                      QStringLiteral("Невозможно выполнить операцию. Декларация заблокирована."));
}

TEST_F(TListCommandsTest, ActNumbersFindTheDeclarationByNumberOrByItsPartsInEitherYearForm)
{
    // number 2 in the one-digit year form, number 3 as given
    w.exec(m.Decl,
           QStringLiteral("UPDATE \"Decl\" SET \"G07\" = '10702030/010425/0000002' WHERE \"ND\" = '%1'")
               .arg(number(2)));
    // Here the date part is 01045, day, month and a single year digit, while number 2 carries the
    // full 010425. The import rows below give the date 1 April 2025 for both, so it has to be
    // tried in either form.
    w.exec(m.Decl,
           QStringLiteral("UPDATE \"Decl\" SET \"G07\" = '10702030/01045/0000003' WHERE \"ND\" = '%1'")
               .arg(number(3)));
    m.Decl->Close();
    m.Decl->Open();
    open();
    // Takes the place of the Excel import: it receives the empty dataset of the command, checks
    // how it was prepared, fills it and returns the result code of the import window.
    ListCommandServices().LoadFromExcel = [](TDataSet *acts, const QString &kind) {
        EXPECT_EQ(kind, QStringLiteral("lstgtd_akt"));
        EXPECT_EQ(acts->FieldByName(QStringLiteral("G071"))->DisplayLabel(),
                  QStringLiteral("Таможенный номер|Код поста"));
        // Appends one row from a map of field names to values; fields the map does not name stay
        // unset, as blank cells of a sheet would.
        const auto row = [acts](const QVariantMap &values) {
            acts->Append();
            for (auto it = values.begin(); it != values.end(); ++it)
                acts->FieldByName(it.key())->SetAsVariant(it.value());
            acts->Post();
        };
        // The ND column holds the customs number of box 7 here, so this row is found by G07
        // although the declaration's own ND differs.
        row({{"ND", g07(1)}, {"NAKT", QStringLiteral("A1")}, {"CERTNUMBER", QStringLiteral("C1")}});
        // These rows have no ND; the number has to be put together from the post code, the date
        // and the serial number, for example 10702030, 1 April 2025 and 0000002.
        for (int i : {2, 3})
            row({{"G071", QStringLiteral("10702030")},
                 {"G072", QDate(2025, 4, 1)},
                 {"G073", QStringLiteral("000000%1").arg(i)},
                 {"NAKT", QStringLiteral("A%1").arg(i)},
                 {"DAKT", QDate(2025, 5, i)}});
        // Matches no declaration. It must neither stop the import nor be counted: four rows lead
        // to a result of 3.
        row({{"ND", QStringLiteral("нет такой")}, {"NAKT", QStringLiteral("X")}});
        return int(idOk);
    };
    EXPECT_EQ(window->LoadActNumbers(), 3);
    EXPECT_EQ(field("Decl", "NAKT", 1), QStringLiteral("A1"));
    EXPECT_EQ(field("decl_reg", "CERTNUMBER", 1), QStringLiteral("C1"));
    EXPECT_EQ(field("Decl", "NAKT", 2), QStringLiteral("A2"));
    EXPECT_EQ(field("Decl", "NAKT", 3), QStringLiteral("A3"));
    // The same rows are loaded a second time. The result counts declarations that change, so equal
    // values give 0.
    EXPECT_EQ(window->LoadActNumbers(), 0) << "nothing differs any more";
    // the import window's overwrite (8, All) counts as loaded too
    ListCommandServices().LoadFromExcel = [](TDataSet *, const QString &) { return 8; };
    // Nothing was put into the dataset, so the count is 0; a cancelled import gives -1, which
    // keeps the two outcomes apart.
    EXPECT_EQ(window->LoadActNumbers(), 0);
    ListCommandServices().LoadFromExcel = [](TDataSet *, const QString &) { return int(idCancel); };
    EXPECT_EQ(window->LoadActNumbers(), -1);
    EXPECT_EQ(window->HandleKey(Qt::Key_F9, Qt::NoModifier), 1);
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Загрузка не выполнена")) << "F9 runs the command";
    // With the services from before the test back in place, the command raises an error and
    // returns no count.
    ListCommandServices() = m_services;
    EXPECT_THROW_TEXT(window->LoadActNumbers(), EZRNError,
                      QStringLiteral("Не загружен модуль импорта данных из Excel"));
}

struct TPdfNameCase
{
    // The registration number, the declaration's own number, the file name pattern with its %1,
    // and the name expected. All are UTF-8, since patterns and numbers may hold Cyrillic letters.
    const char *g07, *nd, *pattern, *file;
};

class TPdfFileName : public ::testing::TestWithParam<TPdfNameCase>
{
};

TEST_P(TPdfFileName, ComesFromTheRegistrationNumberOrNDAndStaysInTheFolder)
{
    const TPdfNameCase &c = GetParam();
    EXPECT_EQ(PdfFileName(QString::fromUtf8(c.g07), QString::fromUtf8(c.nd), QString::fromUtf8(c.pattern)),
              QString::fromUtf8(c.file));
}

// A G07 that ends in a slash has no serial number yet, so the ND is used in the second case.
// Slashes, backslashes, colons and quotes become underscores, which leaves no separator to climb
// out of the folder. A dot at the start is replaced too: ..\x:"y" becomes _._x__y_, while dots
// further inside stay.
INSTANTIATE_TEST_SUITE_P(Names, TPdfFileName,
                         ::testing::Values(TPdfNameCase{"10702030/010425/0000001", "N/1", "%1.pdf",
                                                        "10702030_010425_0000001.pdf"},
                                           TPdfNameCase{"10702030/010425/", "10702030/010425/ЭК01", "%1.pdf",
                                                        "10702030_010425_ЭК01.pdf"},
                                           TPdfNameCase{"", "1", "Заявление %1.pdf", "Заявление 1.pdf"},
                                           TPdfNameCase{"a/../../etc", "", "%1.pdf", "a_.._.._etc.pdf"},
                                           TPdfNameCase{"", "..\\x:\"y\"", "%1.pdf", "_._x__y_.pdf"}));

TEST_F(TListCommandsTest, PdfExportsNameTheirFilesAndTakeOnlyApplicationsThatPrint)
{
    QTemporaryDir folder;
    QStringList exported;
    // Notes each export as the first four digits of the type, the file relative to the chosen
    // folder and the last digit of the number. mid(1, 4) steps over the opening brace of the GUID.
    ListCommandServices().ExportReport = [&](const GUID &type, const QString &file, const QString &nd) {
        exported << QStringLiteral("%1 %2 %3")
                        .arg(GUIDToString(type).mid(1, 4), QDir(folder.path()).relativeFilePath(file),
                             nd.right(1));
        return S_OK;
    };
    open();
    mark({1, 2, 3});
    // For several declarations the answer is a folder, and the file names are made from the
    // registration numbers.
    answers.answerFile(folder.path());
    window->ExportApplicationsToPdf();
    EXPECT_EQ(exported, (QStringList{QStringLiteral("85A0 Заявление 10702030_010425_0000001.pdf 1"),
                                     QStringLiteral("85A0 Заявление 10702030_010425_0000003.pdf 3")}))
        << "number 2 does not print its application";
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Выгрузка в PDF завершена."));
    // Now only number 2 is concerned, whose Print_ZV is off. With no application left to export
    // the command raises an error and does not finish silently.
    window->DBGridEh1()->ResetSelection();
    ASSERT_TRUE(window->List()->LocateND(number(2)));
    EXPECT_THROW_TEXT(window->ExportApplicationsToPdf(), EZRNError,
                      QStringLiteral("Не выбрано ни одного заявления"));
    // one declaration into a file that exists: asked before it is replaced
    const QString file = QDir(folder.path()).filePath(QStringLiteral("d2"));
    QFile existing(file + QStringLiteral(".pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    answers.answerFile(file);
    answers.answer(idYes);
    // Drops the two applications exported before, so the next check sees the single declaration
    // only.
    exported.clear();
    window->ExportDeclsToPdf(GUIDFromString(QString::fromLatin1(ListReportTypes::Declaration)).value());
    EXPECT_EQ(exported, QStringList{QStringLiteral("4D43 d2.pdf 2")});
    EXPECT_EQ(answers.fileRequests().last().title, QStringLiteral("Выберите имя файла для выгрузки в PDF"));
    EXPECT_EQ(answers.texts().mid(answers.texts().size() - 2),
              (QStringList{QStringLiteral("Внимание! Файл d2.pdf уже существует. Перезаписать?"),
                           QStringLiteral("Выгрузка в PDF завершена.")}));
    // the report not offered yet: its type is named
    ListCommandServices().ExportReport = [](const GUID &, const QString &, const QString &) {
        return E_NOTIMPL;
    };
    // No p.pdf exists, so no overwrite question comes first and the last text is the one about the
    // report.
    answers.answerFile(QDir(folder.path()).filePath(QStringLiteral("p")));
    window->ExportDeclsToPdf(GUIDFromString(QString::fromLatin1(ListReportTypes::Package)).value());
    EXPECT_EQ(
        answers.texts().last(),
        QStringLiteral("Отчет \"пакет документов (ДТ, ДТС, КДТ)\" ({B5FE22F6-C8E5-40E6-820E-C8E79F997359}) "
                       "пока не входит в программу."));
}

TEST_F(TListCommandsTest, TheReleaseDateGoesToTheSelectedAndSkipsTheBlockedWhenAsked)
{
    // Number 2 is blocked and, just below, given a date of its own. That lets the test tell a
    // skipped row from one that was overwritten.
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = 1 WHERE \"ND\" = '%1'").arg(number(2)));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.decl_reg);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("UPDATE \"decl_reg\" SET \"G07_DATE\" = :D WHERE \"ND\" = :ND"));
    q->ParamByName(QStringLiteral("D"))->SetValue(QDate(2025, 1, 2));
    q->ParamByName(QStringLiteral("ND"))->SetValue(number(2));
    q->ExecSQL();
    // Both changes were made in the database only; the window must open on datasets that know
    // them.
    m.Decl->Close();
    m.Decl->Open();
    open();
    QDate shown;
    // Keeps the date the command proposes and then answers with another. The proposal is taken
    // from the first selected row, which has no date, so it arrives invalid.
    ListCommandServices().AskReleaseDate = [&](QDate &date) {
        shown = date;
        date = QDate(2025, 6, 7);
        return true;
    };
    mark({1, 2, 3});
    answers.answer(101); // "Пропустить"
    // Called directly with the list and the selected record numbers, without going through a
    // command of the window.
    SetReleaseDate(window->List()->List(), window->DBGridEh1()->SelectedRecNos());
    EXPECT_FALSE(shown.isValid()) << "the first has no date yet";
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Невозможно выполнить операцию, поскольку декларация %1 "
                                         "заблокирована.")
                              .arg(number(2))});
    EXPECT_EQ(date(1), QDate(2025, 6, 7));
    // The blocked row keeps its earlier date, while the rows before and after it get the new one;
    // skipping does not end the run. Number 4 was not selected and stays without a date.
    EXPECT_EQ(date(2), QDate(2025, 1, 2));
    EXPECT_EQ(date(3), QDate(2025, 6, 7));
    EXPECT_EQ(date(4), QDate());
}

TEST_F(TListCommandsTest, ArchiveWithDeletionAndTheTransferBringTheDeclarationsBack)
{
    QTemporaryDir folder;
    open();
    mark({1, 3, 5});
    // No suffix is given; the command has to add .zrnx, which the existence check below depends
    // on.
    const QString file = QDir(folder.path()).filePath(QStringLiteral("три"));
    answers.answerFile(file);
    // True asks for deletion after saving. The closing message carries the count, and no deletion
    // question is answered here because this deletion is silent.
    window->SaveToArchiveCmd(true);
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Создание архивного файла завершено.\r\nУдалено 3 ДТ"));
    EXPECT_EQ(deleted(), QStringLiteral("135"));
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".zrnx")));
    // the same name again: No asks again, Cancel drops the command
    answers.answerFile(file + QStringLiteral(".zrnx"));
    // No leads back to the file choice, so a second file answer is queued, followed by Cancel,
    // which ends the command without writing. The answers must be queued in the order in which
    // they are used.
    answers.answer(idNo);
    answers.answerFile(file + QStringLiteral(".zrnx"));
    answers.answer(idCancel);
    window->SaveToArchiveCmd(false);
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Файл архива <%1> уже существует! Перезаписать файл заново?")
                  .arg(file + QStringLiteral(".zrnx")));
    // the mail's transfer loads it: the deleted ones come back
    QString names = file + QStringLiteral(".zrnx");
    // Mode 1 loads the archive whose path is passed. It contains 1, 3 and 5, the very declarations
    // deleted above, so nothing is marked as deleted afterwards and the red list has three
    // entries.
    EXPECT_EQ(window->Transfer(1, names), S_OK);
    EXPECT_EQ(deleted(), QString());
    EXPECT_EQ(DeclListRedList().size(), 3);
    ProcessPendingEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(window.get(), CmdShot(w.wp, "list-after-archive-load.png")));
    QString missing = QStringLiteral("/nonexistent.zrnx");
    EXPECT_EQ(window->Transfer(1, missing), E_FAIL);
    QString out;
    // Only 0 and 1 are used successfully in this test; mode 2 is refused with the same code as a
    // missing file.
    EXPECT_EQ(window->Transfer(2, out), E_FAIL);
    TDmSettings::set("ВременныйКаталог", folder.path().toUtf8().constData());
    // Mode 0 works the other way round: it creates the files and returns their two paths in the
    // string, separated by a line break.
    EXPECT_EQ(window->Transfer(0, out), S_OK);
    const QStringList pair = out.split(u'\n');
    // Fatal, because the checks that follow index both parts.
    ASSERT_EQ(pair.size(), 2);
    EXPECT_TRUE(pair[0].endsWith(QStringLiteral("mail_tmp.zrn")) && QFileInfo::exists(pair[0]));
    EXPECT_TRUE(pair[1].endsWith(QStringLiteral("mail_tmp.zr")) && QFileInfo::exists(pair[1]));
}

// The batch dialog, answered when it shows: the folder and the action.
void CmdAnswerBatch(const QString &folder, int action)
{
    // The timer fires inside the event loop of the modal dialog, so this has to be called before
    // the command that opens it; that command does not return until the dialog is closed.
    QTimer::singleShot(0, [folder, action] {
        auto *dialog = qobject_cast<TfmArchBat *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->cbDir()->setEditText(folder);
        // The action is the position of the radio button in the dialog, counted from 0.
        dialog->findChildren<QRadioButton *>().value(action)->setChecked(true);
        dialog->LoadButton()->click();
    });
}

TEST_F(TListCommandsTest, TheBatchLoadTellsWhatItDidPerFolder)
{
    QTemporaryDir folder;
    open();
    mark({1, 2, 3, 4, 5});
    answers.answerFile(QDir(folder.path()).filePath(QStringLiteral("all.zrnx")));
    window->SaveToArchiveCmd(false);
    // A second folder with no files in it, so the command has to report that it found no archives
    // there.
    QTemporaryDir empty;
    CmdAnswerBatch(empty.path(), 0);
    window->BatchLoadArchives();
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Каталог %1\r\nне содержит архивных файлов.\r\n\r\nЗагрузка не выполнена.")
                  .arg(empty.path()));
    // The five declarations are in the database already, and with action 2 they are all skipped.
    // The archive itself still counts as processed, 1 of 1.
    CmdAnswerBatch(folder.path(), 2);
    window->BatchLoadArchives();
    EXPECT_EQ(
        answers.texts().last(),
        QStringLiteral("Каталог %1\r\n\r\nДобавлено: 0; пропущено 5 ДТ 1 из 1 архивов").arg(folder.path()));
    // a damaged archive beside it is listed, the good one still loads
    QFile junk(QDir(folder.path()).filePath(QStringLiteral("bad.zrnx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no archive");
    junk.close();
    // Action 0 replaces the five that exist. The unreadable file raises the total to 2 archives
    // but not the processed ones, and it is named in a list of its own.
    CmdAnswerBatch(folder.path(), 0);
    window->BatchLoadArchives();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Каталог %1\r\n\r\nДобавлено: 0; заменено: 5 ДТ 1 из 2 "
                                                     "архивов\r\n\r\nНе обработаны следующие архивные файлы "
                                                     "(1):\r\nbad.zrnx")
                                          .arg(folder.path()));
}

TEST(TfmContacts, OpensOnTheFirstContactOfTheOfficeOrOnTheFirstOne)
{
    TTestWorkplace wp;
    TDataSet contacts;
    for (const char *name : {"CODE", "CONTACT", "NAME_ALL", "CODE_DEPART", "DEPART", "COMMENT"})
        contacts.FieldDefs().Add(QLatin1String(name), ftString, 255);
    contacts.CreateDataSet();
    // Two rows share the code 10702000, so the test can see that the first match is taken: row 2,
    // not row 3.
    for (const char *code : {"10000000", "10702000", "10702000"}) {
        contacts.Append();
        contacts.FieldByName(QStringLiteral("CODE"))->SetAsString(QLatin1String(code));
        contacts.FieldByName(QStringLiteral("CONTACT"))
            ->SetAsString(QStringLiteral("+7 %1").arg(contacts.RecordCount()));
        contacts.Post();
    }
    QStringList seen;
    for (const char *office : {"10702000", "10999999", ""}) {
        // Queued before each call because ShowContactsOn blocks until its window is closed. The
        // record number is read while the window is open, when it has already positioned the
        // dataset.
        QTimer::singleShot(0, [&] {
            auto *window = qobject_cast<TfmContacts *>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            seen << QStringLiteral("%1 %2").arg(contacts.RecNo()).arg(window->Grid()->ColumnCount());
            // One picture is enough, so the later two rounds skip it.
            if (seen.size() == 1) {
                EXPECT_TRUE(SaveWidgetScreenshot(window, CmdShot(wp, "hotline-contacts.png")));
            }
            window->accept();
        });
        EXPECT_TRUE(ShowContactsOn(&contacts, QLatin1String(office)));
    }
    // Record number and column count per round: the known office lands on row 2, while the unknown
    // and the empty one land on row 1. The six columns equal the number of fields.
    EXPECT_EQ(seen.join(u',').toStdString(), "2 6,1 6,1 6");
}

TEST(TfmSelDeclND, OkWithoutSelectionTakesTheCurrentRowAndTheOptionsGoBackToTheSettings)
{
    TTestWorkplace wp;
    TDmSettings settings;
    // The option box takes its initial state from this setting and writes it back on accepting, so
    // the test starts from "Нет" and expects "Да".
    TDmSettings::set("LOAD_EDS_FROM_ARCHIVE", "Нет");
    TDataSet decls;
    for (const char *name : {"ND", "ABBR", "G05", "G07", "G022", "G082"})
        decls.FieldDefs().Add(QLatin1String(name), ftString, 60);
    decls.CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
        decls.Append();
        decls.FieldByName(QStringLiteral("ND"))
            ->SetAsString(QStringLiteral("10702030/010425/010000%1").arg(i));
        decls.FieldByName(QStringLiteral("ABBR"))->SetAsString(QStringLiteral("ИМ 40"));
        decls.FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО «Отправитель %1»").arg(i));
        decls.Post();
    }
    // Neither the first nor the last row, so that the number returned can only be that of the
    // current one.
    decls.SetRecNo(2);
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfmSelDeclND *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->OptionBoxes().size(), 1);
        EXPECT_FALSE(dialog->OptionBoxes().first()->isChecked()) << "the setting says \"Нет\"";
        dialog->OptionBoxes().first()->setChecked(true);
        EXPECT_EQ(dialog->StatusText(), QStringLiteral("В списке 3 записи"));
        EXPECT_TRUE(SaveWidgetScreenshot(dialog, CmdShot(wp, "archive-pick.png")));
        // Takes away any selection the grid may have, which leaves accept() with nothing but the
        // current row to return.
        dialog->Grid()->ResetSelection();
        dialog->accept();
    });
    QStringList numbers;
    // Each option is written as its caption, an equals sign and the name of the setting behind it.
    EXPECT_TRUE(SelectDeclsToLoad(QStringLiteral("Выберите ДТ для загрузки"), &decls, numbers,
                                  {QStringLiteral("загружать таблицы ЭД=LOAD_EDS_FROM_ARCHIVE")}, true,
                                  true));
    EXPECT_EQ(numbers, QStringList{QStringLiteral("10702030/010425/0100002")});
    EXPECT_EQ(ListValue(ProgramSettings(), QStringLiteral("LOAD_EDS_FROM_ARCHIVE")), QStringLiteral("Да"));
    // The words follow the Russian number forms: 21 goes with the singular like 1, 5 with the form
    // for many, and the verb for the selected rows changes between 1 and 2.
    EXPECT_EQ(SelDeclStatusText(21, 1), QStringLiteral("В списке 21 запись, выделена 1"));
    EXPECT_EQ(SelDeclStatusText(5, 2), QStringLiteral("В списке 5 записей, выделено 2"));
    // without the show flag every number, and nothing of an empty dataset
    EXPECT_TRUE(SelectDeclsToLoad(QString(), &decls, numbers, {}, true, false));
    EXPECT_EQ(numbers.size(), 3);
    TDataSet empty;
    empty.FieldDefs().Add(QStringLiteral("ND"), ftString, 25);
    empty.CreateDataSet();
    // The dialog does open for an empty dataset and is accepted here, yet the result is false
    // because there is no row to take.
    QTimer::singleShot(0, [] { qobject_cast<QDialog *>(QApplication::activeModalWidget())->accept(); });
    EXPECT_FALSE(SelectDeclsToLoad(QString(), &empty, numbers, {}, true, true));
}

TEST(TfmGtdG07Edit, StartsOnTodayWithoutADateAndGivesThePickedOne)
{
    TTestWorkplace wp;
    // Left invalid, so the dialog has no date to show and falls back to the current day.
    QDate date;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfmGtdG07Edit *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DatePicker()->date(), QDate::currentDate());
        EXPECT_TRUE(SaveWidgetScreenshot(dialog, CmdShot(wp, "release-date.png")));
        dialog->DatePicker()->setDate(QDate(2025, 3, 4));
        dialog->accept();
    });
    EXPECT_TRUE(AskReleaseDate(date));
    // The picked date comes back through the same variable that passed in the starting one.
    EXPECT_EQ(date, QDate(2025, 3, 4));
}

TEST(TfmArchBat, KeepsSevenFoldersOfNineWithTheNewOneFirstAndAddsByDefault)
{
    TTestWorkplace wp;
    QTemporaryDir folder;
    TfmArchBat dialog;
    EXPECT_EQ(dialog.Action(), 1) << "\"добавить\" without a setting";
    EXPECT_FALSE(dialog.LoadButton()->isEnabled()) << "c:\\ is no folder here";
    // More folders than the history keeps, so that the cut can be seen.
    for (int i = 0; i < 9; ++i)
        dialog.cbDir()->addItem(QStringLiteral("/old/%1").arg(i));
    // The blanks around the path must not matter: the button becomes enabled, and the history
    // below holds the path without them.
    dialog.cbDir()->setEditText(u' ' + folder.path() + u' ');
    EXPECT_TRUE(dialog.LoadButton()->isEnabled());
    dialog.show();
    ProcessPendingEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(&dialog, CmdShot(wp, "archive-batch.png")));
    dialog.LoadClick();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    const QStringList history = dialog.History();
    // The new folder and six of the earlier ones make seven. The new one goes to the front and
    // pushes /old/0 to second place.
    EXPECT_EQ(history.size(), 7);
    EXPECT_EQ(history.value(0), folder.path());
    EXPECT_EQ(history.value(1), QStringLiteral("/old/0"));
}

} // namespace
