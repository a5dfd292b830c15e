// SPDX-License-Identifier: GPL-3.0-or-later
// Loading declarations from XML: the round trip of the writer's documents,
// the target of a file, sets of files, the file choice, the translation of
// names and values, and bad input that must leave the database as it was.
#include "declaration/main/lstgtd.h"
#include "framework/menus/tbitem.h"
#include "declaration/model/dm.h"
#include "declaration/model/listservices.h"
#include "exchange/tests/xmlload_fixture.h"

#include "calc/bridge/pyfields.h"
#include "calc/decl/calcconfig.h"
#include "calc/decl/declcalc.h"
#include "calc/decl/declcalcsteps.h"
#include "calc/tests/calctestsupport.h"
#include "services/python/pydbmanager.h"
#include "tests/support/hostservices.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include "exchange/xmlload/dtsloader.h"
#include "exchange/unload/xmlcheckerrors.h"
#include "exchange/unload/xmlvalidate.h"
#include "exchange/unload/xsltview.h"
#include "exchange/xmlload/xmlselect.h"
#include "framework/core/data3ini.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTreeWidget>

namespace {

// A picture of the dialog for the reviewers when DECLDESK_SHOTS names a folder.
void XmlLoadShot(QWidget *dialog, const QString &name)
{
    // The folder is looked up on each call, so a run without the variable writes no pictures. An
    // empty name ends the call too, and that is what answerSelect passes unless a test asks for a
    // shot.
    const QString shots = qEnvironmentVariable("DECLDESK_SHOTS");
    if (shots.isEmpty() || name.isEmpty())
        return;
    // Layout and painting happen only once the widget is shown and its events have run, so both
    // come before the picture is taken. The dialog is hidden again afterwards.
    dialog->show();
    ProcessPendingEvents();
    SaveWidgetScreenshot(dialog, shots + u'/' + name);
    dialog->hide();
}

// Joins the cells of a row with "|" and the rows with ";", so that a failed comparison prints a
// whole table on one line: {{1, 100.5}, {2, 200.25}} becomes "1|100.5;2|200.25". No rows give an
// empty string. XmlValueMethods also compares two tables through this text.
std::string XmlLoadDump(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &r : rows)
        lines << r.join(u'|');
    return lines.join(u';').toStdString();
}

// The number most useful to know by sight here: the middle group is the date as day, month and
// two-digit year (05.02.25). Tests that need a second declaration change the last group, and the
// lookup tests shorten the year to one digit.
const QString s_nd = QStringLiteral("10702020/050225/0000011");

// Head columns compared between the written and the loaded declaration. ND is left out on purpose,
// since the loaded one has a number of its own.
const QStringList s_declColumns{QStringLiteral("G011"), QStringLiteral("G012"), QStringLiteral("G05"),
                                QStringLiteral("G022"), QStringLiteral("G142")};
// The goods columns for the same comparison, again without ND. G32 is the item number, so a
// changed order or a doubled item shows up as a difference.
const QStringList s_goodsColumns{QStringLiteral("G32"), QStringLiteral("G312"), QStringLiteral("G33"),
                                 QStringLiteral("G35"), QStringLiteral("G38"),  QStringLiteral("G42")};

// GoogleTest builds a new fixture object for each test and with it a new TXmlLoadWorkplace. As the
// workplace is a base class, its members (out, made, answers and the helpers such as declareFull
// and exportXml) are used in the tests without a prefix.
class XmlLoad : public ::testing::Test, public TXmlLoadWorkplace
{
protected:
    // The file choice's answer: every row ("all") and what it listed, number and documents per file.
    void answerSelect(int result, QStringList *listed = nullptr, const QString &shot = QString())
    {
        // The closure copies the result and the picture's name but holds the list by pointer, so
        // the caller's list must outlive each dialog run. Each row is added as its first three
        // cells joined by "|", in the order the dialog shows them; the returned number is the
        // dialog's result, 0 being a cancel.
        TfmXMLSelect::SetRunner([result, listed, shot](TfmXMLSelect &d) {
            XmlLoadShot(&d, shot);
            // The null check stands first in the loop's condition, so without a list the rows are
            // not walked at all.
            for (int i = 0; listed && i < d.JvListView1()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *row = d.JvListView1()->topLevelItem(i);
                *listed << row->text(0) + u'|' + row->text(1) + u'|' + row->text(2);
            }
            return result;
        });
    }
    // The runner is set through the class, not through a dialog object, so it would outlive the
    // test. Left in place, it would be called by the next test's dialog with a pointer to a list
    // that is gone.
    void TearDown() override { TfmXMLSelect::SetRunner({}); }
    int rowCount(TcdsTable *t, const QString &nd) const { return w.count(t, nd); }
    // The workplace as a refused load must leave it: the database's own check
    // and the rows of every table of the declarations.
    QStringList workplaceState() const
    {
        QStringList state;
        std::unique_ptr<TcdsQuery> check = TcdsQuery::CreateFromTable(m.Decl);
        check->ConvertQuotes = false;
        check->SetSQLText(QStringLiteral("PRAGMA integrity_check"));
        check->Open();
        state << check->Fields(0)->AsString();
        for (TcdsTable *t : m.GetDeclTables()) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
            q->ConvertQuotes = false;
            // The table's name is put in double quotes because it is an SQL identifier; single
            // quotes would make it a plain text.
            q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(t->TableName));
            q->Open();
            state << t->TableName + u'=' + q->Fields(0)->AsString();
        }
        return state;
    }
    // A declaration document of the album version, with goods items and the date of box 54.
    static QByteArray declDocument(const char *version, int goods, const char *signed_ = nullptr)
    {
        // The album version is the last part of the root's namespace and stands nowhere else in
        // the document: "5.13.0" gives "...:ESADout_CU:5.13.0". The refusal tests choose an
        // unsupported version simply by this argument.
        QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ESADout_CU xmlns="
                          "\"urn:customs.ru:Information:CustomsDocuments:ESADout_CU:";
        text += QByteArray(version) + "\" DocumentModeID=\"1006107E\"><CustomsProcedure>ИМ</CustomsProcedure>"
                                      "<ESADout_CUGoodsShipment>";
        // Items are numbered from 1 without gaps. With goods at 0 the shipment stays empty, and
        // the fifty-megabyte test uses that to get the opening part and write its items itself.
        for (int g = 1; g <= goods; ++g)
            text += "<ESADout_CUGoods><GoodsNumeric>" + QByteArray::number(g) +
                    "</GoodsNumeric></ESADout_CUGoods>";
        text += "</ESADout_CUGoodsShipment>";
        // A null date leaves the signing block out altogether, so that the document carries no
        // date of box 54 rather than an empty one.
        if (signed_)
            text += QByteArray("<FilledPerson><SigningDetails><SigningDate>") + signed_ +
                    "</SigningDate></SigningDetails></FilledPerson>";
        return text + "</ESADout_CU>\n";
    }
    QString declText(const QString &nd, const char *field) const
    {
        // Looks only at the first row of that number. The two marks in angle brackets tell an
        // absent declaration and an unknown column apart from a field that is merely empty, which
        // comes back as an empty string.
        const QList<QVariantMap> rows = UnloadDeclRows(m.Decl, nd);
        if (rows.isEmpty())
            return QStringLiteral("<none>");
        // The keys of a QVariantMap are compared with their letter case, so a plain lookup of
        // "VERSION" would miss "Version"; hence the walk with a case-insensitive comparison.
        for (auto it = rows.first().begin(); it != rows.first().end(); ++it)
            if (it.key().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QStringLiteral("<no field>");
    }
    // A document of the customs value declaration: one per version, each with its sheets' values;
    // of forms 1-2 (DTSout_CU, form 2) or 3-4 (DTSout, form 4).
    QByteArray dtsDocument(const QList<QList<std::pair<int, double>>> &versions, bool dtsout = false) const
    {
        // The two groups of forms differ in the root's name and in the name of the goods element,
        // while the texts inside are the same. That lets one builder serve both.
        const QString root = dtsout ? QStringLiteral("DTSout") : QStringLiteral("DTSout_CU");
        const QString goods =
            dtsout ? QStringLiteral("DTSGoodsCustomsCost") : QStringLiteral("DTSout_CUGoodsCustomsCost");
        // A container without a namespace holds the value documents one after another. This is how
        // a single file can bring two versions of the same value declaration.
        QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Package>\n";
        for (const auto &sheets : versions) {
            // The call with two arguments fills both markers in one pass: %1 is the root's name,
            // used for the tag and again inside the namespace, and %2 is the form, 4 for DTSout
            // and 2 otherwise.
            text += QStringLiteral("<%1 xmlns=\"urn:customs.ru:Information:CustomsDocuments:%1:5.23.0\" "
                                   "DocumentModeID=\"1006044E\"><FormDTS>%2</FormDTS>"
                                   "<CustomsCostMethodCode>2</CustomsCostMethodCode>\n")
                        .arg(root, dtsout ? QStringLiteral("4") : QStringLiteral("2"))
                        .toUtf8();
            // Here the markers are filled one by one, the lowest number first: the item, the
            // value, then the element's name, which serves both the opening and the closing tag. A
            // double goes out in its short form, so 100.0 is written as "100" and 200.25 as
            // "200.25".
            for (const auto &[item, value] : sheets)
                text += QStringLiteral("<%3><GTDGoodsNumber>%1</GTDGoodsNumber>"
                                       "<NationalDeclaredCustomsCost>%2</NationalDeclaredCustomsCost>"
                                       "</%3>\n")
                            .arg(item)
                            .arg(value)
                            .arg(goods)
                            .toUtf8();
            // The closing tag repeats the root chosen above; each version is a complete document
            // inside the container.
            text += QStringLiteral("</%1>\n").arg(root).toUtf8();
        }
        return text + "</Package>\n";
    }
};

} // namespace

// The round trip in full: export, choose in the file dialog, ask for a new declaration, load, then
// compare both declarations in the database. The written declaration stays beside the loaded one,
// so the comparison needs no fixed expected values.
TEST_F(XmlLoad, TheWritersDocumentLoadsAsANewDeclarationEqualToIt)
{
    declareFull(s_nd, 3);
    const QString file = exportXml(s_nd);
    QStringList listed;
    answerSelect(8, &listed);
    answerLoadDialog("new");
    // The list has to know the declaration just made. With an empty list the question about the
    // target would be skipped, and the answer "new" set above would not be tried.
    GetListData()->ReloadList();
    // With no files named in the call, the file choice starts in this folder, the one exportXml
    // has written to.
    SetInXMLPathSetting(QStringLiteral("Gtd"), out);
    // std::nullopt means that the user is to choose the files; a list of paths, as in the next
    // test, goes past the file dialog. The result counts declarations, not files.
    EXPECT_EQ(LoadXmlFiles(std::nullopt), 1);
    ASSERT_EQ(listed.size(), 1);
    // The row holds the file's name, the number read from the document and the kind of document in
    // words, joined by answerSelect.
    EXPECT_EQ(listed.first(),
              QFileInfo(file).fileName() + u'|' + s_nd + QStringLiteral("|Декларация на товары"))
        << "the number and the documents of the file";
    ASSERT_EQ(made.size(), 1);
    const QString loaded = made.first();
    // Equality is checked on the listed columns, for the head here and for the goods items below.
    // The separate count of 3 keeps two empty tables from passing as equal.
    EXPECT_EQ(rows(m.Decl, loaded, s_declColumns), rows(m.Decl, s_nd, s_declColumns));
    EXPECT_EQ(rows(m.Doblist, loaded, s_goodsColumns), rows(m.Doblist, s_nd, s_goodsColumns));
    EXPECT_EQ(rows(m.Doblist, loaded, s_goodsColumns).size(), 3);
    // A loaded declaration carries this mark in its Version column.
    EXPECT_EQ(declText(loaded, "Version"), QStringLiteral("XMLLOAD"));
    // The folder is stored with forward slashes and one slash at the end, whatever form it was set
    // in.
    EXPECT_EQ(GetInXMLPathSetting(QStringLiteral("Gtd"), QString()), QDir::fromNativeSeparators(out) + u'/')
        << "the chosen folder is the next start folder";
    EXPECT_TRUE(answers.texts().isEmpty())
        << "one file: no count message; " << answers.texts().join(u'\n').toStdString();
}

TEST_F(XmlLoad, ThreeFilesGiveOneQuestionThreeDeclarationsAndTheCount)
{
    // The files get 1, 2 and 3 goods items, so the number of rows alone tells which file a loaded
    // declaration came from.
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        const QString nd = QStringLiteral("10702020/050225/000002%1").arg(i);
        declareFull(nd, i);
        files << exportXml(nd);
    }
    // One answer is enough: several files are asked about once and not per file. The second text
    // recorded is the closing count, which needs no decision.
    answers.answer(idYes);
    EXPECT_EQ(LoadXmlFiles(files), 3);
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts()[0],
              QStringLiteral("Выбрано 3 ДТ для загрузки.\r\nВсе ДТ будут добавлены в БД\r\n"
                             "Выполнить загрузку?"));
    EXPECT_EQ(answers.texts()[1], QStringLiteral("Обработано 3 ДТ из 3 файлов"));
    // The new declarations follow the order of the files: made[0] has one goods item, made[1] two
    // and made[2] three.
    ASSERT_EQ(made.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rowCount(m.Doblist, made[i]), i + 1);
}

TEST_F(XmlLoad, DecliningTheQuestionOfSeveralFilesLoadsNothing)
{
    // The same path given twice already counts as several files, so one export is enough to bring
    // up the question.
    declareFull(s_nd, 1);
    const QString file = exportXml(s_nd);
    answers.answer(idNo);
    EXPECT_EQ(LoadXmlFiles(QStringList{file, file}), 0);
    EXPECT_TRUE(made.isEmpty());
    // The closing message comes after a refusal too, with 0 declarations against the 2 files
    // named.
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Обработано 0 ДТ из 2 файлов"));
}

TEST_F(XmlLoad, LoadingOverAnExistingNumberFollowsTheDialogAndClearsItsRowsFirst)
{
    // The target has five goods items against the file's two, and a row in Decl_g40 besides. Were
    // the old rows not removed first, the counts below would show leftovers: more than two items,
    // or a row with the text "old".
    declareFull(s_nd, 2);
    const QString file = exportXml(s_nd);
    const QString other = QStringLiteral("10702020/050225/0000012");
    declareFull(other, 5);
    insert(m.Decl_g40, {{QStringLiteral("ND"), other}, {QStringLiteral("G40_1"), QStringLiteral("old")}});
    GetListData()->ReloadList();
    QStringList labels;
    // The labels are collected because the dialog's wording depends on the number found; the "yes"
    // queued next answers the warning that existing data will be changed.
    answerLoadDialog("over", &labels);
    answers.answer(idYes);
    // DecideLoadTarget takes the number by reference and may replace it. With "over" it stays the
    // existing one, while with "new" it becomes the number of a declaration just made.
    QString nd = other;
    ASSERT_TRUE(DecideLoadTarget(nd));
    EXPECT_EQ(nd, other);
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0],
              QStringLiteral("ДТ с №%1 уже есть в БД. Для загрузки XML документа в программу выберите "
                             "одно из следующих действий")
                  .arg(other));
    EXPECT_EQ(labels[1], QStringLiteral("Загрузить поверх существующей декларации"));
    EXPECT_EQ(
        answers.texts().last(),
        QStringLiteral("Данные в текущей декларации будут изменены.\r\nЗагрузить ДТ ВМЕСТО существующей"));
    // Deciding the target and loading into it are two calls, and the load removes the old rows
    // itself. The null last argument means that the caller does not say which kinds of document
    // the file holds.
    LoadXmlIntoDecl(file, nd, nullptr);
    // Two rows and not seven: the load replaces the goods items and does not add to them.
    EXPECT_EQ(rowCount(m.Doblist, other), 2) << "the five old goods items went before the load";
    EXPECT_EQ(rowCount(m.Decl_g40, other), 0);
    EXPECT_EQ(rows(m.Doblist, other, s_goodsColumns), rows(m.Doblist, s_nd, s_goodsColumns));
    // The choice in the dialog is kept in the settings: after "over" the box for a new declaration
    // is stored as "Нет".
    EXPECT_EQ(ReadData3String(QStringLiteral("fmXMLLoadConfig"), QStringLiteral("cbNew"), QString()),
              QStringLiteral("Нет"));
}

TEST_F(XmlLoad, AnEmptyListSkipsTheDialogAndMakesANewDeclaration)
{
    GetListData()->ReloadList();
    ASSERT_TRUE(GetListData()->IsEmpty());
    // The runner is set only to fail the test when called. An empty list leaves nothing to load
    // over, so the question would have no purpose.
    TfmXMLLoadConfig::SetRunner([](TfmXMLLoadConfig &) -> int {
        ADD_FAILURE() << "no dialog for an empty list";
        return 0;
    });
    QString nd;
    ASSERT_TRUE(DecideLoadTarget(nd));
    // The number was empty before the call and is now that of the declaration made for the file.
    EXPECT_EQ(nd, made.value(0));
}

TEST_F(XmlLoad, ALockedTargetIsRefusedAndKeepsItsRows)
{
    // The first declaration serves only to give the file. The target is the second one, locked
    // through BLOCK and with four goods items, so a partial replacement by the file's two would be
    // seen in the count.
    declareFull(s_nd, 2);
    const QString file = exportXml(s_nd);
    declare(QStringLiteral("10702020/050225/0000012"), {{QStringLiteral("BLOCK"), 1}}, 4);
    GetListData()->ReloadList();
    answerLoadDialog("over");
    answers.answer(idYes);
    // The lock is found while the target is being decided, even with an empty number and both
    // questions answered in favour of overwriting.
    QString nd;
    EXPECT_THROW_TEXT(
        DecideLoadTarget(nd), EZRNError,
        QStringLiteral("Невозможно перезаписать текущую декларацию. Декларация заблокирована."));
    // The load checks the lock again on its own, so a caller that skips DecideLoadTarget meets the
    // same refusal with the same text.
    EXPECT_THROW_TEXT(
        LoadXmlIntoDecl(file, QStringLiteral("10702020/050225/0000012"), nullptr), EZRNError,
        QStringLiteral("Невозможно перезаписать текущую декларацию. Декларация заблокирована."));
    EXPECT_EQ(rowCount(m.Doblist, QStringLiteral("10702020/050225/0000012")), 4);
}

struct TBadFile
{
    // Serves twice: as the file's name on disk and, with the dot replaced, as the name of the
    // test.
    const char *name;
    // Kept as bytes, since one of the cases is no XML at all.
    QByteArray text;
};

// Joins the workplace with a parameter, so that each bad file meets a newly built declaration.
class XmlLoadBadFile : public XmlLoad, public ::testing::WithParamInterface<TBadFile>
{
};

// A file that is not XML, an XML of no exchange document, and one declaring
// an outside entity: each raises and leaves the target as it was.
TEST_P(XmlLoadBadFile, RaisesAndTheTargetKeepsItsRows)
{
    // A load without kinds clears the goods items and the rows of Decl_g40 before it reads. Both
    // tables are filled here, so their counts afterwards prove that the clearing did not stay.
    declareFull(s_nd, 3);
    insert(m.Decl_g40, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G40_1"), QStringLiteral("kept")}});
    const QString file = writeFile(QLatin1String(GetParam().name), GetParam().text);
    EXPECT_THROW(LoadXmlIntoDecl(file, s_nd, nullptr), EZRNError);
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 3);
    EXPECT_EQ(rowCount(m.Decl_g40, s_nd), 1);
    EXPECT_EQ(declText(s_nd, "G011"), QStringLiteral("ИМ"));
    // The load raises its busy flag while it works. An exception has to bring it down again, or
    // the program would go on believing that a change is under way.
    EXPECT_FALSE(dm->ChangeLock()) << "the busy flag is given back";
}

// GoogleTest takes only letters, digits and underscores in the name of a parameter case, so
// "text.xml" becomes "text_xml".
INSTANTIATE_TEST_SUITE_P(
    Files, XmlLoadBadFile,
    ::testing::Values(TBadFile{"text.xml", "this is not <xml"},
                      TBadFile{"foreign.xml", "<?xml version=\"1.0\"?><Invoice><Number>1</Number></Invoice>"},
                      TBadFile{"entity.xml",
                               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM "
                               "\"file:///etc/passwd\">]><ESADout_CU "
                               "DocumentModeID=\"1006107E\"><CustomsProcedure>&x;</CustomsProcedure>"
                               "</ESADout_CU>"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

// Three files lie in the folder: a readable export, a broken one with its extension in capitals,
// and a text file. They try the filter by extension and the handling of unreadable content in one
// run.
TEST_F(XmlLoad, TheFileChoiceListsUnreadableFilesAndLeavesThemOut)
{
    declareFull(s_nd, 1);
    exportXml(s_nd);
    writeFile(QStringLiteral("broken.XML"), "not xml at all");
    writeFile(QStringLiteral("notes.txt"), "<x/>");
    QStringList listed;
    answerSelect(8, &listed, QStringLiteral("xmlselect_load.png"));
    QString folder;
    QList<TXmlFileEntry> files;
    ASSERT_TRUE(SelectXMLFilesToLoad(out, QString(), folder, true, {}, true, files));
    // Two rows: the extension is matched without regard to letter case, so "broken.XML" is listed,
    // while "notes.txt" is not, although its content would pass as XML.
    ASSERT_EQ(listed.size(), 2) << listed.join(u'\n').toStdString();
    // The middle cell is empty because no number could be read, and the third holds the reason in
    // place of the kinds of document. The line break at its end shows that the cause follows on a
    // line of its own.
    EXPECT_TRUE(
        listed[1].startsWith(QStringLiteral("broken.XML||Невозможно прочесть содержимое документа\n")))
        << listed[1].toStdString();
    // The answer 8 takes each listed row, yet the result holds one file: being listed is not
    // enough to be loaded.
    ASSERT_EQ(files.size(), 1) << "the unreadable file is left out";
    // The kind comes from the document's DocumentModeID, and the caller hands it on to the load.
    EXPECT_EQ(files[0].kinds, QStringList{QStringLiteral("1006107E")});
    // The user is told by name which file was left out.
    EXPECT_TRUE(answers.texts().last().contains(QStringLiteral("broken.XML")));
}

// A folder typed into the folder box is listed once it exists; the typed text
// and the history stay as the user has them.
TEST_F(XmlLoad, ATypedFolderIsListedOnceItExists)
{
    writeFile(QStringLiteral("broken.xml"), "not xml at all");
    const QString other = out + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Broken content is enough here, as unreadable files are listed as well. The copies get other
    // names, so the list shows which folder it was made from.
    ASSERT_TRUE(QFile::copy(out + QStringLiteral("/broken.xml"), other + QStringLiteral("/one.xml")));
    ASSERT_TRUE(QFile::copy(out + QStringLiteral("/broken.xml"), other + QStringLiteral("/two.xml")));
    QStringList seen;
    TfmXMLSelect::SetRunner([&seen, other](TfmXMLSelect &d) {
        // Reads the file names anew at each call, so the same closure can be used before and after
        // the box is edited.
        const auto names = [&d] {
            QStringList n;
            for (int i = 0; i < d.JvListView1()->topLevelItemCount(); ++i)
                n << d.JvListView1()->topLevelItem(i)->text(0);
            return n.join(u',');
        };
        // The number of entries in the folder box before any typing; the difference taken at the
        // end has to be 0.
        const int history = d.ComboBox1()->count();
        // Five values are gathered in order: the list at the start, after a part of the path,
        // after the whole path, the text in the box, and the growth of the history. The second
        // equals the first because a folder that does not exist leaves the list alone.
        seen << names();
        d.ComboBox1()->setEditText(other.left(other.size() - 2)); // ".../oth": no such folder
        seen << names();
        // The whole path names an existing folder, so the list is filled again at once, without a
        // button or the Enter key.
        d.ComboBox1()->setEditText(other);
        seen << names() << d.ComboBox1()->currentText();
        seen << QString::number(d.ComboBox1()->count() - history);
        return 0;
    });
    QString folder;
    QList<TXmlFileEntry> files;
    // The runner returned 0, so the choice counts as cancelled even though the dialog had rows to
    // give.
    EXPECT_FALSE(SelectXMLFilesToLoad(out, QString(), folder, true, {}, true, files));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("broken.xml"), QStringLiteral("broken.xml"),
                                 QStringLiteral("one.xml,two.xml"), other, QStringLiteral("0")}));
}

TEST_F(XmlLoad, TheViewModeHidesLoadAllAndACancelGivesAnEmptyPath)
{
    // Both dialogs are only built, not run: the arguments of the constructor alone decide the
    // titles, the button's text and whether the button for all files is offered.
    TfmXMLSelect dialog(false, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выберите файл формата XML для просмотра"));
    EXPECT_EQ(dialog.ExitOK()->text(), QStringLiteral("Просмотр"));
    EXPECT_FALSE(dialog.ExitAll()->isVisible());
    TfmXMLSelect load(true, true);
    EXPECT_EQ(load.windowTitle(), QStringLiteral("Выберите файлы формата XML для загрузки"));
    EXPECT_EQ(load.Label1()->text(), QStringLiteral("Выберите путь для загрузки"));
    EXPECT_TRUE(load.ExitAll()->isVisible());
    // The button for all files depends on the rows: it is there in the load mode but disabled
    // while the list is empty.
    EXPECT_FALSE(load.ExitAll()->isEnabled()) << "no rows yet";
    answerSelect(0);
    // The same choice as a script sees it: a cancel gives an empty string, which a script can test
    // like any other path.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("__import__('_system').xml_selectfile('%1')").arg(out))
                  .toString(),
              QString());
    // Here the dialog is accepted, but the folder holds no file, so there is no row to take a path
    // from. The result is the same empty path as after a cancel.
    answerSelect(1);
    EXPECT_TRUE(SelectXmlFile(out, QString()).isEmpty()) << "an empty folder: no row, no result";
}

TEST_F(XmlLoad, ADeclarationWithItsValueFileLoadsIntoOneDeclaration)
{
    // The two goods items carry the numbers 1 and 2, and the value file below refers to the same
    // two. The sheets would have nothing to belong to if the declaration were loaded after them.
    declareFull(s_nd, 2);
    exportXml(s_nd);
    // named to come first in the folder: the declaration file still loads first
    writeFile(QStringLiteral("0000010dts.xml"), dtsDocument({{{1, 100.5}, {2, 200.25}}}));
    answerSelect(8);
    answerLoadDialog("new");
    GetListData()->ReloadList();
    SetInXMLPathSetting(QStringLiteral("Gtd"), out);
    // Two files, one declaration: the value file joins the declaration made from the other file
    // and is not counted by itself. The closing message shows both figures.
    EXPECT_EQ(LoadXmlFiles(std::nullopt), 1);
    ASSERT_EQ(made.size(), 1);
    const QString loaded = made.first();
    EXPECT_EQ(rowCount(m.Doblist, loaded), 2);
    EXPECT_EQ(rowCount(m.dts, loaded), 1);
    // D32 is the number of the goods item and D27A its customs value, which the document calls
    // NationalDeclaredCustomsCost. For form 2 and method 2 that element goes to D27A.
    EXPECT_EQ(rows(m.dts_dob, loaded, {QStringLiteral("D32"), QStringLiteral("D27A")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("100.5")},
                                  {QStringLiteral("2"), QStringLiteral("200.25")}}))
        << XmlLoadDump(rows(m.dts_dob, loaded,
                            {QStringLiteral("D32"), QStringLiteral("D27A"), QStringLiteral("D111")}));
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Обработано 1 ДТ из 2 файлов"));
}

TEST_F(XmlLoad, TheLatestValueVersionBecomesCurrentAndTheFirstIsArchived)
{
    declareFull(s_nd, 1);
    // One file with two versions of the value declaration for the same item, 100 first and 150
    // after it. The later place in the container makes the second one the latest.
    const QString file = writeFile(QStringLiteral("dts2.xml"), dtsDocument({{{1, 100.0}}, {{1, 150.0}}}));
    // The kind is named, so only the value declaration of the existing declaration is replaced.
    const QStringList kinds{QStringLiteral("1006044E")};
    LoadXmlIntoDecl(file, s_nd, &kinds);
    // The current sheet holds 150 and there is one row for the item: the two versions are not
    // placed side by side.
    EXPECT_EQ(rows(m.dts_dob, s_nd, {QStringLiteral("D32"), QStringLiteral("D27A")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("150")}}))
        << XmlLoadDump(rows(m.dts_dob, s_nd, {QStringLiteral("D32"), QStringLiteral("D27A")}));
    // The field comes as text, so it goes through QVariant to be read as a truth value whatever
    // way it is written.
    EXPECT_TRUE(QVariant(declText(s_nd, "Corrected")).toBool()) << declText(s_nd, "Corrected").toStdString();
    // The archive is searched for the current declaration, so the cursor has to stand on it first.
    ASSERT_TRUE(m.LocateDecl(s_nd));
    EXPECT_TRUE(dd->FindArchiveVersion(1001, 1)) << "the first version is in the archive";
}

// A value file of form 3 or 4 (DTSout) was taken for a foreign file.
TEST_F(XmlLoad, AValueFileOfFormFourLoadsItsSheets)
{
    declareFull(s_nd, 2);
    // The last argument switches the builder to the root DTSout and to form 4; the values of the
    // two items are the same kind of element as before.
    const QString file = writeFile(QStringLiteral("dts4.xml"), dtsDocument({{{1, 90.0}, {2, 45.5}}}, true));
    const QStringList kinds{QStringLiteral("1006044E")};
    LoadXmlIntoDecl(file, s_nd, &kinds);
    // Both sheets are stored, with 90.0 written as "90" in the file and read back in that form.
    EXPECT_EQ(rows(m.dts_dob, s_nd, {QStringLiteral("D32"), QStringLiteral("D27A")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("90")},
                                  {QStringLiteral("2"), QStringLiteral("45.5")}}))
        << XmlLoadDump(rows(m.dts_dob, s_nd, {QStringLiteral("D32"), QStringLiteral("D27A")}));
    // The form is taken from the document's FormDTS and stored in the head, where the translation
    // of the sheet's fields depends on it.
    EXPECT_EQ(rows(m.dts, s_nd, {QStringLiteral("Form")}), (QList<QStringList>{{QStringLiteral("4")}}));
}

// Columns 7-9 went out but were not read back.
TEST_F(XmlLoad, TheValueDeclarationsColumnsSevenToNineComeBackAsTheSheetStoresThem)
{
    declareFull(s_nd, 1);
    // The answers alternate between 1 and 0, so two columns that changed places would be noticed.
    // The columns use a namespace of their own, with another version than the root's, and the load
    // has to find them through it.
    const QByteArray text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<DTSout_CU xmlns=\"urn:customs.ru:Information:CustomsDocuments:DTSout_CU:5.23.0\" "
        "xmlns:c=\"urn:customs.ru:CUESADDTSCommonAggregateTypes:5.22.0\" DocumentModeID=\"1006112E\">"
        "<FormDTS>1</FormDTS><CustomsCostMethodCode>1</CustomsCostMethodCode>"
        "<DTSBuyerSellerDependence><c:Column7A>1</c:Column7A><c:Column7B>0</c:Column7B>"
        "<c:Column7C>1</c:Column7C></DTSBuyerSellerDependence>"
        "<DTSSellingLimitation><c:Column8A>0</c:Column8A><c:Column8B>1</c:Column8B></DTSSellingLimitation>"
        "<DTSAdditionalPayments><c:Column9>1</c:Column9><c:Column9A>0</c:Column9A><c:Column9B>1</c:Column9B>"
        "</DTSAdditionalPayments>"
        "<DTSout_CUGoodsCustomsCost><GTDGoodsNumber>1</GTDGoodsNumber>"
        "<NationalDeclaredCustomsCost>90</NationalDeclaredCustomsCost></DTSout_CUGoodsCustomsCost>"
        "</DTSout_CU>\n";
    // This form-1 document goes by the kind 1006112E, while the documents of forms 2 and 4 built
    // by dtsDocument use 1006044E. The kind passed in must be the one the file carries.
    const QStringList kinds{QStringLiteral("1006112E")};
    LoadXmlIntoDecl(writeFile(QStringLiteral("dts7.xml"), text), s_nd, &kinds);
    const QStringList columns{QStringLiteral("D07A"), QStringLiteral("D07B"), QStringLiteral("D07C1"),
                              QStringLiteral("D08A"), QStringLiteral("D08B"), QStringLiteral("D09A0"),
                              QStringLiteral("D09A"), QStringLiteral("D09B")};
    // 7(б) "no" is stored as 2, as the sheet's three-state pair keeps it
    EXPECT_EQ(rows(m.dts, s_nd, columns),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"),
                                   QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"),
                                   QStringLiteral("0"), QStringLiteral("1")}}))
        << XmlLoadDump(rows(m.dts, s_nd, columns));
}

TEST_F(XmlLoad, AValueFileWithoutALatestVersionStaysCurrentAndArchivesNothing)
{
    declareFull(s_nd, 1);
    // A single version in the file, against two in the test of the latest version: nothing is
    // replaced by a later one, so nothing has to be put in the archive.
    const QString file = writeFile(QStringLiteral("dts1.xml"), dtsDocument({{{1, 90.0}}}));
    const QStringList kinds{QStringLiteral("1006044E")};
    LoadXmlIntoDecl(file, s_nd, &kinds);
    // The file names no currency, and the sheet still gets 643, the digit code of the Russian
    // rouble, as the currency of its price.
    EXPECT_EQ(rows(m.dts_dob, s_nd, {QStringLiteral("D27A"), QStringLiteral("D113KV")}),
              (QList<QStringList>{{QStringLiteral("90"), QStringLiteral("643")}}))
        << XmlLoadDump(rows(m.dts_dob, s_nd, {QStringLiteral("D27A"), QStringLiteral("D113KV")}));
    ASSERT_TRUE(m.LocateDecl(s_nd));
    EXPECT_FALSE(dd->FindArchiveVersion(1001, 1));
}

// --- the map object on its own -------------------------------------------------------------

class XmlMapObjectTest : public XmlLoad
{
protected:
    // These tests drive TXMLMapObject by hand and go past LoadXmlIntoDecl, so the busy flag that
    // the load would raise is raised here. Each push needs its pop, which TearDown supplies.
    void SetUp() override
    {
        declareFull(s_nd, 1);
        dm->PushChangeLock(true);
    }
    void TearDown() override
    {
        // The flag is taken back while the workplace still stands; after that the fixture's own
        // cleaning removes the file choice's runner.
        dm->PopChangeLock();
        XmlLoad::TearDown();
    }
};

TEST_F(XmlMapObjectTest, ATableOutsideTheMapIsIgnoredAndNoRowReachesTheDatabase)
{
    // The calls must nest in this order: the start of the unload, then for a table its start, the
    // start of a record, the fields, the end of the record and the end of the table. The null
    // state means that no messages are collected.
    TXMLMapObject map(s_nd, {}, false, nullptr);
    map.startunload(QString(), 0);
    QVariant v(QStringLiteral("x"));
    // One name is a real table of SQLite, one would be two statements if it were pasted into SQL,
    // and one is a real table named as the database has it, not as the exchange layout does. None
    // is found in the map, so the calls do nothing and raise nothing.
    for (const char *name : {"sqlite_master", "Decl; DROP TABLE Decl", "decl_g40"}) {
        map.starttable(QLatin1String(name));
        map.startrecord(QLatin1String(name));
        map.setfield(QLatin1String(name), QStringLiteral("ND"), v);
        map.endrecord(QLatin1String(name));
        map.endtable(QLatin1String(name));
    }
    EXPECT_EQ(rowCount(m.Decl_g40, s_nd), 0) << "names are taken in the layout's letter case only";
    // The head made in SetUp is still there, and there is still only one.
    EXPECT_EQ(rowCount(m.Decl, s_nd), 1);
}

TEST_F(XmlMapObjectTest, ProtectedFieldsNeverComeFromAFile)
{
    // The state is shared between the map object and the caller, who can read the collected
    // messages after the map has finished with the record.
    auto state = std::make_shared<TXmlLoadState>();
    TXMLMapObject map(s_nd, {}, false, state);
    map.starttable(QStringLiteral("DBRHEAD"));
    map.startrecord(QStringLiteral("DBRHEAD"));
    // Each of these fields gets the value "1", which none of them should hold afterwards. They
    // belong to the program, for instance BLOCK, the lock that makes a declaration refuse a load.
    for (const char *field : {"ND", "DELETED", "BLOCK", "STATUS", "VERSION"}) {
        QVariant v(QStringLiteral("1"));
        map.setfield(QStringLiteral("DBRHEAD"), QLatin1String(field), v);
    }
    // a column of the head the layout does not have, and two it has (one by its fixed name)
    for (const auto &[field, value] : QList<std::pair<const char *, const char *>>{
             {"NDUID", "forged"}, {"G012", "10"}, {"G07NUM", "10702020/050225/0000099"}}) {
        // A new variable per field: the value is handed over as an object of its own, so one
        // field's conversion cannot show up in the next.
        QVariant v = QString::fromLatin1(value);
        map.setfield(QStringLiteral("DBRHEAD"), QLatin1String(field), v);
    }
    map.endrecord(QStringLiteral("DBRHEAD"));
    map.endtable(QStringLiteral("DBRHEAD"));
    EXPECT_EQ(declText(s_nd, "BLOCK"), declText(s_nd, "BLOCK").isEmpty() ? QString() : QStringLiteral("0"));
    EXPECT_NE(declText(s_nd, "BLOCK"), QStringLiteral("1"));
    EXPECT_NE(declText(s_nd, "Status"), QStringLiteral("1"));
    EXPECT_NE(declText(s_nd, "NDUID"), QStringLiteral("forged")) << "only the layout's columns";
    // An ordinary field of the same record is taken, which shows that the record was processed and
    // the others were left out one by one.
    EXPECT_EQ(declText(s_nd, "G012"), QStringLiteral("10"));
    // G07NUM is renamed to G07 by a fixed rule and lands in the register record: the head's record
    // feeds two tables at once.
    EXPECT_EQ(rows(m.decl_reg, s_nd, {QStringLiteral("G07")}),
              QList<QStringList>{{QStringLiteral("10702020/050225/0000099")}})
        << "the register record takes the head's fields it has";
    // The record changed the declaration's existing head; a second row with the same number would
    // be a wrong append.
    EXPECT_EQ(rowCount(m.Decl, s_nd), 1);
}

TEST_F(XmlMapObjectTest, FieldMessagesAreCollectedAndTheLoadGoesOn)
{
    auto state = std::make_shared<TXmlLoadState>();
    TXMLMapObject map(s_nd, {}, false, state);
    map.starttable(QStringLiteral("DBRTOVAR"));
    map.startrecord(QStringLiteral("DBRTOVAR"));
    // G32 is given twice: first a valid 2, then "12.5", which is no integer. The field after it,
    // G33, shows whether the record goes on past the failed one.
    QVariant item(QStringLiteral("2")), bad(QStringLiteral("12.5")), code(QStringLiteral("8471300000"));
    map.setfield(QStringLiteral("DBRTOVAR"), QStringLiteral("G32"), item);
    map.setfield(QStringLiteral("DBRTOVAR"), QStringLiteral("G32"), bad);
    map.setfield(QStringLiteral("DBRTOVAR"), QStringLiteral("G33"), code);
    map.endrecord(QStringLiteral("DBRTOVAR"));
    map.endtable(QStringLiteral("DBRTOVAR"));
    // One failure gives one message, and the two good fields leave none.
    ASSERT_EQ(state->fieldMessages.size(), 1);
    // Only the end of the message is compared, the lines with table, field and value; the reason
    // in front of them is left open.
    EXPECT_TRUE(state->fieldMessages[0].endsWith(
        QStringLiteral("\r\nТаблица: DBRTOVAR\r\nПоле: G32\r\nЗначение: 12.5")))
        << state->fieldMessages[0].toStdString();
    // The last row is looked at because SetUp has already made a goods item. The record was stored
    // with the earlier 2 and with the code that came after the failure.
    EXPECT_EQ(rows(m.Doblist, s_nd, {QStringLiteral("G32"), QStringLiteral("G33")}).last(),
              (QStringList{QStringLiteral("2"), QStringLiteral("8471300000")}))
        << "the unreadable integer left the item number as it was";
}

// --- names and values ----------------------------------------------------------------------

TEST_F(XmlLoad, FieldNamesFollowTheFixedRulesThenTheConfiguration)
{
    // Each case is the table, the field in the exchange layout and the field in the database.
    // STRIZG and IZGSTR change places, so the rule may be applied only once: a second pass would
    // turn the name back. SOBSTR becomes STR only in the table named with it.
    const QList<std::array<const char *, 3>> cases{
        {"DBRHEAD", "G07NUM", "G07"},           {"DBRHEAD", "G230", "G542"},
        {"DBRTOVAR", "G31_2PART", "G311_PART"}, {"DBRPLATR", "G473_STR", "G473"},
        {"DBRCRDTS", "STRIZG", "IZGSTR"},       {"DBRCRDTS", "IZGSTR", "STRIZG"},
        {"DBRCRDTS", "SOBSTR", "STR"}};
    for (const auto &[table, field, expected] : cases)
        EXPECT_EQ(MapUnloadFieldName(QLatin1String(table), QLatin1String(field)), QLatin1String(expected))
            << table << '.' << field;
    // Set to true beforehand, so that the false found afterwards is known to come from the call.
    bool owned = true;
    EXPECT_EQ(MapUnloadTableName(QStringLiteral("DBRHEAD"), owned), m.Decl);
    EXPECT_FALSE(owned);
    // Names of the layout lead to table objects of the module; DBRTECHD and Decl_G44 have nothing
    // in common in their spelling, so the link has to be a fixed list.
    EXPECT_EQ(MapUnloadTableName(QStringLiteral("DBRTECHD"), owned), m.Decl_G44);
    // The lookup keeps to letter case, so the lower-case name finds nothing and gives a null
    // pointer, which callers have to expect.
    EXPECT_EQ(MapUnloadTableName(QStringLiteral("dbrhead"), owned), nullptr);
    EXPECT_EQ(MapUnloadTableName(QStringLiteral("Archive"), owned), nullptr) << "no table outside the map";
}

struct TValueCase
{
    const char *field;
    TFieldType type;
    // What the field holds before the write. It shows apart "left alone" and "emptied", which
    // would look the same if the field started empty.
    QVariant start;
    // A QVariant and not a text, so that a null value can be tried as well as an empty string.
    QVariant value;
    QString expected; // the field's text afterwards
    // When set, the write has to raise EZRNError, and the field is still compared afterwards: it
    // must hold its starting value.
    bool raises;
};

// Needs no database, only the Python host, so it does not build on the workplace fixture.
class XmlLoadValue : public ::testing::TestWithParam<TValueCase>
{
protected:
    // dates are read by gtd.xmlmap.maputils
    void SetUp() override
    {
        // ASSERT and not EXPECT: without the interpreter the date case could not run, and the
        // host's own error text is the useful message.
        ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
    }
};

TEST_P(XmlLoadValue, SetFieldFromTextConvertsByTheFieldsType)
{
    const TValueCase &c = GetParam();
    // A data set in memory with one field and one row that holds the starting value. The field
    // belongs to the data set, so the pointer is good only while the data set lives.
    std::unique_ptr<TClientDataSet> t = UnloadMem({{c.field, c.type}}, {{c.start}});
    TField *f = t->Fields(0);
    // The value goes in twice, as it is and as text. The closure lets the same call be used with
    // and without the expected exception.
    const auto write = [&] { SetFieldFromText(f, t.get(), c.value, c.value.toString()); };
    if (c.raises)
        EXPECT_THROW(write(), EZRNError);
    else
        write();
    // A null is printed as "<null>", so it cannot be taken for an empty text in the comparison.
    EXPECT_EQ(f->IsNull() ? QStringLiteral("<null>") : f->AsString(), c.expected);
}

// An integer takes a sign and outer blanks (" 42 " gives 42) but no fraction, and "12.5" leaves
// the 7. A decimal comma is read, so "2,5" gives 2.5. The text TRUE is stored as 1 in a string
// field. An empty or a null value leaves the old text "a". The date comes as year-month-day and is
// shown as 05.02.2025.
INSTANTIATE_TEST_SUITE_P(
    Types, XmlLoadValue,
    ::testing::Values(TValueCase{"I", ftInteger, 7, QStringLiteral("12.5"), QStringLiteral("7"), true},
                      TValueCase{"I", ftInteger, 7, QStringLiteral("-1234"), QStringLiteral("-1234"), false},
                      TValueCase{"I", ftInteger, 7, QStringLiteral(" 42 "), QStringLiteral("42"), false},
                      TValueCase{"F", ftFloat, 1.0, QStringLiteral("2,5"), QStringLiteral("2.5"), false},
                      TValueCase{"B", ftBoolean, false, QStringLiteral("1"), QStringLiteral("True"), false},
                      TValueCase{"S", ftString, QStringLiteral("a"), QStringLiteral("TRUE"),
                                 QStringLiteral("1"), false},
                      TValueCase{"S", ftString, QStringLiteral("a"), QString(), QStringLiteral("a"), false},
                      TValueCase{"S", ftString, QStringLiteral("a"), QVariant(), QStringLiteral("a"), false},
                      TValueCase{"D", ftDate, QVariant(), QStringLiteral("2025-02-05"),
                                 QStringLiteral("05.02.2025"), false}));

// The same name in the file means another column depending on the form and the method, so
// MapDtsField is given the head's record. D14 with method 2, for example, has no target on form 2
// and goes to D15 on form 4.
TEST(XmlLoadDtsFields, TheSheetsFieldsFollowTheFormAndTheMethod)
{
    struct TCase
    {
        // The method is a bit mask and not the method's number: 1 is method 1, 2 is method 2, 8 is
        // method 4 and 32 is method 6.
        int form, method;
        const char *field;
        TDtsFieldMap result;
        // The target column's name after the call. Empty together with Translated means that a
        // rule exists and gives the field no column; empty with NoRule means that no rule was
        // found.
        const char *name;
    };
    const QList<TCase> cases{{2, 2, "D14", TDtsFieldMap::Translated, ""},
                             {4, 2, "D14", TDtsFieldMap::Translated, "D15"},
                             // regression: the price corrected of form 4 overwrote the corrections' total
                             {4, 2, "D15", TDtsFieldMap::Translated, "D16"},
                             {2, 2, "D15", TDtsFieldMap::Translated, "D15"},
                             {2, 2, "TAMST_R", TDtsFieldMap::Translated, "D27A"},
                             {1, 1, "TAMST_V", TDtsFieldMap::Translated, "D23B"},
                             {1, 1, "D17", TDtsFieldMap::Translated, "D17A"},
                             {3, 1, "D22", TDtsFieldMap::Translated, ""},
                             {2, 8, "D16", TDtsFieldMap::Translated, "D17A"},
                             {2, 32, "D11", TDtsFieldMap::NoRule, ""},
                             {1, 1, "G071", TDtsFieldMap::NoRule, ""}};
    for (const TCase &c : cases) {
        // The head supplies the form as text and the method as a number, the two values the rules
        // are chosen by.
        const auto head =
            UnloadMem({{"Form", ftString}, {"Method", ftInteger}}, {{QString::number(c.form), c.method}});
        const auto goods =
            UnloadMem({{"G32", ftInteger}, {"G451", ftString}, {"G452", ftString}}, {{1, "", ""}});
        // Starts as a text that no case expects, so an empty name in the result was written by the
        // call and is not just what stood there.
        QString name = QStringLiteral("?");
        EXPECT_EQ(
            MapDtsField(QStringLiteral("SBRSSTC"), QLatin1String(c.field), name, goods.get(), head.get()),
            c.result)
            << c.form << '/' << c.method << ' ' << c.field;
        EXPECT_EQ(name, QLatin1String(c.name)) << c.form << '/' << c.method << ' ' << c.field;
    }
    QString name;
    // The same field under the head's table gives a third answer, which tells the caller that
    // these rules are not meant for the table. No records are passed here.
    EXPECT_EQ(MapDtsField(QStringLiteral("SBRHEAD"), QStringLiteral("D14"), name), TDtsFieldMap::NotItsTable);
}

// --- the target and what a file replaces ----------------------------------------------------

TEST_F(XmlLoad, ANumberFoundInBoxSevenAsksWithTheCustomsNumber)
{
    declareFull(s_nd, 1);
    ASSERT_TRUE(m.LocateDecl(s_nd));
    // The customs number goes into G07 while ND keeps another one. A search by ND alone would find
    // nothing and load the file under its own number.
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702020/050225/0000031"));
    m.Decl->Post();
    GetListData()->ReloadList();
    QStringList labels;
    answerLoadDialog("new", &labels);
    // The year has one digit in the file, "05025" for 05.02.2025, and two in the database,
    // "050225". Both spellings have to be recognised as the same number.
    QString nd = QStringLiteral("10702020/05025/0000031"); // the one-digit year of the file
    ASSERT_TRUE(DecideLoadTarget(nd));
    ASSERT_FALSE(labels.isEmpty());
    // The question shows the number as stored in box 7, with the full year, and says that it is
    // the customs one.
    EXPECT_EQ(labels[0],
              QStringLiteral("ДТ с №10702020/050225/0000031 (таможенный)  уже есть в БД. Для загрузки XML "
                             "документа в программу выберите одно из следующих действий"));
    EXPECT_EQ(nd, made.value(0)) << "a new declaration was asked for";
    // The same short spelling with a number nobody has: no question, no new declaration, and the
    // text comes back unchanged, with its one-digit year.
    nd = QStringLiteral("10702020/05025/0000032");
    ASSERT_TRUE(DecideLoadTarget(nd)) << "a free number loads as it is";
    EXPECT_EQ(nd, QStringLiteral("10702020/05025/0000032"));
}

struct TPartsCase
{
    const char *kind;                  // empty: no kinds
    QList<const char *> emptied, kept; // tables of the module by component name
};

class XmlLoadParts : public XmlLoad, public ::testing::WithParamInterface<TPartsCase>
{
};

TEST_P(XmlLoadParts, AFileOfAPartClearsOnlyThatPart)
{
    const TPartsCase &c = GetParam();
    // Each table tried below gets one row of this declaration, so "emptied" means 0 and "kept"
    // means exactly 1.
    w.fillDeclaration(s_nd);
    current(s_nd);
    const QStringList kinds{QLatin1String(c.kind)};
    // An empty kind is turned into a null pointer, not into a list with an empty entry, because a
    // missing list is what marks a file of the whole declaration.
    RemovePartsBeforeLoad(*c.kind ? &kinds : nullptr, s_nd);
    // The tables are looked up by name because the parameters are built before any fixture exists:
    // at that time there is no module whose table pointers they could hold.
    const auto table = [this](const char *name) {
        return qobject_cast<TcdsTable *>(m.FindComponentByName(QLatin1String(name)));
    };
    for (const char *name : c.emptied)
        EXPECT_EQ(rowCount(table(name), s_nd), 0) << name;
    for (const char *name : c.kept)
        EXPECT_EQ(rowCount(table(name), s_nd), 1) << name;
}

// One kind empties kdt and kdt_dob and leaves the goods items, another does so with opis_h and
// Opis. 1006044E empties none of the tables listed here. Without a kind the goods items, kdt and
// Opis all go, but the head in Decl stays. The empty kind is shown as "declaration", since a
// test's name may not be empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, XmlLoadParts,
    ::testing::Values(TPartsCase{"1006111E", {"kdt", "kdt_dob"}, {"Doblist", "Opis", "Decl"}},
                      TPartsCase{"1006003E", {"opis_h", "Opis"}, {"Doblist", "kdt"}},
                      TPartsCase{"1006044E", {}, {"Doblist", "kdt", "Opis"}},
                      TPartsCase{"", {"Doblist", "kdt", "Opis"}, {"Decl"}}),
    [](const auto &info) { return *info.param.kind ? std::string(info.param.kind) : "declaration"; });

TEST_F(XmlLoad, TheDeclarationTypeIsChosenByBoxesOneAndThirtySeven)
{
    // The table is closed and cut off from its server before it is created in memory. That way it
    // holds just the five rows appended below and not what a reference database would bring.
    TcdsTable *types = dm_nsi->Table(QStringLiteral("Types"));
    ASSERT_TRUE(types);
    types->Close();
    types->SetRemoteServer(nullptr);
    types->CreateDataSet();
    // The abbreviations lie close together on purpose: "ИМ_40" and "ИМ40А" resemble the right ones
    // and are not expected in any case, so a loose comparison would be noticed.
    for (const auto &[abbr, type] : QList<std::pair<const char *, int>>{
             {"ИМ40", 3}, {"ИМ40_51", 5}, {"ИМ_40", 4}, {"ИМ40_ПД", 7}, {"ИМ40А", 0}})
        TDmWorkplace::append(
            types, {{QStringLiteral("ABBR"), QString::fromUtf8(abbr)}, {QStringLiteral("TYPE"), type}});
    declareFull(s_nd, 1);
    struct TCase
    {
        const char *g37_1, *g37_2, *g070;
        const char *abbr;
        int type;
    };
    // 40 with 51 has a row of its own and gives type 5. 40 with 10 has none and falls back to
    // "ИМ40", type 3. With both parts empty the boxes of the declaration itself lead to "ИМ40",
    // and "ВТД" in the register record turns that into "ИМ40_ПД", type 7.
    for (const TCase &c : {TCase{"40", "51", "", "ИМ40_51", 5}, TCase{"40", "10", "", "ИМ40", 3},
                           TCase{"", "", "", "ИМ40", 3}, TCase{"", "", "ВТД", "ИМ40_ПД", 7}}) {
        // The search remembers its answers, and G070 is not among its arguments. Without clearing,
        // a case that differs only in G070 would get the answer of the one before.
        ClearDeclTypeCache();
        // G070 is read from the register record, so it has to be stored there before the search
        // runs.
        m.decl_reg->Edit();
        m.decl_reg->FieldByName(QStringLiteral("G070"))->SetAsString(QString::fromUtf8(c.g070));
        m.decl_reg->Post();
        QString abbr;
        // The second part of box 37 is passed before the first, the reverse of their order in the
        // case.
        EXPECT_EQ(FindDeclType(abbr, QString(), QLatin1String(c.g37_2), QLatin1String(c.g37_1)), c.type)
            << c.g37_1 << '/' << c.g37_2 << '/' << c.g070;
        EXPECT_EQ(abbr, QString::fromUtf8(c.abbr));
    }
    // The remembered answers come from this test's own rows and must not reach another test.
    ClearDeclTypeCache();
}

TEST_F(XmlMapObjectTest, AZrnRecordWhoseKeyMatchesUpdatesThatCard)
{
    TcdsTable *cards = dd->CardTs;
    // The card is stored before the map object exists; its item number and its NPP are the same as
    // those of the record sent below.
    insert(cards, {{QStringLiteral("ND"), s_nd},
                   {QStringLiteral("G32"), 1},
                   {QStringLiteral("NPP"), 1},
                   {QStringLiteral("VIN"), QStringLiteral("OLDVIN")}});
    current(s_nd);
    // The open table is refreshed so that it holds the card written above, or the incoming record
    // would find no match and be added.
    cards->Open();
    cards->RefreshTable(false);
    TXMLMapObject map(s_nd, {}, false, nullptr);
    map.startunload(QString(), 0);
    const QString table = QStringLiteral("ZRNCRDTS");
    map.starttable(table);
    map.startrecord(table);
    // The key fields come along with the new VIN in one record, just as in a file. They match the
    // stored card, so the record changes it.
    for (const auto &[field, value] :
         QList<std::pair<const char *, const char *>>{{"G32", "1"}, {"NPP", "1"}, {"VIN", "NEWVIN"}}) {
        QVariant v = QString::fromLatin1(value);
        map.setfield(table, QLatin1String(field), v);
    }
    map.endrecord(table);
    map.endtable(table);
    // One row with the new VIN: an appended record would give two rows with the same NPP.
    EXPECT_EQ(rows(cards, s_nd, {QStringLiteral("NPP"), QStringLiteral("VIN")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("NEWVIN")}}))
        << XmlLoadDump(rows(cards, s_nd, {QStringLiteral("NPP"), QStringLiteral("VIN")}));
}

// A file of vehicle cards runs the cards' rules again: each card's owner
// address is composed with the card current and kept.
TEST_F(XmlMapObjectTest, LoadedVehicleCardsGetTheirOwnerAddresses)
{
    TcdsTable *cards = dd->CardTs;
    // Two cards of one goods item that differ in NPP and VIN, so the order and the completeness of
    // the calls can both be read from the VINs.
    for (int npp : {1, 2})
        insert(cards, {{QStringLiteral("ND"), s_nd},
                       {QStringLiteral("G32"), 1},
                       {QStringLiteral("NPP"), npp},
                       {QStringLiteral("VIN"), QStringLiteral("VIN%1").arg(npp)},
                       {QStringLiteral("SOBCITY"), QStringLiteral("ТВЕРЬ")}});
    current(s_nd);
    cards->Open();
    cards->RefreshTable(false);
    QStringList asked;
    auto &services = DeclListServices();
    // The table of services is shared by the whole program, so the function in it is kept and put
    // back by the guard, even if the test leaves early through an exception.
    const auto saved = services.UpdateAddressTexts;
    const auto restore = qScopeGuard([&services, saved] { services.UpdateAddressTexts = saved; });
    // This replacement notes the code and the VIN of the card that is current at the moment of the
    // call. Had the caller not moved to a card first, the same VIN would be noted twice.
    services.UpdateAddressTexts = [&asked, cards](int code) {
        if (code == 0)
            return; // the declaration's own addresses, rebuilt at the end of every load
        const QString vin = cards->FieldByName(QStringLiteral("VIN"))->AsString();
        asked << QStringLiteral("%1 %2").arg(code).arg(vin);
        // The table may already be in an edit state when the service is called, and then it must
        // not be put into one again. Post stores the address, which is what shows up in the rows
        // below.
        if (!IsEditState(cards->State()))
            cards->Edit();
        cards->FieldByName(QStringLiteral("ADRESSOB"))->SetAsString(QStringLiteral("адрес ") + vin);
        cards->Post();
    };
    // The busy flag raised in SetUp is taken off while the map object works and raised again after
    // it, so that TearDown's pop still has its pair.
    dm->PopChangeLock();
    {
        // The inner block ends the map object's life before the flag is raised again. The kind
        // given is that of a file of vehicle cards.
        TXMLMapObject map(s_nd, {QStringLiteral("1006082E")}, true, nullptr);
        map.startunload(QString(), 0);
        // No record is sent at all: the addresses are composed when the unload ends, for the cards
        // already in the database.
        map.endunload(QString(), 0);
    }
    dm->PushChangeLock(true);
    // One call per card, in the order of NPP, each with the code 220.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("220 VIN1"), QStringLiteral("220 VIN2")}));
    EXPECT_EQ(rows(cards, s_nd, {QStringLiteral("NPP"), QStringLiteral("ADRESSOB")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("адрес VIN1")},
                                  {QStringLiteral("2"), QStringLiteral("адрес VIN2")}}))
        << XmlLoadDump(rows(cards, s_nd, {QStringLiteral("NPP"), QStringLiteral("ADRESSOB")}));
}

TEST_F(XmlLoad, AScriptFailureKeepsTheValueDeclarationAndArchivesNothing)
{
    declareFull(s_nd, 1);
    const QStringList kinds{QStringLiteral("1006044E")};
    // The first load runs before the script is changed and gives the state that has to survive:
    // one sheet with 70.
    LoadXmlIntoDecl(writeFile(QStringLiteral("v1.xml"), dtsDocument({{{1, 70.0}}})), s_nd, &kinds);
    // The sending method is kept under another name and replaced by one that fails as soon as the
    // goods sheets' table is due. The tables before it go through as usual, so the load breaks off
    // half way.
    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.xmlload as x\n"
                                        "_table = x._Sender.table\n"
                                        "def _failing(self, name, records):\n"
                                        "    if name == 'SBRSSTC':\n"
                                        "        raise RuntimeError('broken off')\n"
                                        "    _table(self, name, records)\n"
                                        "x._Sender.table = _failing\n"));
    // The original method is put back even if a check fails; otherwise later loads in the same
    // process would break off too.
    const auto restore = qScopeGuard([] { RunScriptText(QStringLiteral("x._Sender.table = _table")); });
    // The script's RuntimeError reaches the caller as EZRNError, the same type as for a bad file.
    EXPECT_THROW(
        LoadXmlIntoDecl(writeFile(QStringLiteral("v2.xml"), dtsDocument({{{1, 80.0}}})), s_nd, &kinds),
        EZRNError);
    // Still 70 and not 80: the old sheet had to give way to the new one and came back when the
    // load failed.
    EXPECT_EQ(rows(m.dts_dob, s_nd, {QStringLiteral("D32"), QStringLiteral("D27A")}),
              (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("70")}}));
    EXPECT_EQ(rowCount(m.dts, s_nd), 1);
    ASSERT_TRUE(m.LocateDecl(s_nd));
    // Had the file's version taken over, the old one would now be in the archive. Nothing may be
    // left there after a load that did not happen.
    EXPECT_FALSE(dd->FindArchiveVersion(1001, 1)) << "the archive went back with the rest";
}

TEST_F(XmlMapObjectTest, TheValueLoaderTakesTheMethodAndTheEqualityMark)
{
    TDTSLoader loader(s_nd);
    TcdsTable *head = m.dts;
    head->Open();
    // The loader writes into the head's current record, so a record is opened before the first
    // field is handed over.
    head->Append();
    head->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    // Variables and not temporaries, because HandleField may change the value it is given, as it
    // does with the zero.
    QVariant one(QStringLiteral("1")), star(QStringLiteral("*1")), zero(QStringLiteral("0"));
    // True means that the loader has dealt with the field itself and the caller has nothing to
    // store. NMET fills two columns at once: Form gets 1 and Method gets 1.
    EXPECT_TRUE(loader.HandleField(QStringLiteral("SBRHEAD"), one, QStringLiteral("NMET")));
    EXPECT_TRUE(loader.HandleField(QStringLiteral("SBRHEAD"), star, QStringLiteral("NMET6")));
    EXPECT_EQ(head->FieldByName(QStringLiteral("Form"))->AsString(), QStringLiteral("1"));
    // The "*1" in NMET6 adds the bit 64 and keeps the method already there: 1 | 64 is 65.
    EXPECT_EQ(head->FieldByName(QStringLiteral("Method"))->AsInteger(), 1 | 64);
    // False means that the caller is to store the field, but with the changed value: the 0 of D07B
    // becomes 2, the sheet's way to keep a "no".
    EXPECT_FALSE(loader.HandleField(QStringLiteral("SBRHEAD"), zero, QStringLiteral("D07B")));
    EXPECT_EQ(zero.toString(), QStringLiteral("2"));
    head->Post();
    TcdsTable *info = m.DtsGInfo;
    info->Open();
    info->Append();
    info->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    // The record belongs to no goods item, its number being 0, and its text says that the value
    // equals the price payable. It is left open, as it would be when a record from a file ends.
    info->FieldByName(QStringLiteral("G32"))->SetAsInteger(0);
    info->FieldByName(QStringLiteral("TEXT1"))
        ->SetAsString(QStringLiteral("Стоимость равна цене, подлежащей уплате"));
    // The text is recognised as a mark and not as information to keep: the open record is dropped,
    // which brings the table back to browsing, and the head's IsEQ is set in its place.
    loader.AfterRecord(info, QStringLiteral("SBRDDTC"));
    EXPECT_EQ(info->State(), dsBrowse) << "the record is not stored";
    EXPECT_TRUE(head->FieldByName(QStringLiteral("IsEQ"))->AsBoolean());
}

// A file that brings only the rouble figures of a form-1 sheet: the empty
// amounts take them (D111 from D112, box 15's amount from box 15).
TEST_F(XmlMapObjectTest, TheLoadedSheetsEmptyAmountsTakeTheirRoubleFigures)
{
    // Finish works after the rows are stored, so the head and the sheet are posted first. The
    // head's form and method say which columns the sheet has.
    TDTSLoader loader(s_nd);
    TcdsTable *head = m.dts;
    head->Open();
    head->Append();
    head->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    head->FieldByName(QStringLiteral("Form"))->SetAsString(QStringLiteral("1"));
    head->FieldByName(QStringLiteral("Method"))->SetAsInteger(1);
    head->Post();
    TcdsTable *sheets = m.dts_dob;
    sheets->Open();
    sheets->Append();
    sheets->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    sheets->FieldByName(QStringLiteral("D32"))->SetAsInteger(1);
    // D112 and D15 have no amount beside them, while D13A, 7, has one in D13AS, 2. So both
    // branches are tried: filling an empty amount and leaving a given one alone.
    sheets->FieldByName(QStringLiteral("D112"))->SetAsFloat(500);
    sheets->FieldByName(QStringLiteral("D15"))->SetAsFloat(30);
    sheets->FieldByName(QStringLiteral("D13A"))->SetAsFloat(7);
    sheets->FieldByName(QStringLiteral("D13AS"))->SetAsFloat(2);
    sheets->Post();
    loader.Finish();
    // The sheet is found again by its key, so the checks do not depend on where Finish left the
    // cursor.
    ASSERT_TRUE(sheets->Locate(QStringLiteral("ND;D32"), QVariantList{s_nd, 1}));
    // The price of 500 roubles becomes the amount in the currency of the price, and that currency
    // is set to 643, the rouble, so the two figures agree.
    EXPECT_EQ(sheets->FieldByName(QStringLiteral("D111"))->AsFloat(), 500);
    EXPECT_EQ(sheets->FieldByName(QStringLiteral("D113KV"))->AsString(), QStringLiteral("643"));
    EXPECT_EQ(sheets->FieldByName(QStringLiteral("D15S"))->AsFloat(), 30);
    EXPECT_EQ(sheets->FieldByName(QStringLiteral("D13AS"))->AsFloat(), 2) << "an amount the file gave stays";
}

TEST_F(XmlLoad, TheArchiveChoiceCountsTheAnswersKeys)
{
    // A small module is built in the script and entered in sys.modules under the real name, where
    // Python's import looks first. Its answer is a plain variable, so the second half of the test
    // can change it.
    RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                        "_arch = types.ModuleType('gtd.modules.xmlarch')\n"
                                        "_arch.answer = {'ARCHID': 'A1', 'ARCHDOCID': 'D1'}\n"
                                        "_arch.select_archive_document = lambda d: _arch.answer\n"
                                        "sys.modules['gtd.modules.xmlarch'] = _arch\n"));
    // The entry is removed afterwards, so that a later import of that name is not answered by this
    // module.
    const auto restore =
        qScopeGuard([] { RunScriptText(QStringLiteral("sys.modules.pop('gtd.modules.xmlarch', None)")); });
    EXPECT_TRUE(IsXmlArchLoaded());
    // All three hold a text beforehand, so the empty third one shows that a key absent from the
    // answer clears its variable and does not leave the old text.
    QString id = QStringLiteral("x"), docId = QStringLiteral("y"), documentId = QStringLiteral("z");
    // Two keys out of three: the two values are handed over, and the result is still false.
    // Callers must go by the result and not by whether the first variable is filled.
    EXPECT_FALSE(SelectArchiveDocument(id, docId, documentId));
    EXPECT_EQ(QStringList({id, docId, documentId}),
              QStringList({QStringLiteral("A1"), QStringLiteral("D1"), QString()}));
    // With the third key the same call succeeds; the first two values change as well, so nothing
    // from the earlier answer can pass for the new one.
    RunScriptTextOrThrow(
        QStringLiteral("_arch.answer = {'ARCHID': 'A2', 'ARCHDOCID': 'D2', 'ARCHDOCUMENTID': 'M2'}"));
    EXPECT_TRUE(SelectArchiveDocument(id, docId, documentId));
    EXPECT_EQ(documentId, QStringLiteral("M2"));
}

TEST_F(XmlLoad, LoadGtdShowsTheFieldMessagesOfAFileOnce)
{
    declareFull(s_nd, 1);
    // Both goods items have a weight that is no number, "12 кг" and "много", so two field messages
    // arise in one file.
    const QString file = writeFile(
        QStringLiteral("bad_values.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ESADout_CU "
        "xmlns=\"urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0\" DocumentModeID=\"1006107E\">"
        "<CustomsProcedure>ЭК</CustomsProcedure><ESADout_CUGoodsShipment>"
        "<ESADout_CUGoods><GoodsNumeric>1</GoodsNumeric><GrossWeightQuantity>12 кг</GrossWeightQuantity>"
        "</ESADout_CUGoods><ESADout_CUGoods><GoodsNumeric>2</GoodsNumeric>"
        "<GrossWeightQuantity>много</GrossWeightQuantity></ESADout_CUGoods>"
        "</ESADout_CUGoodsShipment></ESADout_CU>\n");
    // The call goes through the function scripts use. The path stands in a raw string, so that
    // backslashes in it are not read as escapes, and repr tells None from an empty text.
    EXPECT_EQ(EvalScriptTextOrThrow(
                  QStringLiteral("repr(__import__('_system').load_gtd(r'%1', '%2'))").arg(file, s_nd))
                  .toString(),
              QStringLiteral("None"));
    // One window for the file with both messages in it, not one window per field.
    ASSERT_EQ(answers.texts().size(), 1) << answers.texts().join(u'\n').toStdString();
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("Значение: 12 кг")));
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("Значение: много")));
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 2) << "the load went on past the messages";
    // The head was "ИМ" before the load, so "ЭК" shows that the file's other fields were taken in
    // spite of the messages.
    EXPECT_EQ(declText(s_nd, "G011"), QStringLiteral("ЭК"));
}

// Refused before anything is written, each named: over 999 goods items, an
// album version the program does not load, a document without its version,
// and a file cut short (its line and column in Russian, the parser's text
// to the log). The workplace stays as it was.
TEST_F(XmlLoad, AFileTheLoadDoesNotTakeIsRefusedByNameAndChangesNothing)
{
    declareFull(s_nd, 2);
    QByteArray cut = declDocument("5.23.0", 2);
    // The last 20 bytes are the root's closing tag with its line break, 14 bytes, and 6 more from
    // the end of the shipment's closing tag. The text therefore stops inside a tag, on its second
    // line.
    cut.chop(20);
    const struct
    {
        // Also the name that the refusal has to quote, since the user may have chosen several
        // files.
        const char *name;
        QByteArray text;
        // The beginning of the expected message; for the cut file it stops before the column,
        // which depends on the parser.
        QString refusal;
    } cases[] = {
        // regression: 24 423 goods items were taken from a file of 50 MB
        {"many.xml", declDocument("5.23.0", 1000),
         QStringLiteral(
             "Файл many.xml не загружен: в декларации 1000 товаров, а в одной декларации их может быть "
             "не больше 999.")},
        // regression: a file of 5.13 loaded as 5.23, silently
        {"old.xml", declDocument("5.13.0", 1),
         QStringLiteral(
             "Файл old.xml не загружен: документ ESADout_CU версии альбома форматов 5.13.0 программа "
             "не загружает. Загружаются версии: 5.23.0.")},
        // the album just before the carried one: the program has no schemas of it either
        {"older.xml", declDocument("5.22.0", 1),
         QStringLiteral(
             "Файл older.xml не загружен: документ ESADout_CU версии альбома форматов 5.22.0 программа "
             "не загружает. Загружаются версии: 5.23.0.")},
        {"bare.xml", "<?xml version=\"1.0\"?><ESADout_CU DocumentModeID=\"1006107E\"/>",
         QStringLiteral(
             "Файл bare.xml не загружен: в документе ESADout_CU не указана версия альбома форматов "
             "(пространство имён документа). Загружаются версии: 5.23.0.")},
        // regression: "XmlDocumentError: документ не является XML: unclosed token: line 101, column 6"
        {"cut.xml", cut,
         QStringLiteral("Файл cut.xml не является правильным XML-документом: ошибка в строке 2, столбце ")},
    };
    // One declaration serves all the cases in turn: as each refusal leaves it alone, the next case
    // starts from the same state. The state is still taken anew per file, so a failure names the
    // file at fault.
    for (const auto &c : cases) {
        const QString file = writeFile(QLatin1String(c.name), c.text);
        const QStringList before = workplaceState();
        // The exception is caught by hand because its text is checked at the beginning and for one
        // more sentence, which a plain check for the type could not do.
        try {
            LoadXmlIntoDecl(file, s_nd, nullptr);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const EZRNError &e) {
            // the whole text; for the file cut short up to its column
            EXPECT_TRUE(e.message().startsWith(c.refusal)) << e.message().toStdString();
            // The advice to get or export the file again belongs to the damaged file alone. For
            // the others it would be of no use, since a new copy would be refused for the same
            // reason.
            EXPECT_EQ(e.message().contains(QStringLiteral("получите или выгрузите его заново")),
                      qstrcmp(c.name, "cut.xml") == 0)
                << c.name;
        }
        EXPECT_EQ(workplaceState(), before) << c.name;
        // Comparing with the earlier state would also pass if the database had been damaged both
        // times, so the check's own answer is looked at too.
        EXPECT_EQ(workplaceState().value(0), QStringLiteral("ok"));
    }
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 2);
    // The versions named in the messages above come from this list; a new album version has to
    // change both.
    EXPECT_EQ(XmlLoadAlbumVersions(), QStringList{QStringLiteral("5.23.0")});
}

// A file of 50 MB of goods items (24 423 of them, each with its description in four parts): refused by
// the count before anything is read into the workplace; the same file cut short at its 50th megabyte is
// refused as broken. Neither changes the workplace.
TEST_F(XmlLoad, FiftyMegabytesOfGoodsItemsAreRefusedByNameAndChangeNothing)
{
    declareFull(s_nd, 2);
    const QString whole = out + QStringLiteral("/fifty.xml");
    {
        // The inner block closes the file, so that its bytes are on disk before its size is asked
        // and it is read again.
        QFile f(whole);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray head = declDocument("5.23.0", 0);
        // The part up to the shipment's closing tag is kept and the items are written after it.
        // Writing them one by one keeps the whole text out of memory.
        f.write(head.left(head.indexOf("</ESADout_CUGoodsShipment>")));
        // The letter takes two bytes in UTF-8, so a part is 500 bytes of text and 37 of tags. Four
        // parts and the item's other tags make about 2.2 kB, and 24 423 items about 54 million
        // bytes, above the 52 428 800 that are needed.
        const QByteArray part =
            "<GoodsDescription>" + QString(250, QChar(0x0416)).toUtf8() + "</GoodsDescription>";
        for (int g = 1; g <= 24423; ++g)
            f.write("<ESADout_CUGoods><GoodsNumeric>" + QByteArray::number(g) + "</GoodsNumeric>" + part +
                    part + part + part + "</ESADout_CUGoods>\n");
        f.write("</ESADout_CUGoodsShipment></ESADout_CU>\n");
    }
    // Makes sure that the file is long enough for the cut below; a shorter one would be copied
    // whole and would not be broken.
    ASSERT_GE(QFileInfo(whole).size(), 50LL * 1024 * 1024);
    const QString cut = out + QStringLiteral("/fifty-cut.xml");
    {
        QFile from(whole), to(cut);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        // At most 50 megabytes are read from the start, so the copy has no closing tags.
        to.write(from.read(50LL * 1024 * 1024));
    }
    // Taken once for both files: if the first refusal changed anything, the comparison after it
    // would fail already.
    const QStringList before = workplaceState();
    // The count in the message is the file's full number of items, so the items are counted to the
    // end and not just up to the limit.
    EXPECT_THROW_TEXT(LoadXmlIntoDecl(whole, s_nd, nullptr), EZRNError,
                      QStringLiteral("Файл fifty.xml не загружен: в декларации 24423 товаров, а в одной "
                                     "декларации их может быть не больше 999."));
    EXPECT_EQ(workplaceState(), before);
    try {
        // The cut copy holds far more than 999 items as well, yet it is refused as broken XML: the
        // text has to be well formed before its items matter.
        LoadXmlIntoDecl(cut, s_nd, nullptr);
        ADD_FAILURE() << "the file cut short loaded";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Файл fifty-cut.xml не является правильным XML-документом")))
            << e.message().toStdString();
    }
    EXPECT_EQ(workplaceState(), before);
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 2);
    // The two files take over 100 megabytes together, so they are removed here.
    QFile::remove(whole);
    QFile::remove(cut);
}

// Regression: a customs value declaration file dropped on a declaration was
// taken for a declaration: the goods item went and a sheet without ND stayed.
TEST_F(XmlLoad, ADroppedValueFileReplacesOnlyTheValueDeclaration)
{
    declareFull(s_nd, 2);
    const QString file = writeFile(QStringLiteral("dts.xml"), dtsDocument({{{1, 100.5}, {2, 200.25}}}));
    // No kinds are named, so the load has to find out from the file itself that it holds a value
    // declaration and clear that part alone.
    LoadXmlIntoDecl(file, s_nd, nullptr);
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 2) << "the goods items stay";
    EXPECT_EQ(declText(s_nd, "G011"), QStringLiteral("ИМ"));
    EXPECT_EQ(rowCount(m.dts_dob, s_nd), 2);
    // A sheet without a number would not be found by any count for a declaration, so the query
    // asks for such rows directly, both null and empty ones.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.dts_dob);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" IS NULL OR \"ND\" = ''")
                      .arg(m.dts_dob->TableName));
    q->Open();
    EXPECT_EQ(q->Fields(0)->AsInteger(), 0) << "no sheet without its declaration";
}

// Regression: the loaded declaration kept the day it was made as its date.
TEST_F(XmlLoad, TheLoadedDeclarationTakesTheDateOfTheFile)
{
    declareFull(s_nd, 1);
    // The signing date carries a time as well, 10:30, and only its day is compared.
    LoadXmlIntoDecl(writeFile(QStringLiteral("dated.xml"), declDocument("5.23.0", 2, "2019-02-14T10:30:00")),
                    s_nd, nullptr);
    // The field is read without a search first: the load leaves the head's table on the
    // declaration it has loaded.
    EXPECT_EQ(DateTimeToQDate(m.Decl->FieldByName(QStringLiteral("G542"))->AsDateTime()), QDate(2019, 2, 14));
    EXPECT_EQ(rowCount(m.Doblist, s_nd), 2);
}

TEST_F(XmlLoad, TheListsCommandOpensTheFileChoiceAndACancelStillCounts)
{
    GetListData()->ReloadList();
    // The window is a counted object, and assigning null to the pointer at the end gives it up.
    ComPtr<TfmListGtd> window(new TfmListGtd(nullptr, nullptr));
    TTBCustomItem *item = window->Item(QStringLiteral("XMLLoadItem"));
    ASSERT_TRUE(item);
    // Counts the runs, since a command that opened nothing at all would otherwise differ only in
    // the message.
    int shown = 0;
    TfmXMLSelect::SetRunner([&shown](TfmXMLSelect &d) {
        ++shown;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Выберите файлы формата XML для загрузки"));
        return 0;
    });
    // The choice between one file and several is kept outside the window, so it is set here and
    // not left as another test had it. The plural in the title shows the mode.
    SetXmlLoadSingleFile(false);
    item->Click();
    EXPECT_EQ(shown, 1);
    // Nothing was chosen, yet the closing message appears with both figures at 0.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Обработано 0 ДТ из 0 файлов")});
    window = nullptr;
}

// The same load on PostgreSQL: the file's transaction, the deletions before
// it and the box 7 lookup are the database's own statements.
TEST(XmlLoadPg, TheWritersDocumentLoadsAndABrokenFileChangesNothing)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace and so destroyed after it: the database must outlast the
    // connection that uses it.
    TPgDataDatabase pg("xmlload");
    TXmlLoadWorkplace x(pg.Configure());
    x.declareFull(s_nd, 2);
    const QString file = x.exportXml(s_nd);
    // A number that no declaration has yet. The load is given it directly and makes the
    // declaration, without the question about the target.
    const QString loaded = QStringLiteral("10702020/050225/0000901");
    LoadXmlIntoDecl(file, loaded, nullptr);
    EXPECT_EQ(x.rows(x.m.Doblist, loaded, s_goodsColumns), x.rows(x.m.Doblist, s_nd, s_goodsColumns));
    EXPECT_EQ(x.rows(x.m.Decl, loaded, s_declColumns), x.rows(x.m.Decl, s_nd, s_declColumns));
    // Broken on purpose, with no tag closed. The target is the declaration loaded just before, so
    // there is something to lose.
    const QString broken = x.writeFile(QStringLiteral("broken.xml"), "<ESADout_CU><unclosed>");
    EXPECT_THROW(LoadXmlIntoDecl(broken, loaded, nullptr), EZRNError);
    EXPECT_EQ(x.w.count(x.m.Doblist, loaded), 2) << "the deletions went back with the failed file";
    // The one-digit year again, now through PostgreSQL's own lookup in box 7. Nothing matches, and
    // the number stays as given.
    QString nd = QStringLiteral("10702020/05025/0000077");
    EXPECT_TRUE(DecideLoadTarget(nd)) << "a free number in box 7 terms";
    EXPECT_EQ(nd, QStringLiteral("10702020/05025/0000077"));
}

namespace {

// An import declaration of the shape of the album's published examples (the
// album 5.23.0, box 54 signed on 15.01.2026, two goods items), written here.
const char *const s_albumImport =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ESADout_CU xmlns=\"urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0\" "
    "xmlns:cat_ru=\"urn:customs.ru:CommonAggregateTypes:5.22.0\" "
    "xmlns:catESAD_cu=\"urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0\" DocumentModeID=\"1006107E\">\n"
    "  <cat_ru:DocumentID>8C1D5E0A-3B7F-4A21-9E55-2F0B1C6D7A90</cat_ru:DocumentID>\n"
    "  <CustomsProcedure>ИМ</CustomsProcedure>\n"
    "  <CustomsModeCode>40</CustomsModeCode>\n"
    "  <ESADout_CUGoodsShipment>\n"
    "    <catESAD_cu:TotalGoodsNumber>2</catESAD_cu:TotalGoodsNumber>\n"
    "    <ESADout_CUConsignor><cat_ru:OrganizationName>NINGBO COOLING APPLIANCES CO., "
    "LTD</cat_ru:OrganizationName></ESADout_CUConsignor>\n"
    "    <ESADout_CUDeclarant><cat_ru:OrganizationName>ООО «ТЕХНОИМПОРТ»</cat_ru:OrganizationName>"
    "</ESADout_CUDeclarant>\n"
    "    <ESADout_CUGoods><catESAD_cu:GoodsNumeric>1</catESAD_cu:GoodsNumeric>"
    "<catESAD_cu:GoodsDescription>ХОЛОДИЛЬНИКИ БЫТОВЫЕ КОМБИНИРОВАННЫЕ</catESAD_cu:GoodsDescription>"
    "<catESAD_cu:GrossWeightQuantity>2450</catESAD_cu:GrossWeightQuantity>"
    "<catESAD_cu:NetWeightQuantity>2200</catESAD_cu:NetWeightQuantity>"
    "<catESAD_cu:GoodsTNVEDCode>8418102001</catESAD_cu:GoodsTNVEDCode></ESADout_CUGoods>\n"
    "    <ESADout_CUGoods><catESAD_cu:GoodsNumeric>2</catESAD_cu:GoodsNumeric>"
    "<catESAD_cu:GoodsDescription>НОУТБУКИ</catESAD_cu:GoodsDescription>"
    "<catESAD_cu:GrossWeightQuantity>310</catESAD_cu:GrossWeightQuantity>"
    "<catESAD_cu:NetWeightQuantity>280</catESAD_cu:NetWeightQuantity>"
    "<catESAD_cu:GoodsTNVEDCode>8471300000</catESAD_cu:GoodsTNVEDCode></ESADout_CUGoods>\n"
    "  </ESADout_CUGoodsShipment>\n"
    "  <FilledPerson><SigningDetails><SigningDate>2026-01-15T11:20:00</SigningDate></SigningDetails>"
    "</FilledPerson>\n"
    "</ESADout_CU>\n";

} // namespace

// The album's shape end to end: loaded with its date, its customs values and
// duty rates typed (the shipped nomenclature has none for these codes), F5:
// duty by the typed rate, VAT of 2026 (22 %) on value and duty, the fee by
// the scale of the total value.
TEST_F(XmlLoad, AnImportDeclarationOfTheAlbumsShapeLoadsAndCalculatesByItsDate)
{
    declareFull(s_nd, 1);
    const QString file = writeFile(QStringLiteral("import.xml"), s_albumImport);
    LoadXmlIntoDecl(file, s_nd, nullptr);
    ASSERT_EQ(rowCount(m.Doblist, s_nd), 2);
    // The date decides which rates apply, so it is checked before the calculation: it comes from
    // the signing date in the document.
    EXPECT_EQ(DateTimeToQDate(m.Decl->FieldByName(QStringLiteral("G542"))->AsDateTime()), QDate(2026, 1, 15));
    EXPECT_EQ(declText(s_nd, "G011"), QStringLiteral("ИМ"));
    // typed: box 45 and the duty rates, box 34 China
    for (const auto &[g32, g45, imp] : {std::tuple{1, 1000000.0, 10.0}, std::tuple{2, 500000.0, 0.0}})
        w.exec(m.Doblist,
               QStringLiteral("UPDATE \"Doblist\" SET \"G45\" = %1, \"IMP\" = '%2', \"G34\" = 'CN' "
                              "WHERE \"ND\" = '%3' AND \"G32\" = %4")
                   .arg(g45, 0, 'f', 2)
                   .arg(imp)
                   .arg(s_nd)
                   .arg(g32));
    // The names are gathered into a list first, since a dictionary may not change while it is
    // walked. The module is then imported afresh and its _host_rate made to answer None, so that
    // no rate comes from that side and the typed ones decide.
    RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                        "for _n in [n for n in sys.modules if n == 'gtd.calc']:\n"
                                        "    del sys.modules[_n]\n"
                                        "import gtd.calc\n"
                                        "gtd.calc._host_rate = lambda code, on: None\n"));
    InstallPyFields();
    RegisterDbManagerPythonModule();
    ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
    THostServices host;
    host.add(updatable.get());
    host.add(static_cast<IZRNServer *>(w.server.get()));
    // The settings window is answered without being shown: one box is unticked and the window
    // accepted. The setter returns the runner that was there before, which the guard puts back.
    const TCalcConfigRunner settings = SetCalcConfigRunner([](TfmCalcConfig &window) {
        window.cbCheckC->setChecked(false);
        return int(QDialog::Accepted);
    });
    // Gives the calculation a fixed tariff version; the earlier source is kept for the guard
    // below.
    const TTariffVersionSource tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
    const auto restore = qScopeGuard([&] {
        SetCalcConfigRunner(settings);
        SetTariffVersionSource(tariff);
    });
    TCalcLogCapture log;
    answers.answer(7); // loaded from XML: continue with the rates typed
    current(s_nd);
    // The UPDATE statements went straight to the database, so the open table is read again before
    // the calculation uses it.
    m.Doblist->Refresh();
    EXPECT_TRUE(CalculateDeclarationPayments(true)) << answers.texts().join(u'\n').toStdString();
    QStringList rows;
    // Each payment becomes one text: goods item, kind of payment, rate and amount, the amount with
    // two decimals so that the comparison does not depend on how a number is printed.
    for (const QVariantMap &row : UnloadDeclRows(m.decl_G47, s_nd))
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(row.value(QStringLiteral("G32")).toString(),
                         row.value(QStringLiteral("G471")).toString(),
                         row.value(QStringLiteral("G473")).toString(),
                         QString::number(row.value(QStringLiteral("G474")).toDouble(), 'f', 2));
    // Sorted as text, so the order in which the payments were stored does not matter.
    rows.sort();
    // 1 500 000 roubles in all: the fee of 11 746 (1 200 000 to 2 700 000); 10 % of 1 000 000; 22 % of
    // 1 100 000 and of 500 000
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1|1010|11746|11746.00"),
                                 QStringLiteral("1|2010|10|100000.00"), QStringLiteral("1|5010|22|242000.00"),
                                 QStringLiteral("2|2010|0|0.00"), QStringLiteral("2|5010|22|110000.00")}));
}

namespace {

// The document without its own identifiers and times: the identifier, the time of writing and the
// declaration's number.
QString XmlEveryBoxOwnPartsOut(QString text)
{
    // The prefix is optional, and the back-reference makes the closing tag repeat the name of the
    // opening one. The element goes out together with its text:
    // "<cat_ru:DocumentID>8C1D</cat_ru:DocumentID>" leaves nothing. It is static, so the pattern
    // is compiled once.
    static const QRegularExpression own(
        QStringLiteral("<([\\w]+:)?(DocumentID|EDocDateTime|RegNumberDoc)>[^<]*</([\\w]+:)?\\2>"));
    // The text was taken by value, so replacing in it leaves the caller's document alone.
    return text.replace(own, QString());
}

// Whether the document holds the element with that text (any namespace prefix).
bool XmlEveryBoxHas(const QString &text, const QString &name, const QString &value)
{
    // The value is escaped because it goes into a pattern: the point in "92.5" would otherwise
    // match any character. An element with attributes does not match, and where it stands in the
    // document is not looked at.
    return text.contains(QRegularExpression(
        QStringLiteral("<(\\w+:)?%1>%2</(\\w+:)?%1>").arg(name, QRegularExpression::escape(value))));
}

// The parameter is the number of goods items.
class XmlEveryBox : public XmlLoad, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_P(XmlEveryBox, ExportsValidatesAndLoadsBackToTheSameDocument)
{
    const int goods = GetParam();
    // Each box of the declaration gets a value, so one that the export or the load does not know
    // shows up either in the list below or in the comparison of the two documents.
    declareEveryBox(s_nd, goods);
    QFile file(exportXml(s_nd));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The bytes are in memory now, and the file is closed before the load opens it by name.
    file.close();
    // The schema is checked before the contents, and the first error's text is printed; value(0)
    // gives an empty entry when there is none.
    const auto errors = ValidateXmlDocument(bytes, QStringLiteral("ESADout_CU.xsd"));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).message.toStdString();
    const QString text = QString::fromUtf8(bytes);
    // Element names with the text each must have somewhere in the document. A name may occur
    // twice, as OrganizationName and INN do for two different parties; each pair is looked for on
    // its own.
    const QList<std::pair<const char *, const char *>> boxes{
        {"CustomsProcedure", "ИМ"},
        {"DeclarationKind", "ПВД"},
        {"RecipientCountryCode", "RU"},
        {"TotalPackageNumber", "25"},
        {"TotalSheetNumber", "1"},
        {"OrganizationName", "Shanghai Screws Ltd"},
        {"StreetHouse", "Nanjing Road 100"},
        {"INN", "7701234567"},
        {"KPP", "770101001"},
        {"OGRN", "1027700132195"},
        {"OrganizationName", "ООО «Ромашка» плательщик"},
        {"INN", "7702345678"},
        {"TradeCountryCode", "CN"},
        {"TotalCustCost", "1388003.5"},
        {"DispatchCountryCode", "CN"},
        {"DispatchCountryName", "КИТАЙ"},
        {"OriginCountryName", "КИТАЙ"},
        {"DestinationCountryName", "РОССИЯ"},
        {"TransportIdentifier", "A123BC77"},
        {"TransportNationalityCode", "CN"},
        {"ContainerIndicator", "true"},
        {"DeliveryTermsStringCode", "FOB"},
        {"DeliveryPlace", "ШАНХАЙ"},
        {"ContractCurrencyCode", "USD"},
        {"TotalInvoiceAmount", "15005.25"},
        {"ContractCurrencyRate", "92.5"},
        {"DealFeatureCode", "01"},
        {"TransportModeCode", "30"},
        {"Code", "10702070"},
        {"InformationTypeCode", "11"},
        {"AddressText", "г. Москва, ул. Складская, 5, СВХ"},
        {"GoodsTNVEDCode", "7318159000"},
        {"OriginCountryCode", "CN"},
        {"CustomsCost", "92546.25"},
        {"StatisticalCost", "1000.5"},
        {"CustomsTax", "ОО"},
        {"GoodsQuantity", "100"},
        {"MeasureUnitQualifierCode", "796"},
        {"PakageQuantity", "5"},
        {"ContainerIdentificaror", "MSCU1234567"},
        {"MainCustomsModeCode", "40"},
        {"PrecedingDocumentNumber", "0000001"},
        {"PrDocumentNumber", "CNT-1"},
        {"PresentedDocumentModeCode", "03011"},
        {"PaymentModeCode", "2010"},
        {"PaymentAmount", "4627.31"},
        {"PaymentWayCode", "ИУ"},
        {"PersonSurname", "Иванов"},
        {"PersonName", "Иван"},
        {"PersonMiddleName", "Иванович"},
        {"SigningDate", "2025-02-05T00:00:00"},
        {"IdentityCardNumber", "4510 123456"},
        {"RegistrationNumberId", "0123/00"},
    };
    for (const auto &[name, value] : boxes)
        EXPECT_TRUE(XmlEveryBoxHas(text, QString::fromUtf8(name), QString::fromUtf8(value)))
            << name << " " << value;
    // the customs' own stylesheet shows each filled box's value as the officer sees it
    const QString html = TransformXmlForView(bytes);
    for (const auto &[name, value] : boxes) {
        if (qstrcmp(name, "ContainerIndicator") == 0)
            continue; // shown as a mark, not as its text
        if (qstrcmp(name, "SigningDate") == 0) {
            // The document has a date with a time, which the stylesheet may show in the Russian
            // order or as it stands; either will do.
            EXPECT_TRUE(html.contains(QStringLiteral("05.02.2025")) ||
                        html.contains(QStringLiteral("2025-02-05")));
            continue;
        }
        // The page is HTML, so a value is looked for in its escaped form first and then as it is.
        EXPECT_TRUE(html.contains(QString::fromUtf8(value).toHtmlEscaped()) ||
                    html.contains(QString::fromUtf8(value)))
            << "the view lacks " << name << " " << value;
    }
    // The name with ">" is found in the opening and in the closing tag, hence the division by 2.
    // The description takes two parts per item, so 3 items give 6 elements and 12 hits.
    EXPECT_EQ(text.count(QStringLiteral("GoodsDescription>")) / 2, 2 * goods)
        << "box 31 in the schema's 250-character parts";
    EXPECT_EQ(text.count(QStringLiteral("<ESADout_CUGoods>")), goods);

    // the load as a new declaration, then its export: the same document
    const QString loaded = newDeclaration();
    // The load goes into a declaration made empty for it, so what the second export writes can
    // only come from the file.
    LoadXmlIntoDecl(file.fileName(), loaded, nullptr);
    QFile again(exportXml(loaded));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QString second = QString::fromUtf8(again.readAll());
    // Comparing two exports covers each box at once, without a list of columns. Only the elements
    // that must differ are taken out on both sides.
    EXPECT_EQ(XmlEveryBoxOwnPartsOut(second), XmlEveryBoxOwnPartsOut(text));
}

// A small document and one with 999 items, the most the load takes for one declaration.
INSTANTIATE_TEST_SUITE_P(Goods, XmlEveryBox, ::testing::Values(3, 999));

// A goods declaration of the published shape (album 5.23.0, the customs' own prefixes, elements the
// program has no box for): its boxes are filled, and the user is told what was skipped.
TEST_F(XmlLoad, APublishedImportDeclarationFillsItsBoxesAndListsWhatWasSkipped)
{
    const QString file = writeFile(QStringLiteral("published.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<ESADout_CU:ESADout_CU xmlns:ESADout_CU="urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0" xmlns:cat_ru="urn:customs.ru:CommonAggregateTypes:5.22.0" xmlns:catESAD_cu="urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0" xmlns:RUScat_ru="urn:customs.ru:RUSCommonAggregateTypes:5.22.0" xmlns:RUDECLcat="urn:customs.ru:RUDeclCommonAggregateTypesCust:5.23.0" DocumentModeID="1006107E">
 <cat_ru:DocumentID>3F2504E0-4F89-11D3-9A0C-0305E82C3301</cat_ru:DocumentID>
 <ESADout_CU:EECEDocHeaderAddInfo><RUScat_ru:EDocCode>R.036</RUScat_ru:EDocCode><RUScat_ru:EDocDateTime>2025-02-05T10:00:00+03:00</RUScat_ru:EDocDateTime></ESADout_CU:EECEDocHeaderAddInfo>
 <ESADout_CU:CustomsProcedure>ИМ</ESADout_CU:CustomsProcedure>
 <ESADout_CU:CustomsModeCode>40</ESADout_CU:CustomsModeCode>
 <ESADout_CU:ElectronicDocumentSign>ЭД</ESADout_CU:ElectronicDocumentSign>
 <ESADout_CU:RecipientCountryCode>RU</ESADout_CU:RecipientCountryCode>
 <ESADout_CU:ESADout_CUGoodsShipment>
  <catESAD_cu:TotalGoodsNumber>1</catESAD_cu:TotalGoodsNumber>
  <catESAD_cu:TotalPackageNumber>12</catESAD_cu:TotalPackageNumber>
  <ESADout_CU:ESADout_CUConsignor><cat_ru:OrganizationName>GUANGZHOU TOOLS CO LTD</cat_ru:OrganizationName><RUScat_ru:SubjectAddressDetails><RUScat_ru:CountryCode>CN</RUScat_ru:CountryCode><RUScat_ru:City>GUANGZHOU</RUScat_ru:City></RUScat_ru:SubjectAddressDetails></ESADout_CU:ESADout_CUConsignor>
  <ESADout_CU:ESADout_CUConsignee><cat_ru:OrganizationName>ООО ИНСТРУМЕНТ</cat_ru:OrganizationName><cat_ru:RFOrganizationFeatures><cat_ru:OGRN>1157746000000</cat_ru:OGRN><cat_ru:INN>7705000000</cat_ru:INN><cat_ru:KPP>770501001</cat_ru:KPP></cat_ru:RFOrganizationFeatures></ESADout_CU:ESADout_CUConsignee>
  <ESADout_CU:ESADout_CUDeclarant><cat_ru:OrganizationName>ООО ИНСТРУМЕНТ</cat_ru:OrganizationName><cat_ru:RFOrganizationFeatures><cat_ru:INN>7705000000</cat_ru:INN></cat_ru:RFOrganizationFeatures></ESADout_CU:ESADout_CUDeclarant>
  <ESADout_CU:ESADout_CUConsigment><catESAD_cu:ContainerIndicator>0</catESAD_cu:ContainerIndicator><catESAD_cu:DispatchCountryCode>CN</catESAD_cu:DispatchCountryCode><catESAD_cu:DestinationCountryCode>RU</catESAD_cu:DestinationCountryCode><catESAD_cu:BorderCustomsOffice><cat_ru:Code>10702070</cat_ru:Code><cat_ru:OfficeName>Т/П МОРСКОЙ ПОРТ</cat_ru:OfficeName></catESAD_cu:BorderCustomsOffice></ESADout_CU:ESADout_CUConsigment>
  <ESADout_CU:ESADout_CUMainContractTerms><catESAD_cu:ContractCurrencyCode>USD</catESAD_cu:ContractCurrencyCode><catESAD_cu:ContractCurrencyRate>92.5</catESAD_cu:ContractCurrencyRate><catESAD_cu:TotalInvoiceAmount>5000</catESAD_cu:TotalInvoiceAmount><catESAD_cu:TradeCountryCode>CN</catESAD_cu:TradeCountryCode><catESAD_cu:CUESADDeliveryTerms><cat_ru:DeliveryPlace>ШАНХАЙ</cat_ru:DeliveryPlace><cat_ru:DeliveryTermsStringCode>FOB</cat_ru:DeliveryTermsStringCode></catESAD_cu:CUESADDeliveryTerms></ESADout_CU:ESADout_CUMainContractTerms>
  <ESADout_CU:ESADout_CUGoods>
   <catESAD_cu:GoodsNumeric>1</catESAD_cu:GoodsNumeric>
   <catESAD_cu:GoodsDescription>КЛЮЧИ ГАЕЧНЫЕ РУЧНЫЕ, </catESAD_cu:GoodsDescription>
   <catESAD_cu:GoodsDescription>С ПОСТОЯННЫМ РАЗМЕРОМ ЗЕВА</catESAD_cu:GoodsDescription>
   <catESAD_cu:GrossWeightQuantity>250.5</catESAD_cu:GrossWeightQuantity>
   <catESAD_cu:NetWeightQuantity>240</catESAD_cu:NetWeightQuantity>
   <catESAD_cu:InvoicedCost>5000</catESAD_cu:InvoicedCost>
   <catESAD_cu:GoodsTNVEDCode>8204110000</catESAD_cu:GoodsTNVEDCode>
   <catESAD_cu:OriginCountryCode>CN</catESAD_cu:OriginCountryCode>
   <ESADout_CU:ESADout_CUPresentedDocument><cat_ru:PrDocumentName>КОНТРАКТ</cat_ru:PrDocumentName><cat_ru:PrDocumentNumber>GT-15</cat_ru:PrDocumentNumber><cat_ru:PrDocumentDate>2024-11-01</cat_ru:PrDocumentDate><RUDECLcat:PresentedDocumentModeCode>03011</RUDECLcat:PresentedDocumentModeCode></ESADout_CU:ESADout_CUPresentedDocument>
   <ESADout_CU:ESADout_CUPresentedDocument><cat_ru:PrDocumentNumber>INV-7</cat_ru:PrDocumentNumber><cat_ru:PrDocumentDate>2025-01-20</cat_ru:PrDocumentDate><RUDECLcat:PresentedDocumentModeCode>04021</RUDECLcat:PresentedDocumentModeCode></ESADout_CU:ESADout_CUPresentedDocument>
   <ESADout_CU:ESADout_CUCustomsPaymentCalculation><catESAD_cu:PaymentModeCode>2010</catESAD_cu:PaymentModeCode><catESAD_cu:PaymentAmount>23125</catESAD_cu:PaymentAmount><catESAD_cu:TaxBase>462500</catESAD_cu:TaxBase><catESAD_cu:Rate>5</catESAD_cu:Rate><catESAD_cu:PaymentCode>ИУ</catESAD_cu:PaymentCode></ESADout_CU:ESADout_CUCustomsPaymentCalculation>
  </ESADout_CU:ESADout_CUGoods>
 </ESADout_CU:ESADout_CUGoodsShipment>
</ESADout_CU:ESADout_CU>
)");
    const QString loaded = newDeclaration();
    // The target is empty and is given directly, without a dialog, so the one text to expect is
    // the list of what was skipped.
    LoadXmlIntoDecl(file, loaded, nullptr);
    // Several boxes are not plain copies: the currency USD is stored by its digit code 840, and
    // the consignee's two numbers are joined with a slash to "7705000000/770501001".
    EXPECT_EQ(rows(m.Decl, loaded,
                   {QStringLiteral("G011"), QStringLiteral("G012"), QStringLiteral("G17A"),
                    QStringLiteral("G15A"), QStringLiteral("G221"), QStringLiteral("G202"),
                    QStringLiteral("G29"), QStringLiteral("G082"), QStringLiteral("G081")}),
              (QList<QStringList>{{QStringLiteral("ИМ"), QStringLiteral("40"), QStringLiteral("RU"),
                                   QStringLiteral("CN"), QStringLiteral("840"), QStringLiteral("FOB"),
                                   QStringLiteral("10702070"), QStringLiteral("ООО ИНСТРУМЕНТ"),
                                   QStringLiteral("7705000000/770501001")}}));
    // The two parts of the description are put together as they stand. The blank after the comma
    // ends the first part, and without it the words would run together. The weight 250.5 comes
    // back with three decimals.
    EXPECT_EQ(rows(m.Doblist, loaded, {QStringLiteral("G312"), QStringLiteral("G33"), QStringLiteral("G35")}),
              (QList<QStringList>{{QStringLiteral("КЛЮЧИ ГАЕЧНЫЕ РУЧНЫЕ, С ПОСТОЯННЫМ РАЗМЕРОМ ЗЕВА"),
                                   QStringLiteral("8204110000"), QStringLiteral("250.500")}}));
    // Both documents arrive, the second one too, which has no name in the file.
    EXPECT_EQ(rows(m.Decl_G44, loaded, {QStringLiteral("G441"), QStringLiteral("G442")}).size(), 2);
    EXPECT_EQ(rows(m.decl_G47, loaded, {QStringLiteral("G471"), QStringLiteral("G474")}),
              (QList<QStringList>{{QStringLiteral("2010"), QStringLiteral("23125.000")}}));
    const QString all = answers.texts().join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("не загружены элементы"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("ElectronicDocumentSign")));
    // An element is listed with its parent, since a name such as OfficeName alone would not tell
    // the user which one was meant.
    EXPECT_TRUE(all.contains(QStringLiteral("BorderCustomsOffice/OfficeName")));
    EXPECT_FALSE(all.contains(QStringLiteral("GoodsTNVEDCode"))) << "a box read is not listed";
}

// Every box through the export and the load on PostgreSQL: the loaded declaration exports to the
// same document.
TEST(XmlLoadPg, EveryBoxLoadsBackToTheSameDocument)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase pg("xmleverybox");
    TXmlLoadWorkplace x(pg.Configure());
    // Three goods items are enough here: the boxes are the same as in the larger run, and what is
    // tried is the database.
    x.declareEveryBox(s_nd, 3);
    QFile first(x.exportXml(s_nd));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    EXPECT_TRUE(ValidateXmlDocument(bytes, QStringLiteral("ESADout_CU.xsd")).isEmpty());
    const QString loaded = x.newDeclaration();
    LoadXmlIntoDecl(first.fileName(), loaded, nullptr);
    QFile again(x.exportXml(loaded));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Both sides lose the identifier, the time and the number, which differ from export to export.
    EXPECT_EQ(XmlEveryBoxOwnPartsOut(QString::fromUtf8(again.readAll())),
              XmlEveryBoxOwnPartsOut(QString::fromUtf8(bytes)));
}

// Columns 11-24 of the customs value declaration's goods sheets, by form and method: written where the
// album puts the method's calculation, validated by the document's own root, shown by the customs'
// stylesheet, and loaded back into the sheet's own fields, so that the loaded declaration exports the
// same document.
namespace {

struct TValueMethodCase
{
    const char *name;
    int form;
    // The bit mask as text: "2" is method 2, "8" method 4, "16" method 5, and "33" is 32 + 1,
    // method 6 on the base of method 1.
    const char *method;
    QVariantMap sheet;                                  // each goods sheet's fields (currencies by digits)
    // A list of pairs and not a map, since a name may occur twice: GoodsQuantity stands for both
    // quantities of method 2.
    QList<std::pair<const char *, const char *>> shown; // elements of the document and their texts
    QStringList worked = {};                            // totals of the sheet no element carries
};

// GoogleTest finds this function by the type of its argument and prints a failed case by its name;
// without it the bytes of the structure would be printed.
void PrintTo(const TValueMethodCase &c, std::ostream *os)
{
    *os << c.name;
}

// A function, so that the parameterised test and the PostgreSQL test work through the same cases.
QList<TValueMethodCase> ValueMethodCases()
{
    // The literals are UTF-8, as some hold Russian place names.
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // The figures agree with each other, so a recalculation on load gives them again. Form 1,
    // method 1: 92500 + 500 is 93000, the additions make 7480 and the deductions 1100, so the
    // value is 99380, or 1074.38 dollars at 92.5. Form 2, method 2: 90000 - 1500 + 150 is 88650,
    // and for 12 units against 10 that is 106380. Method 4: (950 - 110) * 100 is 84000.
    return {
        {"FormOneMethodOne",
         1,
         "1",
         {{s("D111"), s("1000")}, {s("D113KV"), s("840")}, {s("D113K"), s("92.5")},      {s("D112"), 92500.0},
          {s("D114"), 500.0},     {s("D12"), s("93000")},  {s("D13A"), s("1500")},       {s("D13B"), 200.0},
          {s("D14A"), 300.0},     {s("D14B"), 310.0},      {s("D14C"), 320.0},           {s("D14D"), 330.0},
          {s("D15"), 100.0},      {s("D16"), s("50")},     {s("D17"), s("ЗАБАЙКАЛЬСК")}, {s("D17A"), 4000.0},
          {s("D17B"), 250.0},     {s("D17C"), 120.0},      {s("D18"), 7480.0},           {s("D19"), 700.0},
          {s("D20"), 300.0},      {s("D21"), 100.0},       {s("D22"), 1100.0},           {s("D23A"), 99380.0},
          {s("D23B"), 1074.38},   {s("D23K"), s("92.5")}},
         {{"DealCurrencyAmount", "1000"},
          {"DealCurrencyCode", "USD"},
          {"DealNationalAmount", "92500"},
          {"DealCurrencyRate", "92.5"},
          {"IndirectNationalPayment", "500"},
          {"BasisNationalAmount", "93000"},
          {"AgentBonus", "1500"},
          {"PackageExpenses", "200"},
          {"StoreCost", "300"},
          {"ProductionToolkitCost", "310"},
          {"WorkingStockCost", "320"},
          {"DesignPayment", "330"},
          {"IntellectualPropertyPayment", "100"},
          {"SellerIncome", "50"},
          {"BorderTransportCharges", "4000"},
          {"BorderPlace", "ЗАБАЙКАЛЬСК"},
          {"LoadCharges", "250"},
          {"InsuranceCharges", "120"},
          {"TotalAdditionalSum", "7480"},
          {"BuildingAmount", "700"},
          {"UnionTransportCharge", "300"},
          {"UnionTaxPayment", "100"},
          {"TotalDeductionAmount", "1100"},
          {"NationalDeclaredCustomsCost", "99380"}}},
        {"FormThreeMethodOne",
         3,
         "1",
         {{s("D111"), s("1000")},
          {s("D113KV"), s("840")},
          {s("D113K"), s("92.5")},
          {s("D112"), 92500.0},
          {s("D12"), s("92500")},
          {s("D13A"), s("1500")},
          {s("D14C"), 320.0},
          {s("D16"), s("50")},
          {s("D18"), 1870.0},
          {s("D23A"), 94370.0},
          {s("D23B"), 1020.22},
          // column 24's rate of the dollar: the load gives each sheet the rate of the declaration's
          // date, 1 in a workplace without the currency rates
          {s("D23K"), s("1")}},
         {{"DealCurrencyAmount", "1000"},
          {"DealNationalAmount", "92500"},
          {"BasisNationalAmount", "92500"},
          {"AgentBonus", "1500"},
          {"WorkingStockCost", "320"},
          {"SellerIncome", "50"},
          {"TotalAdditionalSum", "1870"},
          {"NationalDeclaredCustomsCost", "94370"}}},
        {"FormTwoMethodTwo",
         2,
         "2",
         {{s("D112"), 90000.0},     {s("D17A"), 100.0},       {s("D17B"), 200.0},       {s("D17C"), 300.0},
          {s("D17T"), 400.0},       {s("D13A"), s("500")},    {s("D13C"), 1500.0},      {s("D14A"), 10.0},
          {s("D14B"), 20.0},        {s("D14C"), 30.0},        {s("D14D"), 40.0},        {s("D13B"), 50.0},
          {s("D15"), 150.0},        {s("D16"), s("88650")},   {s("D24A"), s("10")},     {s("D24B"), s("12")},
          {s("D24A_EI"), s("796")}, {s("D24B_EI"), s("166")}, {s("D27A"), s("106380")}, {s("D27B"), 1150.05},
          {s("D27K"), 92.5}},
         {{"IdenticalDealNationalAmount", "90000"},
          {"MinusQuantityCorrect", "100"},
          {"MinusCommerceCorrect", "200"},
          {"MinusBorderTransportCharges", "300"},
          {"MinusLoadCharges", "400"},
          {"MinusInsuranceCharges", "500"},
          {"MinusTotalSum", "1500"},
          {"PlusQuantityCorrect", "10"},
          {"PlusCommerceCorrect", "20"},
          {"PlusBorderTransportCharges", "30"},
          {"PlusLoadCharges", "40"},
          {"PlusInsuranceCharges", "50"},
          {"PlusTotalSum", "150"},
          {"TotalDealCorrect", "88650"},
          {"GoodsQuantity", "10"},
          {"MeasureUnitQualifierCode", "796"},
          {"GoodsQuantity", "12"},
          {"MeasureUnitQualifierCode", "166"},
          {"NationalDeclaredCustomsCost", "106380"}}},
        {"FormTwoMethodFour",
         2,
         "8",
         {{s("D112"), 950.0},
          {s("D12"), s("50")},
          {s("D13A"), s("30")},
          {s("D14A"), 20.0},
          {s("D15"), 10.0},
          {s("D17A"), 110.0},
          {s("D24A"), s("100")},
          {s("D24A_EI"), s("796")},
          {s("D18"), 84000.0},
          {s("D18S"), 908.11},
          {s("D18K"), s("1")}},
         {{"IdenticalDealNationalPrice", "950"},
          {"IdenticalDealCode", "796"},
          {"AgentCharge", "50"},
          {"UnionTransportCharge", "30"},
          {"UnionTaxPayment", "20"},
          {"ProcessingAddedCost", "10"},
          {"TotalDeductionAmount", "110"},
          {"GoodsQuantity", "100"},
          {"NationalDeclaredCustomsCost", "84000"}}},
        {"FormTwoMethodFive",
         2,
         "16",
         {{s("D112"), 80000.0},
          {s("D17B"), 100.0},
          {s("D17C"), 200.0},
          {s("D12"), s("300")},
          {s("D13A"), s("400")},
          {s("D13B"), 500.0},
          {s("D13C"), 600.0},
          {s("D12G"), 700.0},
          {s("D14C"), 5000.0},
          {s("D14D"), 900.0},
          {s("D14C1"), s("ЗАБАЙКАЛЬСК")},
          {s("D15"), 100.0},
          {s("D14D1"), s("ЧИТА")},
          {s("D16"), s("50")},
          {s("D17A"), 86050.0},
          {s("D18"), 86050.0},
          {s("D18S"), 930.27},
          {s("D18K"), s("1")}},
         {{"ProductionStoreExpense", "80000"},
          {"PackageExpenses", "100"},
          {"DesignPaymentProduction", "200"},
          {"StoreCost", "300"},
          {"ProductionToolkitCost", "400"},
          {"ConsumablesCost", "500"},
          {"DesignPayment", "600"},
          {"AddProductionValueAmount", "700"},
          {"CommerceExpense", "5000"},
          {"BorderTransportCharges", "900"},
          {"BorderPlace", "ЗАБАЙКАЛЬСК"},
          {"LoadCharges", "100"},
          {"ArrivalPlace", "ЧИТА"},
          {"InsuranceCharges", "50"},
          {"NationalDeclaredCustomsCost", "86050"}},
         {s("D17A")}},
        // method 6 on the base of method 1: the sheet of method 1, both methods named
        {"FormTwoMethodSixOnOne",
         2,
         "33",
         {{s("D111"), s("1000")},
          {s("D113KV"), s("840")},
          {s("D113K"), s("92.5")},
          {s("D112"), 92500.0},
          {s("D12"), s("92500")},
          {s("D13A"), s("1500")},
          {s("D18"), 1500.0},
          {s("D23A"), 94000.0},
          {s("D23B"), 1016.22}},
         {{"CustomsCostMethodCode", "6"},
          {"BaseMethodCode", "1"},
          {"MethodNumberCode", "6"},
          {"BaseMethodNumberCode", "1"},
          {"DealCurrencyAmount", "1000"},
          {"BasisNationalAmount", "92500"},
          {"AgentBonus", "1500"},
          {"TotalAdditionalSum", "1500"},
          {"NationalDeclaredCustomsCost", "94000"}}},
        {"FormFourMethodTwo",
         4,
         "2",
         {{s("D112"), 90000.0},
          {s("D17A"), 100.0},
          {s("D17B"), 200.0},
          {s("D15"), 300.0},
          {s("D16"), s("90300")},
          {s("D24A"), s("10")},
          {s("D24B"), s("12")},
          {s("D24A_EI"), s("796")},
          {s("D24B_EI"), s("166")},
          {s("D27A"), s("108360")},
          {s("D27B"), 1171.46},
          {s("D27K"), 1.0}},
         {{"IdenticalDealNationalAmount", "90000"},
          {"QuantityCorrect", "100"},
          {"CommerceCorrect", "200"},
          {"TotalSum", "300"},
          {"TotalDealCorrect", "90300"},
          {"GoodsQuantity", "12"},
          {"MeasureUnitQualifierCode", "166"},
          {"GoodsQuantity", "10"},
          {"MeasureUnitQualifierCode", "796"},
          {"NationalDeclaredCustomsCost", "108360"}}},
        {"FormFourMethodFive",
         4,
         "16",
         {{s("D112"), 80000.0},
          {s("D14C"), 5000.0},
          {s("D17A"), 85000.0},
          {s("D18"), 85000.0},
          {s("D18S"), 918.92},
          {s("D18K"), s("1")}},
         {{"ProductionStoreExpense", "80000"},
          {"CommerceExpense", "5000"},
          {"TotalBasisSum", "85000"},
          {"NationalDeclaredCustomsCost", "85000"}}},
    };
}

// One workplace per case, so the sheets of one form do not meet those of another.
class XmlValueMethods : public XmlLoad, public ::testing::WithParamInterface<TValueMethodCase>
{
};

// The customs value declaration's own document out of a container.
QByteArray XmlValueDocument(const QByteArray &container, const QByteArray &root)
{
    // The blank after the name keeps "<DTSout " from matching "<DTSout_CU" or a goods element that
    // starts alike.
    const qsizetype from = container.indexOf("<" + root + " ");
    const qsizetype to = container.indexOf("</" + root + ">");
    // The length runs to the end of the closing tag: the root's name and three more characters for
    // "</" and ">". For DTSout that is 9. If either tag is absent, the result is empty, and
    // callers check for that before they use it.
    return from < 0 || to < 0 ? QByteArray() : container.mid(from, to - from + root.size() + 3);
}

} // namespace

TEST_P(XmlValueMethods, GoOutWhereTheAlbumPutsThemAndComeBack)
{
    const TValueMethodCase &c = GetParam();
    // Both goods items get the same sheet, so each of them has to come back with equal figures.
    declareWithValue(s_nd, 2, c.form, QString::fromUtf8(c.method), c.sheet);
    QFile file(exportXml(s_nd));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Forms 1 and 2 are written under one root and forms 3 and 4 under the other; the schema's
    // file bears the root's name.
    const QByteArray root = c.form <= 2 ? "DTSout_CU" : "DTSout";
    const QByteArray value = XmlValueDocument(bytes, root);
    // An export without a value declaration would make the checks below fail one after another, so
    // the test stops here and prints the start of the container.
    ASSERT_FALSE(value.isEmpty()) << bytes.left(3000).toStdString();
    // The part cut out is validated by itself: the container is no document of this schema.
    const auto errors = ValidateXmlDocument(value, QString::fromLatin1(root + ".xsd"));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).message.toStdString();
    const QString text = QString::fromUtf8(value);
    for (const auto &[name, shown] : c.shown)
        EXPECT_TRUE(XmlEveryBoxHas(text, QString::fromUtf8(name), QString::fromUtf8(shown)))
            << name << " " << shown << "\n"
            << text.toStdString();
    // the officer's view of the customs value declaration shows each column's figure
    const QString html = TransformXmlForView(value);
    {
        QFile dbg(QStringLiteral("/tmp/dts_%1.html").arg(c.form));
        dbg.open(QIODevice::WriteOnly);
        dbg.write(html.toUtf8());
        QFile dbx(QStringLiteral("/tmp/dts_%1.xml").arg(c.form));
        dbx.open(QIODevice::WriteOnly);
        dbx.write(value);
    }
    for (const auto &[name, shown] : c.shown) {
        if (QByteArray(shown).toDouble() == 0)
            continue; // a code or a place: the figures are the columns
        const QString figure = QString::fromUtf8(shown);
        // The stylesheet may print a decimal comma, so "92.5" is accepted as "92,5" too.
        EXPECT_TRUE(html.contains(figure) || html.contains(QString(figure).replace(u'.', u',')))
            << "the view lacks " << name << " " << shown;
    }

    const QString loaded = newDeclaration();
    LoadXmlIntoDecl(file.fileName(), loaded, nullptr);
    // each column in the sheet's own field (the dollar's rate the load takes from the rates of the
    // declaration's date; a total the calculation works out again)
    QStringList fields = c.sheet.keys();
    // For method 5 on form 2 the list of totals takes D17A out as well; the document of that case
    // has no element that could bring it back.
    fields.removeIf([&c](const QString &f) { return f == u"D23K" || f == u"D27K" || c.worked.contains(f); });
    // The tables are compared as text, so a difference is printed as two readable lines, with the
    // names of the columns under them.
    EXPECT_EQ(XmlLoadDump(rows(m.dts_dob, loaded, fields)), XmlLoadDump(rows(m.dts_dob, s_nd, fields)))
        << fields.join(u' ').toStdString();
    QFile again(exportXml(loaded));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The second export is compared over the value declaration alone, the part this test is about.
    EXPECT_EQ(
        XmlEveryBoxOwnPartsOut(QString::fromUtf8(XmlValueDocument(again.readAll(), root))).toStdString(),
        XmlEveryBoxOwnPartsOut(text).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Value, XmlValueMethods, ::testing::ValuesIn(ValueMethodCases()),
                         [](const ::testing::TestParamInfo<TValueMethodCase> &info) {
                             return std::string(info.param.name);
                         });

// A sheet of method 1 whose price has no currency: the album requires the currency and the rate of
// column 11(а), so the declaration is refused with the column and goods item named and no file counts.
TEST_F(XmlLoad, AValueSheetWithoutAColumnTheAlbumRequiresIsRefusedWithTheColumnNamed)
{
    // The price and its rouble figure are there, while D113KV and D113K, the currency and its
    // rate, are not given.
    declareWithValue(s_nd, 1, 1, QStringLiteral("1"),
                     {{QStringLiteral("D111"), QStringLiteral("1000")},
                      {QStringLiteral("D112"), 92500.0},
                      {QStringLiteral("D12"), QStringLiteral("92500")}});
    // Tables that are already open are read again, so that the export sees the rows just written;
    // closed ones will read them when they are opened.
    for (TcdsTable *t : m.GetDeclTables())
        if (t->Active())
            t->RefreshTable(false);
    GetListData()->ReloadList();
    const QString file = out + QStringLiteral("/refused.xml");
    ASSERT_TRUE(m.LocateDecl(s_nd));
    QStringList lines;
    // The window with the findings is answered by this function, which copies its lines before it
    // rejects. The list is held by reference and has to outlive the export.
    const TXmlCheckFindingsRunner saved = SetXmlCheckFindingsRunner([&lines](TfmXmlCheckErrors *list) {
        for (int i = 0; i < list->List()->count(); ++i)
            lines << list->List()->item(i)->text();
        return int(QDialog::Rejected);
    });
    const auto restore = qScopeGuard([&saved] { SetXmlCheckFindingsRunner(saved); });
    // The refusal is told by the result and by the absence of a file: the check runs before
    // anything is left on disk.
    EXPECT_FALSE(ExportCurrentDeclarationXml(file));
    EXPECT_FALSE(QFile::exists(file));
    const QString all = lines.join(u'\n');
    // The line names the element, the column of the value declaration and the goods item, so the
    // user can find the empty field.
    EXPECT_TRUE(
        all.contains(QStringLiteral("DealCurrencyCode: не заполнен обязательный элемент (графа ДТС 11а, "
                                    "товар 1)")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("DealCurrencyRate"))) << all.toStdString();
}

// The columns of every form and method on PostgreSQL: the loaded declaration exports the same customs
// value declaration.
TEST(XmlLoadPg, TheValueDeclarationsColumnsLoadBackToTheSameDocument)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase pg("xmlvaluemethods");
    TXmlLoadWorkplace x(pg.Configure());
    // All the cases share one database here, so each needs a number of its own.
    int n = 0;
    for (const TValueMethodCase &c : ValueMethodCases()) {
        // The counter starts at 11 and is padded to seven digits with zeros: 0000011, 0000012 and
        // so on.
        const QString nd = QStringLiteral("10702020/050225/%1").arg(11 + n++, 7, 10, QLatin1Char('0'));
        x.declareWithValue(nd, 2, c.form, QString::fromUtf8(c.method), c.sheet);
        QFile first(x.exportXml(nd));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        const QByteArray root = c.form <= 2 ? "DTSout_CU" : "DTSout";
        const QByteArray value = XmlValueDocument(first.readAll(), root);
        // The case's name is added to each message, as the loop gives no separate test name to go
        // by.
        EXPECT_TRUE(ValidateXmlDocument(value, QString::fromLatin1(root + ".xsd")).isEmpty()) << c.name;
        // A new declaration per case; the earlier ones stay in the database and must not influence
        // the later exports.
        const QString loaded = x.newDeclaration();
        LoadXmlIntoDecl(first.fileName(), loaded, nullptr);
        QFile again(x.exportXml(loaded));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            XmlEveryBoxOwnPartsOut(QString::fromUtf8(XmlValueDocument(again.readAll(), root))).toStdString(),
            XmlEveryBoxOwnPartsOut(QString::fromUtf8(value)).toStdString())
            << c.name;
    }
}
