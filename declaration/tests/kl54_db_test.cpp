// SPDX-License-Identifier: GPL-3.0-or-later
// The declarant directory of box 54 on the workplace's SQLite database.
#include "declaration/editors/kl54.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/tests/dm_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace {

// Both declaration tables are seeded with this number and the declaration is then located by it,
// so the three uses in SetUp must agree.
const QString s_kl54Nd = QStringLiteral("10702020/010224/0000054");

// Closes the next modal dialog with `result` once it is shown.
void KL54CloseNextDialog(int result, const std::function<void(QDialog *)> &before = {})
{
    // The zero-delay timer fires only once an event loop runs, so a test calls this helper before
    // the call that opens the dialog, and the dialog's own loop then runs the lambda. Both
    // captures are by value because the helper has returned by that time.
    QTimer::singleShot(0, [result, before] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A fatal assertion here leaves only the lambda. The test body goes on, and a modal widget
        // that is not a QDialog would stay open.
        ASSERT_NE(dialog, nullptr);
        // The hook runs while the dialog is still open, so it can read the state the dialog was
        // opened with, such as the directory's current row.
        if (before)
            before(dialog);
        dialog->done(result);
    });
}

// Each test starts with one declaration, present in both Decl and decl_reg under the same ND, and
// an open, shared directory table. Forms and selection functions work on that table's current row,
// so a test positions `kl` before it acts. The host query and the box settings are process-wide;
// SetUp saves them and TearDown puts them back, so that one test's default declarant does not
// reach the next.
class KL54Db : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetHostServerQuery hands back the query it replaces, which is kept for TearDown. The
        // lambda holds `this`, so it must be uninstalled before the fixture is destroyed. It reads
        // `configOffered` at each call, which lets a test withdraw the configuration halfway;
        // requests for other interfaces get E_NOINTERFACE.
        m_savedQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (configOffered && iid == IIDOf<IZRNConfig>)
                return w.config->QueryInterface(iid, object);
            return E_NOINTERFACE;
        });
        // A copy is taken, since Graph54Settings() gives access to the shared list that the tests
        // write to.
        m_savedSettings = Graph54Settings();
        Tdm &m = *w.dm;
        m.Decl->Open();
        // The lock taken here is released by PopChangeLock after both rows are in; the two calls
        // must stay paired.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_kl54Nd}, {QStringLiteral("TYP_DCL"), 10}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_kl54Nd}});
        m.PopChangeLock();
        // If the declaration is not found, SetUp stops and `kl` stays null. GoogleTest then skips
        // the test body but still runs TearDown, which needs only the values saved above.
        ASSERT_TRUE(m.LocateDecl(s_kl54Nd));
        kl = dd->KL54;
        kl->Open();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the workplace still exists
        // while the shared state is put back.
        Graph54Settings() = m_savedSettings;
        SetHostServerQuery(std::move(m_savedQuery));
    }
    // A person of the directory; answers its GUID.
    QString person(const QString &surname, const QString &name, const QVariantMap &more = {})
    {
        kl->Append();
        kl->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
        // The GUID is read back from the field, so tests compare with the text the table holds and
        // not with the string that was generated.
        const QString guid = kl->FieldByName(QStringLiteral("GUID"))->AsString();
        kl->FieldByName(QStringLiteral("G5441"))->SetAsString(surname);
        kl->FieldByName(QStringLiteral("G5441NM"))->SetAsString(name);
        // Keys of `more` are directory field names. They are written after the name fields, so an
        // entry for G5441 or G5441NM would replace the argument. QVariantMap iterates in key
        // order, not in the order a test lists the entries.
        for (auto it = more.begin(); it != more.end(); ++it)
            kl->FieldByName(it.key())->SetAsVariant(it.value());
        kl->Post();
        return guid;
    }
    QString declText(TDataSet *table, const char *name)
    {
        return table->FieldByName(QLatin1String(name))->AsString();
    }

    TDmSettings settings;
    TDmWorkplace w;
    TDialogAnswers answers;
    // Borrowed from the data module in SetUp; the fixture does not delete it.
    TcdsTable *kl = nullptr;
    // While true, the host query serves the workplace's IZRNConfig. Setting it to false makes
    // later requests fail as if the host had no configuration.
    bool configOffered = true;

private:
    THostServerQuery m_savedQuery;
    QStringList m_savedSettings;
};

} // namespace

// The sizes pin the field maps: adding or dropping a pair must be matched here. The lookups show
// that InKL54InfoList ignores case, as "g541fio" is found, and compares the declaration's field
// names, so the directory's own G5441 is not found.
TEST(KL54Maps, HoldTheDocumentsFieldPairs)
{
    EXPECT_EQ(KL54DeclContractMap().size(), 19);
    EXPECT_EQ(KL54DeclPersonMap().size(), 17);
    EXPECT_EQ(KL54DeclAuthorityMap().size(), 8);
    EXPECT_EQ(KL54DtsPersonMap().size(), 17);
    EXPECT_EQ(KL54DtsAuthorityMap().size(), 8);
    EXPECT_EQ(KL54OpisPersonMap().size(), 8);
    EXPECT_EQ(KL54OpisAuthorityMap().size(), 4);
    EXPECT_EQ(KL54SettingKeys().size(), 35);
    EXPECT_TRUE(InKL54InfoList(QStringLiteral("g541fio"), KL54DeclPersonMap()));
    EXPECT_TRUE(InKL54InfoList(QStringLiteral("G546_B"), KL54DeclContractMap()));
    EXPECT_FALSE(InKL54InfoList(QStringLiteral("G5441"), KL54DeclPersonMap())) << "the directory's side";
    EXPECT_FALSE(InKL54InfoList(QStringLiteral("G5443"), KL54DeclPersonMap()));
}

// The first form sets the mark and the second, built anew, must read it back and then remove it.
// Between the two, the box settings and the stored GUID are checked with no form alive.
TEST_F(KL54Db, TheMarkedDefaultGoesIntoTheBoxSettingsWithSerialDates)
{
    const QString guid = person(QStringLiteral("Иванов"), QStringLiteral("Иван"),
                                {{QStringLiteral("G5445"), QDate(2024, 2, 1)},
                                 {QStringLiteral("G5444"), QStringLiteral("Д-7")},
                                 {QStringLiteral("DOCID_P"), QStringLiteral("doc-1")}});
    person(QStringLiteral("Петров"), QStringLiteral("Пётр"));
    // Adding the second person moved the cursor, and acDefaultExecute marks the current row, so
    // the first person has to be located again.
    ASSERT_TRUE(kl->Locate(QStringLiteral("GUID"), guid));
    {
        TfmKL54 form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Справочник декларантов (графа 54)"));
        EXPECT_TRUE(form.DefaultGuid().isEmpty());
        form.acDefaultExecute();
        EXPECT_EQ(form.DefaultGuid(), guid);
        EXPECT_TRUE(form.acDefault->isChecked());
        QColor color;
        // The handler returns true only if it supplies a colour. It judges the table's current
        // row, here the default person, so no column is needed.
        EXPECT_TRUE(form.KlassGrid->OnGetCellBackground(form.KlassGrid, nullptr, color));
        EXPECT_EQ(color, QColor(Qt::yellow));
        kl->Last();
        // The check mark belongs to the current row, so it is recomputed after the cursor moves.
        // DefaultGuid itself is not touched by the move.
        form.UpdateDefaultCommand();
        EXPECT_FALSE(form.acDefault->isChecked()) << "another person is not the default";
    }
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("ДекларантФам")), QStringLiteral("Иванов"));
    // Dates go in as serial day numbers counted from 30 December 1899: 1 January 2024 is 45292,
    // and 31 days later 1 February is 45323. A date the person lacks is written as "0", not as
    // empty text, as the next check shows.
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("ДатаДокумента")), QStringLiteral("45323"));
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("КонецПолномочий")), QStringLiteral("0"));
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("НомерДокумента")), QStringLiteral("Д-7"));
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("DOCID_P")), QStringLiteral("doc-1"));
    EXPECT_EQ(w.config->ReadString(QStringLiteral("G54"), QStringLiteral("DefaultDeclarant"), QString()),
              guid);

    {
        TfmKL54 form;
        EXPECT_EQ(form.DefaultGuid(), guid) << "read back from the configuration";
        ASSERT_TRUE(kl->Locate(QStringLiteral("GUID"), guid));
        // The command is a toggle: run on the row that is already the default, it clears the GUID,
        // each of the setting keys and the stored value.
        form.acDefaultExecute();
        EXPECT_TRUE(form.DefaultGuid().isEmpty()) << "the mark comes off";
    }
    for (const TKL54SettingKey &key : KL54SettingKeys())
        EXPECT_TRUE(ListValue(Graph54Settings(), QString::fromUtf8(key.Key)).isEmpty()) << key.Key;
    // The non-empty fallback tells a stored empty value from a missing key: with the key absent,
    // ReadString would answer "x" and the check would fail.
    EXPECT_TRUE(w.config->ReadString(QStringLiteral("G54"), QStringLiteral("DefaultDeclarant"), QString("x"))
                    .isEmpty());
}

// Two cases share the stale "Старый" setting. With a configuration that names an unknown GUID, the
// setting and the stored GUID are both emptied; with no configuration, the setting has to survive.
TEST_F(KL54Db, ADefaultMissingFromTheDirectoryIsDroppedWithoutTheConfigurationNothingIsSaved)
{
    person(QStringLiteral("Иванов"), QStringLiteral("Иван"));
    w.config->WriteString(QStringLiteral("G54"), QStringLiteral("DefaultDeclarant"),
                          QStringLiteral("{gone}"));
    SetListValue(Graph54Settings(), QStringLiteral("ДекларантФам"), QStringLiteral("Старый"));
    {
        TfmKL54 form;
        // The open form still reports the stored GUID although no row carries it. The results of
        // dropping it are checked after the inner scope has destroyed the form.
        EXPECT_EQ(form.DefaultGuid(), QStringLiteral("{gone}"));
        QColor color;
        EXPECT_FALSE(form.KlassGrid->OnGetCellBackground(form.KlassGrid, nullptr, color));
    }
    EXPECT_TRUE(ListValue(Graph54Settings(), QStringLiteral("ДекларантФам")).isEmpty());
    EXPECT_TRUE(TfmKL54::StoredDefaultGuid().isEmpty());

    configOffered = false;
    SetListValue(Graph54Settings(), QStringLiteral("ДекларантФам"), QStringLiteral("Старый"));
    {
        TfmKL54 form;
        EXPECT_TRUE(form.DefaultGuid().isEmpty());
    }
    // Without a configuration the form cannot know a default, and an unknown default must not be
    // taken for a missing one, or the user's settings would be wiped.
    EXPECT_EQ(ListValue(Graph54Settings(), QStringLiteral("ДекларантФам")), QStringLiteral("Старый"));
}

// Column order and the frozen count go together: the three link columns come first, and FrozenCols
// must be 3 to hold exactly those in place.
TEST_F(KL54Db, TheDirectoryHasItsThreeLinkColumnsFirst)
{
    person(QStringLiteral("Иванов"), QStringLiteral("Иван"),
           {{QStringLiteral("DOCIDTYPE_D"), QStringLiteral("X")},
            {QStringLiteral("DOCID_D"), QStringLiteral("d")}});
    TfmKL54 form;
    EXPECT_EQ(form.KlassGrid->Column(0)->TitleCaption(), QStringLiteral("Паспорт"));
    EXPECT_EQ(form.KlassGrid->Column(1)->TitleCaption(), QStringLiteral("Доверенность"));
    EXPECT_EQ(form.KlassGrid->Column(2)->TitleCaption(), QStringLiteral("Договор там. пред."));
    EXPECT_EQ(form.KlassGrid->property("FrozenCols").toInt(), 3);
    // Only the _D document fields were filled, and they belong to the second link, so that one
    // reads as loaded while the first still offers to attach a document.
    EXPECT_EQ(form.Links()[1]->CellLook().Word, QStringLiteral("Загружено"));
    EXPECT_EQ(form.Links()[0]->CellLook().Word, QStringLiteral("Привязать"));
}

// The string list works both ways: its name parts position the directory before the dialog shows,
// and an accepted choice writes the chosen row's values back into it.
TEST_F(KL54Db, SelectingAPersonGivesSerialDatesAndTheContractsShownDates)
{
    person(QStringLiteral("Иванов"), QStringLiteral("Иван"));
    person(QStringLiteral("Сидоров"), QStringLiteral("Сидор"),
           {{QStringLiteral("G5453"), QDate(2024, 2, 1)},
            {QStringLiteral("G5411D"), QDate(2024, 2, 1)},
            {QStringLiteral("DOCID_B"), QStringLiteral("contract-1")}});
    QStringList list{QStringLiteral("G5441=Сидоров"), QStringLiteral("G5441NM=Сидор"),
                     QStringLiteral("G5441MDNM=")};
    QString positioned;
    // `positioned` is captured by reference, which holds because SelectKL54Person runs the dialog
    // to its end before this scope is left.
    KL54CloseNextDialog(QDialog::Accepted, [&](QDialog *) {
        positioned = kl->FieldByName(QStringLiteral("G5441"))->AsString();
    });
    ASSERT_TRUE(SelectKL54Person(list));
    EXPECT_EQ(positioned, QStringLiteral("Сидоров"));
    // The same day appears in two forms: G5453 is given as the serial number 45323, but the
    // contract date G5411D as the text shown to the user. An unset G5445 gives "0". The document
    // id gets a prefix, DOCID_B coming back as G54DOCID_B.
    EXPECT_EQ(ListValue(list, QStringLiteral("G5453")), QStringLiteral("45323"));
    EXPECT_EQ(ListValue(list, QStringLiteral("G5411D")), QStringLiteral("01.02.2024"));
    EXPECT_EQ(ListValue(list, QStringLiteral("G5445")), QStringLiteral("0"));
    EXPECT_EQ(ListValue(list, QStringLiteral("G54DOCID_B")), QStringLiteral("contract-1"));

    KL54CloseNextDialog(QDialog::Rejected);
    QStringList cancelled{QStringLiteral("G5441=Иванов")};
    EXPECT_FALSE(SelectKL54Person(cancelled));
    EXPECT_EQ(cancelled, QStringList{QStringLiteral("G5441=Иванов")}) << "a cancelled choice changes nothing";
}

// The steps build on each other: the declaration keeps what the previous selection wrote, so their
// order matters. They cover a person without a contract, one with a contract refused and then
// accepted, and a cancelled dialog.
TEST_F(KL54Db, ChoosingForTheDeclarationReplacesTheContractOnlyWhenAsked)
{
    Tdm &m = *w.dm;
    // The filled fields are spread over both tables, G541FIO being read from Decl and G5441NM from
    // decl_reg, so both are passed.
    const QList<TDataSet *> tables{m.Decl, m.decl_reg};
    m.decl_reg->Edit();
    // An old contract number is put in first, so that the clearing by the first selection can be
    // seen.
    m.decl_reg->FieldByName(QStringLiteral("G5411"))->SetAsString(QStringLiteral("OLD-1"));
    m.decl_reg->Post();
    person(QStringLiteral("Без"), QStringLiteral("Договора"),
           {{QStringLiteral("G5443"), QStringLiteral("Доверенность")}});
    KL54CloseNextDialog(QDialog::Accepted);
    ASSERT_TRUE(SelectG54Declarant(10, QStringLiteral("Без"), tables, KL54DeclAuthorityMap(),
                                   KL54DeclPersonMap(), &KL54DeclContractMap()));
    EXPECT_TRUE(answers.texts().isEmpty()) << "no question without a contract";
    EXPECT_TRUE(declText(m.decl_reg, "G5411").isEmpty()) << "the contract fields are cleared";
    EXPECT_EQ(declText(m.Decl, "G541FIO"), QStringLiteral("Без"));
    EXPECT_EQ(declText(m.decl_reg, "G5441NM"), QStringLiteral("Договора"));
    EXPECT_EQ(declText(m.Decl, "G5443"), QStringLiteral("Доверенность"));

    person(QStringLiteral("С"), QStringLiteral("Договором"),
           {{QStringLiteral("G5411"), QStringLiteral("NEW-2")}});
    // The answer is queued before the call, because the question is asked inside
    // SelectG54Declarant.
    answers.answer(idNo);
    KL54CloseNextDialog(QDialog::Accepted);
    ASSERT_TRUE(SelectG54Declarant(10, QStringLiteral("С"), tables, KL54DeclAuthorityMap(),
                                   KL54DeclPersonMap(), &KL54DeclContractMap()));
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Заменить договор таможенного представителя?"));
    // The first selection had already emptied G5411, so keeping the contract means it stays empty
    // and NEW-2 is not copied.
    EXPECT_TRUE(declText(m.decl_reg, "G5411").isEmpty()) << "No keeps the contract";
    EXPECT_EQ(declText(m.Decl, "G541FIO"), QStringLiteral("С")) << "the person is filled all the same";

    answers.answer(idYes);
    KL54CloseNextDialog(QDialog::Accepted);
    // The same person is chosen again; only the answer differs, so NEW-2 arriving now is due to
    // the Yes.
    ASSERT_TRUE(SelectG54Declarant(10, QStringLiteral("С"), tables, KL54DeclAuthorityMap(),
                                   KL54DeclPersonMap(), &KL54DeclContractMap()));
    EXPECT_EQ(declText(m.decl_reg, "G5411"), QStringLiteral("NEW-2"));

    KL54CloseNextDialog(QDialog::Rejected);
    EXPECT_FALSE(SelectG54Declarant(10, QStringLiteral("Без"), tables, KL54DeclAuthorityMap(),
                                    KL54DeclPersonMap(), &KL54DeclContractMap()));
    EXPECT_EQ(declText(m.Decl, "G541FIO"), QStringLiteral("С")) << "a cancelled dialog changes nothing";
}

// Regression: the append matched the surname alone and overwrote the row of
// another person of the same surname.
TEST_F(KL54Db, AppendingMatchesTheWholeNameAndMarksTheFavourite)
{
    Tdm &m = *w.dm;
    const QList<TDataSet *> tables{m.Decl, m.decl_reg};
    person(QStringLiteral("Иванов"), QStringLiteral("Иван"),
           {{QStringLiteral("G5442"), QStringLiteral("111")}});
    // An empty surname is refused before anything is added, and the record count stays at 1.
    EXPECT_FALSE(AppendKL54Declarant(QString(), tables, KL54DeclAuthorityMap(), KL54DeclPersonMap(),
                                     &KL54DeclContractMap()));
    EXPECT_EQ(kl->RecordCount(), 1);

    m.Decl->Edit();
    // The name is split between the tables: the surname is in Decl and the first name in decl_reg.
    // The append must combine them to tell Пётр from the stored Иван.
    m.Decl->FieldByName(QStringLiteral("G541FIO"))->SetAsString(QStringLiteral("Иванов"));
    m.Decl->FieldByName(QStringLiteral("G5442"))->SetAsString(QStringLiteral("222"));
    m.Decl->FieldByName(QStringLiteral("G5445"))->SetAsDateTime(QDateToDateTime(QDate(2024, 2, 1)));
    m.Decl->Post();
    m.decl_reg->Edit();
    m.decl_reg->FieldByName(QStringLiteral("G5441NM"))->SetAsString(QStringLiteral("Пётр"));
    m.decl_reg->Post();
    ASSERT_TRUE(AppendKL54Declarant(QStringLiteral("Иванов"), tables, KL54DeclAuthorityMap(),
                                    KL54DeclPersonMap(), &KL54DeclContractMap()));
    EXPECT_EQ(kl->RecordCount(), 2) << "another Иванов is another person";
    ASSERT_TRUE(kl->Locate(QStringLiteral("G5441NM"), QStringLiteral("Иван")));
    // The namesake's row must keep its own 111; a match by surname alone would have put 222 here.
    EXPECT_EQ(kl->FieldByName(QStringLiteral("G5442"))->AsString(), QStringLiteral("111"));
    ASSERT_TRUE(kl->Locate(QStringLiteral("G5441NM"), QStringLiteral("Пётр")));
    EXPECT_TRUE(kl->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean());
    EXPECT_FALSE(kl->FieldByName(QStringLiteral("GUID"))->AsString().isEmpty());
    EXPECT_EQ(DateTimeToQDate(kl->FieldByName(QStringLiteral("G5445"))->AsDateTime()), QDate(2024, 2, 1));

    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G5442"))->SetAsString(QStringLiteral("333"));
    m.Decl->Post();
    // The contract map is optional, and null is passed here. Surname and first name now match the
    // row added above, so G5442 changes from 222 to 333 and the count stays at 2.
    ASSERT_TRUE(AppendKL54Declarant(QStringLiteral("Иванов"), tables, KL54DeclAuthorityMap(),
                                    KL54DeclPersonMap(), nullptr));
    EXPECT_EQ(kl->RecordCount(), 2) << "the same person is updated";
    // The table is refreshed before the lookup, so the check reads the stored value and not merely
    // what the append left in memory.
    kl->RefreshTable(false);
    ASSERT_TRUE(kl->Locate(QStringLiteral("G5441NM"), QStringLiteral("Пётр")));
    EXPECT_EQ(kl->FieldByName(QStringLiteral("G5442"))->AsString(), QStringLiteral("333")) << "stored";
}
