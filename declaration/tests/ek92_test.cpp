// SPDX-License-Identifier: GPL-3.0-or-later
// The ship-stores loading window over an in-memory declaration of type 252.
#include "declaration/tests/modelfixture.h"
#include "declaration/windows/ek92.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/zrn_controls.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"

#include <QtCore/QScopeGuard>

namespace {

// Stands in for the window services: each call is appended to a log the test compares later, and
// picks get fixed answers. The log isn't owned, so the list behind the pointer must outlive this
// object.
class TEk92Services : public TDeclWindowServices
{
public:
    explicit TEk92Services(QStringList *log) : calls(log) {}
    bool PickValue(const TPick &pick, QString &code, QString &name) override
    {
        calls->append(QStringLiteral("pick:%1:%2:%3").arg(int(pick.kind)).arg(pick.key, pick.title));
        // A country pick answers PA, and a pick of another kind answers 840. The name is the same
        // for both, so only the code tells which kind was asked for.
        code = pick.kind == pkCountry ? QStringLiteral("PA") : QStringLiteral("840");
        name = QStringLiteral("ПАНАМА");
        return true;
    }
    void PrintReport(const QString &reportType, const QString &nd) override
    {
        calls->append(reportType + u' ' + nd);
    }
    QStringList *calls;
};

class TEk92Test : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // The call hands back the services that were installed before. They are kept in m_saved
        // because the double writes into this fixture's own list and must not stay installed after
        // the test.
        m_saved = SetDeclWindowServices(std::make_unique<TEk92Services>(&calls));
        declare(252, {{QStringLiteral("G541FIO"), QStringLiteral("Петров")}});
        goods({});
    }
    void TearDown() override
    {
        SetDeclWindowServices(std::move(m_saved));
        TDeclModelTest::TearDown();
    }
    QStringList calls;

private:
    std::unique_ptr<TDeclWindowServices> m_saved;
};

} // namespace

TEST_F(TEk92Test, TheFormShowsItsPanelsPrintsAndHelp)
{
    TfmEk92 window(nullptr, nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Погрузка судовых припасов"));
    ASSERT_TRUE(window.Panel(QStringLiteral("GPanel8")));
    EXPECT_EQ(window.Panel(QStringLiteral("GPanel8"))->Caption(), QStringLiteral("Декларант"));
    EXPECT_EQ(window.Panel(QStringLiteral("GPanel13"))->Caption(),
              QStringLiteral("ДЛЯ ОТЧЕТА ТАМОЖЕННОГО ПРЕДСТАВИТЕЛЯ"));
    auto *surname = window.findChild<TDBEdit *>(QStringLiteral("ctG541fio"));
    ASSERT_TRUE(surname);
    EXPECT_EQ(surname->text(), QStringLiteral("Петров"));
    EXPECT_EQ(window.MainMenuRootItem()->Caption(), QStringLiteral("Поручение"));
    EXPECT_EQ(window.GetDocumentType(), 252);

    // Two menu items and the OnPrint handler each print a different report, so the log must hold
    // three entries in exactly this order.
    window.Item(QStringLiteral("TBItem1"))->Click();
    window.Item(QStringLiteral("TBItem2"))->Click();
    ASSERT_TRUE(window.OnPrint);
    window.OnPrint(nullptr);
    // The leading space is the separator PrintReport puts between the report type and the number.
    const QString nd = QStringLiteral(" 10702020/100125/0000001");
    EXPECT_EQ(calls, (QStringList{QStringLiteral("{5D9D8DCC-F36E-42DA-A399-E205A710F1B8}") + nd,
                                  QStringLiteral("{DA7C8D7D-0705-4F4C-A6E0-7FE4BC57FAB1}") + nd,
                                  QStringLiteral("{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9}") + nd}));

    QString file;
    // Both start at -1 so that the zeros expected below prove GetHelpContext wrote them.
    int command = -1, data = -1;
    EXPECT_TRUE(window.GetHelpContext(file, command, data));
    EXPECT_EQ(file, QStringLiteral("decl.chm::/pripasy.htm"));
    EXPECT_EQ(command, 0);
    EXPECT_EQ(data, 0);
}

TEST_F(TEk92Test, TheFlagIsNameSlashCodeAndTheDeclarantFieldsOpenTheDirectory)
{
    TfmEk92 window(nullptr, nullptr);
    TField *flag = module.Decl->FieldByName(QStringLiteral("G181"));
    window.SelectDictValue(window.findChild<QWidget *>(QStringLiteral("ctG181")), flag);
    // The double answered name ПАНАМА and code PA, and the field stores them joined as name,
    // slash, code.
    EXPECT_EQ(flag->AsString(), QStringLiteral("ПАНАМА/PA"));

    QStringList asked;
    TBoxDirectories fake;
    fake.SelectDeclarant = [&asked](int type, const QString &surname) {
        asked << QStringLiteral("%1 %2").arg(type).arg(surname);
        return true;
    };
    TBoxDirectories saved = SetBoxDirectories(fake);
    // Puts the real directories back on scope exit, also when a check ends the test early. The
    // guard is declared after asked, so it runs before the list that the fake refers to is
    // destroyed.
    const auto restore = qScopeGuard([&saved] { SetBoxDirectories(std::move(saved)); });
    window.SelectDictValue(window.findChild<QWidget *>(QStringLiteral("ctG54MAILTO")),
                           module.decl_reg->FieldByName(QStringLiteral("G54MAILTO")));
    window.GPanel4Click(3);
    // Both routes, the field's own pick and the panel click, must pass the declaration type and
    // the surname stored in G541FIO by SetUp.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("252 Петров"), QStringLiteral("252 Петров")}));
}

TEST_F(TEk92Test, ControlsAreBoundWhereTheDatabaseHasTheirFields)
{
    // the contract's and the loading's extra fields are not in this database: the form still opens
    TfmEk92 window(nullptr, nullptr);
    for (const char *name : {"ctG07", "ctG211", "ctG1811", "ctG5441NM", "ctG444L", "ctCERTNUMBER"}) {
        auto *control = window.findChild<TDBEdit *>(QLatin1String(name));
        ASSERT_TRUE(control) << name;
        EXPECT_TRUE(control->Field()) << name;
    }
    // A control's name need not match its field: ctG1811 edits G281.
    EXPECT_EQ(window.findChild<TDBEdit *>(QStringLiteral("ctG1811"))->Field()->FieldName(),
              QStringLiteral("G281"));
    // The control is created although its field is absent, and it simply stays unbound.
    EXPECT_FALSE(window.findChild<TDBEdit *>(QStringLiteral("ctG444A"))->Field());
}
