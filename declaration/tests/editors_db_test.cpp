// SPDX-License-Identifier: GPL-3.0-or-later
// The address lists and the register exchange on a declaration stored in the
// workplace's SQLite database.
#include "declaration/editors/addresses.h"
#include "declaration/editors/addresslists.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/regexchange.h"
#include "declaration/tests/dm_fixture.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabBar>

namespace {

// The declaration key shared by the tests here. SetUp stores it in Decl and decl_reg and then
// locates it, and both helpers bind it as ND, so rows() would not see an address row stored under
// another key.
const QString s_addrNd = QStringLiteral("10702020/100125/0000048");

// Stands in for the register and for the correction log. RegisterAddresses ignores the GUID it is
// given and hands back the preset list. The log belongs to the fixture, so the fake must be gone
// before the fixture is.
class TCorrectionServices : public TBoxEditorServices
{
public:
    explicit TCorrectionServices(QStringList *log) : calls(log) {}
    QStringList *calls;
    QList<TRegisterRecord> addresses;
    QList<TRegisterRecord> RegisterAddresses(const QString &) override { return addresses; }
    // Writes one line per correction and reduces the first digest to "empty" or "digest". The
    // tests can then tell whether the list had rows when it was opened without depending on a
    // digest's exact text.
    void RegisterKdtCorrection(const QString &nd, int npp, const QString &newDigest,
                               const QString &firstDigest, const QString &name) override
    {
        calls->append(QStringLiteral("%1 %2 %3 %4")
                          .arg(name, nd)
                          .arg(npp)
                          .arg(firstDigest.isEmpty() ? "empty" : "digest"));
        (void)newDigest;
    }
};

class EditorsDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call gives back the services that were installed before. They wait in m_saved until
        // TearDown puts them back, otherwise later tests would run on this fake.
        m_saved = SetBoxEditorServices(std::make_unique<TCorrectionServices>(&calls));
        // The static cast holds because the line above has just installed this very type. The
        // pointer does not own the object.
        services = static_cast<TCorrectionServices *>(&BoxEditorServices());
        Tdm &m = *w.dm;
        m.Decl->Open();
        // The lock spans both appends and is popped before LocateDecl, so the two tables hold
        // their matching rows by then. Push and Pop must stay paired.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_addrNd}, {QStringLiteral("TYP_DCL"), 10}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_addrNd}});
        m.PopChangeLock();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // declaration that was not found.
        ASSERT_TRUE(m.LocateDecl(s_addrNd));
    }
    void TearDown() override { SetBoxEditorServices(std::move(m_saved)); }
    // The (NGR, CITY) of the address rows of a table, in UNIQ order, read from the database.
    QStringList rows(TcdsTable *table)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        // The statement below quotes its identifiers with double quotes, so quote conversion is
        // switched off before the text is set.
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"NGR\", \"CITY\" FROM \"%1\" WHERE \"ND\" = :ND ORDER BY \"UNIQ\"")
                .arg(table->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_addrNd);
        q->Open();
        QStringList list;
        for (q->First(); !q->Eof(); q->Next())
            list << q->Fields(0)->AsString() + u'=' + q->Fields(1)->AsString();
        return list;
    }
    // Stores an address row by SQL, without moving the table's own cursor. Tests pass NPP or GUID
    // in more; none passes UNIQ, and the expected lists rely on it rising in the order of
    // insertion.
    void address(TcdsTable *table, const QString &ngr, const QString &city, const QVariantMap &more = {})
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        QVariantMap values = more;
        // The fixed keys go in after the copy of more, so they win over equal keys there.
        values.insert(QStringLiteral("ND"), s_addrNd);
        values.insert(QStringLiteral("NGR"), ngr);
        values.insert(QStringLiteral("CITY"), city);
        QStringList names, marks;
        // Names and marks grow in the same pass, so they stay aligned. The map runs in key order:
        // with NPP in more the columns are CITY, ND, NGR, NPP and the marks :CITY, :ND, :NGR,
        // :NPP.
        for (auto it = values.begin(); it != values.end(); ++it) {
            names << u'"' + it.key() + u'"';
            marks << u':' + it.key();
        }
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(table->TableName, names.join(u','), marks.join(u',')));
        for (auto it = values.begin(); it != values.end(); ++it)
            q->ParamByName(it.key())->SetValue(it.value());
        q->ExecSQL();
    }
    // Members are built in this order and destroyed in reverse, so the settings exist before the
    // workplace and outlive it.
    TDmSettings settings;
    TDmWorkplace w;
    QStringList calls;
    TCorrectionServices *services = nullptr;

private:
    std::unique_ptr<TBoxEditorServices> m_saved;
};

TEST_F(EditorsDb, TheRegistersAddressesReplaceOnlyTheBoxsOwnRows)
{
    Tdm &m = *w.dm;
    address(m.DeclAddr, QStringLiteral("G08"), QStringLiteral("Старый 1"));
    address(m.DeclAddr, QStringLiteral("G08"), QStringLiteral("Старый 2"));
    // A row of another box under the same declaration. It shows that the replacement goes by NGR
    // as well as by ND.
    address(m.DeclAddr, QStringLiteral("G02"), QStringLiteral("Чужой"));
    TRegisterRecord a, b;
    // The first record brings a UNIQ of its own and a name, NOSUCH, that the address is not
    // expected to have. Neither may keep its CITY from being stored.
    a.Values = {{QStringLiteral("GUID"), QStringLiteral("{R}")},
                {QStringLiteral("UNIQ"), 5},
                {QStringLiteral("CITY"), QStringLiteral("Новый 1")},
                {QStringLiteral("NOSUCH"), 1}};
    b.Values = {{QStringLiteral("CITY"), QStringLiteral("Новый 2")}, {QStringLiteral("KINDCODE"), 2}};
    services->addresses = {a, b};
    TRegisterRecord record;
    record.Values = {{QStringLiteral("GUID"), QStringLiteral("{R}")},
                     {QStringLiteral("INN"), QStringLiteral("7701")}};
    FillFromRegister(0, 10, record, QStringLiteral("G08"), false);
    EXPECT_EQ(rows(m.DeclAddr), (QStringList{QStringLiteral("G02=Чужой"), QStringLiteral("G08=Новый 1"),
                                             QStringLiteral("G08=Новый 2")}));

    // The services still offer both addresses, yet without a GUID the box ends up with none. The
    // old rows go and nothing is fetched in their place.
    record.Values = {{QStringLiteral("INN"), QStringLiteral("7702")}}; // no GUID
    FillFromRegister(0, 10, record, QStringLiteral("G08"), false);
    EXPECT_EQ(rows(m.DeclAddr), QStringList{QStringLiteral("G02=Чужой")});
}

TEST_F(EditorsDb, TheAdjustmentsAddressesAreKeyedByItsNumber)
{
    Tdm &m = *w.dm;
    // The appended adjustment, number 2, is the current one, and the key built by ForSheet below
    // takes its number. Only the KdtAddr row with NPP 2 is replaced; the one with NPP 1 stays
    // although ND and NGR are equal.
    TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_addrNd}, {QStringLiteral("NPP"), 2}});
    address(m.KdtAddr, QStringLiteral("G02"), QStringLiteral("КДТ 1"), {{QStringLiteral("NPP"), 1}});
    address(m.KdtAddr, QStringLiteral("G02"), QStringLiteral("КДТ 2"), {{QStringLiteral("NPP"), 2}});
    TRegisterRecord row;
    row.Values = {{QStringLiteral("CITY"), QStringLiteral("Из реестра")}};
    ReplaceBoxAddresses(TBoxAddressKey::ForSheet(21, QStringLiteral("G02")), {row});
    EXPECT_EQ(rows(m.KdtAddr), (QStringList{QStringLiteral("G02=КДТ 1"), QStringLiteral("G02=Из реестра")}));
}

TEST_F(EditorsDb, AnOwnerWithoutAddressesGetsOneTabWhoseEmptyRowGoesAgain)
{
    Tdm &m = *w.dm;
    {
        // The inner scope is part of the test. PrepareEdit stores a blank row for the only tab,
        // seen as "G50=" with no city, and the row is gone again once the dialog has been
        // destroyed.
        TfmAddressEnum dialog(nullptr, s_addrNd, QStringLiteral("G50"), QStringLiteral("{C1}"));
        dialog.PrepareEdit(true);
        ASSERT_EQ(dialog.Tabs->count(), 1);
        EXPECT_EQ(dialog.Tabs->tabText(0), QStringLiteral("Адрес 1"));
        EXPECT_EQ(rows(m.DeclAddr), QStringList{QStringLiteral("G50=")}) << "stored at once";
    }
    EXPECT_TRUE(rows(m.DeclAddr).isEmpty()) << "closed without typing";
}

TEST_F(EditorsDb, DeletingTheSecondOfThreeTabsRenumbersTheLast)
{
    Tdm &m = *w.dm;
    // The three rows share one GUID, which makes them one owner's addresses and gives the dialog
    // three tabs.
    for (const char *city : {"А", "Б", "В"})
        address(m.DeclAddr, QStringLiteral("G50"), QString::fromUtf8(city),
                {{QStringLiteral("GUID"), QStringLiteral("{C2}")}});
    TDialogAnswers answers;
    QString text;
    // EditAddressEnum blocks in its modal loop, so the user's steps are queued first and run once
    // that loop handles events. The captured answers object outlives the call.
    QTimer::singleShot(0, [&answers] {
        auto *dialog = qobject_cast<TfmAddressEnum *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->Tabs->count(), 3);
        // The answer has to be waiting before CloseTab, which asks its question at once. Index 1
        // is the second tab; the third then moves to index 1 and its title changes from 3 to 2.
        answers.answer(idYes);
        dialog->CloseTab(1);
        EXPECT_EQ(dialog->Tabs->count(), 2);
        EXPECT_EQ(dialog->Tabs->tabText(1), QStringLiteral("Адрес 2"));
        dialog->btnOK->click();
    });
    ASSERT_TRUE(EditAddressEnum(nullptr, s_addrNd, QStringLiteral("G50"), QStringLiteral("{C2}"), text));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Удалить адрес?")});
    // The caller gets the text of the first address only, while both remaining rows stay stored.
    EXPECT_EQ(text, QStringLiteral("А"));
    EXPECT_EQ(rows(m.DeclAddr), (QStringList{QStringLiteral("G50=А"), QStringLiteral("G50=В")}));
}

TEST_F(EditorsDb, NoToSaveLeavesTheStoredAddressAndTheText)
{
    Tdm &m = *w.dm;
    address(m.DeclAddr, QStringLiteral("G50"), QStringLiteral("Тверь"),
            {{QStringLiteral("GUID"), QStringLiteral("{C3}")}});
    TDialogAnswers answers;
    // Queued ahead of the dialog, because the question comes from within close().
    answers.answer(idNo);
    QString text = QStringLiteral("как было");
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfmAddressEnum *>(QApplication::activeModalWidget());
        TDBEdit *city = dialog->PartControl(apCity);
        city->setFocus();
        // With the old city selected, the typed text replaces it instead of being added to it.
        city->selectAll();
        QTest::keyClicks(city, QStringLiteral("Pskov"));
        dialog->close();
    });
    EXPECT_FALSE(EditAddressEnum(nullptr, s_addrNd, QStringLiteral("G50"), QStringLiteral("{C3}"), text));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Сохранить изменения?")});
    EXPECT_EQ(text, QStringLiteral("как было"));
    EXPECT_EQ(rows(m.DeclAddr), QStringList{QStringLiteral("G50=Тверь")});
}

// Opens the list three times on one adjustment: unchanged, with a row added, and with that row
// deleted. A correction is logged only when the rows differ from those at opening, and FirstDigest
// tells whether there were any then.
TEST_F(EditorsDb, TheAdjustmentsAddressListRegistersItsChangesOnly)
{
    Tdm &m = *w.dm;
    TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_addrNd}, {QStringLiteral("NPP"), 1}});
    {
        TfmKDTAddrList list(nullptr, QStringLiteral("G02"), m.KdtAddr);
        EXPECT_TRUE(list.FirstDigest().isEmpty()) << "opened empty";
        list.done(QDialog::Accepted);
    }
    EXPECT_TRUE(calls.isEmpty()) << "no change, no correction";
    {
        TfmKDTAddrList list(nullptr, QStringLiteral("G02"), m.KdtAddr);
        TcdsTable *rowsTable = list.AddressTable();
        // Only CITY is set here. The stored row still reads "G02=Москва" under the declaration's
        // key, so the list itself supplies ND and NGR.
        rowsTable->Append();
        rowsTable->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Москва"));
        rowsTable->Post();
        list.done(QDialog::Accepted);
    }
    EXPECT_EQ(calls, QStringList{QStringLiteral("ADDR_LIST_G02 %1 1 empty").arg(s_addrNd)});
    EXPECT_EQ(rows(m.KdtAddr), QStringList{QStringLiteral("G02=Москва")});
    // Cleared so that the last comparison sees the third round's entry alone.
    calls.clear();
    {
        // an emptied list is a change as well
        TfmKDTAddrList list(nullptr, QStringLiteral("G02"), m.KdtAddr);
        EXPECT_FALSE(list.FirstDigest().isEmpty());
        list.AddressTable()->Delete();
        list.done(QDialog::Accepted);
    }
    EXPECT_EQ(calls, QStringList{QStringLiteral("ADDR_LIST_G02 %1 1 digest").arg(s_addrNd)});
    EXPECT_TRUE(rows(m.KdtAddr).isEmpty());
}

TEST_F(EditorsDb, TheAddressListShowsEachAddressPartOnceUnderItsTitle)
{
    Tdm &m = *w.dm;
    TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_addrNd}, {QStringLiteral("NPP"), 1}});
    TfmKDTAddrList list(nullptr, QStringLiteral("G02"), m.KdtAddr);
    QStringList fields;
    for (int i = 0; i < list.KlassGrid->ColumnCount(); ++i)
        fields.append(list.KlassGrid->Column(i)->FieldName());
    EXPECT_EQ(fields.count(QStringLiteral("POSTALCODE")), 1) << fields.join(u',').toStdString();
    EXPECT_EQ(fields.count(QStringLiteral("CITY")), 1);
    // Column 0 is read next, so an empty grid must stop the test here.
    ASSERT_FALSE(fields.isEmpty());
    EXPECT_EQ(list.KlassGrid->Column(0)->FieldName(), QStringLiteral("KINDCODE"));
    EXPECT_EQ(list.KlassGrid->Column(0)->TitleCaption(), QStringLiteral("Вид"));
    list.done(QDialog::Rejected);
}

} // namespace
