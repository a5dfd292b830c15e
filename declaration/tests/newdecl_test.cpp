// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/lstgtd.h"
#include "declaration/main/newdecl.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/tests/list_fixture.h"

#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "framework/core/windowkind.h"
#include "platform/db/dataset.h"
#include "tests/support/qtapp.h"

#include <tuple>

namespace {

// Checks how new declarations are made and how the type of existing ones is changed, down to the
// stored rows and the list that shows them. The fixture fills the service hooks with lambdas that
// log the call and return a preset client or type, and it fixes the clock. A test sets these
// values, field settings and dialog answers first, then runs the command, since the answers are
// taken while it runs. Results are read back by query through value and text. The type change
// tests reuse this fixture and add ready import declarations with a goods item.
constexpr int s_import = 901; // condition 1
constexpr int s_export = 902; // condition 2

// The hooks read client and type when they are called, so a test steers a command by assigning
// these members beforehand. An empty type stands for a cancelled dialog; an empty client matters
// only where a client is required.
class NewDeclarationTest : public ::testing::Test, public TListWorkplace
{
protected:
    void SetUp() override
    {
        ClearFieldSettingsCache();
        // Pairs of type and condition. The built-in types run crosswise: type 2 has condition 1
        // (import), type 1 has condition 2 (export).
        conditions({{s_import, 1}, {s_export, 2}, {2, 1}, {1, 2}});
        // The fixed date ends up in declaration numbers and box 7 as 010425, so the expected texts
        // hold on any day.
        m.Now = [] { return QDateTime(QDate(2025, 4, 1), QTime(10, 0)); };
        // This is a reference to the shared services, and the lambdas below capture the fixture,
        // so they may run only while the test object lives.
        TDeclListServices &s = DeclListServices();
        s.ClientRegisterAvailable = [] { return true; };
        s.ChooseClient = [this](const QString &caption) {
            calls << QStringLiteral("ChooseClient ") + caption;
            return client;
        };
        // The argument is the type the command has already settled on, or -1 when the choice is
        // open; it is logged so tests can tell the two apart.
        s.ChooseDeclType = [this](int fixed) {
            calls << QStringLiteral("ChooseDeclType %1").arg(fixed);
            return type;
        };
        s.UpdatePartyPrintTexts = [this](int code, bool) {
            calls << QStringLiteral("party texts %1").arg(code);
        };
    }
    void TearDown() override { ClearFieldSettingsCache(); }
    // The defaults describe an import type with both transport flags on; only tests of the outside
    // flag pass the last argument.
    static TDeclTypeChoice choice(int code, const char *abbr, bool international = true, bool transit = true,
                                  bool outside = false)
    {
        return TDeclTypeChoice{code, QString::fromUtf8(abbr), international, transit, outside};
    }
    // Reads one field of the stored row with a query of its own, so neither the position nor an
    // unposted edit of the module's table affects the result.
    QVariant value(TcdsTable *table, const QString &nd, const char *field)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        // The column name is taken from the field and not from the argument, because a quoted SQL
        // name is case-sensitive.
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND")
                          .arg(table->FieldByName(QLatin1String(field))->FieldName(), table->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        // A missing row and a null field both give an invalid variant. With several rows for the
        // number, the first one returned counts.
        return q->IsEmpty() || q->Fields(0)->IsNull() ? QVariant() : q->Fields(0)->AsVariant();
    }
    // Gives an empty string for null and for a missing row alike, so a test expecting empty text
    // should check by other means that the row exists.
    QString text(TcdsTable *table, const QString &nd, const char *field)
    {
        return value(table, nd, field).toString();
    }
    // A field setting row of a type: FieldName, FILL, VISIBLE (0 yes, 1 no), DEFAULT.
    void setting(int settingsType, const char *field, int fill, int visible, const QString &defaultText = {})
    {
        // The control name is the field name with CT in front: G07 is stored as CTG07.
        insert(m.Fields, {{"Type", settingsType},
                          {"Field", QStringLiteral("CT") + QLatin1String(field)},
                          {"FieldName", QLatin1String(field)},
                          {"FILL", fill},
                          {"VISIBLE", visible},
                          {"DEFAULT", defaultText}});
        // Settings may already have been read: the table is closed and the cache dropped so that
        // the new row counts from the next use.
        m.Fields->Close();
        ClearFieldSettingsCache();
    }

    QStringList calls;
    std::optional<TClientRecord> client;
    std::optional<TDeclTypeChoice> type = choice(s_import, "ИМ 40");
};

TEST_F(NewDeclarationTest, MakesTheDeclarationWithItsGoodsItemAndRegistrationRow)
{
    // Both types get a default for the same goods field, so the value found later shows whether
    // the settings of the right type were used, and whether they were used at all.
    setting(s_import, "G37_1", 0, 0, QStringLiteral("40"));
    setting(s_export, "G37_1", 0, 0, QStringLiteral("10"));
    // The list is fetched before the declaration is made, so the checks below show that the
    // command brings it up to date.
    TdmList *list = GetListData();
    // The arguments say that the client may be skipped, which type is wanted, and that the field
    // defaults are to be filled in.
    ASSERT_TRUE(NewDeclaration(true, s_import, true));
    const QString nd = m.Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // The number is the customs post, the date of the fixed clock and a serial number; the second
    // declaration below gets the next serial, 0100002.
    EXPECT_EQ(nd, QStringLiteral("10702030/010425/0100001"));
    EXPECT_EQ(w.count(m.Decl, nd), 1);
    EXPECT_EQ(w.count(m.Doblist, nd), 1) << "one goods item";
    EXPECT_EQ(text(m.Doblist, nd, "G32"), QStringLiteral("1"));
    EXPECT_EQ(w.count(m.decl_reg, nd), 1);
    EXPECT_EQ(text(m.Decl, nd, "TYP_DCL"), QString::number(s_import));
    EXPECT_EQ(text(m.Decl, nd, "ABBR"), QStringLiteral("ИМ 40"));
    EXPECT_TRUE(value(m.decl_reg, nd, "isPerevozka").toBool());
    EXPECT_TRUE(value(m.decl_reg, nd, "isVTT").toBool());
    EXPECT_FALSE(value(m.decl_reg, nd, "isOutside").toBool()) << "the outside flag needs condition 2";
    EXPECT_EQ(list->CurrentND(), nd) << "the list shows the new declaration";
    EXPECT_EQ(list->GetRecordCount(), 1);
    EXPECT_EQ(list->List()->FieldByName(QStringLiteral("ABBR"))->AsString(), QStringLiteral("ИМ 40"));
    EXPECT_EQ(text(m.Doblist, nd, "G37_1"), QStringLiteral("40")) << "the type's field default";
    // The order counts: client first, then type, and the party texts only after both choices.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("ChooseClient Выберите клиента"),
                                  QStringLiteral("ChooseDeclType %1").arg(s_import),
                                  QStringLiteral("party texts 99")}));
    EXPECT_FALSE(m.ChangeLock()) << "the rules run again afterwards";

    calls.clear();
    // All three flags are true here, yet isPerevozka is stored as false below: the condition of
    // the type decides which flags are kept.
    type = choice(s_export, "ЭК 10", true, true, true);
    ASSERT_TRUE(NewDeclaration(true, s_export, false));
    const QString second = m.Decl->FieldByName(QStringLiteral("ND"))->AsString();
    EXPECT_EQ(second, QStringLiteral("10702030/010425/0100002"));
    EXPECT_FALSE(value(m.decl_reg, second, "isPerevozka").toBool());
    EXPECT_TRUE(value(m.decl_reg, second, "isOutside").toBool());
    // Type 902 has the default "10" for this field, so the empty value comes from the last
    // argument, not from a missing setting.
    EXPECT_EQ(text(m.Doblist, second, "G37_1"), QString()) << "no filling asked";
    EXPECT_EQ(list->GetRecordCount(), 2);
    // Regression: box 1 stayed empty, so the first export of a new declaration failed.
    for (const auto &[number, direction, procedure] :
         {std::tuple{nd, "ИМ", "40"}, std::tuple{second, "ЭК", "10"}}) {
        // The second declaration was made without field defaults and still has box 1, so this
        // filling does not depend on that argument.
        EXPECT_EQ(text(m.Decl, number, "G011"), QString::fromUtf8(direction)) << "box 1 from the type";
        EXPECT_EQ(text(m.Decl, number, "G012"), QString::fromUtf8(procedure));
    }
}

TEST_F(NewDeclarationTest, RefusedChecksAndChoicesMakeNothing)
{
    // With the register reported as unavailable the command must give up before any dialog or row.
    DeclListServices().ClientRegisterAvailable = [] { return false; };
    EXPECT_FALSE(NewDeclaration(true, s_import, true));
    DeclListServices().ClientRegisterAvailable = [] { return true; };
    // No client is preset, so a first argument of false is enough for a refusal.
    EXPECT_FALSE(NewDeclaration(false, s_import, true)) << "a client is required";
    type.reset();
    EXPECT_FALSE(NewDeclaration(true, -1, true)) << "the type dialog was cancelled";
    EXPECT_EQ(calls.last(), QStringLiteral("ChooseDeclType -1"));
    EXPECT_TRUE(answers.texts().isEmpty()) << "refusals say nothing";
    // This is the number the first declaration would have got, so a row left behind by a refused
    // call would show up here.
    EXPECT_EQ(w.count(m.Decl, QStringLiteral("10702030/010425/0100001")), 0);

    // Without the register of legal entities in the program no client can be
    // chosen: a kind that requires one says so and makes the declaration without it.
    DeclListServices().ChooseClient = nullptr;
    // Uses the built-in import type, which SetUp ties to condition 1.
    type = choice(2, "ИМ 40");
    EXPECT_TRUE(NewDeclarationOfKind(104));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Реестр юридических лиц недоступен: декларация создается без клиента.")});
    EXPECT_TRUE(NewDeclarationOfKind(105)) << "Insert without a client filter, the register not built";
    // With no type dialog the kind decides by itself: 101 gives type 2, "ИМ 40", and 102 gives "ЭК
    // 10".
    DeclListServices().ChooseDeclType = nullptr;
    EXPECT_TRUE(NewDeclarationOfKind(101))
        << "Insert with a client filter: import, the client may be skipped";
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->AsInteger(), 2);
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ABBR"))->AsString(), QStringLiteral("ИМ 40"));
    EXPECT_TRUE(NewDeclarationOfKind(102));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ABBR"))->AsString(), QStringLiteral("ЭК 10"));
}

// Without the register in the program every new declaration was refused
// without a word; now a required client is named missing, the declaration is
// made without one, and the built-in types are made.
TEST_F(NewDeclarationTest, WithoutRegisterAndTypeDialogTheBuiltInTypesAreMade)
{
    TDeclListServices &s = DeclListServices();
    // Empty hooks mean that the program lacks these parts, so the commands must test a hook before
    // calling it.
    s.ClientRegisterAvailable = nullptr;
    s.ChooseClient = nullptr;
    s.ChooseDeclType = nullptr;
    TdmList *list = GetListData();

    EXPECT_TRUE(NewDeclarationOfKind(wkNewDeclImportWithClient));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Реестр юридических лиц недоступен: декларация создается без клиента.")});
    // The missing client is reported but does not stop the command: one message, one row.
    EXPECT_EQ(list->GetRecordCount(), 1) << "made without a client";

    ASSERT_TRUE(NewDeclarationOfKind(wkNewDeclImport));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->AsInteger(), 2);
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ABBR"))->AsString(), QStringLiteral("ИМ 40"));
    EXPECT_EQ(list->GetRecordCount(), 2) << "the list shows it";
    EXPECT_EQ(list->CurrentND(), m.Decl->FieldByName(QStringLiteral("ND"))->AsString());

    // The type the user would choose: only the two built-in ones are offered.
    answers.answer(4); // the second command link, "ЭК 10"
    // The answer had to be queued beforehand, because the type offer is shown and closed inside
    // this call.
    ASSERT_TRUE(NewDeclarationOfKind(wkNewDecl));
    const TTaskMessage &offer = answers.shown().last();
    EXPECT_TRUE(offer.text.startsWith(QStringLiteral("Выбор типа декларации пока не входит в программу")))
        << offer.text.toStdString();
    // The second link is "ЭК 10", which is type 1; the type numbers do not follow the order of the
    // links.
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->AsInteger(), 1);
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ABBR"))->AsString(), QStringLiteral("ЭК 10"));
    EXPECT_EQ(list->GetRecordCount(), 3);

    answers.answer(idCancel);
    EXPECT_FALSE(NewDeclarationOfKind(wkNewDecl));
    EXPECT_EQ(list->GetRecordCount(), 3) << "a cancelled choice makes nothing";
}

TEST_F(NewDeclarationTest, ClientAndBoxFiftyFourFillThePlaceholders)
{
    // Six digits only: the post part of box 7 has eight, so 107020 becomes 10702000, followed by
    // /010425/.
    TDmSettings::set("ДекларантТаможенныйПост", "107020");
    // The box 54 settings are shared by the program, so a copy is put back by the guard, also when
    // an ASSERT leaves the test early.
    const QStringList savedGraph54 = Graph54Settings();
    const auto restore = qScopeGuard([&] { Graph54Settings() = savedGraph54; });
    SetListValue(Graph54Settings(), QStringLiteral("НомерСвидетельства"), QStringLiteral("0001/05"));
    SetListValue(Graph54Settings(), QStringLiteral("БрокерИНН54"), QStringLiteral("7701234567"));
    // This date is written day first, the client's DLIC below year first; both have to arrive as
    // real dates in G541D and G5411D.
    SetListValue(Graph54Settings(), QStringLiteral("ДатаСвидетельства"), QStringLiteral("15.03.2024"));
    // The client record is a list of Name=Value texts; the contract and its date fill G5411 and
    // G5411D.
    client = TClientRecord{
        {QStringLiteral("INN=7701"), QStringLiteral("Contract=К-17"), QStringLiteral("DLIC=2024-02-01")}};
    type = choice(215, "ИМ 215");
    // the placeholders the field defaults of the type leave
    for (const char *name : {"G541", "G07", "G541_INN", "G541_KPP", "G541D", "G5411", "G5411D"})
        setting(215, name, 0, 0, QStringLiteral("*"));
    // Filling must be asked for here, as it is what writes the "*" marks that the client and box
    // 54 data then replace.
    ASSERT_TRUE(NewDeclaration(true, 215, true));
    const QString nd = m.Decl->FieldByName(QStringLiteral("ND"))->AsString();
    EXPECT_EQ(text(m.Decl, nd, "G541"), QStringLiteral("0001/05"));
    EXPECT_EQ(text(m.decl_reg, nd, "G541_INN"), QStringLiteral("7701234567"));
    // БрокерИНН54 is set above but no value is given for the KPP, so its "*" must give way to an
    // empty field and not stay in the declaration.
    EXPECT_EQ(text(m.decl_reg, nd, "G541_KPP"), QString()) << "an empty setting clears the placeholder";
    EXPECT_EQ(value(m.decl_reg, nd, "G541D").toDate(), QDate(2024, 3, 15));
    EXPECT_EQ(text(m.decl_reg, nd, "G5411"), QStringLiteral("К-17"));
    EXPECT_EQ(value(m.decl_reg, nd, "G5411D").toDate(), QDate(2024, 2, 1));
    EXPECT_EQ(text(m.Decl, nd, "G07"), QStringLiteral("10702000/010425/")) << "the post padded on the right";
    EXPECT_EQ(text(m.Decl, nd, "_47BUN"), QStringLiteral("L")) << "type 215";
}

TEST_F(NewDeclarationTest, BoxSevenPrefixNeedsTheCustomsPost)
{
    // Made without field defaults, so the test itself decides what stands in box 7.
    ASSERT_TRUE(NewDeclaration(true, s_import, false));
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("*"));
    TDmSettings::set("ДекларантТаможенныйПост", "");
    FillBox7Prefix();
    // With no post there is no prefix to build, and the "*" is cleared to null.
    EXPECT_TRUE(m.Decl->FieldByName(QStringLiteral("G07"))->IsNull());
    m.Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702030/010425/0001234"));
    TDmSettings::set("ДекларантТаможенныйПост", "10702030");
    FillBox7Prefix();
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("G07"))->AsString(),
              QStringLiteral("10702030/010425/0001234"))
        << "only a placeholder is replaced";
    // Drops the open edit, so the trial values are not stored.
    m.Decl->Cancel();
}

// --- change of type ---------------------------------------------------------------------

class ChangeDeclTypeTest : public NewDeclarationTest
{
protected:
    // Stores import declaration n with its registration row and one goods item, and returns its
    // number. The parties (G022, G082) and countries (G15A, G17A) differ, so a swap can be seen.
    // Values in more are added behind these; the tests pass only fields not listed here.
    QString importDeclaration(int n, const QList<std::pair<const char *, QVariant>> &more = {})
    {
        const QString nd = number(n);
        QList<std::pair<const char *, QVariant>> values{{"TYP_DCL", s_import},
                                                        {"Abbr", QStringLiteral("ИМ 40")},
                                                        {"G022", QStringLiteral("Shenzhen Trading Co.")},
                                                        {"G082", QStringLiteral("ООО «Ромашка»")},
                                                        {"G15A", QStringLiteral("CN")},
                                                        {"G17A", QStringLiteral("RU")},
                                                        {"G011", QStringLiteral("ИМ")}};
        values += more;
        declaration(nd, values,
                    {{"G02", QStringLiteral("отправитель, текст")}, {"G08", QStringLiteral("получатель")}});
        // The goods value "40" is there to show that a type change leaves it alone.
        insert(m.Doblist, {{"ND", nd}, {"G32", 1}, {"G37_1", QStringLiteral("40")}});
        return nd;
    }
};

TEST_F(ChangeDeclTypeTest, ImportToExportWithUpdateSwapsTheParties)
{
    const QString first = importDeclaration(1);
    // Not passed to the command; it shows that other declarations keep their type.
    const QString second = importDeclaration(2);
    GetListData();
    type = choice(s_export, "ЭК 10", true, true, true);
    // Two questions are answered in this order: whether to change the type, and whether to adapt
    // the contents.
    answers.answer(idYes);
    answers.answer(idYes); // update the information
    // Each entry is a declaration number with its present type.
    ChangeDeclType({{first, s_import}});
    EXPECT_EQ(answers.texts().first(),
              QStringLiteral("Внимание! При смене типа декларации ее содержимое не изменяется! Изменить тип "
                             "деклараций?"));
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Изменить информацию согласно выбранному типу?"));
    EXPECT_EQ(text(m.Decl, first, "TYP_DCL"), QString::number(s_export));
    EXPECT_EQ(text(m.Decl, first, "ABBR"), QStringLiteral("ЭК 10"));
    // The former recipient now stands in G022 and the former sender in G082; the countries below
    // change places in the same way.
    EXPECT_EQ(text(m.Decl, first, "G022"), QStringLiteral("ООО «Ромашка»"));
    EXPECT_EQ(text(m.Decl, first, "G082"), QStringLiteral("Shenzhen Trading Co."));
    EXPECT_EQ(text(m.Decl, first, "G15A"), QStringLiteral("RU"));
    EXPECT_EQ(text(m.Decl, first, "G17A"), QStringLiteral("CN"));
    EXPECT_EQ(text(m.decl_reg, first, "G02"), QStringLiteral("получатель")) << "decl_reg swaps too";
    EXPECT_EQ(text(m.decl_reg, first, "G08"), QStringLiteral("отправитель, текст"));
    EXPECT_EQ(text(m.Decl, first, "G011"), QStringLiteral("ЭК"))
        << "the type's empty default is forced, then box 1 comes from the new type";
    EXPECT_EQ(text(m.Decl, first, "G012"), QStringLiteral("10"));
    EXPECT_EQ(text(m.Doblist, first, "G37_1"), QStringLiteral("40"))
        << "goods defaults are never forced empty";
    // The flags follow the new type: the import type had no outside flag, the export type has it
    // and loses isPerevozka.
    EXPECT_FALSE(value(m.decl_reg, first, "isPerevozka").toBool());
    EXPECT_TRUE(value(m.decl_reg, first, "isOutside").toBool());
    EXPECT_EQ(text(m.Decl, second, "TYP_DCL"), QString::number(s_import)) << "only the one given";
    EXPECT_EQ(GetListData()->CurrentND(), first);
    EXPECT_EQ(GetListData()->List()->FieldByName(QStringLiteral("ABBR"))->AsString(),
              QStringLiteral("ЭК 10"));
    EXPECT_FALSE(m.ChangeLock());
}

TEST_F(ChangeDeclTypeTest, WithoutUpdateOnlyTypeAbbreviationAndFlagsChange)
{
    const QString nd = importDeclaration(1);
    // With both transport flags off and the outside flag on, the stored flag can only come from
    // this choice.
    type = choice(s_export, "ЭК 10", false, false, true);
    answers.answer(idYes);
    // Refusing the second question keeps parties and box 1, while type, abbreviation and flags
    // still change.
    answers.answer(idNo);
    ChangeDeclType({{nd, s_import}});
    EXPECT_EQ(text(m.Decl, nd, "TYP_DCL"), QString::number(s_export));
    EXPECT_EQ(text(m.Decl, nd, "G022"), QStringLiteral("Shenzhen Trading Co."));
    EXPECT_EQ(text(m.Decl, nd, "G011"), QStringLiteral("ИМ"));
    EXPECT_TRUE(value(m.decl_reg, nd, "isOutside").toBool());

    // No: nothing at all.
    answers.answer(idNo);
    type = choice(s_import, "ИМ 40");
    // The declaration is an export by now, so the present type passed along is the export one.
    ChangeDeclType({{nd, s_export}});
    EXPECT_EQ(text(m.Decl, nd, "TYP_DCL"), QString::number(s_export));
}

TEST_F(ChangeDeclTypeTest, FieldSettingsOfTheNewTypeFillAndClear)
{
    // G0131 gets a value beforehand, so that a "*" written over it would be noticed.
    const QString nd = importDeclaration(1, {{"G0131", QStringLiteral("old")}});
    setting(s_export, "G011", 0, 0, QStringLiteral("ИМ|ЭК"));
    // Only the first bar divides: "a|b|c" leaves "b|c", not "b" or "c".
    setting(s_export, "DT", 0, 0, QStringLiteral("a|b|c"));
    setting(s_export, "G0131", 0, 0, QStringLiteral("*"));
    // The swap puts RU into G15A first, and the hidden setting then empties it; in the other order
    // the field would end up with RU.
    setting(s_export, "G15A", 1, 1); // neither filled nor shown: cleared
    setting(s_export, "ND", 1, 1);   // a key stays whatever the settings say
    // An empty default on a goods field must not wipe the "40" already there.
    setting(s_export, "G37_1", 0, 0, QString());
    type = choice(s_export, "ЭК 10");
    answers.answer(idYes);
    answers.answer(idYes);
    ChangeDeclType({{nd, s_import}});
    EXPECT_EQ(text(m.Decl, nd, "G011"), QStringLiteral("ЭК")) << "the part after the first bar";
    EXPECT_EQ(text(m.Decl, nd, "DT"), QStringLiteral("b|c"));
    EXPECT_EQ(text(m.Decl, nd, "G0131"), QStringLiteral("old")) << "a \"*\" default is never written";
    EXPECT_EQ(text(m.Decl, nd, "G15A"), QString()) << "swapped, then cleared as hidden";
    EXPECT_EQ(text(m.Decl, nd, "G17A"), QStringLiteral("CN"));
    EXPECT_EQ(text(m.Decl, nd, "ND"), nd);
    EXPECT_EQ(text(m.Doblist, nd, "G37_1"), QStringLiteral("40"));
}

TEST_F(ChangeDeclTypeTest, ABlockedDeclarationStopsTheCommand)
{
    const QString first = importDeclaration(1);
    // The blocked declaration stands between two free ones, so the test can tell what happens
    // before it and after it.
    const QString blocked = importDeclaration(2, {{"BLOCK", QStringLiteral("02")}});
    const QString third = importDeclaration(3);
    type = choice(s_export, "ЭК 10");
    TfmListGtd window;
    window.DBGridEh1()->SelectAllRows();
    // Checks that all three are really selected; otherwise an unchanged third declaration would
    // prove nothing.
    ASSERT_EQ(window.SelectedDeclarations().size(), 3);
    // One pair of answers serves the whole selection: the questions are not repeated for each
    // declaration.
    answers.answer(idYes);
    answers.answer(idNo);
    window.Item(QStringLiteral("ToolButton4"))->Click();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Операция прервана: декларация заблокирована."));
    EXPECT_EQ(text(m.Decl, first, "TYP_DCL"), QString::number(s_export)) << "the one before stays changed";
    // The blocked one and the one behind it keep their type: the command stops there and does not
    // skip to the next.
    EXPECT_EQ(text(m.Decl, blocked, "TYP_DCL"), QString::number(s_import));
    EXPECT_EQ(text(m.Decl, third, "TYP_DCL"), QString::number(s_import));
    // The change lock must be released on this early way out too, or the field rules would stay
    // off for later edits.
    EXPECT_FALSE(m.ChangeLock());
    EXPECT_EQ(GetListData()->CurrentND(), first) << "the list goes back to the first declaration";
}

TEST_F(ChangeDeclTypeTest, HiddenOutputTypesTakeTheirBoxFortyFourDocuments)
{
    const QString nd = importDeclaration(1);
    // Both documents belong to the same goods item and differ in group and text, so the row left
    // over tells which one was removed.
    insert(m.Decl_G44,
           {{"ND", nd}, {"G32", 1}, {"GR_DOC", QStringLiteral("02")}, {"G442", QStringLiteral("CMR 1")}});
    insert(m.Decl_G44,
           {{"ND", nd}, {"G32", 1}, {"GR_DOC", QStringLiteral("03")}, {"G442", QStringLiteral("К-1")}});
    // the point of GR_DOC 02 is not offered for the new type
    SetOutProps(s_export, 132, 0);
    // The same switch on the old type must not count, as only the new type decides which documents
    // go.
    SetOutProps(s_import, 133, 0);
    type = choice(s_export, "ЭК 10");
    answers.answer(idYes);
    answers.answer(idNo);
    // Two more questions follow the usual pair here, so four answers are queued in the order they
    // are asked.
    answers.answer(idYes); // regenerate the box-44 texts
    answers.answer(idNo);  // and not every other text
    ChangeDeclType({{nd, s_import}});
    // Document 02 is gone although the information update was refused: this removal does not
    // depend on that answer.
    EXPECT_EQ(w.count(m.Decl_G44, nd), 1);
    EXPECT_EQ(text(m.Decl_G44, nd, "GR_DOC"), QStringLiteral("03"));
    const QStringList shown = answers.texts();
    ASSERT_GE(shown.size(), 2);
    // Counted from the end, since the questions about the change itself come first; the size check
    // above keeps the index in range.
    EXPECT_EQ(shown[shown.size() - 2],
              QStringLiteral("Сформировать текст для печати для всех товаров в графе 44?"));
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("Внимание! Требуется перегенерация всех текстов")));
}

} // namespace
