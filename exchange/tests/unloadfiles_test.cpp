// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadlayouts.h"
#include "data/client/cdsquery.h"
#include "platform/db/dberrors.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace {

const QString s_numberA = QStringLiteral("10702030/010125/0000001");
const QString s_numberB = QStringLiteral("10702030/020125/0000002");

class UnloadFileSet : public ::testing::Test, public TUnloadWorkplace
{
protected:
    // The goods items of declaration `nd` under its registration number.
    void writeGoods(const QString &nd, const QString &number, int goods, int mode)
    {
        if (!m.LocateDecl(nd))
            declare(nd, {{QStringLiteral("G542"), QDate(2025, 1, 1)}}, goods);
        else
            current(nd);
        SetUnloadDeclNumber(number);
        TUnloadTableWrite wr = goodsWrite(mode);
        wr.fieldValue = GoodsFieldValue;
        WriteUnloadTable(wr);
    }
    QStringList numbersIn(const QString &name) const
    {
        const std::unique_ptr<TDbfTable> t = read(name);
        QStringList rows;
        for (qint64 i = 0; i < t->RecordCount(); ++i) {
            const TDbfRecord r = t->ReadRecord(i);
            rows << (r.IsDeleted() ? QStringLiteral("*") : QString()) +
                        r.Value(u"G073").toString().trimmed() + u'#' + r.Value(u"G32").toString();
        }
        return rows;
    }
};

const QStringList s_members{
    QStringLiteral("DBRHEAD.DBF"),  QStringLiteral("DBRTOVAR.DBF"), QStringLiteral("DBRTECHD.DBF"),
    QStringLiteral("DBRTRANS.DBF"), QStringLiteral("DBRUSLT.DBF"),  QStringLiteral("DBRPLATR.DBF"),
    QStringLiteral("DBRAVTMB.DBF"), QStringLiteral("DBRKMP.DBF"),   QStringLiteral("DBRKMPK.DBF"),
    QStringLiteral("DBRCRDTS.DBF"), QStringLiteral("AVTOMOVE.DBF"), QStringLiteral("PSM.DBF"),
    QStringLiteral("SBRHEAD.DBF"),  QStringLiteral("SBRSSTC.DBF"),  QStringLiteral("SBRSSCV.DBF"),
    QStringLiteral("SBRDINFO.DBF"), QStringLiteral("SBRDDTC.DBF"),  QStringLiteral("DCLLISTH.DBF"),
    QStringLiteral("DCLLISTL.DBF"), QStringLiteral("DCLLISTD.DBF"), QStringLiteral("PASPORT.DBF"),
    QStringLiteral("BART_PC.DBF"),  QStringLiteral("DCLHEAD.DBF"),  QStringLiteral("DCLTOVAR.DBF"),
    QStringLiteral("DCLSLOTM.DBF"), QStringLiteral("DCLPREDD.DBF"), QStringLiteral("DCLTECHD.DBF")};

} // namespace

// The making of the tables leaves the layouts' load to the start's first idle
// moment (the list does not wait for it); a reader before that loads them first.
TEST_F(UnloadFileSet, TheLayoutsComeWithTheirFirstReaderAfterTheTablesAreMade)
{
    const auto stored = [] {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->Struct);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(dd->Struct->TableName));
        q->Open();
        return q->Fields(0)->AsInteger();
    };
    ASSERT_TRUE(ShippedUnloadLayoutsDue()) << "the workplace's tables were just made";
    EXPECT_EQ(stored(), 0) << "nothing written while the tables are made";
    EXPECT_EQ(UnloadSetMembers(1, 49), s_members) << "the first reader finds them";
    EXPECT_FALSE(ShippedUnloadLayoutsDue());
    const int members = stored();
    EXPECT_GT(members, s_members.size());

    // the tables made again (a structure update): the load is due again and adds nothing
    ASSERT_EQ(w.server->FireEvent(QStringLiteral("CREATETABLES")), S_OK);
    EXPECT_TRUE(ShippedUnloadLayoutsDue());
    EnsureShippedUnloadLayouts();
    EXPECT_FALSE(ShippedUnloadLayoutsDue());
    EXPECT_EQ(stored(), members);
}

TEST_F(UnloadFileSet, AFreshWorkplaceMakesEveryMemberInPosOrder)
{
    EXPECT_EQ(UnloadSetMembers(1, 49), s_members);
    EXPECT_EQ(LoadShippedUnloadLayouts(), 0) << "Struct has rows: nothing loaded again";
    int mode = ucmAsk;
    OpenUnloadFileSet(folder, mode);
    EXPECT_EQ(UnloadFileNames(), s_members);
    EXPECT_EQ(mode, ucmAsk) << "nothing existed, nothing asked";
    EXPECT_TRUE(answers.shown().isEmpty());
    for (const QString &name : s_members) {
        SCOPED_TRACE(name.toStdString());
        const TUnloadDbf *f = FindUnloadFile(name.toLower());
        ASSERT_TRUE(f) << "found without regard to case";
        EXPECT_EQ(f->Tag(), 1049);
        EXPECT_EQ(f->Table()->Mode(), TDbfOpenMode::Exclusive);
        EXPECT_EQ(f->Table()->CodePage(), TCodePage::Cp1251);
        EXPECT_EQ(f->Table()->RecordCount(), 0);
        for (const char *key : {"G071", "G072", "G073"})
            EXPECT_GE(f->FieldIndex(QLatin1String(key)), 0) << key;
    }
    EXPECT_ANY_THROW(TDbfTable::Open(file(QStringLiteral("DBRHEAD.DBF")), TDbfOpenMode::Shared))
        << "held exclusively while the export writes";
    SetUnloadFilesActive(false);
    EXPECT_NO_THROW(TDbfTable::Open(file(QStringLiteral("DBRHEAD.DBF")), TDbfOpenMode::Shared)->Close());
    SetUnloadFilesActive(true);
    EXPECT_TRUE(FindUnloadFile(QStringLiteral("DBRHEAD.DBF"))->Active());
    CloseUnloadFiles();
    EXPECT_TRUE(UnloadFileNames().isEmpty());
}

TEST_F(UnloadFileSet, AnExistingSetIsAskedOnceAndTheAnswerHoldsForEveryMember)
{
    for (const int answer : {idYes, idNo}) {
        SCOPED_TRACE(answer);
        int mode = ucmRecreate;
        OpenUnloadFileSet(folder, mode);
        writeGoods(QStringLiteral("A"), s_numberA, 2, ucmRecreate);
        CloseUnloadFiles();
        ASSERT_EQ(read(QStringLiteral("DBRTOVAR.DBF"))->RecordCount(), 2);
        answers.answer(answer);
        mode = ucmAsk;
        const qsizetype before = answers.shown().size();
        OpenUnloadFileSet(folder, mode);
        EXPECT_EQ(answers.shown().size(), before + 1) << "one question for the set";
        EXPECT_TRUE(answers.shown().last().text.startsWith(QStringLiteral("Файл ")));
        EXPECT_TRUE(
            answers.shown().last().text.endsWith(QStringLiteral("уже существует. Очистить старый файл?")));
        EXPECT_EQ(mode, answer == idYes ? ucmRecreate : ucmKeep);
        CloseUnloadFiles();
        EXPECT_EQ(read(QStringLiteral("DBRTOVAR.DBF"))->RecordCount(), answer == idYes ? 0 : 2);
    }
}

TEST_F(UnloadFileSet, CancelAbortsAndTheOpenedMembersClose)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    CloseUnloadFiles();
    answers.answer(idCancel);
    mode = ucmAsk;
    EXPECT_THROW(OpenUnloadFileSet(folder, mode), EAbort);
    EXPECT_EQ(answers.texts().size(), 1) << "no message of its own";
    CloseUnloadFiles(); // what the export does after a failure
    EXPECT_TRUE(UnloadFileNames().isEmpty());
    for (const QString &name : s_members)
        EXPECT_NO_THROW(TDbfTable::Open(file(name), TDbfOpenMode::Exclusive)->Close()) << name.toStdString();
}

TEST_F(UnloadFileSet, MembersAndCompanionsMatchWithoutCase)
{
    // an earlier export left a lower-case name and a memo file
    int mode = ucmRecreate;
    OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QStringLiteral("dbrhead.dbf"), false, mode, folder);
    QFile(file(QStringLiteral("DbrHead.dbt"))).open(QIODevice::WriteOnly);
    // a companion named beyond ASCII goes too; names that only begin alike and a folder stay
    QFile(file(QStringLiteral("dbrhead.копия"))).open(QIODevice::WriteOnly);
    const QStringList others{QStringLiteral("DBRHEAD1.DBF"), QStringLiteral("DBRHEAD"),
                             QStringLiteral("ДBRHEAD.DBF")};
    for (const QString &name : others)
        QFile(file(name)).open(QIODevice::WriteOnly);
    QDir(folder).mkdir(QStringLiteral("DBRHEAD.OLD"));
    const auto files = [this](QStringList names) {
        names.sort();
        QStringList listed = QDir(folder).entryList(QDir::Files);
        listed.sort();
        return std::pair{listed, names};
    };
    OpenUnloadFile(1, 49, QStringLiteral("dbrhead.dbf"), QString(), false, mode, folder);
    const auto kept = files(QStringList{QStringLiteral("dbrhead.dbf")} + others);
    EXPECT_EQ(kept.first, kept.second) << "the template is found by the upper-cased name";
    OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QString(), true, mode, folder);
    ASSERT_TRUE(FindUnloadFile(QStringLiteral("DbrHead.Dbf")));
    CloseUnloadFiles();
    const auto gone = files(QStringList{QStringLiteral("DBRHEAD.DBF")} + others);
    EXPECT_EQ(gone.first, gone.second) << "the old file and its companions went";
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("DBRHEAD.OLD"))).isDir());
}

// Members recreated one after another in one folder (the folder's names read
// once): each member's own companions go, and only those.
TEST_F(UnloadFileSet, MembersRecreatedInARunTakeEachTheirOwnCompanions)
{
    const QStringList members{QStringLiteral("DBRHEAD.DBF"), QStringLiteral("DBRTOVAR.DBF"),
                              QStringLiteral("DBRTRANS.DBF")};
    int mode = ucmRecreate;
    OpenUnloadFiles(1, 49, members, mode, folder);
    CloseUnloadFiles();
    const QStringList companions{QStringLiteral("dbrhead.cdx"), QStringLiteral("DBRTOVAR.dbt"),
                                 QStringLiteral("DbrTovar.old"), QStringLiteral("DBRTRANS.BAK")};
    const QStringList others{QStringLiteral("DBRHEAD1.DBF"), QStringLiteral("DBRTOVA.DBF"),
                             QStringLiteral("DBRCRDTS.DBF")};
    for (const QString &name : companions + others)
        QFile(file(name)).open(QIODevice::WriteOnly);
    OpenUnloadFiles(1, 49, members, mode, folder);
    EXPECT_EQ(UnloadFileNames(), members);
    CloseUnloadFiles();
    QStringList listed = QDir(folder).entryList(QDir::Files);
    QStringList expected = members + others;
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

TEST_F(UnloadFileSet, WritingADeclarationAgainRemovesOnlyItsRecords)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    writeGoods(QStringLiteral("A"), s_numberA, 2, ucmRecreate);
    writeGoods(QStringLiteral("B"), s_numberB, 1, ucmRecreate);
    CloseUnloadFiles();
    EXPECT_EQ(
        numbersIn(QStringLiteral("DBRTOVAR.DBF")),
        (QStringList{QStringLiteral("0000001#1"), QStringLiteral("0000001#2"), QStringLiteral("0000002#1")}));
    answers.answer(idNo);
    mode = ucmAsk;
    OpenUnloadFileSet(folder, mode);
    writeGoods(QStringLiteral("A"), s_numberA, 2, mode);
    CloseUnloadFiles();
    EXPECT_EQ(
        numbersIn(QStringLiteral("DBRTOVAR.DBF")),
        (QStringList{QStringLiteral("0000002#1"), QStringLiteral("0000001#1"), QStringLiteral("0000001#2")}))
        << "A's records replaced, B's kept, the file packed";
    // a member without the number fields keeps everything
    const std::unique_ptr<TDbfTable> noKeys = TDbfTable::Create(
        file(QStringLiteral("X.DBF")), {{QStringLiteral("G32"), TDbfFieldType::Numeric, 5}});
    EXPECT_FALSE(RecordMatchesDeclNumber(*noKeys, noKeys->NewRecord(), s_numberA));
}

TEST_F(UnloadFileSet, NzpNumbersEveryTableWriteFromOne)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    writeGoods(QStringLiteral("A"), s_numberA, 3, ucmRecreate);
    writeGoods(QStringLiteral("B"), s_numberB, 2, ucmRecreate);
    CloseUnloadFiles();
    const std::unique_ptr<TDbfTable> t = read(QStringLiteral("DBRTOVAR.DBF"));
    QList<int> nzp;
    for (qint64 i = 0; i < t->RecordCount(); ++i)
        nzp << t->ReadRecord(i).Value(u"NZP").toInt();
    EXPECT_EQ(nzp, (QList<int>{1, 2, 3, 1, 2}));
}

TEST_F(UnloadFileSet, ReceiversSeeTheTableEvenWhenTheFilterRejectsEveryRecord)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    declare(QStringLiteral("A"), {{QStringLiteral("G542"), QDate(2025, 1, 1)}}, 2);
    TRecordingReceiver receiver;
    TUnloadTableWrite wr = goodsWrite(ucmRecreate);
    wr.walkDriver = true;
    wr.allRecords = false;
    wr.filter = [](TDataSet *, TDataSet *) { return false; };
    WriteUnloadTable(wr);
    EXPECT_EQ(receiver.events, (QStringList{QStringLiteral("StartTable DBRTOVAR.DBF"),
                                            QStringLiteral("EndTable DBRTOVAR.DBF")}));
    wr.filter = {};
    wr.receiverName = QStringLiteral("TOVAR");
    QHash<QString, int> counts;
    wr.counts = &counts;
    WriteUnloadTable(wr);
    EXPECT_EQ(receiver.events.count(QStringLiteral("StartRecord TOVAR")), 2);
    EXPECT_EQ(counts, (QHash<QString, int>{{QStringLiteral("1"), 1}, {QStringLiteral("2"), 1}}));
}

TEST_F(UnloadFileSet, Condition41WritesOnlyItsOwnFiles)
{
    typeConditions({{901, 41}});
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    declare(QStringLiteral("A"),
            {{QStringLiteral("TYP_DCL"), 901}, {QStringLiteral("G542"), QDate(2025, 1, 1)}}, 1);
    TRecordingReceiver receiver;
    WriteUnloadTable(goodsWrite(ucmRecreate));
    EXPECT_TRUE(receiver.events.isEmpty()) << "no receiver table either";
    TUnloadTableWrite trans = goodsWrite(ucmRecreate);
    trans.fileName = QStringLiteral("DBRTRANS.DBF");
    WriteUnloadTable(trans);
    EXPECT_EQ(receiver.events.first(), QStringLiteral("StartTable DBRTRANS.DBF"));
    CloseUnloadFiles();
    EXPECT_EQ(read(QStringLiteral("DBRTOVAR.DBF"))->RecordCount(), 0);
    EXPECT_EQ(read(QStringLiteral("DBRTRANS.DBF"))->RecordCount(), 1);
}

TEST_F(UnloadFileSet, BadInputIsRefusedWithItsMessage)
{
    int mode = ucmRecreate;
    EXPECT_THROW_TEXT(OpenUnloadFile(1, 49, QStringLiteral("NOSUCH.DBF"), QString(), true, mode, folder),
                      EZRNError, QStringLiteral("Внимание! Не найдена версия 49 выгрузки файла NOSUCH.DBF"));
    EXPECT_EQ(
        answers.texts().last(),
        QStringLiteral("Не могу создать файл для выгрузки!\r\nВнимание! Не найдена версия 49 выгрузки файла "
                       "NOSUCH.DBF"));
    EXPECT_THROW_TEXT(OpenUnloadFile(1, 50, QStringLiteral("DBRHEAD.DBF"), QString(), true, mode, folder),
                      EZRNError, QStringLiteral("Внимание! Не найдена версия 50 выгрузки файла DBRHEAD.DBF"));

    // a member another program holds is neither replaced nor written
    OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QString(), false, mode, folder);
    {
        const std::unique_ptr<TDbfTable> other =
            TDbfTable::Open(file(QStringLiteral("DBRHEAD.DBF")), TDbfOpenMode::Shared);
        for (int m : {int(ucmRecreate), int(ucmKeep)}) {
            EXPECT_ANY_THROW(
                OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QString(), true, m, folder));
            EXPECT_TRUE(
                answers.texts().last().startsWith(QStringLiteral("Не могу создать файл для выгрузки!\r\n")));
        }
    }

    // a folder that cannot take the file
    const QString missing = folder + QStringLiteral("/нет/такой");
    EXPECT_ANY_THROW(OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QString(), true, mode, missing));
    EXPECT_TRUE(
        answers.texts().last().startsWith(QStringLiteral("Не могу создать файл для выгрузки!\r\nНе удалось "
                                                         "записать файл")));
    if (::geteuid() != 0) {
        const QString locked = folder + QStringLiteral("/ro");
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_ANY_THROW(OpenUnloadFile(1, 49, QStringLiteral("DBRHEAD.DBF"), QString(), true, mode, locked));
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // writing before any set was opened
    FinalizeUnloadFiles();
    declare(QStringLiteral("A"), {{QStringLiteral("G542"), QDate(2025, 1, 1)}}, 1);
    EXPECT_THROW_TEXT(WriteUnloadTable(goodsWrite(ucmRecreate)), EZRNError,
                      QStringLiteral("Не найден файл выгрузки"));
}

TEST_F(UnloadFileSet, AFailedPackWarnsAndAborts)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(folder, mode);
    writeGoods(QStringLiteral("A"), s_numberA, 1, ucmRecreate);
    CloseUnloadFiles(); // the list stays: the loop opens the member itself
    const std::unique_ptr<TDbfTable> reader =
        TDbfTable::Open(file(QStringLiteral("DBRTOVAR.DBF")), TDbfOpenMode::Shared);
    TUnloadTableWrite wr = goodsWrite(ucmKeep);
    wr.fieldValue = GoodsFieldValue;
    EXPECT_THROW(WriteUnloadTable(wr), EAbort);
    EXPECT_TRUE(answers.texts().last().startsWith(
        QStringLiteral("Внимание! Произошла ошибка в момент удаления записей из файла DBRTOVAR.DBF. ")));
}

TEST_F(UnloadFileSet, DbfCreateAnswersWhetherItMadeTheFile)
{
    EXPECT_TRUE(CreateUnloadDbfFile(folder, QStringLiteral("dbrhead"), QString()));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("DBRHEAD.DBF"))));
    EXPECT_TRUE(
        CreateUnloadDbfFile(folder, QStringLiteral("DBRTOVAR.DBF"), folder + QStringLiteral("/Мой.dbf")));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("МОЙ.DBF"))));
    EXPECT_TRUE(UnloadFileNames().isEmpty()) << "made, not opened";
    EXPECT_FALSE(CreateUnloadDbfFile(folder, QStringLiteral("NOSUCH"), QString()));
}

TEST(UnloadValueProblems, AreKeptUntilClearedAndListedForTheResult)
{
    ClearUnloadValueProblems();
    AddUnloadValueProblem({QStringLiteral("DBRHEAD.DBF"), QStringLiteral("G022"), QStringLiteral("x"),
                           QStringLiteral("текст длиннее поля (300 > 250)")});
    EXPECT_EQ(UnloadValueProblemsText(),
              QStringLiteral("DBRHEAD.DBF, G022: <x> - текст длиннее поля (300 > 250)"));
    ClearUnloadValueProblems();
    EXPECT_TRUE(UnloadValueProblemsText().isEmpty());
}
