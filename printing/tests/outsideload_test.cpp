// SPDX-License-Identifier: GPL-3.0-or-later
// The loaders of the additional-information editor: the text file of
// transport and document numbers, the registries' answers, box 54, box 40
// and the Excel import through a stand-in of the import module, over a
// declaration stored in the workplace's databases (SQLite, or the run's
// PostgreSQL server).
#include "printing/supplements/outsideload.h"
#include "printing/supplements/outsideedit.h"

#include "data/client/cdsquery.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/goods/goodsxls.h"
#include "framework/core/hostserver.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/outsideeditrun.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// --- the text file ---

struct TTextFileCase
{
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters and digits.
    const char *name;
    // The file as it lies on disk: the cases with Cyrillic text pass it through WideTextToAnsi
    // first.
    QByteArray bytes;
    QList<bool> answers; // to the questions about bad lines, in order
    QStringList lines;   // "line/NTRANS/G442/date"
    QStringList errors;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages instead of
// its raw bytes.
void PrintTo(const TTextFileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds nothing to the GoogleTest base; it gives the parameterised test its name and its parameter
// type.
class OutsideTextLines : public ::testing::TestWithParam<TTextFileCase>
{
};

// Feeds the bytes to the reader and answers its questions from the case. Both the lines and the
// error texts are compared, so a question too many or too few also fails.
TEST_P(OutsideTextLines, ReadsTheItemsAndAsksAboutBadLines)
{
    const TTextFileCase &c = GetParam();
    QStringList errors;
    // A copy, because the parameter is const and takeFirst uses the answers up. When they run out
    // the answer is no, so an unexpected question stops the reading.
    QList<bool> answers = c.answers;
    const QList<TOutsideTextLine> lines = ReadOutsideTextLines(c.bytes, [&](const QString &error) {
        errors << error;
        return answers.isEmpty() ? false : answers.takeFirst();
    });
    // The three texts go into one arg call, so a percent sign in a number would not be taken for a
    // place to fill. A line without a date gives an empty last part, as in 1/A123BC/1/.
    QStringList got;
    for (const TOutsideTextLine &l : lines)
        got << QStringLiteral("%1/%2/%3/%4")
                   .arg(l.Line)
                   .arg(l.Transport, l.Number, l.Date.toString(Qt::ISODate));
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTextLines,
    ::testing::Values(
        TTextFileCase{"TwoLinesTheSecondWithADate",
                      "A123BC\t1\r\nB456CD\t2\t05.03.2025\r\n",
                      {},
                      {"1/A123BC/1/", "2/B456CD/2/2025-03-05"},
                      {}},
        TTextFileCase{
            "EmptyLinesAndAnEmptyDateAreSkipped", "\n  \nA1\tN1\t\textra\n\n", {}, {"3/A1/N1/"}, {}},
        TTextFileCase{"TheAnsiCodePage",
                      WideTextToAnsi(u"А777ВС\tСЕРТ №1\n"),
                      {},
                      {QStringLiteral("1/А777ВС/СЕРТ №1/")},
                      {}},
        TTextFileCase{"ALineWithoutATabAskedAndGoneOn",
                      "A1\tN1\nBROKEN\nA3\tN3\n",
                      {true},
                      {"1/A1/N1/", "3/A3/N3/"},
                      {QStringLiteral("Формат файла в строке 2 неправилен")}},
        TTextFileCase{"ALineWithoutATabStopsTheReadingOnNo",
                      "A1\tN1\nBROKEN\nA3\tN3\n",
                      {false},
                      {"1/A1/N1/"},
                      {QStringLiteral("Формат файла в строке 2 неправилен")}},
        TTextFileCase{"AThirdItemThatIsNoDate",
                      "A1\tN1\t31.02.2025\nA2\tN2\n",
                      {true},
                      {"2/A2/N2/"},
                      {QStringLiteral("Значение \"31.02.2025\" в строке 1 не является датой")}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the registry answer ---

TEST(RegistryDocuments, ReadsTheKeysWithTheirFallbacksAndSkipsObjectsWithoutANumber)
{
    // Starts at a value that no count can have, so the check also shows that the function sets it.
    int skipped = -1;
    const QList<TRegistryDocument> docs = ParseRegistryDocuments(
        QStringLiteral(R"([{"number": "ЕАЭС RU С-DE.АБ12.В.00001/25", "declDate": "2025-01-15",
                            "date": "2000-01-01", "declType": "ДС", "certType": "С",
                            "declEndDate": "2030-01-14", "endDate": "01.01.2001"},
                           {"number": "RU Д-1", "date": "2024-12-31T00:00:00", "certType": "Сертификат",
                            "endDate": "30.12.2029"},
                           {"date": "2024-01-01"}, {"number": ""}, 5])"),
        skipped);
    // ASSERT, because the lines below index both documents.
    ASSERT_EQ(docs.size(), 2);
    // The object without a number, the one with an empty number and the bare 5 are counted alike.
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(docs[0].Number, QStringLiteral("ЕАЭС RU С-DE.АБ12.В.00001/25"));
    // declDate comes before date: 2000-01-01 in the same object is passed over. In the same way
    // declType wins over certType, and declEndDate over endDate.
    EXPECT_EQ(docs[0].Date, QDate(2025, 1, 15));
    EXPECT_EQ(docs[0].Kind, QStringLiteral("ДС"));
    EXPECT_EQ(docs[0].EndDate, QDate(2030, 1, 14));
    // The object has date alone, and the time after the T is cut off.
    EXPECT_EQ(docs[1].Date, QDate(2024, 12, 31));
    EXPECT_EQ(docs[1].Kind, QStringLiteral("Сертификат"));
    // Here the date is written day first, 30.12.2029; both notations have to be read.
    EXPECT_EQ(docs[1].EndDate, QDate(2029, 12, 30));
}

TEST(RegistryDocuments, AnythingButAnArrayIsRefused)
{
    const QString refused =
        QStringLiteral("Ответ модуля проверки статуса документов не является списком документов");
    // Empty text, a single object, an array that is not closed, plain text and a JSON string: all
    // five are refused with the same message, so the user is not shown a parser's error.
    for (const char *text : {"", "{\"number\": \"1\"}", "[{\"number\": \"1\"", "не JSON", "\"text\""}) {
        int skipped = 0;
        EXPECT_TRUE(ThrowsWithText<EZRNError>(
            [&] { ParseRegistryDocuments(QString::fromUtf8(text), skipped); }, refused))
            << text;
    }
    // An empty array is a valid answer with nothing in it: no error, and the count is set from -1
    // to 0.
    int skipped = -1;
    EXPECT_TRUE(ParseRegistryDocuments(QStringLiteral("[]"), skipped).isEmpty());
    EXPECT_EQ(skipped, 0);
}

TEST(RegistryDocuments, TheCodeIsTheFirstCandidateWhoseMaskMatches)
{
    // masks: 01401 "A*", 01403 "B*", 01404 "C*"; 01408 has none
    const auto has = [](const QString &code) { return code != u"01408" && code != u"01402"; };
    // Says yes to 01408 for any number, although `has` denies that it has masks. Were the mask
    // tried without asking `has` first, 01408 could be taken.
    const auto matches = [](const QString &code, const QString &number) {
        return (code == u"01401" && number.startsWith(u'A')) ||
               (code == u"01403" && number.startsWith(u'B')) ||
               (code == u"01404" && number.startsWith(u'C')) || code == u"01408";
    };
    EXPECT_EQ(RegistryDocumentCode(true, QStringLiteral("A1"), has, matches), QStringLiteral("01401"));
    EXPECT_EQ(RegistryDocumentCode(true, QStringLiteral("B1"), has, matches), QStringLiteral("01403"));
    EXPECT_EQ(RegistryDocumentCode(true, QStringLiteral("Z1"), has, matches), QStringLiteral("01401"))
        << "no mask matches: the default; a code without masks is never taken";
    // With false the candidates differ: C1 fits 01404. A1 would fit 01401, but that code is not
    // among them, so the default of this side, 01402, comes out.
    EXPECT_EQ(RegistryDocumentCode(false, QStringLiteral("C1"), has, matches), QStringLiteral("01404"));
    EXPECT_EQ(RegistryDocumentCode(false, QStringLiteral("A1"), has, matches), QStringLiteral("01402"));
}

TEST(OutsideLoadDts, ThePointsNameTheirBoxes)
{
    // Points of several groups share a box, for example 201, 231, 241 and 251 all give "4". A
    // point without a box, such as 205 or 131, gives an empty text.
    const QList<std::pair<int, const char *>> cases{
        {201, "4"}, {231, "4"}, {241, "4"}, {251, "4"}, {202, "5"}, {252, "5"}, {203, "6"},
        {233, "6"}, {204, "3"}, {254, "3"}, {243, "8"}, {253, "8"}, {205, ""},  {131, ""}};
    for (const auto &[point, box] : cases)
        EXPECT_EQ(DtsDocumentsBox(point), QLatin1String(box)) << point;
}

// --- over the database ---

// The rows of a table of the declaration, the columns asked joined by "/", in the order given.
QStringList LoadedRows(TBoxTextsDb &db, const char *table, const QStringList &columns, const QString &order)
{
    const TSchemaSqlNames names{QLatin1String(table)};
    QStringList quoted, orderBy;
    for (const QString &c : columns)
        quoted << names.Column(c);
    // Columns are separated by a comma and one blank, as in "NPOZ, DINF02"; without the blank the
    // whole text would be taken for one column name.
    for (const QString &c : order.split(QStringLiteral(", ")))
        orderBy << names.Column(c);
    // A query of its own reads what was stored, whatever the editor's datasets hold at that
    // moment.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(db.m.Decl);
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND ORDER BY %4")
            .arg(quoted.join(u','), names.Table(), names.Column(QStringLiteral("ND")), orderBy.join(u',')));
    // Limits the rows to the test's own declaration, so records of another one, such as "OTHER" in
    // the box 40 test, do not appear.
    q->ParamByName(QStringLiteral("ND"))->SetValue(BoxTextsNd());
    q->Open();
    QStringList rows;
    for (; !q->Eof(); q->Next()) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            TField *f = q->Fields(i);
            // Dates are written the ISO way, 05.03.2025 as 2025-03-05, so the expected texts do
            // not depend on how the field or the locale would print them. An empty date gives an
            // empty cell.
            cells << (f->DataType() == ftDate || f->DataType() == ftDateTime
                          ? (f->IsNull() ? QString() : DateTimeToQDate(f->AsDateTime()).toString(Qt::ISODate))
                          : f->AsString());
        }
        rows << cells.join(u'/');
    }
    return rows;
}

// Rows written by db.row go past the open datasets, so a test has to call this after its last row
// and before it opens the editor.
void ReopenTables(const QList<TcdsTable *> &tables)
{
    for (TcdsTable *t : tables) {
        t->Close();
        t->Open();
    }
}

// A declaration of `goods` goods items, optionally with a box 44 document of goods item 1.
void LoadDeclaration(TBoxTextsDb &db, int goods, const QString &g442 = QString(), bool withDocument = true)
{
    // The registration number matters to later tests: box 40 takes it apart into 10702020,
    // 2025-01-10, 0000036 and the letter, and the Excel export makes its sheet name from it.
    db.declare(40, {{QStringLiteral("G07"), QStringLiteral("10702020/100125/В0000036")}});
    for (int g = 1; g <= goods; ++g)
        db.row("Doblist", {{QStringLiteral("G32"), g}});
    // By default the document is there with an empty number, which is what a text file's first
    // line may fill. Tests that count from nothing pass false.
    if (withDocument)
        db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("UNIQ"), 1},
                            {QStringLiteral("GR_DOC"), QStringLiteral("01")},
                            {QStringLiteral("G441"), QStringLiteral("01401")},
                            {QStringLiteral("G442"), g442}});
    ReopenTables({db.m.Doblist, db.m.Decl_G44});
}

// The file is closed when `f` goes at the return, so its contents are complete for the reader. It
// lives as long as the caller's temporary folder.
QString WriteFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("numbers.txt"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The current document has no number yet, so the first line of the file goes into it and the
// second makes a new record. The test then looks at the remembered path, which the next load
// starts from.
void ATextFileFillsTheCurrentDocumentAndAppendsTheRest(TBoxTextsDb &db)
{
    LoadDeclaration(db, 1);
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "A1\t1\nA2\t2\t05.03.2025\n");
    TDialogAnswers answers;
    // Queued for the file dialog, which is answered with this path instead of being shown.
    answers.answerFile(path);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadFromTextFile();
        return 0;
    });
    EditOutsidePoint(131, false);
    EXPECT_EQ(run.runs, 1);
    // The count takes in the line written into the existing record as well as the one appended.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена. Загружено 2 записей.")});
    ASSERT_EQ(answers.fileRequests().size(), 1);
    EXPECT_EQ(answers.fileRequests()[0].title,
              QStringLiteral("Загрузка информации по номерам тр. ср-в и ДКД"));
    EXPECT_EQ(answers.fileRequests()[0].filter, QStringLiteral("Текстовые файлы|*.TXT|Все файлы|*.*"));
    // the appended record takes the current one's code and goods item
    EXPECT_EQ(LoadedRows(db, "DECL_G44", {"G32", "G441", "G442", "G443"}, QStringLiteral("UNIQ")),
              (QStringList{"1/01401/1/", "1/01401/2/2025-03-05"}));
    // The whole path is kept, not just the folder; the dialog's start folder is derived from it at
    // the next load.
    EXPECT_EQ(ListValue(ProgramSettings(), QStringLiteral("ЗагрузкаГрафы18ИзФайла")), path);

    // the next load starts in that folder
    TDialogAnswers again;
    // The second load is cancelled: what counts is the request the dialog received, which is
    // recorded all the same.
    again.cancelFile();
    TOutsideEditorRun second([&](TfmOutsideEdit &e) {
        e.LoadFromTextFile();
        return 0;
    });
    EditOutsidePoint(131, false);
    ASSERT_EQ(again.fileRequests().size(), 1);
    EXPECT_EQ(again.fileRequests()[0].initialFolder, QFileInfo(path).absolutePath());
}
BOX_TEXTS_TEST(OutsideLoadText, ATextFileFillsTheCurrentDocumentAndAppendsTheRest,
               ATextFileFillsTheCurrentDocumentAndAppendsTheRest)

// Regression: the first line was written over the current record's number.
void ACurrentDocumentWithANumberKeepsIt(TBoxTextsDb &db)
{
    // With a number in place the current record must not be written over, so both lines are
    // appended and three records remain.
    LoadDeclaration(db, 1, QStringLiteral("СТАРЫЙ"));
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "A1\t1\nA2\t2\n");
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        // Takes the path directly, so no file dialog needs an answer here.
        e.LoadTextFile(path);
        return 0;
    });
    EditOutsidePoint(131, false);
    EXPECT_EQ(LoadedRows(db, "DECL_G44", {"G32", "G441", "G442"}, QStringLiteral("UNIQ")),
              (QStringList{"1/01401/СТАРЫЙ", "1/01401/1", "1/01401/2"}));
}
BOX_TEXTS_TEST(OutsideLoadText, ACurrentDocumentWithANumberKeepsIt, ACurrentDocumentWithANumberKeepsIt)

void TransportNumbersGoIntoBox18(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    ReopenTables({db.m.Doblist, db.m.Decl_dkd});
    QTemporaryDir dir;
    // The Cyrillic numbers are turned into the ANSI code page, the encoding in which the reader
    // expects the file.
    const QString path = WriteFile(dir, WideTextToAnsi(u"А001АА77\tX\nBROKEN\nВ002ВВ77\tY\n"));
    TDialogAnswers answers;
    answers.answer(idYes); // go on after line 2
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadTextFile(path);
        return 0;
    });
    EditOutsidePoint(31, false);
    // The bad line is asked about and not counted: two of the three lines were loaded.
    EXPECT_EQ(answers.texts(),
              (QStringList{QStringLiteral("Внимание! Формат файла в строке 2 неправилен. Продолжаем?"),
                           QStringLiteral("Операция завершена. Загружено 2 записей.")}));
    // On point 31 the records go to DECL_DKD with NGR 18, one per transport number. The rows are
    // sorted by that number, so the order of writing is not tested.
    EXPECT_EQ(LoadedRows(db, "DECL_DKD", {"NGR", "NTRANS"}, QStringLiteral("NTRANS")),
              (QStringList{QStringLiteral("18/А001АА77"), QStringLiteral("18/В002ВВ77")}));
}
BOX_TEXTS_TEST(OutsideLoadText, TransportNumbersGoIntoBox18, TransportNumbersGoIntoBox18)

void AnotherTableIsRefusedAfterTheFileWasRead(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    ReopenTables({db.m.Doblist});
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "A1\t1\nBROKEN\n");
    TDialogAnswers answers;
    answers.answer(idYes);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_TRUE(ThrowsWithText<EZRNError>(
            [&] { e.LoadTextFile(path); },
            QStringLiteral("Загрузка не произведена. Неправильно выбрана исходная таблица!")));
        return 0;
    });
    EditOutsidePoint(53, false);
    // The question is the one text shown; the refusal comes as an exception and no closing message
    // follows.
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! Формат файла в строке 2 неправилен. Продолжаем?")})
        << answers.texts().join(u'|').toStdString();
    EXPECT_TRUE(LoadedRows(db, "DCLDINFO", {"UNIQ"}, QStringLiteral("UNIQ")).isEmpty());
}
BOX_TEXTS_TEST(OutsideLoadText, AnotherTableIsRefusedAfterTheFileWasRead,
               AnotherTableIsRefusedAfterTheFileWasRead)

// --- the registries ---

// The document status module of the host with an answer of the test's own.
class TFakeDocumentStatus : public TInterfacedObject<IZRNDocumentStatus>
{
public:
    // Notes the kind asked for and hands out the answer and result as they stand at that moment,
    // so a test can change both between two loads.
    int SelectDocuments(int kind, QString *json) override
    {
        kinds << kind;
        *json = answer;
        return result;
    }
    QString answer;
    // 0 lets the documents in; another value makes the editor ignore the answer.
    int result = 0;
    QList<int> kinds;
};

class TDocumentStatusHost
{
public:
    // Installs a host query that knows the status module. With `offered` false the request goes on
    // to the earlier query, so the editor finds the module just where that one has it.
    explicit TDocumentStatusHost(bool offered) : service(MakeCom<TFakeDocumentStatus>())
    {
        // The lambda reads m_saved through `this` when it is called, by which time the assignment
        // is done. It ties the hook to this object's address, hence the deleted copying.
        m_saved = SetHostServerQuery([this, offered](REFIID iid, void **object) -> HRESULT {
            if (offered && iid == IIDOf<IZRNDocumentStatus>)
                return service->QueryInterface(iid, object);
            // Other interfaces still have to be found, so they are passed to the earlier query; if
            // there was none the answer is E_NOINTERFACE.
            return m_saved ? m_saved(iid, object) : E_NOINTERFACE;
        });
    }
    ~TDocumentStatusHost() { SetHostServerQuery(std::move(m_saved)); }
    TDocumentStatusHost(const TDocumentStatusHost &) = delete;
    TDocumentStatusHost &operator=(const TDocumentStatusHost &) = delete;
    // Open to the tests, which set the answer and read the kinds. The reference held here keeps
    // the module alive between the editor's calls.
    ComPtr<TFakeDocumentStatus> service;

private:
    THostServerQuery m_saved;
};

// Shows how a registry number gets its document code. EA-1 fits the mask of 01403; X-2 fits none
// and takes the default 01401; the third object has no number and is reported instead of stored.
void RegistryDocumentsTakeTheCodeOfTheirMask(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // '?' stands for codes outside the two listed, so no number of this test fits them.
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"),
                 "def has_mask(code):\n    return code in ('01401', '01403')\n"
                 "def matches_mask(code, number):\n"
                 "    return number.startswith({'01401': 'RU', '01403': 'EA'}.get(code, '?'))\n");
    LoadDeclaration(db, 1, QString(), false);
    TDocumentStatusHost host(true);
    host.service->answer = QStringLiteral(
        R"([{"number": "EA-1", "date": "2025-02-03"}, {"number": "X-2"}, {"date": "2025-01-01"}])");
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadRegistryDocuments(true);
        // the module's answer other than 0 writes nothing
        host.service->result = 1;
        e.LoadRegistryDocuments(false);
        return 0;
    });
    EditOutsidePoint(131, false);
    // The flag decides the kind sent to the module: true asks for 2, false for 1. Both calls are
    // here, so the second load did reach the module before its result stopped it.
    EXPECT_EQ(host.service->kinds, (QList<int>{2, 1}));
    // Sorted by number, so EA-1 comes first. Two rows and not four: the load with result 1 wrote
    // nothing.
    EXPECT_EQ(LoadedRows(db, "DECL_G44", {"G32", "G441", "G442", "G443"}, QStringLiteral("G442")),
              (QStringList{"1/01403/EA-1/2025-02-03", "1/01401/X-2/"}));
    // One message for the two loads, since the refused answer is not examined for missing numbers.
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Документов без номера в ответе реестра: 1. Они не загружены.")});
}
BOX_TEXTS_TEST(OutsideLoadRegistry, RegistryDocumentsTakeTheCodeOfTheirMask,
               RegistryDocumentsTakeTheCodeOfTheirMask)

void BadRegistryAnswersWriteNothing(TBoxTextsDb &db)
{
    LoadDeclaration(db, 1, QStringLiteral("1"));
    // Its query does not offer the module, which gives the first error below.
    TDocumentStatusHost missing(false);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_TRUE(
            ThrowsWithText<EZRNError>([&] { e.LoadRegistryDocuments(true); },
                                      QStringLiteral("Модуль проверки статуса документов не обнаружен")));
        // Made inside the run, so it covers `missing` from here to the end of the body and then
        // gives the query back to it.
        TDocumentStatusHost host(true);
        host.service->answer = QStringLiteral(R"({"number": "RU-1"})");
        EXPECT_THROW(e.LoadRegistryDocuments(true), EZRNError);
        // The array is cut off after a complete object. That object must not be stored: the text
        // is refused as a whole.
        host.service->answer = QStringLiteral(R"([{"number": "RU-1"}, )");
        EXPECT_THROW(e.LoadRegistryDocuments(false), EZRNError);
        return 0;
    });
    EditOutsidePoint(131, false);
    // The document from the start is still the one record, with its number unchanged after three
    // failed loads.
    EXPECT_EQ(LoadedRows(db, "DECL_G44", {"G442"}, QStringLiteral("UNIQ")), QStringList{"1"});
}
BOX_TEXTS_TEST(OutsideLoadRegistry, BadRegistryAnswersWriteNothing, BadRegistryAnswersWriteNothing)

// --- box 54 and box 40 ---

void Box54GivesThreeDocumentsOfGroup11(TBoxTextsDb &db)
{
    // Box 54 holds a passport, a power of attorney and a contract, and each becomes one document.
    // The passport's number is put together from G54521 and G5452, "4510" and "123456" giving
    // "4510 123456".
    db.declare(40,
               {{QStringLiteral("G5452"), QStringLiteral("123456")},
                {QStringLiteral("G5451NAME"), QStringLiteral("ПАСПОРТ")},
                {QStringLiteral("G5453"), QDate(2020, 1, 2)},
                {QStringLiteral("G5444"), QStringLiteral("ДОВ-7")},
                {QStringLiteral("G5443"), QStringLiteral("ДОВЕРЕННОСТЬ")},
                {QStringLiteral("G5445"), QDate(2024, 5, 6)}},
               {{QStringLiteral("G54521"), QStringLiteral("4510")},
                {QStringLiteral("G5411"), QStringLiteral("Д-1")},
                {QStringLiteral("G5411DOCNAME"), QStringLiteral("ДОГОВОР")},
                {QStringLiteral("G5411D"), QDate(2023, 3, 4)},
                {QStringLiteral("G54INDMARK_B"), QStringLiteral("1")}});
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    ReopenTables({db.m.Doblist});
    QStringList calls;
    const TOutsideLoadServices saved = OutsideLoadServices();
    // Stands in for the writing of the document, so the test compares the arguments and the
    // database is not touched. The two unnamed ones are not compared.
    OutsideLoadServices().ReplaceG44Document =
        [&](const QString &nd, const QString &group, const QString &code, const QString &indMark,
            const QString &, const QString &, const QDate &date, const QString &name, const QString &number) {
            EXPECT_EQ(nd, BoxTextsNd());
            calls << QStringList{group, code, number, name, date.toString(Qt::ISODate), indMark}.join(u'/');
        };
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.CopyDocumentsFromBox54();
        return 0;
    });
    EditOutsidePoint(131, false);
    // Put back before the comparison, because the hook refers to the local `calls`.
    OutsideLoadServices() = saved;
    // The order of the calls is part of the check: 11001, 11004, 11002. The last part is the mark
    // G54INDMARK_B, which goes with the contract and is empty for the other two.
    EXPECT_EQ(calls,
              (QStringList{"11/11001/4510 123456/ПАСПОРТ/2020-01-02/",
                           "11/11004/ДОВ-7/ДОВЕРЕННОСТЬ/2024-05-06/", "11/11002/Д-1/ДОГОВОР/2023-03-04/1"}));
}
BOX_TEXTS_TEST(OutsideLoadBoxes, Box54GivesThreeDocumentsOfGroup11, Box54GivesThreeDocumentsOfGroup11)

void Box40TakesTheApplicationAndOtherDeclarations(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // Replaces the dialog in which goods of other declarations are picked: goods item 5 of
    // declaration OTHER is the choice.
    scripts.fake(QStringLiteral("gtd.dialogs.g32_master"),
                 "def select(flag):\n    return [{'ND': 'OTHER', 'G32': 5}]\n");
    LoadDeclaration(db, 3, QString(), false);
    // The chosen declaration has to exist, since its number in box 40 is taken from its own G07.
    db.row("Decl", {{QStringLiteral("ND"), QStringLiteral("OTHER")},
                    {QStringLiteral("TYP_DCL"), 40},
                    {QStringLiteral("G07"), QStringLiteral("10005020/010225/0012345")}});
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.FillBox40FromApplication();
        e.FillBox40FromOtherDeclarations();
        return 0;
    });
    EditOutsidePoint(43, false);
    // The application gives one record per goods item, three here, with 10702020/100125/В0000036
    // split into customs code, date, number and the letter in G40_21. The chosen goods item gives
    // one record, with 5 in G40_4 and no letter, because its number 0012345 has none.
    EXPECT_EQ(LoadedRows(db, "DECL_G40", {"G40_DOCTYP", "G40_1", "G40_2", "G40_3", "G40_4", "G40_21"},
                         QStringLiteral("UNIQ")),
              (QStringList{"09037/10702020/2025-01-10/0000036/1/В", "09037/10702020/2025-01-10/0000036/2/В",
                           "09037/10702020/2025-01-10/0000036/3/В", "09035/10005020/2025-02-01/0012345/5/"}));
    EXPECT_EQ(LoadedRows(db, "DECL_G40", {"G40_NAIM", "G40_CNTRY"}, QStringLiteral("UNIQ")),
              (QStringList{"Заявление о выпуске товаров до подачи ДТ/RU",
                           "Заявление о выпуске товаров до подачи ДТ/RU",
                           "Заявление о выпуске товаров до подачи ДТ/RU", "ДТ/RU"}));
}
BOX_TEXTS_TEST(OutsideLoadBoxes, Box40TakesTheApplicationAndOtherDeclarations,
               Box40TakesTheApplicationAndOtherDeclarations)

// --- the DTS documents, the goods of a special economic zone, the export ---

void TheDtsBoxIsFilledAgainFromBox44(TBoxTextsDb &db)
{
    LoadDeclaration(db, 1, QString(), false);
    db.row("dts", {{QStringLiteral("Form"), 1}, {QStringLiteral("Method"), QStringLiteral("1")}});
    // One document for box 4 and one for box 3, so that the test can see that the load takes just
    // the one belonging to the box on show.
    for (const auto &[code, number] : {std::pair{"04021", "ИНВ-1"}, std::pair{"03011", "КОНТР-1"}})
        db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("GR_DOC"), QString::fromLatin1(code).left(2)},
                            {QStringLiteral("G441"), QLatin1String(code)},
                            {QStringLiteral("G442"), QString::fromUtf8(number)}});
    // Old records of two boxes: the one of box 4 has to go, the one of box 5 has to stay.
    for (const auto &[box, text] : {std::pair{"4", "СТАРЫЙ"}, std::pair{"5", "ДРУГОЙ"}})
        db.row("DtsDInfo", {{QStringLiteral("G32"), 0},
                            {QStringLiteral("NPOZ"), QLatin1String(box)},
                            {QStringLiteral("NUMREC"), QStringLiteral("1")},
                            {QStringLiteral("DINF02"), QString::fromUtf8(text)}});
    // These settings tie document codes to the DTS boxes: 04021 to box 4, 03011 to box 3. Point
    // 201 stands for box 4.
    TBoxTextsDb::setting("G44_4DTS", "04021");
    TBoxTextsDb::setting("G44_3DTS", "03011");
    ReopenTables({db.m.dts, db.m.DtsDInfo, db.m.Decl_G44});
    TDialogAnswers answers;
    answers.answer(idYes);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.ReloadDtsDocuments();
        return 0;
    });
    EditOutsidePoint(201, false);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral(
                  "Внимание! При загрузке данных из ДТ имеющаяся информация будет удалена. Продолжаем?")});
    // The invoice replaces the old record of box 4. The contract is absent, as its code belongs to
    // box 3, and box 5 keeps its text with an empty code.
    EXPECT_EQ(LoadedRows(db, "DtsDInfo", {"NPOZ", "DINF01", "DINF02"}, QStringLiteral("NPOZ, DINF02")),
              (QStringList{QStringLiteral("4/04021/ИНВ-1"), QStringLiteral("5//ДРУГОЙ")}))
        << "box 4 made again, box 5 kept";
}
BOX_TEXTS_TEST(OutsideLoadBoxes, TheDtsBoxIsFilledAgainFromBox44, TheDtsBoxIsFilledAgainFromBox44)

// The host's window service of the test's own: the kinds it was asked for.
class TFakeShowWindow : public TInterfacedObject<IZRNShowWindow>
{
public:
    // Opens nothing and leaves the second argument alone; S_OK lets the editor go on as if the
    // window had been shown.
    HRESULT ShowWindow(int kind, IUnknown **) override
    {
        kinds << kind;
        return S_OK;
    }
    QList<int> kinds;
};

void TheZoneGoodsComeFromTheScriptsAndOpenTheirWindow(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // Answers true for a folder whose path ends in "zone/", so one run can show both outcomes.
    // This relies on the editor adding the final slash.
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), "CALLS = []\n"
                                                       "def fill_goods_stz(nd, folder):\n"
                                                       "    CALLS.append(nd + '|' + folder)\n"
                                                       "    return folder.endswith('zone/')\n");
    LoadDeclaration(db, 1, QString(), false);
    const ComPtr<TFakeShowWindow> windows = MakeCom<TFakeShowWindow>();
    // `saved` is read when the hook is called, after it has been set. Requests for other
    // interfaces go on to the earlier query.
    const THostServerQuery saved = SetHostServerQuery([&](REFIID iid, void **object) -> HRESULT {
        if (iid == IIDOf<IZRNShowWindow>)
            return windows->QueryInterface(iid, object);
        return saved ? saved(iid, object) : E_NOINTERFACE;
    });
    const auto restore = qScopeGuard([&] { SetHostServerQuery(saved); });
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("zone"));
    QDir(dir.path()).mkpath(QStringLiteral("other"));
    TDialogAnswers answers;
    // Used in this order by the three calls below: a folder for which nothing is filled, one that
    // is filled, and a cancelled choice.
    answers.answerFile(dir.filePath(QStringLiteral("other")));
    answers.answerFile(dir.filePath(QStringLiteral("zone")));
    answers.cancelFile();
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.FillGoodsSTZ(); // the scripts fill nothing: no window
        e.FillGoodsSTZ();
        e.FillGoodsSTZ(); // no folder: no script
        return 0;
    });
    EditOutsidePoint(43, false);
    // One window for three calls: it opens when the script answered true, which was the second
    // time.
    EXPECT_EQ(windows->kinds, QList<int>{207});
    EXPECT_EQ(answers.fileRequests().value(0).title, QStringLiteral("Выберите каталог"));
    const QStringList calls = TXmlScripts::calls();
    // The cancelled choice did not reach the script. ASSERT guards the index used next.
    ASSERT_EQ(calls.size(), 2);
    // The script gets the declaration's key and the absolute folder with a slash at its end,
    // although the dialog answered without one.
    EXPECT_EQ(calls[1],
              BoxTextsNd() + u'|' + QDir(dir.filePath(QStringLiteral("zone"))).absolutePath() + u'/');
}
BOX_TEXTS_TEST(OutsideLoadBoxes, TheZoneGoodsComeFromTheScriptsAndOpenTheirWindow,
               TheZoneGoodsComeFromTheScriptsAndOpenTheirWindow)

void TheRecordsGoToExcelUnderTheDeclarationNumber(TBoxTextsDb &db)
{
    LoadDeclaration(db, 1, QStringLiteral("1"));
    const TOutsideLoadServices saved = OutsideLoadServices();
    const auto restore = qScopeGuard([&] { OutsideLoadServices() = saved; });
    // An empty function means that there is no export; the command then shows a message instead of
    // calling it.
    OutsideLoadServices().ExportDataSetToExcel = {};
    QStringList sheets;
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.UnloadToExcel(); // the export is not in the program
        // Set while the editor is open: the command looks the export up when it is used, so the
        // second call finds it.
        OutsideLoadServices().ExportDataSetToExcel = [&](TDataSet *rows, TDBGridEh *grid,
                                                         const QString &sheet) {
            EXPECT_EQ(rows, e.EditTable.get());
            EXPECT_EQ(grid, e.Grid);
            sheets << sheet;
        };
        e.UnloadToExcel();
        return 0;
    });
    EditOutsidePoint(131, false);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Выгрузка в Excel пока не входит в программу.")});
    // Made from 10702020/100125/В0000036: the slashes become underscores and the letter before the
    // number is dropped.
    EXPECT_EQ(sheets, QStringList{QStringLiteral("10702020_100125_0000036")});
}
BOX_TEXTS_TEST(OutsideLoadBoxes, TheRecordsGoToExcelUnderTheDeclarationNumber,
               TheRecordsGoToExcelUnderTheDeclarationNumber)

void TheCommandsFollowThePoint(TBoxTextsDb &db)
{
    LoadDeclaration(db, 1, QStringLiteral("1"));
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        const auto offered = [&] {
            QStringList shown;
            // The commands' visibility is worked out when the menu is about to open, so the signal
            // is sent by hand; without it the state would be that of an earlier moment.
            Q_EMIT e.DataMenu->aboutToShow();
            // A command that is missing and one that is hidden are treated alike; what is
            // collected are the visible ones, in the order of this list.
            for (const char *caption :
                 {"Загрузить из файла...", "Загрузить из Excel", "Выгрузить в Excel",
                  "Загрузить сертификат из реестра", "Скопировать документы из 54 графы",
                  "Заполнить номер заявления из 7 графы", "Перегрузить документы из ДТ",
                  "Заполнить гр. Товары СТЗ (31.11)"})
                if (QAction *a = e.FindCommand(QString::fromUtf8(caption)); a && a->isVisible())
                    shown << QString::fromUtf8(caption);
            return shown;
        };
        // Five of the eight captions belong to point 131. The other three, for box 40, the DTS and
        // the zone goods, have to stay hidden here.
        EXPECT_EQ(offered(),
                  (QStringList{"Загрузить из файла...", "Загрузить из Excel", "Выгрузить в Excel",
                               "Загрузить сертификат из реестра", "Скопировать документы из 54 графы"}));
        EXPECT_EQ(e.FindCommand(QStringLiteral("Загрузить из Excel"))->shortcut(),
                  QKeySequence(Qt::CTRL | Qt::Key_L));
        return 0;
    });
    EditOutsidePoint(131, false);
    // The same menu on point 43, where the text file is no longer offered and the commands for the
    // application number and the zone goods are.
    TOutsideEditorRun box40([&](TfmOutsideEdit &e) {
        Q_EMIT e.DataMenu->aboutToShow();
        EXPECT_FALSE(e.FindCommand(QStringLiteral("Загрузить из файла..."))->isVisible());
        EXPECT_TRUE(e.FindCommand(QStringLiteral("Заполнить номер заявления из 7 графы"))->isVisible());
        EXPECT_TRUE(e.FindCommand(QStringLiteral("Заполнить гр. Товары СТЗ (31.11)"))->isVisible());
        return 0;
    });
    EditOutsidePoint(43, false);
}
BOX_TEXTS_TEST(OutsideLoadBoxes, TheCommandsFollowThePoint, TheCommandsFollowThePoint)

// --- Excel ---

// The import module as the tests run it: the rows go into the target, the
// customisation is told the mode; the answer is the import window's.
class TFakeExcelImport
{
public:
    // `answer` is what the import window would return: 1 for a finished import, which is the
    // default, and 2 for a cancelled one.
    TFakeExcelImport(int mode, QList<QVariantMap> rows, int answer = 1)
        : m_saved(GoodsExcelServices().LoadFromExcel)
    {
        // Mode, rows and answer are copied into the function, the lists are reached through
        // `this`; the object therefore has to live until the import is done.
        GoodsExcelServices().LoadFromExcel = [=, this](const QString &kind, IZRNDataRecord *target,
                                                       IZRNXLSCustomize *customize, int) {
            kinds << kind;
            // Holds because the editor hands over a TZRNDataRecord; the cast does not check it.
            auto *record = static_cast<TZRNDataRecord *>(target);
            TDataSet *ds = record->DataSet();
            // The columns as the user would see them, in the form NAME=title, with a note on
            // hidden ones. Taken before the rows are added.
            for (int i = 0; i < ds->FieldCount(); ++i)
                labels << ds->Fields(i)->FieldName() + u'=' + ds->Fields(i)->DisplayLabel() +
                              (ds->Fields(i)->Visible() ? QString() : QStringLiteral(" (скрыто)"));
            ComPtr<IZRNXLSImportEvents> events;
            // The customisation hears the mode and the number of rows before the first row
            // arrives, as an overwrite has to empty the table first. One without import events is
            // passed over.
            if (Supports(customize, events))
                events->PrepareImport(target, {}, int(rows.size()), mode);
            // Each row is posted by itself, so the target's own rules run for it as they would for
            // a typed record.
            for (const QVariantMap &row : rows) {
                ds->Append();
                for (auto it = row.begin(); it != row.end(); ++it)
                    ds->FieldByName(it.key())->SetAsVariant(it.value());
                ds->Post();
            }
            return answer;
        };
    }
    ~TFakeExcelImport() { GoodsExcelServices().LoadFromExcel = m_saved; }
    TFakeExcelImport(const TFakeExcelImport &) = delete;
    TFakeExcelImport &operator=(const TFakeExcelImport &) = delete;
    QStringList kinds, labels;

private:
    decltype(TGoodsExcelServices::LoadFromExcel) m_saved;
};

// Two containers, К1 and К2, of goods item 1, with UNIQ 1 and 2. Every mode test starts from them
// and reads the result in UNIQ order.
void ContainersDeclaration(TBoxTextsDb &db)
{
    db.declare(40);
    for (int g = 1; g <= 2; ++g)
        db.row("Doblist", {{QStringLiteral("G32"), g}});
    int uniq = 0;
    for (const char *text : {"К1", "К2"})
        db.row("DCLDINFO", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QStringLiteral("03")},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("TEXT1"), QString::fromUtf8(text)}});
    ReopenTables({db.m.Doblist, db.m.DCLDINFO});
}

// Runs one import of Н1 to Н3 in the given mode. The rows bring TEXT1 alone, so the goods item,
// NGR and TYP_NGR in the expected texts show that the editor fills in the keys of its point.
void ExcelRowsByMode(TBoxTextsDb &db, int mode, const QStringList &expected)
{
    ContainersDeclaration(db);
    TFakeExcelImport excel(mode, {{{QStringLiteral("TEXT1"), QStringLiteral("Н1")}},
                                  {{QStringLiteral("TEXT1"), QStringLiteral("Н2")}},
                                  {{QStringLiteral("TEXT1"), QStringLiteral("Н3")}}});
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        // The update mode starts at the current record, so the position has to be known: from К1
        // on, Н1 and Н2 replace К1 and К2, and Н3 is appended.
        e.EditTable->First();
        e.LoadPointFromExcel();
        EXPECT_TRUE(e.isVisible()) << "the editor comes back";
        return 0;
    });
    EditOutsidePoint(53, false);
    // The import is told the name of the point's table.
    EXPECT_EQ(excel.kinds, QStringList{QStringLiteral("DCLDINFO")});
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Загрузка завершена.")});
    EXPECT_EQ(LoadedRows(db, "DCLDINFO", {"G32", "NGR", "TYP_NGR", "TEXT1"}, QStringLiteral("UNIQ")),
              expected);
}

// The overwrite empties the table first (the customisation), the update
// writes over the records from the current one on and appends past the end,
// the append adds after the last.
void ExcelOverwrite(TBoxTextsDb &db)
{
    // К1 and К2 are gone before Н1 arrives, so three records remain and not five.
    ExcelRowsByMode(db, xlsImportOverwrite, {"1/31/03/Н1", "1/31/03/Н2", "1/31/03/Н3"});
}
void ExcelUpdate(TBoxTextsDb &db)
{
    // The same three texts as after the overwrite, reached by another way: two records written
    // over and one added.
    ExcelRowsByMode(db, xlsImportUpdate, {"1/31/03/Н1", "1/31/03/Н2", "1/31/03/Н3"});
}
void ExcelAppend(TBoxTextsDb &db)
{
    // Nothing is replaced: the two old records keep their place and the three new ones follow,
    // five in all.
    ExcelRowsByMode(db, xlsImportAppend,
                    {"1/31/03/К1", "1/31/03/К2", "1/31/03/Н1", "1/31/03/Н2", "1/31/03/Н3"});
}
BOX_TEXTS_TEST(OutsideLoadExcel, TheOverwriteReplacesTheRecords, ExcelOverwrite)
BOX_TEXTS_TEST(OutsideLoadExcel, TheUpdateWritesOverFromTheCurrentRecord, ExcelUpdate)
BOX_TEXTS_TEST(OutsideLoadExcel, TheAppendAddsAfterTheLast, ExcelAppend)

// A row that cannot be posted takes the whole batch back: nothing half loaded stays.
void AFailedRowLeavesTheTableAsItWas(TBoxTextsDb &db)
{
    ContainersDeclaration(db);
    // The bad row stands in the middle, so there is a good one before it, which has to be taken
    // back, and one after it, which must not be stored.
    TFakeExcelImport excel(xlsImportAppend, {{{QStringLiteral("TEXT1"), QStringLiteral("Н1")}},
                                             {{QStringLiteral("TEXT1"), QStringLiteral("ПЛОХО")}},
                                             {{QStringLiteral("TEXT1"), QStringLiteral("Н3")}}});
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        // The rule already installed is kept and called for the rows that pass, so the editor's
        // own handling stays in force.
        const auto rule = e.EditTable->BeforePost;
        e.EditTable->BeforePost = [rule](TDataSet *ds) {
            if (ds->FieldByName(QStringLiteral("TEXT1"))->AsString() == u"ПЛОХО")
                throw EZRNError(QStringLiteral("строка не проходит"));
            if (rule)
                rule(ds);
        };
        EXPECT_TRUE(
            ThrowsWithText<EZRNError>([&] { e.LoadPointFromExcel(); }, QStringLiteral("строка не проходит")));
        // The editor has to come back on the screen after a failed load too, not just after a good
        // one.
        EXPECT_TRUE(e.isVisible());
        // Both the open table and, after the run, the database are checked: a row left in either
        // would show.
        EXPECT_EQ(e.EditTable->RecordCount(), 2);
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(LoadedRows(db, "DCLDINFO", {"TEXT1"}, QStringLiteral("UNIQ")), (QStringList{"К1", "К2"}));
}
BOX_TEXTS_TEST(OutsideLoadExcel, AFailedRowLeavesTheTableAsItWas, AFailedRowLeavesTheTableAsItWas)

// The box 40 rules of the declaration run at every post of the batch.
void Box40RowsFromExcel(TBoxTextsDb &db)
{
    LoadDeclaration(db, 2, QString(), false);
    // Just the number is given; the goods item has to come from the editor, and both records get
    // the current one, 1.
    TFakeExcelImport excel(xlsImportAppend, {{{QStringLiteral("G40_3"), QStringLiteral("0000001")}},
                                             {{QStringLiteral("G40_3"), QStringLiteral("0000002")}}});
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadPointFromExcel();
        return 0;
    });
    EditOutsidePoint(43, false);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Загрузка завершена.")});
    EXPECT_EQ(LoadedRows(db, "DECL_G40", {"G32", "G40_3"}, QStringLiteral("UNIQ")),
              (QStringList{"1/0000001", "1/0000002"}));
}
BOX_TEXTS_TEST(OutsideLoadExcel, Box40RowsFromExcel, Box40RowsFromExcel)

void TheImportTargetLeavesTheKeysOutAndTitlesTheColumns(TBoxTextsDb &db)
{
    ContainersDeclaration(db);
    // No rows and the answer 2: the test is about the columns offered to the import, and the
    // window counts as cancelled.
    TFakeExcelImport excel(xlsImportAppend, {}, 2);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadPointFromExcel();
        return 0;
    });
    EditOutsidePoint(53, false);
    // Cuts the name from NAME=title. The fields listed are filled by the editor, so they must not
    // be offered as columns to choose.
    for (const QString &line : excel.labels) {
        const QString name = line.section(u'=', 0, 0).toUpper();
        EXPECT_FALSE(QStringList({"ND", "UNIQ", "NGR", "TYP_NGR", "STATUS"}).contains(name))
            << line.toStdString();
    }
    // Exactly one column for the text: neither missing nor there twice.
    EXPECT_EQ(std::count_if(excel.labels.begin(), excel.labels.end(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("TEXT1=")); }),
              1);
    EXPECT_EQ(LoadedRows(db, "DCLDINFO", {"TEXT1"}, QStringLiteral("UNIQ")), (QStringList{"К1", "К2"}))
        << "a cancelled import writes nothing";
}
BOX_TEXTS_TEST(OutsideLoadExcel, TheImportTargetLeavesTheKeysOutAndTitlesTheColumns,
               TheImportTargetLeavesTheKeysOutAndTitlesTheColumns)

void TooManyMarkingsDeclinedWriteNothing(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    ReopenTables({db.m.Doblist});
    QList<QVariantMap> rows;
    // Runs up to and including the limit, which makes one row more than it, the smallest number
    // that brings the question.
    for (int i = 0; i <= OutsideMarksLimit; ++i)
        rows.append({{QStringLiteral("G32"), 1}});
    TFakeExcelImport excel(xlsImportAppend, rows);
    TDialogAnswers answers;
    // With no to the question the load has to stop before a row is stored.
    answers.answer(idNo);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.LoadPointFromExcel();
        return 0;
    });
    EditOutsidePoint(120, false);
    // The text is compared at its start and its end, so the wording between them can change
    // without breaking the test.
    EXPECT_TRUE(answers.texts().value(0).startsWith(QStringLiteral("Внимание! По информации от ЦИТТУ ФТС")));
    EXPECT_TRUE(answers.texts().value(0).endsWith(QStringLiteral("\r\nПродолжить загрузку?")));
    // The question is the one text shown: a declined load does not report that it is finished.
    EXPECT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(LoadedRows(db, "DCLMARKS", {"G32"}, QStringLiteral("G32")).isEmpty());
}
BOX_TEXTS_TEST(OutsideLoadExcel, TooManyMarkingsDeclinedWriteNothing, TooManyMarkingsDeclinedWriteNothing)

// --- pictures ---

// Pictures into $DECLDESK_SHOT: a broker loads a text file and then a
// registry answer into box 44 of the editor.
void PicturesOfTheLoads(TBoxTextsDb &db)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    TXmlScripts scripts;
    // The two masks are chosen so that the answer below gives one document of each code: the first
    // number starts with the mask text of 01401, the second with that of 01403.
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"),
                 "def has_mask(code):\n    return code in ('01401', '01403')\n"
                 "def matches_mask(code, number):\n"
                 "    return number.startswith({'01401': 'ЕАЭС RU С', '01403': 'RU С'}.get(code, '?'))\n");
    LoadDeclaration(db, 2);
    // Describes the same point as the editor opened below, so the settings type and field keys
    // made from it are those the editor looks up.
    const TNodeData node(131, 0, QStringLiteral("01"), QStringLiteral("GR_DOC"), QStringLiteral("DECL_G44"));
    // Gives the three columns readable titles for the pictures. The key is stored in capitals.
    for (const auto &[field, title] :
         {std::pair{"G441", "Код вида документа"}, std::pair{"G442", "Номер документа"},
          std::pair{"G443", "Дата документа"}})
        TDmWorkplace::append(db.m.Fields,
                             {{QStringLiteral("Type"), node.GetSettingsType(40)},
                              {QStringLiteral("Field"), node.MakeFieldKey(QLatin1String(field)).toUpper()},
                              {QStringLiteral("VISIBLE"), 0},
                              {QStringLiteral("NAME"), QString::fromUtf8(title)}});
    // Settings read earlier stay in the cache, so it has to be emptied after the rows were added
    // and before the editor opens.
    ClearFieldSettingsCache();
    QTemporaryDir dir;
    const QString path =
        WriteFile(dir, WideTextToAnsi(u"А001АА77\tИНВ-0001\t10.01.2025\nА002АА77\tИНВ-0002\t11.01.2025\n"
                                      u"А003АА77\tИНВ-0003\t12.01.2025\n"));
    TDocumentStatusHost host(true);
    host.service->answer = QStringLiteral(
        R"([{"number": "ЕАЭС RU С-DE.АБ12.В.00001/25", "date": "2025-01-15", "endDate": "14.01.2030"},
            {"number": "RU С-CN.ПК05.В.00777", "date": "2024-06-01", "endDate": "31.05.2027"}])");
    const auto shoot = [&](QWidget *w, const char *name) {
        QTest::qWait(150);
        EXPECT_TRUE(SaveWidgetScreenshot(w, folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    };
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.resize(1100, 560);
        // Sets the widths of the G44 columns, 300 for the number and 175 for the others. It is
        // called before each picture.
        const auto widen = [&] {
            for (int i = 0; i < e.Grid->ColumnCount(); ++i)
                if (TColumnEh *c = e.Grid->Column(i); c->FieldName().startsWith(u"G44"))
                    c->SetWidth(c->FieldName() == u"G442" ? 300 : 175);
        };
        widen();
        shoot(&e, "load-1-before");
        e.LoadTextFile(path);
        widen();
        shoot(&e, "load-2-text-file");
        // Runs after the text file, so the third picture shows the file's documents together with
        // those of the registry.
        e.LoadRegistryDocuments(true);
        widen();
        shoot(&e, "load-3-registry");
        return 0;
    });
    EditOutsidePoint(131, false);
}

// Skipped unless the folder is given, so an ordinary run makes no pictures.
TEST(OutsideLoadShots, PicturesOfTheLoads)
{
    if (qEnvironmentVariable("DECLDESK_SHOT").isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    RunBoxTexts(false, PicturesOfTheLoads);
}

} // namespace
