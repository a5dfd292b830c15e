// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary groups, the country helpers, the box 44 document kinds and the
// script calls of the pickers.
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/codenamwindow.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/pickerservices.h"
#include "declaration/pickers/gtdscripts.h"
#include "declaration/pickers/scriptstrings.h"
#include "framework/grids/zrn_grid.h"
#include "declaration/tests/dm_fixture.h"
#include "platform/db/dataset.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/codename.h"
#include "reference/classifiers/nsichooser.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/neighbourservices.h"
#include "services/python/pyhost.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// --- dictionary groups over a table of the test's own ------------------------------------

class DictGroups : public ::testing::Test
{
protected:
    // Builds a one-row table, registers its fields as members of two dictionary groups and
    // replaces the phrase list with a recorder. "было" and 45000 are old values: later checks tell
    // a field that was cleared from one that was left alone.
    void SetUp() override
    {
        for (const char *name : {"NTRANS", "NTRANS1", "NTRANS2", "VIDTRANS", "G212", "NAMETRANS", "PLACE"})
            table.FieldDefs().Add(QLatin1String(name), ftString, 50);
        table.FieldDefs().Add(QStringLiteral("DDATE"), ftDateTime, 0);
        table.CreateDataSet();
        table.Append();
        table.FieldByName(QStringLiteral("NAMETRANS"))->SetAsString(QStringLiteral("было"));
        table.FieldByName(QStringLiteral("DDATE"))->SetAsDateTime(45000);
        table.Post();
        // the vehicle group as the supplement editor registers it, and a place group
        const struct
        {
            // A member is known by its group and its key F1, F2 and so on; `secondary` marks
            // members that do not open the choice themselves. No field is registered for F6, so a
            // chosen row can carry a value with nowhere to go, and PLACE stands in a group of its
            // own.
            const char *group, *key, *field;
            bool secondary;
        } entries[] = {{"TRANS_1", "F1", "NTRANS", false},  {"TRANS_1", "F2", "NTRANS1", false},
                       {"TRANS_1", "F3", "NTRANS2", false}, {"TRANS_1", "F4", "VIDTRANS", true},
                       {"TRANS_1", "F5", "G212", true},     {"TRANS_1", "F7", "NAMETRANS", false},
                       {"TRANS_1", "F8", "DDATE", false},   {"CTG2021_100", "F1", "PLACE", false}};
        for (const auto &e : entries) {
            TFieldInfo info;
            info.Field = table.FieldByName(QLatin1String(e.field));
            info.Key = QLatin1String(e.key);
            info.Secondary = e.secondary;
            list.append({QLatin1String(e.group), info});
        }
        saved = DictPhraseList();
        DictPhraseList().Show = [this](const QString &title, const QString &name, const QStringList &columns,
                                       const QStringList &, QStringList &row) {
            // Notes the list's name, the title and the columns asked for, then answers with the
            // row and the result the test prepared. No window is opened.
            shown << name + u'|' + title + u'|' + columns.join(u',');
            row = phraseRow;
            return phraseAnswer;
        };
        DictPhraseList().Append = [this](const QString &name, const QStringList &values) {
            appended << name + u':' + values.join(u'|');
        };
    }
    void TearDown() override { DictPhraseList() = saved; }
    QString text(const char *field) { return table.FieldByName(QLatin1String(field))->AsString(); }

    TDataSet table;
    TFieldInfoList list;
    TDictPhraseList saved;
    QStringList shown, appended, phraseRow;
    int phraseAnswer = 1;
};

TEST_F(DictGroups, PickingOnAMemberFillsTheWholeGroupFromTheChosenRow)
{
    // F6 has a value but no member, while F7 and F8 are empty. The two empty texts have different
    // effects: the string field is cleared, the date field keeps its value.
    phraseRow = {"F1=А123ВС", "F2=ПР1", "F3=", "F4=30", "F5=RU", "F6=VIN0001", "F7=", "F8="};
    // The last argument is the action: 2 chooses from the dictionary, 1 adds the current values to
    // it.
    ASSERT_TRUE(RunFieldDictAction(table.FieldByName(QStringLiteral("NTRANS")), list, 2));
    // The group TRANS_1 opens the list CTG181. F6 is among the columns although no field is
    // registered for it, while the date key F8 is not offered.
    EXPECT_EQ(shown, QStringList{"CTG181|Номер транспортного средства|F1,F2,F3,F4,F5,F6,F7"});
    EXPECT_EQ(text("NTRANS"), QStringLiteral("А123ВС"));
    EXPECT_EQ(text("NTRANS1"), QStringLiteral("ПР1"));
    EXPECT_EQ(text("VIDTRANS"), QStringLiteral("30")) << "a secondary member is filled with its group";
    EXPECT_EQ(text("G212"), QStringLiteral("RU"));
    EXPECT_EQ(text("NAMETRANS"), QString()) << "an empty text clears a string field";
    EXPECT_EQ(table.FieldByName(QStringLiteral("DDATE"))->AsDateTime(), 45000)
        << "an empty date text leaves it";
    EXPECT_EQ(text("PLACE"), QString()) << "another group stays";
}

TEST_F(DictGroups, OnlyAChosenRowFillsAndASecondaryMemberLeavesTheChoiceToTheWindow)
{
    phraseRow = {"F1=А123ВС"};
    phraseAnswer = 8; // the phrase window's other positive answer
    // True means that the action was handled, not that something was filled: with the answer 8
    // NTRANS remains empty. Just the answer 1 of the fixture's default leads to filling in these
    // tests.
    EXPECT_TRUE(RunFieldDictAction(table.FieldByName(QStringLiteral("NTRANS")), list, 2));
    EXPECT_EQ(text("NTRANS"), QString());
    // False hands the matter back to the caller. Neither this call nor the one without a field
    // opens the phrase list, so `shown` still has the one entry of the first call.
    EXPECT_FALSE(RunFieldDictAction(table.FieldByName(QStringLiteral("VIDTRANS")), list, 2));
    EXPECT_FALSE(RunFieldDictAction(nullptr, list, 2));
    EXPECT_EQ(shown.size(), 1);
    // The two answers are opposites: a secondary member, which does not open the group's own
    // choice, allows a phrase to be appended, and a main member does not.
    EXPECT_TRUE(AllowsPhraseAppend(table.FieldByName(QStringLiteral("VIDTRANS")), list));
    EXPECT_FALSE(AllowsPhraseAppend(table.FieldByName(QStringLiteral("NTRANS")), list));
}

TEST_F(DictGroups, ADateThatIsNotANumberIsAnErrorAndTheRowStaysUsable)
{
    // The text in F8 cannot become a date, so the call throws with the text and the field's name
    // in the message. DDATE still holds 45000 afterwards.
    phraseRow = {"F1=А1", "F8=вчера"};
    EXPECT_THROW_TEXT(RunFieldDictAction(table.FieldByName(QStringLiteral("NTRANS")), list, 2), EZRNError,
                      QStringLiteral("«вчера» не является числом (поле DDATE)."));
    EXPECT_EQ(table.FieldByName(QStringLiteral("DDATE"))->AsDateTime(), 45000);
    // The same row is used again after the error. The date arrives as a day number, and its
    // fraction is kept: .5 is half a day.
    phraseRow = {"F8=45100.5"};
    RunFieldDictAction(table.FieldByName(QStringLiteral("NTRANS")), list, 2);
    EXPECT_EQ(table.FieldByName(QStringLiteral("DDATE"))->AsDateTime(), 45100.5);
}

TEST_F(DictGroups, AddingStoresTheGroupsValuesInKeyOrder)
{
    table.Edit();
    table.FieldByName(QStringLiteral("NTRANS"))->SetAsString(QStringLiteral("А1"));
    table.FieldByName(QStringLiteral("G212"))->SetAsString(QStringLiteral("BY"));
    table.Post();
    EXPECT_TRUE(RunFieldDictAction(table.FieldByName(QStringLiteral("NTRANS")), list, 1));
    // an empty place still goes: the phrase list decides about duplicates
    EXPECT_TRUE(RunFieldDictAction(table.FieldByName(QStringLiteral("PLACE")), list, 1));
    // The values stand by key, with empty places kept: А1 is F1, then F2 to F4 are empty, BY is
    // F5, F6 has no member and "было" is F7. The date of F8 is not stored. For PLACE the suffix
    // _100 is dropped from the group name, and its one value is empty.
    EXPECT_EQ(appended, (QStringList{"CTG181:А1||||BY||было", "CTG2021:"}));
    QStringList values;
    // Takes the first two entries of the list and writes them as "key=value". An empty field still
    // gives its entry, "F2=".
    CollectFieldValues(list.mid(0, 2), values);
    EXPECT_EQ(values, (QStringList{"F1=А1", "F2="}));
}

TEST_F(DictGroups, TheDispatcherKnowsItsDictionaries)
{
    // "uslpost" is in lower case and is still known, so the name is matched without regard to
    // case. An unknown name and an empty one answer false, which leaves them to the caller.
    const struct
    {
        const char *dictionary;
        bool handled;
    } cases[] = {{"TAMPLAT", true},  {"uslpost", true}, {"IZGOT", true}, {"KL54", true}, {"INSURER", true},
                 {"BANKLIST", true}, {"ONCEADM", true}, {"DOV", false},  {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(DispatchDictAction(QLatin1String(c.dictionary), list, 2), c.handled) << c.dictionary;
    EXPECT_TRUE(shown.isEmpty()) << "no banks service, no admission field: nothing shown";
    // The group's name is its part before the index, in upper case: "ctg2021_100" gives CTG2021,
    // while a name without an index is just raised to upper case. MakeIndexedName goes the other
    // way.
    EXPECT_EQ(DictGroupName(QStringLiteral("ctg2021_100")), QStringLiteral("CTG2021"));
    EXPECT_EQ(DictGroupName(QStringLiteral("Trans")), QStringLiteral("TRANS"));
    EXPECT_EQ(MakeIndexedName(QStringLiteral("CTG2021"), 2), QStringLiteral("CTG2021_2"));
    EXPECT_EQ(FindFieldByKey(QStringLiteral("f7"), list), table.FieldByName(QStringLiteral("NAMETRANS")));
}

// --- the code picker's routine ------------------------------------------------------------

TEST(CodenamPicker, LeavesTheTableAsItFoundItAndAFailureIsACancelShownOnce)
{
    TDataSet table;
    table.FieldDefs().Add(QStringLiteral("TYPE"), ftString, 2);
    table.FieldDefs().Add(QStringLiteral("CODE"), ftString, 5);
    table.FieldDefs().Add(QStringLiteral("NAME"), ftString, 50);
    table.CreateDataSet();
    // Code "1" exists under both types, so the code alone does not name a row; the type is needed
    // to keep "B" out of the first picker.
    for (const auto &[type, code, name] :
         {std::tuple{"A", "1", "один"}, {"A", "2", "два"}, {"B", "1", "иной"}}) {
        table.Append();
        table.Fields(0)->SetAsString(QLatin1String(type));
        table.Fields(1)->SetAsString(QLatin1String(code));
        table.Fields(2)->SetAsString(QString::fromUtf8(name));
        table.Post();
    }
    const TCodenamRunner saved = CodenamRunner();
    QStringList seen;
    // Stands in for the window and notes what it would have opened on: the caption, the code of
    // the current row and the number of rows in sight. The caption "cancel" makes it answer 2, any
    // other caption 1.
    CodenamRunner() = [&](const TCodenamRequest &r) {
        seen << r.Caption + u':' + r.Table->FieldByName(QStringLiteral("CODE"))->AsString() + u':' +
                    QString::number(r.Table->RecordCount());
        return r.Caption == u"cancel" ? 2 : 1;
    };
    // With type "A" the table is narrowed to two of its three rows and stands on code 2, hence
    // "typed:2:2". The code and the name of the current row are handed back through the two shared
    // variables.
    EXPECT_EQ(SelectFromCodenam(&table, QStringLiteral("2"), QStringLiteral("typed"), {}, QStringLiteral("A"),
                                QStringLiteral("TYPE;CODE"), false, false),
              1);
    EXPECT_EQ(CodenamSelectedCode, QStringLiteral("2"));
    EXPECT_EQ(CodenamSelectedName, QStringLiteral("два"));
    EXPECT_FALSE(table.HasRange()) << "an open table stays open, its range cancelled";
    // With an empty type no range is set, so the runner sees three rows: "cancel:1:3".
    EXPECT_EQ(SelectFromCodenam(&table, QStringLiteral("1"), QStringLiteral("cancel"), {}, QString(),
                                QStringLiteral("TYPE;CODE"), false, false),
              2);
    EXPECT_EQ(CodenamSelectedCode, QStringLiteral("1")) << "a cancelled picker still leaves the current row";
    EXPECT_EQ(seen, (QStringList{"typed:2:2", "cancel:1:3"}));

    // F21: an exception inside the picker is logged and shown once, and answers 2
    CodenamRunner() = [](const TCodenamRequest &) -> int { throw EZRNError(QStringLiteral("сбой окна")); };
    TDialogAnswers answers;
    // The exception does not reach the caller, who gets the answer of a cancelled picker. The list
    // of texts has one entry, so the user is told once.
    EXPECT_EQ(SelectFromCodenam(&table, QString(), QStringLiteral("broken"), {}, QString(), QString(), false,
                                false),
              2);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("сбой окна")});
    CodenamRunner() = saved;
}

// Heading rows of a classifier with short codes show a bold name and no code; the code column
// of a typed table sorts by the typed index.
TEST(CodenamPicker, HeadingRowsShowNoCodeAndTheCodeColumnSortsByType)
{
    TDataSet table;
    table.setObjectName(QStringLiteral("docg44"));
    table.FieldDefs().Add(QStringLiteral("TYPE"), ftString, 1);
    table.FieldDefs().Add(QStringLiteral("CODE"), ftString, 5);
    table.FieldDefs().Add(QStringLiteral("NAME"), ftString, 50);
    table.CreateDataSet();
    // The code of one character makes the first row a heading; the five-character code is an
    // ordinary row. The two rows show both behaviours side by side.
    for (const auto &[code, name] : {std::pair{"1", "Раздел"}, {"01011", "Лицензия"}}) {
        table.Append();
        table.Fields(0)->SetAsString(QStringLiteral("0"));
        table.Fields(1)->SetAsString(QLatin1String(code));
        table.Fields(2)->SetAsString(QString::fromUtf8(name));
        table.Post();
    }
    table.First();
    TfmCodenam form(QStringLiteral("Виды документов"), false, &table);
    // The type and the typed index travel in the request, so Prepare has to run before the grid's
    // model or the sort fields are asked for.
    TCodenamRequest request;
    request.Table = &table;
    request.HasType = true;
    request.TypedIndexFields = QStringLiteral("TYPE;CODE");
    form.Prepare(request);
    QAbstractItemModel *model = form.KlassGrid->model();
    int code = -1, name = -1;
    // Finds the columns by field name instead of by position. Whatever is not CODE is taken as the
    // name column, and the two checks below stop the test if one of them is absent.
    for (int i = 0; i < form.KlassGrid->ColumnCount(); ++i)
        (form.KlassGrid->Column(i)->FieldName() == u"CODE" ? code : name) = i;
    ASSERT_GE(code, 0);
    ASSERT_GE(name, 0);
    EXPECT_EQ(model->data(model->index(0, code)).toString(), QString()) << "a heading shows no code";
    EXPECT_TRUE(model->data(model->index(0, name), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(model->index(1, code)).toString(), QStringLiteral("01011"));
    // An ordinary row hands out no font at all, so the view draws it with its own; the bold font
    // is set for the heading row.
    EXPECT_FALSE(model->data(model->index(1, name), Qt::FontRole).isValid());
    // Sorting by the code alone would mix the types, so the request's typed index is used in its
    // place. The name column is sorted as asked.
    EXPECT_EQ(form.TransformSortFields(QStringLiteral("CODE")), QStringLiteral("TYPE;CODE"));
    EXPECT_EQ(form.TransformSortFields(QStringLiteral("NAME")), QStringLiteral("NAME"));
}

// --- the pure helpers -------------------------------------------------------------------------

TEST(G44DocKinds, GroupsAndCodeLists)
{
    const struct
    {
        // The group is the first two digits, and these have to form a known number: 14 is still
        // accepted, 15 and 00 are not. A letter in either place or a code that is too short gives
        // an empty group.
        const char *code, *group;
    } groups[] = {{"14011", "14"}, {"01011", "01"}, {"15011", ""}, {"00011", ""},
                  {"A1011", ""},   {"1A011", ""},   {"1", ""},     {"", ""}};
    for (const auto &g : groups)
        EXPECT_EQ(G44DocGroup(QLatin1String(g.code)), QLatin1String(g.group)) << g.code;
    const struct
    {
        // Spaces around a code are dropped and an empty part yields no entry, so a trailing comma
        // does not leave a pair of empty quotes. A list of blanks gives an empty text.
        const char *text, *quoted;
    } lists[] = {{"01011 , 10012", "\"01011\",\"10012\""}, {"   ", ""}, {"", ""}, {"01011,", "\"01011\""}};
    for (const auto &l : lists)
        EXPECT_EQ(QuoteCodeList(QLatin1String(l.text)), QLatin1String(l.quoted)) << l.text;
    EXPECT_EQ(TPrint_g44::GroupPrefix(QStringLiteral("0")), QString());
    EXPECT_EQ(TPrint_g44::GroupPrefix(QStringLiteral("04021")), QStringLiteral("04"));
    // The key for 130 has an underscore before the number and the key for 134 has none. Stored
    // orders are looked up by the exact key, so making the two alike would lose the saved ones.
    EXPECT_EQ(TPrint_g44::SettingsKey(130), QStringLiteral("Гр44ПорядокПечатиДок_130"));
    EXPECT_EQ(TPrint_g44::SettingsKey(134), QStringLiteral("Гр44ПорядокПечатиДок134"));
}

TEST(CountryCodes, ImportTableNameByDate)
{
    // 44481 is 12 October 2021, the first day of the table S_IMPORT. The limit itself belongs to
    // the new table: 44480.99, about a quarter of an hour before midnight, still gives S_IMPORT21.
    EXPECT_EQ(ImportTableName(44481.0), QStringLiteral("S_IMPORT"));
    EXPECT_EQ(ImportTableName(44480.99), QStringLiteral("S_IMPORT21"));
}

// --- on the workplace's databases with the shipped reference data ------------------------------

class PickersWorkplace : public ::testing::Test
{
protected:
    // A fixture that changes reference rows passes true; the others work with the default. The
    // workplace is a member built with the fixture, so the choice has to be made in the
    // constructor and cannot wait for SetUp.
    explicit PickersWorkplace(bool writable = false) : w({}, writable) {}
    void SetUp() override { ASSERT_TRUE(dm_nsi); }
    TDmSettings settings;
    TDmWorkplace w;
    TDialogAnswers answers;
};

// Regression: the SQL drivers bound the one-element key list of a one-key look-up as the key
// itself, so every country look-up answered its default.
TEST_F(PickersWorkplace, CountryConversionsAndLookups)
{
    const struct
    {
        // `abc2` is the expected letter code and `kod` the expected digits. A code that cannot be
        // converted comes back as it was: "999" and "ZZ" are unknown, "64" and "12" are too short
        // for a number, and "ru" in lower case does not match.
        const char *code, *abc2, *kod;
    } conversions[] = {{"643", "RU", "643"},  {"RU", "RU", "643"},   {"ru", "ru", "ru"},
                       {"64", "64", "64"},    {"12A", "12A", "12A"}, {"", "", ""},
                       {"999", "999", "999"}, {"ZZ", "ZZ", "ZZ"},    {"12", "12", "12"}};
    for (const auto &c : conversions) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CountryCodeToAbc2(QLatin1String(c.code)), QLatin1String(c.abc2));
        // The way back looks up two-character codes and leaves any other length alone, so for
        // those the expected answer is the input itself. For "RU" it is 643.
        EXPECT_EQ(CountryAbc2ToCode(QLatin1String(c.code)),
                  QLatin1String(QByteArray(c.code).size() == 2 ? c.kod : c.code));
    }
    EXPECT_EQ(CountryNameToAbc2(QStringLiteral("Беларусь")), QStringLiteral("BY"));
    EXPECT_EQ(CountryNameToAbc2(QStringLiteral("Нет такой")), QString());
    // An empty code answers an empty text and not the default passed in. The default is for a code
    // that was looked up and not found, like "3980" below.
    EXPECT_EQ(GetCountryField(QString(), QStringLiteral("KRNAIM"), QStringLiteral("деф")), QString());
    // The country may be given by letters or by digits: "KZ" and "398" lead to the same row, and
    // the second argument names the field to read from it.
    EXPECT_EQ(GetCountryField(QStringLiteral("KZ"), QStringLiteral("KOD"), QString()), QStringLiteral("398"));
    EXPECT_EQ(GetCountryField(QStringLiteral("398"), QStringLiteral("KRNAIM"), QString()),
              QStringLiteral("Казахстан"));
    EXPECT_EQ(GetCountryField(QStringLiteral("3980"), QStringLiteral("KOD"), QStringLiteral("?")),
              QStringLiteral("?"));
    EXPECT_TRUE(SameCountry(QStringLiteral("643"), QStringLiteral("RU")));
    EXPECT_TRUE(SameCountry(QStringLiteral("ZZ"), QStringLiteral("999"))) << "both unknown: both empty";
    EXPECT_TRUE(SameCountry(QString(), QString()));
    EXPECT_FALSE(SameCountry(QStringLiteral("643"), QStringLiteral("BY")));
    EXPECT_TRUE(CountryInArea(QStringLiteral("01"), QStringLiteral("KZ")));
    EXPECT_FALSE(CountryInArea(QStringLiteral("97"), QStringLiteral("KZ")));
    EXPECT_FALSE(CountryInArea(QStringLiteral("01"), QStringLiteral("ZZ")))
        << "no row: \"??\" holds no token";
    EXPECT_FALSE(dm_nsi->Oksmt->Active()) << "look-ups never open the classifier";
}

TEST_F(PickersWorkplace, CustomsOfficeCountries)
{
    const struct
    {
        // Offices beginning with 112 belong to Belarus except for the range 11200010 to 11200041,
        // which answers Armenia; its neighbours on both sides, 11200009 and 11200042, check the
        // limits. 417, 460 and 461 give Kyrgyzstan. A text that is empty, short or not made of
        // digits falls back to RU.
        const char *office, *country;
    } cases[] = {{"11200010", "AM"}, {"11200041", "AM"}, {"11200042", "BY"}, {"11200009", "BY"},
                 {"39800000", "KZ"}, {"41700000", "KG"}, {"46012345", "KG"}, {"46112345", "KG"},
                 {"10000000", "RU"}, {"", "RU"},         {"11", "RU"},       {"1A200010", "RU"}};
    for (const auto &c : cases)
        EXPECT_EQ(CustomsOfficeCountry(QLatin1String(c.office)), QLatin1String(c.country)) << c.office;
}

TEST_F(PickersWorkplace, ACountryFieldBecomesItsUpperCaseLetterCode)
{
    TDataSet table;
    table.FieldDefs().Add(QStringLiteral("G34"), ftString, 3);
    table.CreateDataSet();
    table.Append();
    // "643" is converted, "by" is raised to upper case, and "999" has no letter code, so the field
    // keeps the digits.
    for (const auto &[before, after] : {std::pair{"643", "RU"}, {"by", "BY"}, {"999", "999"}}) {
        table.FieldByName(QStringLiteral("G34"))->SetAsString(QLatin1String(before));
        CountryFieldToAbc2(table.FieldByName(QStringLiteral("G34")));
        EXPECT_EQ(table.FieldByName(QStringLiteral("G34"))->AsString(), QLatin1String(after)) << before;
    }
}

} // namespace

namespace {

// The dialogs of the box 44 flags answered by a script of the test: each step
// works on the shown TfmSign, the last step's answer closes it.
class G44Flags : public PickersWorkplace
{
protected:
    void SetUp() override
    {
        PickersWorkplace::SetUp();
        // Replaces the way reference dialogs are run, so no window waits for a user. It first
        // notes what the dialog offers, one entry per line with the tick as a sign and the
        // five-character code, such as "-01011", and then lets the test's step act. Without a step
        // the dialog counts as cancelled.
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmSign *>(dialog);
            EXPECT_TRUE(form);
            if (!form)
                return int(QDialog::Rejected);
            lines.clear();
            for (int i = 0; i < form->ListBox()->count(); ++i)
                lines << QString(QChar(form->IsTicked(i) ? u'+' : u'-')) +
                             form->ListBox()->item(i)->text().left(5);
            captions << form->windowTitle();
            return step ? step(form) : int(QDialog::Rejected);
        };
    }
    // The runner captures `this`, so it must not stay installed after the test.
    void TearDown() override { ReferenceDialogRunner() = nullptr; }
    // Ticks (or unticks) the line of the code.
    static void tick(TfmSign *form, const char *code, bool on = true)
    {
        // The code is found at the start of a line's text, so a test does not depend on the line's
        // position in the list.
        for (int i = 0; i < form->ListBox()->count(); ++i)
            if (form->ListBox()->item(i)->text().startsWith(QLatin1String(code)))
                form->SetTicked(i, on);
    }
    QStringList userRows()
    {
        QStringList rows;
        // Closing and opening makes the table read its rows again, so the stored state is seen.
        // The result is sorted because the order of saving is not part of what the tests check.
        dd->DOCG44U->Close();
        dd->DOCG44U->Open();
        for (dd->DOCG44U->First(); !dd->DOCG44U->Eof(); dd->DOCG44U->Next())
            rows << dd->DOCG44U->FieldByName(QStringLiteral("KOD"))->AsString() + u'=' +
                        dd->DOCG44U->FieldByName(QStringLiteral("SIGN"))->AsString();
        rows.sort();
        return rows;
    }
    std::function<int(TfmSign *)> step;
    QStringList lines, captions;
};

} // namespace

TEST_F(G44Flags, ConfirmedFlagsGoToTheUsersTableAndTheShippedFileStaysAsItWas)
{
    const QString file = GetDb3Folder(false) + QStringLiteral("nsi.db3");
    // A digest of the file's bytes shows a change of any kind, also one that a look at the flags
    // alone would miss.
    const auto digest = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5)
                                           : QByteArray();
    };
    const QByteArray before = digest();
    EXPECT_EQ(GetDtsG44CodeList(), QString());
    EXPECT_EQ(GetSignedG44Codes(QStringLiteral("10")), QString()) << "no flagged kind: no stray comma";

    step = [](TfmSign *form) {
        tick(form, "01011");
        tick(form, "10012");
        tick(form, "10013");
        tick(form, "10013", false); // ticked and unticked again: unchanged
        return int(QDialog::Accepted);
    };
    // The second argument is the bit being edited, so a ticked line is stored with SIGN 2. Kinds
    // of two groups are offered in one dialog.
    EditG44DocSigns({QStringLiteral("01"), QStringLiteral("10")}, 2);
    EXPECT_EQ(captions, QStringList{QStringLiteral("Выбор кодов видов док. гр.44")});
    EXPECT_TRUE(lines.contains(QStringLiteral("-01011")));
    // 10013 was ticked and unticked, so it ends as it began and gets no row: the table holds the
    // kinds that really changed.
    EXPECT_EQ(userRows(), (QStringList{"01011=2", "10012=2"}));
    // The same two kinds in two shapes: as one quoted, comma-separated text and as a plain list.
    EXPECT_EQ(GetDtsG44CodeList(), QStringLiteral("\"01011\",\"10012\""));
    EXPECT_EQ(GetDtsG44Codes(), (QStringList{"01011", "10012"}));

    // Bit 1 under "10": only 10012 keeps bit 2 as well
    step = [](TfmSign *form) {
        tick(form, "10012");
        tick(form, "10014");
        return int(QDialog::Accepted);
    };
    // Editing bit 1 leaves bit 2 alone: 10012 had 2 and becomes 2 + 1 = 3, while 10014 starts from
    // nothing and becomes 1. 01011 is not in group "10", so the dialog does not offer it and its 2
    // stays.
    EditG44DocSigns({QStringLiteral("10")}, 1);
    EXPECT_EQ(userRows(), (QStringList{"01011=2", "10012=3", "10014=1"}));
    // Both codes carry bit 1. The answer is limited to the group and comes without quotes, unlike
    // the list above.
    EXPECT_EQ(GetSignedG44Codes(QStringLiteral("10")), QStringLiteral("10012,10014"));
    EXPECT_EQ(digest(), before) << "the shipped reference database is never written";
}

TEST_F(G44Flags, DefaultsResetOnlyTheDialogAndCancelChangesNothing)
{
    step = [](TfmSign *form) {
        tick(form, "01011");
        return int(QDialog::Accepted);
    };
    EditG44DocSigns({QStringLiteral("01")}, 2);
    ASSERT_EQ(userRows(), QStringList{"01011=2"});
    // F8: "По умолчанию" then "Выход" keeps the stored flags
    step = [](TfmSign *form) {
        // The button changes the ticks in the dialog and nothing else. The dialog is rejected
        // afterwards, so the stored flag of 01011 survives.
        form->btnDefaultsClick();
        EXPECT_FALSE(form->IsTicked(0));
        return int(QDialog::Rejected);
    };
    EditG44DocSigns({QStringLiteral("01")}, 2);
    EXPECT_EQ(userRows(), QStringList{"01011=2"});
    EXPECT_EQ(GetDtsG44CodeList(), QStringLiteral("\"01011\""));
    // ... and "По умолчанию" then "Запомнить" stores the defaults
    step = [](TfmSign *form) {
        form->btnDefaultsClick();
        return int(QDialog::Accepted);
    };
    EditG44DocSigns({QStringLiteral("01")}, 2);
    // A kind whose flag is back at its default needs no row of the user's own, so the table ends
    // up empty.
    EXPECT_EQ(userRows(), QStringList{});
    EXPECT_EQ(GetDtsG44CodeList(), QString()) << "the cached list follows the edit";
}

TEST_F(G44Flags, CodeListSettingsAndPlainFlags)
{
    // Here the flags live in a text passed by reference and not in the user's table. The codes in
    // it decide which lines are ticked when the dialog opens.
    QString codes = QStringLiteral("10012, 10013");
    step = [](TfmSign *form) {
        tick(form, "10013", false);
        tick(form, "10015");
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(LoadG44SignInfo(codes, QStringLiteral("10")));
    EXPECT_TRUE(lines.contains(QStringLiteral("+10012")) && lines.contains(QStringLiteral("+10013")));
    EXPECT_EQ(codes, QStringLiteral("10012, 10015"));
    // An empty step makes the runner reject the dialog. The function then answers false and does
    // not touch the text.
    step = {};
    EXPECT_FALSE(LoadG44SignInfo(codes, QStringLiteral("10")));
    EXPECT_EQ(codes, QStringLiteral("10012, 10015")) << "cancel keeps the setting";
    // the settings dialog's book is this selection once the pickers are installed
    const TLoadG44SignInfo saved = SetLoadG44SignInfoRoutine(nullptr);
    EXPECT_THROW(AskG44SignInfo(codes, QStringLiteral("10")), EZRNError)
        << "not available without the pickers";
    InstallDeclarationPickers();
    step = [](TfmSign *form) {
        tick(form, "10013");
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(AskG44SignInfo(codes, QStringLiteral("10")));
    // 10013 was ticked last but is written between the other two: the codes come back in the order
    // of the dialog's lines, not in the order of ticking.
    EXPECT_EQ(codes, QStringLiteral("10012, 10013, 10015"));
    SetLoadG44SignInfoRoutine(saved);

    // Line i stands for bit i. The value 2 has bit 1 set, so the second line opens ticked and the
    // first does not; after the step just bit 0 is left, which gives 1.
    int flags = 2;
    step = [](TfmSign *form) {
        EXPECT_TRUE(form->DefaultsButton()->isHidden());
        form->SetTicked(0, true);
        form->SetTicked(1, false);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(SelectFlags(flags, {QStringLiteral("освобождение от уплаты"), QStringLiteral("по режиму")}));
    EXPECT_EQ(lines, (QStringList{"-освоб", "+по ре"}));
    EXPECT_EQ(flags, 1);
}

// --- the print order of the box 44 documents ------------------------------------------------

namespace {

class G44PrintOrder : public PickersWorkplace
{
protected:
    void SetUp() override
    {
        PickersWorkplace::SetUp();
        saved = G44PointKinds();
        // The table of points is replaced by a member the test can change. The hook reads `points`
        // anew at each call, so if a changed table is not noticed, that is the doing of the cache
        // and not of the hook.
        G44PointKinds() = [this]() -> std::optional<QList<TG44PointKind>> { return points; };
        // The default orders are cached outside the fixture, so they are cleared before the test
        // and again after it. Otherwise a test could see the orders of the one before it.
        TPrint_g44::ClearDefaultCache();
    }
    void TearDown() override
    {
        G44PointKinds() = saved;
        TPrint_g44::ClearDefaultCache();
    }
    static QStringList texts(const QList<TPrint_g44::TOrderLine> &lines)
    {
        QStringList t;
        for (const auto &l : lines)
            t << l.Text.left(20);
        return t;
    }
    // A point has a number, a name and the document group it prints. Point 141 has no group and
    // must not leave an empty place in the order.
    QList<TG44PointKind> points{{131, QStringLiteral("Разрешительные"), QStringLiteral("01")},
                                {132, QStringLiteral("Транспортные"), QStringLiteral("02")},
                                {140, QStringLiteral("Таможенные"), QStringLiteral("10")},
                                {141, QStringLiteral("Пустой пункт"), QString()}};
    TG44PointKinds saved;
};

} // namespace

TEST_F(G44PrintOrder, DefaultsComeFromThePointsAndTheClassifier)
{
    // 130 is the order of the points themselves: their groups joined with bars, with 141 left out
    // because it has none.
    EXPECT_EQ(TPrint_g44::GetDefaultOrder(130), QStringLiteral("01|02|10"));
    // 140 prints group 10, and the order inside it comes from the classifier's codes that begin
    // with 10.
    EXPECT_TRUE(TPrint_g44::GetDefaultOrder(140).startsWith(u"10011|10012|10013"));
    EXPECT_EQ(TPrint_g44::GetDefaultOrder(143), QString()) << "a point without a row has an empty order";
    EXPECT_TRUE(TPrint_g44::GetOrderList(143).isEmpty());
    EXPECT_EQ(texts(TPrint_g44::GetOrderList(130)),
              (QStringList{"1 Разрешительные", "2 Транспортные", "3 Таможенные"}));
    // Searches by group and answers the point's number, or -1 when no point prints the group.
    EXPECT_EQ(TPrint_g44::FindPoint(QStringLiteral("02")), 132);
    EXPECT_EQ(TPrint_g44::FindPoint(QStringLiteral("07")), -1);
    // the defaults are kept: a changed table is not seen until the cache is cleared
    points.removeAt(1);
    EXPECT_EQ(TPrint_g44::GetDefaultOrder(130), QStringLiteral("01|02|10"));
}

TEST_F(G44PrintOrder, AStoredOrderShowsInItsOwnOrderAndSavingWritesOnlyWhatChanged)
{
    // a customised order naming a removed group ("07") and lacking "02"
    SetListValue(ProgramSettings(), TPrint_g44::SettingsKey(130), QStringLiteral("10|07|01"));
    // The stored text "10|07|01" differs from the default "01|02|10", so the order counts as the
    // user's own.
    EXPECT_FALSE(TPrint_g44::IsDefaultOrder(130));
    QList<TPrint_g44::TOrderLine> lines = TPrint_g44::GetOrderList(130);
    // "07" has no point to show and "02" is not in the stored order, so both are missing. The
    // stored sequence sets the places of the lines, but a line keeps its own number, so 2 stands
    // before 1.
    EXPECT_EQ(texts(lines), (QStringList{"2 Таможенные", "1 Разрешительные"}));
    // the user moves "01" to the top: only the groups shown are written
    lines.move(1, 0);
    TPrint_g44::SaveOrderList(130, lines);
    EXPECT_EQ(ListValue(ProgramSettings(), TPrint_g44::SettingsKey(130)), QStringLiteral("01|10"));
    SetListValue(ProgramSettings(), TPrint_g44::SettingsKey(130), QStringLiteral("sentinel"));
    SetListValue(ProgramSettings(), TPrint_g44::SettingsKey(130), QStringLiteral("01|10"));
    // Saves the list exactly as it was loaded, and the setting keeps its text.
    TPrint_g44::SaveOrderList(130, TPrint_g44::GetOrderList(130));
    EXPECT_EQ(ListValue(ProgramSettings(), TPrint_g44::SettingsKey(130)), QStringLiteral("01|10"));

    // Answers the groups that stand before the given one in the stored order "01|10": before "10"
    // there is "01", before "01" there is nothing.
    EXPECT_EQ(TPrint_g44::TrimOrder(130, QStringLiteral("10")), QStringList{"01"});
    EXPECT_EQ(TPrint_g44::TrimOrder(130, QStringLiteral("01")), QStringList{});
    EXPECT_EQ(TPrint_g44::TrimOrder(130, QStringLiteral("99")), QStringList{})
        << "an absent code removes all";
}

// --- the dialogs of the script package and the checked script calls --------------------------

#include "services/python/pydbmanager.h"

namespace {

// Forgets the imported modules of the two packages, so the next import looks along the current
// path again. The names are gathered in a list first, as a dictionary must not change while it is
// being walked.
const char kPickersResetModules[] =
    "import sys\n"
    "for k in [k for k in sys.modules if k.split('.')[0] in ('gtd', 'zrncalc')]:\n"
    "    del sys.modules[k]\n";

// The shipped package, with a folder of the test's own modules ahead of it
// when a test writes fakes.
class PickerScripts : public PickersWorkplace
{
protected:
    void SetUp() override
    {
        PickersWorkplace::SetUp();
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        // The engine has to run before the host modules are registered and before a script is
        // executed. The test stops here with the engine's own message if it did not start.
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        RegisterStartupHostFunctions();
        RegisterDbManagerPythonModule();
        plib = bin + QStringLiteral("/plib");
        // Puts the shipped package at the head of the path and drops modules loaded earlier, so
        // that a module left by another test is not used in its place.
        RunScriptTextOrThrow(QStringLiteral("import sys\nsys.path.insert(0, '%1')\n").arg(plib) +
                             QLatin1String(kPickersResetModules));
    }
    void TearDown() override
    {
        // the shipped package stays on the path: later workplaces fire their events into it
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nif '%1' in sys.path: sys.path.remove('%1')\n").arg(fakes.path()) +
            QLatin1String(kPickersResetModules));
        PickersWorkplace::TearDown();
    }
    // A module of the test's own ahead of the shipped package.
    void fake(const QString &module, const QByteArray &text)
    {
        QString path = fakes.path();
        // The dotted name becomes a path: the last part is the file and the parts before it are
        // folders, created when they do not exist yet. "gtd.nsi.oksmt" ends as gtd/nsi/oksmt.py
        // under the folder of fakes.
        const QStringList parts = module.split(u'.');
        for (int i = 0; i < parts.size() - 1; ++i) {
            path += u'/' + parts[i];
            QDir().mkpath(path);
            QFile init(path + QStringLiteral("/__init__.py"));
            if (!init.exists() && init.open(QIODevice::WriteOnly) && parts[i] != u"gtd")
                init.close();
            else if (!init.exists() &&
                     init.open(QIODevice::WriteOnly)) // the package: the shipped one's path too
                init.write("import pkgutil\n__path__ = pkgutil.extend_path(__path__, __name__)\n");
        }
        QFile file(path + u'/' + parts.last() + QStringLiteral(".py"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // A test may write several fakes, so the folder is added to the path once: TearDown
        // removes a single entry. The modules are dropped each time, or a module already loaded
        // would hide the one just written.
        RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n")
                                 .arg(fakes.path()) +
                             QLatin1String(kPickersResetModules));
    }
    // The next code asked for: typed and confirmed, or cancelled when empty.
    void typeCode(const QString &code)
    {
        // To be called before the picker, because the timer has to fire inside its input dialog.
        // The code is copied into the lambda, and the dialog's title and first text are noted
        // before it is answered.
        QTimer::singleShot(0, [this, code] {
            auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(input);
            asked << input->windowTitle() + u'|' + input->textValue();
            if (code.isEmpty()) {
                input->reject();
                return;
            }
            input->setTextValue(code);
            input->accept();
        });
    }
    // The next country list: its title and the letter code it opened at are
    // noted, then `code` is chosen, or the list is cancelled when it is empty.
    void pickCountry(const QString &code)
    {
        RegisterNsiChooserFunctions();
        // Accepts the list when the code is found in it and rejects it otherwise, so an unknown
        // code has the same effect as an empty one. The runner stays installed for later country
        // lists until a test replaces or resets it.
        ReferenceDialogRunner() = [this, code](QDialog *dialog) {
            auto *form = qobject_cast<TfmCodeName *>(dialog);
            EXPECT_NE(form, nullptr) << "the country list";
            if (!form)
                return int(QDialog::Rejected);
            TDataSet *data = form->DataSet();
            asked << form->windowTitle() + u'|' + data->FieldByName(form->GetCodeField())->AsString();
            return int(!code.isEmpty() && data->Locate(form->GetCodeField(), QVariantList{code})
                           ? QDialog::Accepted
                           : QDialog::Rejected);
        };
    }
    QString plib;
    QTemporaryDir fakes;
    QStringList asked;
};

} // namespace

// Regression: F4 on boxes 16 and 34 asked for a bare "Код страны"; the
// shipped dialog is the list of the countries.
TEST_F(PickerScripts, TheShippedCountryDialogIsTheListAndAnswersTheChosenRow)
{
    RegisterNsiChooserFunctions();
    QString choose, openedAt;
    qsizetype offered = 0;
    ReferenceDialogRunner() = [&](QDialog *dialog) {
        auto *form = qobject_cast<TfmCodeName *>(dialog);
        EXPECT_NE(form, nullptr);
        if (!form)
            return int(QDialog::Rejected);
        TDataSet *data = form->DataSet();
        openedAt = data->FieldByName(form->GetCodeField())->AsString();
        offered = data->RecordCount();
        return int(!choose.isEmpty() && data->Locate(form->GetCodeField(), QVariantList{choose})
                       ? QDialog::Accepted
                       : QDialog::Rejected);
    };
    // The runner refers to local variables of this test, and an ASSERT may leave early. The guard
    // takes the runner out on each way out of the test.
    const auto restore = qScopeGuard([] { ReferenceDialogRunner() = nullptr; });
    choose = QStringLiteral("BY");
    ASSERT_TRUE(SelectCountry(QStringLiteral("643"), QStringLiteral("Выбор страны"), 0));
    EXPECT_EQ(openedAt, QStringLiteral("RU")) << "a numeric start opens at its letter code";
    EXPECT_GT(offered, 200);
    EXPECT_EQ(OksmtSelectedKod, QStringLiteral("112"));
    EXPECT_EQ(OksmtSelectedAbc2, QStringLiteral("BY"));
    EXPECT_EQ(OksmtSelectedName, QStringLiteral("Беларусь"));
    EXPECT_EQ(dm_nsi->Oksmt->FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("112"))
        << "the classifier stands on the chosen country";
    // With an empty choice the runner rejects the list. The three shared variables then still
    // describe Belarus, so a caller has to look at the result before using them.
    choose.clear();
    EXPECT_FALSE(SelectCountry(QString(), QStringLiteral("Выбор страны"), 0));
    EXPECT_EQ(OksmtSelectedKod, QStringLiteral("112")) << "the last choice stays";
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

TEST_F(PickerScripts, TheShippedDocumentKindAndWarehouseDialogs)
{
    // The code is queued first and typed once the dialog is open. 01011 belongs to the group "01"
    // that was asked for, so it is accepted.
    typeCode(QStringLiteral("01011"));
    ASSERT_TRUE(
        SelectG44DocCode(QStringLiteral("Вид документа гр. 44"), QString(), false, QStringLiteral("01")));
    EXPECT_EQ(Docg44SelectedKod, QStringLiteral("01011"));
    EXPECT_TRUE(Docg44SelectedName.startsWith(u"Документ вида 01011")) << Docg44SelectedName.toStdString();
    typeCode(QStringLiteral("10012"));
    // 10012 is confirmed in the dialog but lies outside group "01", so the answer is false and the
    // earlier selection stays.
    EXPECT_FALSE(PickG44DocCode(QString(), QString(), QStringLiteral("01"))) << "a kind of another group";
    EXPECT_EQ(Docg44SelectedKod, QStringLiteral("01011"));
    // the shipped database has no warehouses
    typeCode(QStringLiteral("10001/000001"));
    // The import is a statement of its own, since the next call evaluates an expression that
    // already needs the module.
    RunScriptTextOrThrow(QStringLiteral("import gtd.nsi.sklads"));
    EXPECT_TRUE(
        EvalScriptTextOrThrow(QStringLiteral("gtd.nsi.sklads.select(init={'KODT': '10001000'}) is None"))
            .toBool());
}

TEST_F(PickerScripts, AnAnswerOfTheWrongShapeIsAnErrorNamingTheFunction)
{
    // The script answers a list where a dictionary or None is due. For the country choice this
    // ends as a message to the user and a plain false; the calls below throw instead.
    fake(QStringLiteral("gtd.nsi.oksmt"), "def select(**kw):\n    return ['643']\n");
    EXPECT_FALSE(SelectCountry(QString(), QStringLiteral("Выбор страны"), 0));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("gtd.nsi.oksmt.select: ответ вида list, ожидается dict или None.")});

    // The fake answers by its arguments: kind 1 gives an object and other kinds None. Its calc_g32
    // answers a text for item 2, True for item 1 and False for item 3, so one script covers good
    // and bad answers.
    fake(QStringLiteral("gtd.calc"), "class Calc:\n"
                                     "    def pre_calc(self): pass\n"
                                     "    def post_calc(self): pass\n"
                                     "    def get_log_object(self): return 7\n"
                                     "    def calc_g32(self, item):\n"
                                     "        class A: pass\n"
                                     "        a = A(); a.result = 'да' if item == 2 else item == 1\n"
                                     "        return a\n"
                                     "def get_calc_object(kind, nd, data):\n"
                                     "    return Calc() if kind == 1 else None\n");
    EXPECT_THROW_TEXT(
        GtdGetCalcObject(2, QStringLiteral("1"), QVariant()), EGtdAnswerError,
        QStringLiteral("gtd.calc.get_calc_object: ответ вида NoneType, ожидается объект с pre_calc, "
                       "calc_g32, post_calc, get_log_object."));
    const TPyObject calc = GtdGetCalcObject(1, QStringLiteral("1"), QVariant());
    // The bool is read from the `result` attribute of what the script returns. The text given for
    // item 2 is not turned into a bool but refused by name.
    EXPECT_TRUE(GtdCalcG32(calc, 1));
    EXPECT_FALSE(GtdCalcG32(calc, 3));
    EXPECT_THROW_TEXT(GtdCalcG32(calc, 2), EGtdAnswerError,
                      QStringLiteral("gtd.calc.calc_g32: ответ вида result: str, ожидается bool."));
    EXPECT_THROW(GtdGetLogObject(calc), EGtdAnswerError);

    // One function plays three cases: 1 answers a full dictionary, 2 answers None and anything
    // else a text.
    fake(QStringLiteral("gtd.nsi.pref_docs"), "def check_record(*args):\n"
                                              "    return {'VIS': True, 'DEF': False} if args[0] == 1 else "
                                              "(None if args[0] == 2 else 'да')\n");
    const std::optional<TPrefDocsAnswer> a = GtdPrefDocsCheckRecord({1});
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Visible);
    EXPECT_FALSE(a->Default);
    // None is a permitted answer and comes back as an empty value. It is kept apart from an answer
    // of the wrong type, which throws.
    EXPECT_FALSE(GtdPrefDocsCheckRecord({2}));
    EXPECT_THROW_TEXT(
        GtdPrefDocsCheckRecord({3}), EGtdAnswerError,
        QStringLiteral("gtd.nsi.pref_docs.check_record: ответ вида str, ожидается dict или None."));
    // a Python error passes on with the script's text
    fake(QStringLiteral("gtd.modules.split.split_dt"),
         "def split_weight(nd):\n    raise ValueError('нет веса')\n"
         "def split_costs(nd):\n    return None\n");
    // An exception raised inside the script is an EPythonError; EGtdAnswerError is kept for
    // scripts that ran through but answered in the wrong shape. A None from split_costs is no
    // error either and gives false.
    EXPECT_THROW(GtdSplitWeight(QStringLiteral("1")), EPythonError);
    EXPECT_FALSE(GtdSplitCosts(QStringLiteral("1")));
}

// The script package's text helpers: lines cut at words to a field's width, codes against masks.
TEST_F(PickerScripts, TheStringHelpersSplitAtWordsAndMatchMasks)
{
    // "Цена сделки" is exactly 11 characters and still fits on one line. The empty line between
    // the paragraphs is kept, and of the three words two fit, 5 + 1 + 5 = 11, so the third moves
    // to the next line.
    EXPECT_EQ(ScriptSplitText(QStringLiteral("Цена сделки\r\n\r\nслово слово слово"), 11),
              (QStringList{QStringLiteral("Цена сделки"), QString(), QStringLiteral("слово слово"),
                           QStringLiteral("слово")}));
    // Ten letters at a width of 4 give pieces of 4, 4 and 2.
    EXPECT_EQ(ScriptSplitText(QStringLiteral("абвгдежзий"), 4),
              (QStringList{QStringLiteral("абвг"), QStringLiteral("дежз"), QStringLiteral("ий")}))
        << "a word longer than the width is cut";
    struct TMaskCase
    {
        const char *mask, *code;
        bool matches;
    } masks[] = {{"8703*", "8703219010", true}, {"8703*", "870", false}, {"87??", "8703", true},
                 {"87??", "87031", false},      {"*10", "1110", true},   {"", "123", true},
                 {"8703", "8703", true},        {"8703", "87039", false}};
    for (const TMaskCase &c : masks)
        EXPECT_EQ(ScriptCheckMask(QLatin1String(c.mask), QLatin1String(c.code)), c.matches)
            << c.mask << " " << c.code;
    // the answers' shape is checked
    fake(QStringLiteral("gtd.xmlmap.strutils"), "def splitstr(text, width):\n    return 'одна строка'\n"
                                                "def chk_mask(mask, code):\n    return 1\n");
    // A text is not accepted as a list of lines, and the number 1 is not accepted as a bool,
    // although Python itself would treat it as true.
    EXPECT_THROW(ScriptSplitText(QStringLiteral("x"), 5), EGtdAnswerError);
    EXPECT_THROW(ScriptCheckMask(QStringLiteral("1"), QStringLiteral("1")), EGtdAnswerError);
}

// --- the small selectors on reference rows of the test's own -----------------------------------

#include "data/client/cdsquery.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/smallpickers.h"

#include <QtWidgets/QTabBar>

namespace {

class SmallPickers : public PickersWorkplace
{
protected:
    // These tests insert and delete reference rows, so the workplace is asked for with writing
    // allowed.
    SmallPickers() : PickersWorkplace(true) {}
    void SetUp() override
    {
        PickersWorkplace::SetUp();
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            return step ? step(dialog) : int(QDialog::Rejected);
        };
    }
    void TearDown() override { ReferenceDialogRunner() = nullptr; }
    void exec(const char *table, const QString &sql)
    {
        // The query is made from the named table of the reference module, so the statement runs on
        // the database in which that table lives.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_nsi->Table(QLatin1String(table)));
        q->SetSQLText(sql);
        q->ExecSQL();
    }
    std::function<int(QDialog *)> step;
};

} // namespace

TEST_F(SmallPickers, TermsOpenOnTheTabOfTheirGroup)
{
    // One row for each of the groups 00, 20 and 21, which the window shows on its tabs 0, 1 and 2.
    exec("Sroki", QStringLiteral("INSERT INTO Sroki (GRYP, CODE, NAME) VALUES ('00', '01', 'экспорт'), "
                                 "('20', '05', 'до оформления'), ('21', '07', 'после оформления')"));
    const struct
    {
        // For the direction "ИМ" the tab follows from the group of the given code: 05 is in group
        // 20 and opens tab 1, 07 is in group 21 and opens tab 2.
        const char *code, *direction;
        int tab;
        const char *name;
    } cases[] = {
        {"01", "ЭК", 0, "экспорт"}, {"05", "ИМ", 1, "до оформления"}, {"07", "ИМ", 2, "после оформления"}};
    for (const auto &c : cases) {
        int tab = -1;
        step = [&](QDialog *dialog) {
            auto *form = qobject_cast<TfmSroki *>(dialog);
            tab = form->TabControl->currentIndex();
            return int(QDialog::Accepted);
        };
        EXPECT_EQ(SelectSrok(QLatin1String(c.code), QString::fromUtf8(c.direction), QStringLiteral("Сроки")),
                  QDialog::Accepted);
        EXPECT_EQ(tab, c.tab) << c.code;
        EXPECT_EQ(SrokSelectedCode, QLatin1String(c.code));
        EXPECT_EQ(SrokSelectedName, QString::fromUtf8(c.name));
    }
    // another tab shows only its group
    step = [](QDialog *dialog) {
        auto *form = qobject_cast<TfmSroki *>(dialog);
        form->TabControl->setCurrentIndex(0);
        EXPECT_EQ(form->DataSet()->RecordCount(), 1);
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(SelectSrok(QStringLiteral("05"), QStringLiteral("ИМ"), QString()), QDialog::Rejected);
    // Changing to tab 0 moved the table to that group's single row, 01. The shared variable
    // follows the current row even when the window is rejected, so callers have to test the result
    // first.
    EXPECT_EQ(SrokSelectedCode, QStringLiteral("01")) << "a cancelled picker leaves the current row";
    // A tab narrows the table with a range. It has to be gone after the picker, because the table
    // is shared and others would see just one group.
    EXPECT_FALSE(dm_nsi->Table(QStringLiteral("Sroki"))->HasRange());
}

TEST_F(SmallPickers, PreferencesOfOneKindWithOrWithoutChoosing)
{
    exec("Kod_pref", QStringLiteral("DELETE FROM Kod_pref")); // the fixture's rows alone
    exec("Kod_pref",
         QStringLiteral("INSERT INTO Kod_pref (TYPE, CODE, TYPE1, NAME) VALUES ('2', 'ЛЛ', '1', 'льгота'), "
                        "('2', '', '1', 'Раздел'), ('3', 'ЖЖ', '1', 'иное')"));
    QStringList seen;
    step = [&](QDialog *dialog) {
        auto *form = qobject_cast<TfmPref *>(dialog);
        // Notes three things in one text: a plus if the choose button is visible, the number of
        // rows and the code of the current row.
        seen << QStringLiteral("%1:%2:%3")
                    .arg(QChar(form->ButtonOK->isVisible() ? u'+' : u'-'))
                    .arg(form->DataSet()->RecordCount())
                    .arg(form->DataSet()->FieldByName(QStringLiteral("CODE"))->AsString());
        form->done(QDialog::Accepted);
        return form->result();
    };
    EXPECT_EQ(SelectPrefCode(QStringLiteral("2"), QStringLiteral("ЛЛ"),
                             QStringLiteral("Преференции по оплате пошлины"), true),
              QDialog::Accepted);
    EXPECT_EQ(PrefSelectedCode, QStringLiteral("ЛЛ"));
    // The step accepts the dialog again, but in a window opened without choosing this still comes
    // back as Rejected.
    EXPECT_EQ(SelectPrefCode(QStringLiteral("2"), QString(), QString(), false), QDialog::Rejected)
        << "without \"Выбор\" nothing is chosen";
    EXPECT_EQ(seen, (QStringList{"+:2:ЛЛ", "-:2:"})) << "the kind's rows only";
    EXPECT_EQ(dm_nsi->Table(QStringLiteral("Kod_pref"))->IndexFieldNames(), QStringLiteral("TYPE;CODE;TYPE1"))
        << "the index comes back";
}

// A new row takes the window's restriction: the preference kind, the terms tab's group.
TEST_F(SmallPickers, NewRowsTakeTheKindOrTheGroupOfTheWindow)
{
    exec("Kod_pref", QStringLiteral("DELETE FROM Kod_pref")); // the fixture's rows alone
    exec("Kod_pref", QStringLiteral("INSERT INTO Kod_pref (TYPE, CODE, TYPE1, NAME) VALUES ('2', 'ЛЛ', '1', "
                                    "'льгота')"));
    exec("Sroki", QStringLiteral("INSERT INTO Sroki (GRYP, CODE, NAME) VALUES ('20', '05', 'до')"));
    QString type, group;
    step = [&](QDialog *dialog) {
        auto *form = qobject_cast<TFormKlass *>(dialog);
        TDataSet *table = form->DataSet();
        // The defaults are set when a row is appended, so they can be read at once. The row is
        // cancelled afterwards and nothing is stored.
        table->Append();
        // The same step serves two tables with different fields, so the field is looked for before
        // it is read. The second picker writes `type` again, which is why it is checked before
        // that call.
        type = table->FindField(QStringLiteral("TYPE"))
                   ? table->FieldByName(QStringLiteral("TYPE"))->AsString()
                   : QString();
        group = table->FindField(QStringLiteral("GRYP"))
                    ? table->FieldByName(QStringLiteral("GRYP"))->AsString()
                    : QString();
        table->Cancel();
        return int(QDialog::Rejected);
    };
    SelectPrefCode(QStringLiteral("2"), QString(), QString(), true);
    EXPECT_EQ(type, QStringLiteral("2"));
    SelectSrok(QStringLiteral("05"), QStringLiteral("ИМ"), QString());
    EXPECT_EQ(group, QStringLiteral("20"));
}

// The preference picker marks the column of the index field after TYPE.
TEST_F(SmallPickers, ThePreferenceSortMarkerFollowsTheFieldAfterType)
{
    exec("Kod_pref", QStringLiteral("DELETE FROM Kod_pref")); // the fixture's rows alone
    exec("Kod_pref", QStringLiteral("INSERT INTO Kod_pref (TYPE, CODE, TYPE1, NAME) VALUES ('2', 'ЛЛ', '1', "
                                    "'2 льгота')"));
    QStringList markers;
    step = [&](QDialog *dialog) {
        auto *form = qobject_cast<TfmPref *>(dialog);
        form->show();
        // Writes one entry per visible column: the field, its sort marker and a "b" if the title
        // is bold. Hidden columns are passed over so that the expected text holds what the user
        // sees.
        const auto seen = [&] {
            QString line;
            for (int i = 0; i < form->KlassGrid->ColumnCount(); ++i) {
                TColumnEh *c = form->KlassGrid->Column(i);
                if (!c->Visible())
                    continue;
                line += c->FieldName() + u':' + QString::number(c->SortMarker()) +
                        ((c->TitleFontStyle() & 1) ? QStringLiteral("b ") : QStringLiteral(" "));
            }
            markers << line.trimmed();
        };
        form->RefreshPrefTitles();
        seen();
        // Column 0 is CODE; the click changes the index to TYPE;CODE. The titles are refreshed
        // before each look, so the second reading belongs to the new index.
        form->KlassGridTitleBtnClick(form->KlassGrid->Column(0));
        form->RefreshPrefTitles();
        seen();
        return int(QDialog::Rejected);
    };
    SelectPrefCode(QStringLiteral("2"), QStringLiteral("ЛЛ"), QString(), true);
    // the index TYPE;TYPE1;CODE marks nothing shown (TYPE1); sorting by CODE (TYPE;CODE) marks
    // CODE; the row's NAME and TYPE both begin with "2", so the titles are bold
    EXPECT_EQ(markers, (QStringList{"CODE:0b NAME:0b", "CODE:1b NAME:0b"}));
}

TEST_F(SmallPickers, TheOneTimeAdmissionGroupPicksInTheCodeWindow)
{
    const TCodenamRunner saved = CodenamRunner();
    // Puts the real code window in place of the runner. Its dialog still goes through the
    // fixture's step, so the test can look at it without a user.
    InstallCodenamWindow();
    TDataSet table;
    table.FieldDefs().Add(QStringLiteral("ONCE_ADM"), ftString, 1);
    table.CreateDataSet();
    table.Append();
    TFieldInfoList list;
    TFieldInfo info;
    info.Field = table.FieldByName(QStringLiteral("ONCE_ADM"));
    // This group has one member, and its index is dropped when the dictionary is looked up:
    // ONCEADM_1 leads to ONCEADM.
    info.Key = QStringLiteral("ADM_FIELD");
    list.append({QStringLiteral("ONCEADM_1"), info});
    QString caption;
    step = [&](QDialog *dialog) {
        auto *form = qobject_cast<TfmCodenam *>(dialog);
        caption = form->windowTitle();
        form->DataSet()->Locate(QStringLiteral("CODE"), 1);
        // The form is shown so that its grid is laid out and the picture has something to draw.
        form->show();
        TDBGridEh *grid = form->KlassGrid;
        grid->resize(500, grid->height());
        EXPECT_EQ(grid->ColumnCount(), 2);
        if (grid->ColumnCount() == 2) {
            // The name column takes what is left of the 500 pixels after the code column and 40
            // more pixels.
            EXPECT_EQ(grid->Column(1)->Width(), 500 - grid->Column(0)->Width() - 40) << "NAME fills the grid";
        }
        const QString folder =
            ScreenshotFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        EXPECT_TRUE(SaveWidgetScreenshot(form, folder + QStringLiteral("/codenam_once_adm.png")));
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(RunFieldDictAction(info.Field, list, 2));
    EXPECT_EQ(caption, QStringLiteral("Разовое допущение транспортного средства"));
    // The row with code 1 was located inside the window, and its code has gone into the field.
    EXPECT_EQ(info.Field->AsString(), QStringLiteral("1"));
    CodenamRunner() = saved;
}

// --- preference documents of box 44 ---------------------------------------------------------

#include "declaration/pickers/g44pref.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"

namespace {

const QString s_prefNd = QStringLiteral("10702020/171226/0000047");

class G44PrefDocs : public PickersWorkplace
{
protected:
    void SetUp() override
    {
        PickersWorkplace::SetUp();
        saved = PrefDocsSource();
        // Replaces the classifier with three documents made anew at each call: one with a number
        // and its mark set, one marked but without a number, and one with a number but no mark.
        // `asked` counts the calls, and `refuse` makes it answer nothing.
        PrefDocsSource() = [this](const QString &, const QString &,
                                  const QString &) -> std::unique_ptr<TDataSet> {
            ++asked;
            if (refuse)
                return nullptr;
            auto docs = std::make_unique<TDataSet>();
            for (const char *name : {"DOCTYPE", "DOCNUM", "DOCNAME"})
                docs->FieldDefs().Add(QLatin1String(name), ftString, 100);
            docs->FieldDefs().Add(QStringLiteral("DOCDATE"), ftDate, 0);
            docs->FieldDefs().Add(QStringLiteral("DEF"), ftBoolean, 0);
            docs->CreateDataSet();
            for (const auto &[kind, number, name, def] : {std::tuple{"01011", "N1", "Лицензия", true},
                                                          {"01011", "", "Без номера", true},
                                                          {"03011", "N3", "Контракт", false}}) {
                docs->Append();
                docs->FieldByName(QStringLiteral("DOCTYPE"))->SetAsString(QLatin1String(kind));
                docs->FieldByName(QStringLiteral("DOCNUM"))->SetAsString(QLatin1String(number));
                docs->FieldByName(QStringLiteral("DOCNAME"))->SetAsString(QString::fromUtf8(name));
                docs->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(def);
                docs->Post();
            }
            return docs;
        };
        // Counts the windows opened, so a test can show that none was needed. Without a step the
        // window is rejected and adds nothing.
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmG44Pref *>(dialog);
            EXPECT_TRUE(form);
            ++windows;
            return windowStep ? windowStep(form) : int(QDialog::Rejected);
        };
        m.Decl->Open();
        // The rows are stored with changes locked, so the rules do not act on them as on entries.
        // The declaration is then located, so that the goods items and box 44 belong to it.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("TYP_DCL"), 1}});
        for (int g32 = 1; g32 <= 2; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("G32"), g32}});
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_prefNd));
        m.Doblist->First();
    }
    void TearDown() override
    {
        PrefDocsSource() = saved;
        ReferenceDialogRunner() = nullptr;
        // The batch mode is a setting outside the fixture and would otherwise go over into the
        // next test.
        SetG44PrefMode(false);
    }
    // The box 44 rows of goods item g32: "G441 G442 G444".
    QStringList box44(int g32)
    {
        // Moves the goods cursor, since box 44 shows the rows of the current goods item. The
        // cursor stays there: a test that goes on with another item has to locate it first.
        QStringList rows;
        m.Doblist->Locate(QStringLiteral("G32"), g32);
        for (m.Decl_G44->First(); !m.Decl_G44->Eof(); m.Decl_G44->Next())
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(m.Decl_G44->FieldByName(QStringLiteral("GR_DOC"))->AsString(),
                             m.Decl_G44->FieldByName(QStringLiteral("G441"))->AsString(),
                             m.Decl_G44->FieldByName(QStringLiteral("G442"))->AsString(),
                             m.Decl_G44->FieldByName(QStringLiteral("G444"))->AsString());
        return rows;
    }
    Tdm &m = *w.dm;
    TPrefDocsSource saved;
    std::function<int(TfmG44Pref *)> windowStep;
    int asked = 0, windows = 0;
    bool refuse = false;
};

} // namespace

TEST_F(G44PrefDocs, TheTickedDocumentsWithANumberGoIntoBox44Once)
{
    QStringList ticked;
    windowStep = [&](TfmG44Pref *form) {
        TDataSet *docs = form->DocsBox->DataSource()->DataSet();
        for (docs->First(); !docs->Eof(); docs->Next())
            ticked << docs->FieldByName(QStringLiteral("DOCNUM"))->AsString() + u'=' +
                          QString::number(docs->FieldByName(QStringLiteral("DEF"))->AsBoolean());
        return int(QDialog::Accepted);
    };
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    // The second document was offered with its mark set, and the tick was removed because there is
    // no number to write. So N1 alone is added, as kind 01011 in group 01.
    EXPECT_EQ(ticked, (QStringList{"N1=1", "=0", "N3=0"})) << "a document without a number is unticked";
    EXPECT_EQ(box44(1), QStringList{"01 01011 N1 Лицензия"});
    // again: the document is there already, so it is unticked and not added twice
    ticked.clear();
    m.Doblist->Locate(QStringLiteral("G32"), 1);
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    // N1 is now in box 44 of this item, so it opens unticked although the classifier marks it.
    // Accepting the window therefore adds nothing.
    EXPECT_EQ(ticked, (QStringList{"N1=0", "=0", "N3=0"}));
    EXPECT_EQ(box44(1), QStringList{"01 01011 N1 Лицензия"});
    // "Отметить все" ticks the contract too; cancel writes nothing
    windowStep = [](TfmG44Pref *form) {
        form->SetAllMarks(true);
        return int(QDialog::Rejected);
    };
    m.Doblist->Locate(QStringLiteral("G32"), 2);
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    EXPECT_EQ(box44(2), QStringList{});
}

// The marks the user changes in the window are kept for the next goods item (in the user's
// own table); a mark put back to the classifier's own is dropped; Cancel keeps nothing.
TEST_F(G44PrefDocs, TheUsersMarksAreKeptBetweenGoodsItems)
{
    // Reads the marks as the window for item 2 offers them. It always rejects, so item 2 gets no
    // rows of its own and no mark is lost because a document is already there.
    const auto marks = [this] {
        QStringList seen;
        windowStep = [&seen](TfmG44Pref *form) {
            TDataSet *docs = form->DocsBox->DataSource()->DataSet();
            for (docs->First(); !docs->Eof(); docs->Next())
                seen << docs->FieldByName(QStringLiteral("DOCNUM"))->AsString() + u'=' +
                            QString::number(docs->FieldByName(QStringLiteral("DEF"))->AsBoolean());
            return int(QDialog::Rejected);
        };
        m.Doblist->Locate(QStringLiteral("G32"), 2);
        SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"),
                          QStringLiteral("2010"));
        return seen;
    };
    // Sets the marks named by document number in the window for item 1 and leaves the others as
    // offered, then accepts or rejects.
    const auto choose = [this](bool accept, const std::map<QString, bool> &set) {
        windowStep = [=](TfmG44Pref *form) {
            TDataSet *docs = form->DocsBox->DataSource()->DataSet();
            for (docs->First(); !docs->Eof(); docs->Next())
                if (const auto it = set.find(docs->FieldByName(QStringLiteral("DOCNUM"))->AsString());
                    it != set.end()) {
                    docs->Edit();
                    docs->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(it->second);
                    docs->Post();
                }
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
        m.Doblist->Locate(QStringLiteral("G32"), 1);
        SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"),
                          QStringLiteral("2010"));
    };
    choose(false, {{QStringLiteral("N3"), true}});
    EXPECT_EQ(marks(), (QStringList{"N1=1", "=0", "N3=0"})) << "Cancel keeps no mark";
    choose(true, {{QStringLiteral("N1"), false}, {QStringLiteral("N3"), true}});
    EXPECT_EQ(box44(1), QStringList{"03 03011 N3 Контракт"});
    EXPECT_EQ(marks(), (QStringList{"N1=0", "=0", "N3=1"})) << "the user's marks for the next item";
    // Two marks differ from the classifier's own: N1 was switched off and N3 on. One row is kept
    // for each.
    EXPECT_EQ(dd->PREF_DOCSU->RecordCount(), 2);
    // N3 opens unticked for item 1, because it is in box 44 there already. That is not taken as
    // the user's change: its mark is still 1 for item 2. N1 is set back to the classifier's own
    // value, so its row goes and one is left.
    choose(true, {{QStringLiteral("N1"), true}});
    EXPECT_EQ(marks(), (QStringList{"N1=1", "=0", "N3=1"}));
    EXPECT_EQ(dd->PREF_DOCSU->RecordCount(), 1) << "a mark put back to the classifier's own is dropped";
}

// In an adjustment the documents go into its own box 44 with its sheet number, and the
// correction marks are handed the table's digests taken before them.
TEST_F(G44PrefDocs, AnAdjustmentGetsItsOwnRowsAndItsCorrectionsAsked)
{
    m.kdt->Open();
    TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("NPP"), 1}});
    m.PushChangeLock(true);
    TDmWorkplace::append(
        m.kdt_dob,
        {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("NPP"), 1}, {QStringLiteral("G32"), 1}});
    m.PopChangeLock();
    // From here on the documents go to the adjustment's tables. The mode is shared, and the hook
    // below refers to local variables, so the guard resets both even if the test ends early.
    SetKdtMode(true);
    const auto back = qScopeGuard([] {
        SetKdtMode(false);
        G44PrefKdtCorrections() = nullptr;
    });
    int sheet = -1;
    qsizetype digestsBefore = -1;
    // Takes the place of the correction marks and notes what it is given: the adjustment's table,
    // its sheet number and the digests. -1 in both variables would show that it was not called.
    G44PrefKdtCorrections() = [&](TDataSet *table, int npp, const TGoodsDigestList &before) {
        EXPECT_EQ(table, m.kdt_g44);
        sheet = npp;
        digestsBefore = before.size();
    };
    windowStep = [](TfmG44Pref *) { return int(QDialog::Accepted); };
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    EXPECT_EQ(sheet, 1);
    EXPECT_EQ(digestsBefore, 0) << "the adjustment had no box 44 rows before";
    QStringList rows;
    // The row carries the sheet number in NPP, which ties it to adjustment 1 of the declaration.
    for (m.kdt_g44->First(); !m.kdt_g44->Eof(); m.kdt_g44->Next())
        rows << m.kdt_g44->FieldByName(QStringLiteral("NPP"))->AsString() + u' ' +
                    m.kdt_g44->FieldByName(QStringLiteral("G442"))->AsString();
    EXPECT_EQ(rows, QStringList{"1 N1"});
    EXPECT_EQ(box44(1), QStringList{}) << "the declaration's own box 44 stays as it was";
}

// The hint panel keeps the height the user gave it, never below 45 pixels.
TEST_F(G44PrefDocs, TheHintPanelKeepsItsHeight)
{
    int heights[2] = {};
    int pass = 0;
    windowStep = [&](TfmG44Pref *form) {
        form->show();
        // The first pass reads the starting height and then sets 90. The second window is a new
        // one, so the 90 it reads was kept outside the form.
        heights[pass] = form->HintHeight();
        if (pass++ == 0)
            form->SetHintHeight(90);
        form->hide();
        return int(QDialog::Rejected);
    };
    for (int i = 0; i < 2; ++i) {
        m.Doblist->Locate(QStringLiteral("G32"), 1);
        SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"),
                          QStringLiteral("2010"));
    }
    EXPECT_GE(heights[0], 45);
    EXPECT_EQ(heights[1], 90);
}

TEST_F(G44PrefDocs, OneQuestionForTheWholeBatch)
{
    // Switching the mode on begins a batch. The first item asks, and the answer then holds for the
    // following items, which is why one reply is queued for two calls.
    SetG44PrefMode(true);
    answers.answer(idYes);
    for (int g32 : {1, 2}) {
        m.Doblist->Locate(QStringLiteral("G32"), g32);
        SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"),
                          QStringLiteral("2010"));
    }
    EXPECT_EQ(windows, 0) << "Yes adds the ticked documents without windows";
    EXPECT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(box44(1), QStringList{"01 01011 N1 Лицензия"});
    EXPECT_EQ(box44(2), QStringList{"01 01011 N1 Лицензия"});

    SetG44PrefMode(true); // a new batch asks again; Cancel adds nothing for the rest of it
    answers.answer(idCancel);
    m.Doblist->Locate(QStringLiteral("G32"), 2);
    // If a window did open it would mark and accept the whole list, and box 44 would change. That
    // makes the unchanged rows below a real proof of the cancel.
    windowStep = [](TfmG44Pref *form) {
        form->SetAllMarks(true);
        return int(QDialog::Accepted);
    };
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    EXPECT_EQ(windows, 0);
    // One question from the first batch and one from this, although two items were handled after
    // the cancel.
    EXPECT_EQ(answers.shown().size(), 2);
    EXPECT_EQ(box44(2), QStringList{"01 01011 N1 Лицензия"});

    SetG44PrefMode(true); // No: the window chooses
    answers.answer(idNo);
    // The cursor is still on item 2 from the look at its box 44 above, so the documents go there.
    // The step marks the whole list, yet N1 is not added a second time and the document without a
    // number is left out; N3 is the one new row.
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(box44(2), (QStringList{"01 01011 N1 Лицензия", "03 03011 N3 Контракт"}));
}

TEST_F(G44PrefDocs, ARefusedClassifierOrAMissingPreferenceAddsNothing)
{
    refuse = true;
    SelectG44Item7Doc(QStringLiteral("2"), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    SelectG44Item7Doc(QString(), QStringLiteral("ЛЛ"), QStringLiteral("1"), QStringLiteral("2010"));
    // The first call asked the source and got nothing, so no window followed. The second has no
    // preference type and ends before the source is reached.
    EXPECT_EQ(asked, 1) << "no type: not even asked";
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(box44(1), QStringList{});
    EXPECT_FALSE(G44PrefDocMissing(QString(), QString(), QStringLiteral("x"))) << "no number: never missing";
}

TEST_F(G44PrefDocs, TextsJoinTheDocumentsOfOneKind)
{
    // Adds a box 44 row to the given goods item, which is located first because the row belongs to
    // the current one. An invalid date leaves G443 empty; the texts below then give the number
    // without a date.
    const auto add = [this](int g32, const char *group, const char *kind, const char *number, QDate date) {
        m.Doblist->Locate(QStringLiteral("G32"), g32);
        QVariantMap row{{QStringLiteral("ND"), s_prefNd},
                        {QStringLiteral("G32"), g32},
                        {QStringLiteral("GR_DOC"), group},
                        {QStringLiteral("G441"), kind},
                        {QStringLiteral("G442"), QString::fromUtf8(number)}};
        if (date.isValid())
            row.insert(QStringLiteral("G443"), date);
        TDmWorkplace::append(m.Decl_G44, row);
    };
    add(1, "03", "03011", "К-1", QDate(2026, 1, 10));
    add(1, "03", "03011", "К-2", QDate());
    add(2, "03", "03011", "К-3", QDate(2026, 2, 1));
    add(2, "03", "03012", "Д-1", QDate(2026, 3, 1));
    add(1, "02", "02011", "CMR-1", QDate());
    add(2, "02", "02011", "CMR-1", QDate()); // the same text once
    int count = -1;
    QString text;
    // The second argument is the goods item, with -1 for all of them; the third is the kind of
    // text. `count` and `text` are written by the call.
    GetContractDocsText(count, -1, 1, text);
    EXPECT_EQ(text, QStringLiteral("К-1")) << "kind 1: the first contract only";
    EXPECT_EQ(count, 1);
    GetContractDocsText(count, -1, 3, text);
    // Kind 3 joins the contracts of both items, with the date after "от" where there is one. Д-1
    // is missing because 03012 is another document kind, read by the call for additional documents
    // below.
    EXPECT_EQ(text, QStringLiteral("К-1 от 10.01.2026, К-2, К-3 от 01.02.2026"));
    EXPECT_EQ(count, 3);
    GetContractDocsText(count, 2, 3, text);
    EXPECT_EQ(text, QStringLiteral("К-3 от 01.02.2026")) << "one goods item's documents";
    GetContractDocsText(count, -1, 5, text);
    // The text is still the one from the call before. Callers that pass an unknown kind therefore
    // have to clear their variable themselves.
    EXPECT_EQ(text, QStringLiteral("К-3 от 01.02.2026")) << "another kind leaves text and count";
    G44ContractAddDocsText(count, -1, text);
    EXPECT_EQ(text, QStringLiteral("Д-1 от 01.03.2026"));
    G44TransportDocsText(count, -1, 1, text);
    // Both items name the same transport document. The text takes it once, and the count follows
    // the text: 1, not 2.
    EXPECT_EQ(text, QStringLiteral("CMR-1"));
    EXPECT_EQ(count, 1);
    QString all;
    // Without the routine the helper leaves the text alone. Once the pickers are installed, the
    // same helper answers, and the routine found at the start is put back afterwards.
    const TG44TransportDocsTextAll saved = SetG44TransportDocsTextAll(nullptr);
    GetG44TransportDocsTextAll(all);
    EXPECT_EQ(all, QString()) << "without the box 44 texts";
    InstallDeclarationPickers();
    GetG44TransportDocsTextAll(all);
    EXPECT_EQ(all, QStringLiteral("CMR-1")) << "the model's helper over all goods items";
    SetG44TransportDocsTextAll(saved);
    G44CommercialDocsText(count, -1, 2, true, text);
    // No commercial document was stored, so the text is emptied and the count set to 0. This
    // differs from the unknown kind above, which leaves both as they were.
    EXPECT_EQ(text, QString());
    EXPECT_EQ(count, 0);
}

// --- F4 on the declaration's country and preference fields ------------------------------------

#include "declaration/pickers/fieldpickers.h"

TEST_F(PickerScripts, CountryAndPreferenceFieldsOfTheDeclarationPickAndWrite)
{
    Tdm &m = *w.dm;
    m.Decl->Open();
    // The rows are stored under the lock, so G11 holds RU as a saved value. That is the country at
    // which the first list has to open.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl,
                         {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("G11"), QStringLiteral("RU")}});
    TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("G32"), 1}});
    TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_prefNd}, {QStringLiteral("G32"), 2}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_prefNd));
    m.Doblist->First();
    const auto text = [](TcdsTable *t, const char *f) {
        return t->FieldByName(QLatin1String(f))->AsString();
    };

    // The choice is prepared before each call, because the list is opened and answered inside it.
    pickCountry(QStringLiteral("KZ"));
    EXPECT_TRUE(PickDeclFieldValue(m.Decl->FieldByName(QStringLiteral("G11")), 1));
    EXPECT_EQ(text(m.Decl, "G11"), QStringLiteral("KZ")) << "box 11 takes the letter code";
    pickCountry(QStringLiteral("AM"));
    EXPECT_TRUE(PickDeclFieldValue(m.Decl->FieldByName(QStringLiteral("G16")), 1));
    EXPECT_EQ(text(m.Decl, "G16"), QStringLiteral("Армения")) << "box 16 takes the short name";
    pickCountry(QStringLiteral("CN"));
    EXPECT_TRUE(PickDeclFieldValue(m.Doblist->FieldByName(QStringLiteral("G34")), 1));
    EXPECT_EQ(text(m.Doblist, "G34"), QStringLiteral("CN"));
    pickCountry(QString()); // cancelled: nothing changes
    // The answer is true although the list was cancelled: it says that the field has a picker, not
    // that a value was chosen. G11 keeps KZ.
    EXPECT_TRUE(PickDeclFieldValue(m.Decl->FieldByName(QStringLiteral("G11")), 1));
    EXPECT_EQ(text(m.Decl, "G11"), QStringLiteral("KZ"));
    // Regression: boxes 16 and 34 asked for a bare "Код страны"; every one is the country list
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked.first(), QStringLiteral("Выбор торгующей страны|RU"));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Выбор страны происхождения|")));
    EXPECT_TRUE(asked[2].startsWith(QStringLiteral("Выбор страны происхождения|")));
    // The first list of box 11 opened at RU and the last one at KZ, so a list opens at the field's
    // present value.
    EXPECT_EQ(asked.last(), QStringLiteral("Выбор торгующей страны|KZ"));
    EXPECT_FALSE(PickDeclFieldValue(m.Decl->FieldByName(QStringLiteral("ND")), 1)) << "not a country field";

    // Takes the place of the country runner. It accepts the window without moving, so the value
    // written is that of the row on which the window opened.
    ReferenceDialogRunner() = [](QDialog *dialog) {
        auto *form = qobject_cast<TfmPref *>(dialog);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Преференции по оплате пошлины"));
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(PickDeclFieldValue(m.Doblist->FieldByName(QStringLiteral("G362")), 1));
    EXPECT_EQ(text(m.Doblist, "G362"), QStringLiteral("--")) << "the first shipped kind 2 row";
    // the procedure's preference (box 36 part 1) goes to every goods item
    QString chosen;
    ReferenceDialogRunner() = [&chosen](QDialog *dialog) {
        chosen = qobject_cast<TfmPref *>(dialog)->DataSet()->FieldByName(QStringLiteral("CODE"))->AsString();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(PickDeclFieldValue(m.Doblist->FieldByName(QStringLiteral("G361")), 1));
    EXPECT_FALSE(chosen.isEmpty());
    QStringList g361;
    for (m.Doblist->First(); !m.Doblist->Eof(); m.Doblist->Next())
        g361 << text(m.Doblist, "G361");
    // The picker was opened on one goods item, and the code is found in both. G362 above is read
    // on the current item only.
    EXPECT_EQ(g361, (QStringList{chosen, chosen}));
    ReferenceDialogRunner() = nullptr;
}

// The sheets' dictionary choice reaches the real pickers once they are installed; a kind
// without its picker still says so.
#include "declaration/main/sheetpickers.h"

TEST_F(PickerScripts, TheSheetsPickersChooseCountriesAndPreferences)
{
    using S = TDeclWindowServices;
    const TDeclFieldPicker saved = DeclFieldPicker();
    InstallSheetPickers();
    TDeclWindowServices services;
    QString code, name;
    pickCountry(QStringLiteral("KZ"));
    // The request names the kind of choice, the list, the title, the value to open at and the
    // date. The code and the name come back through the last two arguments.
    EXPECT_TRUE(services.PickValue({S::pkCountry, QString(), QStringLiteral("Выбор торгующей страны"),
                                    QStringLiteral("RU"), QDate(2026, 12, 17)},
                                   code, name));
    EXPECT_EQ(code, QStringLiteral("KZ"));
    EXPECT_FALSE(name.isEmpty());
    pickCountry(QString());
    // `code` goes in as the starting value, so this list opens at the KZ chosen above, as the
    // second entry of `asked` shows.
    EXPECT_FALSE(services.SelectCountry(QStringLiteral("Выбор страны происхождения"), QDate(), code))
        << "cancelled";
    EXPECT_EQ(asked, (QStringList{"Выбор торгующей страны|RU", "Выбор страны происхождения|KZ"}));

    ReferenceDialogRunner() = [](QDialog *) { return int(QDialog::Accepted); };
    EXPECT_TRUE(services.PickValue({S::pkPreference,
                                    QStringLiteral("2"),
                                    QStringLiteral("Преференции по оплате пошлины"),
                                    QString(),
                                    {}},
                                   code, name));
    EXPECT_EQ(code, QStringLiteral("--")) << "the first shipped kind 2 row";
    ReferenceDialogRunner() = nullptr;

    // A kind without a picker does not fail silently: the answer is false and the message names
    // the choice by its title.
    EXPECT_FALSE(services.PickValue(
        {S::pkBoxCode, QStringLiteral("G322"), QStringLiteral("Гр.32 часть 2"), QString(), {}}, code, name));
    EXPECT_EQ(answers.texts(), QStringList{"Выбор \"Гр.32 часть 2\" пока не входит в программу."})
        << "the box-code selector is not in the program";
    DeclFieldPicker() = saved;
}

// --- the sheet's dictionary groups ---------------------------------------------------------------

#include "declaration/tests/modelfixture.h"
#include "declaration/windows/gtdwindow.h"

class PickersSheet : public TDeclModelTest
{
};

TEST_F(PickersSheet, TheFirstActivationCopiesTheGroupsOnce)
{
    declare(10);
    TfmGTD window(nullptr, nullptr);
    window.show();
    // A copy, not a reference: the window's own list is read again after the second showing, and
    // the two sizes would always agree if both names meant the same list.
    const TFieldInfoList first = window.FieldInfoList();
    window.hide();
    window.show(); // a second activation
    const TFieldInfoList &list = window.FieldInfoList();
    EXPECT_EQ(list.size(), first.size()) << "no duplicate entries";
    const int g2021 = FindFieldInfo(module.Decl->FieldByName(QStringLiteral("G2021")), list);
    // The index has to be valid before the list is read with it below, so the test stops here if
    // the field is not registered.
    ASSERT_GE(g2021, 0);
    EXPECT_EQ(list[g2021].Group, QStringLiteral("CTG2021_2"));
    EXPECT_EQ(list[g2021].Info.Key, QStringLiteral("F1"));
    EXPECT_EQ(list[g2021].Info.DocType, window.GetDocumentType());
    QSet<QString> groups;
    for (const TFieldInfoItem &item : list) {
        // The group and the key together name a member, so a pair that occurs twice would mean
        // that the groups were copied again.
        EXPECT_FALSE(groups.contains(item.Group + item.Info.Key)) << item.Group.toStdString();
        groups.insert(item.Group + item.Info.Key);
    }
}

TEST_F(PickersWorkplace, AClassifierTheWorkplaceLacksIsNamed)
{
    EXPECT_EQ(PickerReferenceTable(QStringLiteral("NOSUCH")), nullptr);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Справочник NOSUCH пока не входит в программу.")});
    // The name is given in lower case and still leads to the table Sroki. The list of messages was
    // read before this call, so it concerns NOSUCH alone.
    EXPECT_EQ(PickerReferenceTable(QStringLiteral("sroki")), dm_nsi->Table(QStringLiteral("Sroki")));
}
