// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/gtdtypes.h"
#include "reference/tests/nsi_fixture.h"
#include "tests/support/dialoganswers.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Tests the window that picks a declaration type from a tree, both through the form and through
// SelectDeclType and EditDeclTypeList. A small table reaches the form through TypesTreeHooks, and
// ReferenceDialogRunner replaces the modal loop with a lambda that plays the user and returns the
// dialog result. Choices come back in globals such as SelectedDeclType, which a test reads right
// after the call. Hooks, runner and the service-mode flag belong to the whole process, so the
// fixture sets what it needs and clears them afterwards. The last test drags one type onto another
// and checks which settings were copied.
struct TypesFixtureRow
{
    int id;
    int parent; // 0: none
    // The number that a choice puts into SelectedDeclType; the group row has 0.
    int type;
    const char *abbr;
    const char *name;
    // False just for the group row, the one that the tests see refused with a message.
    bool selectable;
};

// A group "Ввоз" with two types, the hidden rows 20 (with a child) and 187.
const TypesFixtureRow TypesFixtureRows[] = {
    {10, 0, 0, "", "Ввоз", false},
    {11, 10, 40, "ИМ 40", "Выпуск", true},
    {12, 10, 51, "ИМ 51", "Переработка", true},
    {20, 10, 90, "XX", "Скрытый", true},
    {21, 20, 91, "XY", "Под скрытым", true},
    {187, 0, 92, "XZ", "Тоже", true},
    {30, 0, 10, "ЭК 10", "Экспорт", true},
};

// Builds a new table for the caller to own, so a test can change rows without affecting the next
// one.
std::unique_ptr<TDataSet> TypesFixtureTable()
{
    auto t = std::make_unique<TDataSet>();
    t->FieldDefs().Add(QStringLiteral("ID"), ftSmallint);
    t->FieldDefs().Add(QStringLiteral("Parent_ID"), ftSmallint);
    t->FieldDefs().Add(QStringLiteral("TYPE"), ftSmallint);
    t->FieldDefs().Add(QStringLiteral("ABBR"), ftString, 8);
    t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 100);
    t->FieldDefs().Add(QStringLiteral("SELECTABLE"), ftBoolean);
    t->FieldDefs().Add(QStringLiteral("REMARK"), ftString, 255);
    // The definitions come first because this call builds the table from them, and the appends
    // below need the table to exist.
    t->CreateDataSet();
    for (const TypesFixtureRow &r : TypesFixtureRows) {
        t->Append();
        t->FieldByName(QStringLiteral("ID"))->SetAsInteger(r.id);
        // A parent of 0 is not written, so Parent_ID stays unset for rows 10, 187 and 30. The
        // shipped classifier stores a 0 there instead, which the test over TNsiHost covers.
        if (r.parent)
            t->FieldByName(QStringLiteral("Parent_ID"))->SetAsInteger(r.parent);
        t->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(r.type);
        t->FieldByName(QStringLiteral("ABBR"))->SetAsString(QString::fromUtf8(r.abbr));
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(r.name));
        t->FieldByName(QStringLiteral("SELECTABLE"))->SetAsBoolean(r.selectable);
        t->FieldByName(QStringLiteral("REMARK"))->SetAsString(QStringLiteral("о %1").arg(r.id));
        t->Post();
    }
    return t;
}

// Gives each test its own table and a scripted user. What `onWindow` returns becomes the dialog
// result; without it the runner answers 2, the same result that Escape gives.
class TypesTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook lends a raw pointer while the fixture keeps ownership, so the hook must be
        // cleared before the fixture goes away.
        TypesTreeHooks().TypesTable = [this] { return table.get(); };
        // Condition 1 holds for types strictly between 20 and 60, so 40 and 51 have it while 10
        // does not; no other condition holds. In the choice test type 51 accordingly finds
        // cbTransit enabled and cbGoodsOutside disabled.
        TypesTreeHooks().TypeHasCond = [](int type, int cond) { return cond == 1 && type > 20 && type < 60; };
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            // The cast gives null for a window of another class, and the lambdas of these tests
            // use the form without checking it.
            auto *form = qobject_cast<TfmTypes *>(dialog);
            return onWindow ? onWindow(form) : 2;
        };
    }
    void TearDown() override
    {
        // The lambdas captured this fixture; left installed, they would refer to a destroyed
        // object in the next test.
        TypesTreeHooks() = {};
        ReferenceDialogRunner() = nullptr;
        ServiceMode() = false;
    }
    // Takes the node's own text before those of its children, recursively, so the result follows
    // the order on screen: "Ввоз", "Выпуск", "Переработка".
    static QStringList Texts(QTreeWidgetItem *item)
    {
        QStringList texts{item->text(0)};
        for (int i = 0; i < item->childCount(); ++i)
            texts << Texts(item->child(i));
        return texts;
    }

    std::unique_ptr<TDataSet> table = TypesFixtureTable();
    std::function<int(TfmTypes *)> onWindow;
    TDialogAnswers answers;
};

} // namespace

// Row 21 is selectable, but its parent 20 is hidden, so it must disappear as well and not rise to
// the top level. That leaves the group and "Экспорт" at the top, hence the count of 2.
TEST_F(TypesTree, ShowsGroupsAndTypesButNeverRows20And187)
{
    TfmTypes form(false);
    // No modal loop shows the form here, so the test calls the handler itself before it reads the
    // tree.
    form.FormShow();
    ASSERT_EQ(form.TreeView1->topLevelItemCount(), 2);
    QStringList all;
    for (int i = 0; i < form.TreeView1->topLevelItemCount(); ++i)
        all << Texts(form.TreeView1->topLevelItem(i));
    EXPECT_EQ(all, (QStringList{QStringLiteral("Ввоз"), QStringLiteral("Выпуск"),
                                QStringLiteral("Переработка"), QStringLiteral("Экспорт")}));
    EXPECT_TRUE(form.TreeView1->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(form.TreeView1->topLevelItem(0)->font(0).bold());
    EXPECT_FALSE(form.TypesList->isVisibleTo(&form)) << "selection mode has no list";
}

TEST_F(TypesTree, AGroupIsRefusedAndATypeIsChosenWithItsFeatures)
{
    onWindow = [&](TfmTypes *form) {
        QTreeWidgetItem *group = form->TreeView1->topLevelItem(0);
        form->TreeView1->setCurrentItem(group);
        EXPECT_FALSE(form->BitBtn1->isEnabled());
        // Calls the handler directly, past the disabled button, so that the refusal inside the
        // handler is tested too. It leaves the message checked after the window has closed.
        form->BitBtn1Click();
        EXPECT_EQ(form->result(), 0) << "the dialog stays open";
        // The group starts expanded, as the first test checks, so a single Enter has to leave it
        // folded.
        EXPECT_TRUE(form->TreeView1KeyDown(Qt::Key_Return));
        EXPECT_FALSE(group->isExpanded()) << "Enter on a group folds it";
        // Child 1 is row 12, the source of the type 51 and the abbreviation expected below.
        form->TreeView1->setCurrentItem(group->child(1));
        EXPECT_TRUE(form->cbTransit->isEnabled()) << "an import type";
        EXPECT_FALSE(form->cbGoodsOutside->isEnabled());
        // The default is true, as the Escape test shows, so clearing the box proves that the
        // result follows the box and not the default.
        form->cbTransit->setChecked(false);
        form->TreeView1DblClick();
        return form->result();
    };
    // Here -1 makes the dialog open, whereas a type number such as 10 or 77 is answered without
    // one. A result of 1 means that a type was chosen.
    EXPECT_EQ(SelectDeclType(-1, false, false, true), 1);
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Тип не может быть выбран...")));
    EXPECT_EQ(SelectedDeclType, 51);
    EXPECT_EQ(SelectedDeclAbbr, QStringLiteral("ИМ 51"));
    EXPECT_TRUE(SelectedIntlTransport);
    EXPECT_FALSE(SelectedTransit);
    EXPECT_FALSE(SelectedGoodsOutside);
}

// Regression: the first type ("ЭК 10") stood chosen when the window opened, so
// an Enter made an export declaration nobody had chosen.
TEST_F(TypesTree, NothingIsChosenUntilTheBrokerChoosesAType)
{
    onWindow = [](TfmTypes *form) {
        EXPECT_FALSE(form->BitBtn1->isEnabled()) << "nothing chosen when it opens";
        QTreeWidgetItem *type = form->TreeView1->topLevelItem(1);
        // what the tree does by itself when it gets the focus
        form->TreeView1->setCurrentItem(type, 0, QItemSelectionModel::NoUpdate);
        // In Qt the current item and the selected item are separate states, and NoUpdate changed
        // just the current one. This Enter has to turn it into a selection without closing the
        // window.
        EXPECT_TRUE(form->TreeView1KeyDown(Qt::Key_Return));
        EXPECT_EQ(form->result(), 0) << "the first Enter only shows the node chosen";
        EXPECT_TRUE(type->isSelected());
        EXPECT_TRUE(form->BitBtn1->isEnabled());
        form->BitBtn1Click();
        return form->result();
    };
    EXPECT_EQ(SelectDeclType(-1, true, true, false), 1);
    EXPECT_EQ(SelectedDeclAbbr, QStringLiteral("ЭК 10"));
}

TEST_F(TypesTree, EscapeAndFixedTypes)
{
    onWindow = [](TfmTypes *form) {
        form->TreeView1->setCurrentItem(form->TreeView1->topLevelItem(1));
        form->TreeView1KeyDown(Qt::Key_Escape);
        return form->result();
    };
    EXPECT_EQ(SelectDeclType(-1, false, false, true), 2);
    // The row "ЭК 10" was current when Escape was pressed, yet a cancelled dialog must report type
    // 0 and no abbreviation.
    EXPECT_EQ(SelectedDeclType, 0);
    EXPECT_TRUE(SelectedDeclAbbr.isEmpty());
    EXPECT_TRUE(SelectedIntlTransport && SelectedTransit && !SelectedGoodsOutside) << "the defaults stay";

    int windows = 0;
    // Counts the openings; the comma expression then answers 2, a cancel. Had a window opened for
    // a fixed type, both the count and the result would show it.
    onWindow = [&](TfmTypes *) { return ++windows, 2; };
    EXPECT_EQ(SelectDeclType(10, false, true, true), 1);
    EXPECT_EQ(SelectedDeclAbbr, QStringLiteral("ЭК 10"));
    EXPECT_TRUE(SelectedGoodsOutside && !SelectedIntlTransport);
    // Type 10 is in the table, so its abbreviation was found; 77 is not, so the number comes back
    // with an empty abbreviation.
    EXPECT_EQ(SelectDeclType(77, true, true, true), 1) << "an unknown type is answered without a dialog";
    EXPECT_EQ(SelectedDeclType, 77);
    EXPECT_TRUE(SelectedDeclAbbr.isEmpty());
    EXPECT_EQ(windows, 0);
}

TEST_F(TypesTree, ListModeKeepsTheTypesSortedAsTextAndOnce)
{
    onWindow = [](TfmTypes *form) {
        EXPECT_TRUE(form->TypesList->isVisibleTo(form));
        EXPECT_EQ(form->TypesList->item(0)->text(), QStringLiteral("10")) << "10 before 2";
        form->TreeView1->setCurrentItem(form->TreeView1->topLevelItem(0)->child(0));
        form->Button1Click();
        // The second click offers type 40 again and must add nothing, which is why the result
        // holds 40 once.
        form->Button1Click();
        // A group cannot go into the list: the click that follows shows "Не могу..." and leaves
        // the list as it was.
        form->TreeView1->setCurrentItem(form->TreeView1->topLevelItem(0));
        form->Button1Click();
        return 1;
    };
    EXPECT_EQ(EditDeclTypeList(QStringLiteral(" 2, 10 ")), 1);
    // The input " 2, 10 " loses its blanks and gives 2 and 10; adding 40 and sorting as text gives
    // 10, 2, 40.
    EXPECT_EQ(SelectedTypesList, QStringLiteral("10,2,40"));
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Не могу...")));
    EXPECT_EQ(SelectedDeclType, 0);
}

// The shipped classifier keeps its types under Parent_ID 0: they are top-level types.
TEST_F(TNsiHost, TheShippedTypesAreChosenFromTheTree)
{
    TfmTypes form(false);
    form.FormShow();
    ASSERT_EQ(form.TreeView1->topLevelItemCount(), 4);
    QTreeWidgetItem *import = form.FindNode(2);
    // Stops on a null node, which the calls below could not use.
    ASSERT_TRUE(import);
    form.TreeView1->setCurrentItem(import);
    EXPECT_TRUE(form.BitBtn1->isEnabled());
    EXPECT_EQ(TfmTypes::Desc(import)->Abbr, QStringLiteral("ИМ 40"));
}

namespace {

// The name column is a parameter because the field settings use FIELD while the point tables use
// ID. Passing no rows gives an empty table with the same columns.
std::unique_ptr<TDataSet> TypesSettingsTable(const QString &key,
                                             const QList<std::tuple<int, QString, QString>> &rows)
{
    auto t = std::make_unique<TDataSet>();
    t->FieldDefs().Add(QStringLiteral("TYPE"), ftInteger);
    t->FieldDefs().Add(key, ftString, 20);
    t->FieldDefs().Add(QStringLiteral("VALUE"), ftString, 20);
    t->CreateDataSet();
    for (const auto &[type, name, value] : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(type);
        t->FieldByName(key)->SetAsString(name);
        t->FieldByName(QStringLiteral("VALUE"))->SetAsString(value);
        t->Post();
    }
    return t;
}

// Searches by type and name together, since one name can occur under several types, as "G1" does
// under 40 and 51.
QString TypesValue(TDataSet *t, const QString &key, int type, const QString &name)
{
    return t->Lookup(QStringLiteral("TYPE;") + key, QVariantList{type, name}, QStringLiteral("VALUE"))
        .toString();
}

} // namespace

TEST_F(TypesTree, SettingsCopyOverwritesFieldsButKeepsExistingPointRows)
{
    // Point 5 gives 100000 + 5000 = 105000, so its settings for type 40 have TYPE 105040 and those
    // for type 51 have 105051.
    const int point = 100000 + 5 * 1000;
    // Three situations meet here: G1 exists for both types and is to be overwritten, P1 exists in
    // both point rows and is to stay, and P2 exists for the source alone and is to be added.
    auto fields = TypesSettingsTable(QStringLiteral("FIELD"),
                                     {{40, QStringLiteral("G1"), QStringLiteral("из")},
                                      {51, QStringLiteral("G1"), QStringLiteral("было")},
                                      {point + 40, QStringLiteral("P1"), QStringLiteral("п")},
                                      {point + 40, QStringLiteral("P2"), QStringLiteral("н")},
                                      {point + 51, QStringLiteral("P1"), QStringLiteral("свое")}});
    auto points = TypesSettingsTable(QStringLiteral("ID"), {});
    points->Append();
    points->FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("5"));
    points->Post();
    auto props = TypesSettingsTable(QStringLiteral("ID"), {{40, QStringLiteral("3"), QStringLiteral("св")}});
    // The lambdas refer to tables declared before the form, so the tables outlive the form that
    // reads them.
    TypesTreeHooks().FieldSettings = [&] { return fields.get(); };
    TypesTreeHooks().PointTypes = [&] { return points.get(); };
    TypesTreeHooks().PointProperties = [&] { return props.get(); };

    TfmTypes form(false);
    form.FormShow();
    QTreeWidgetItem *from = form.TreeView1->topLevelItem(0)->child(0);
    QTreeWidgetItem *to = form.TreeView1->topLevelItem(0)->child(1);
    form.TreeView1EndDrag(from, to);
    EXPECT_EQ(answers.shown().size(), 0) << "outside service mode nothing is asked or copied";
    EXPECT_EQ(TypesValue(fields.get(), QStringLiteral("FIELD"), 51, QStringLiteral("G1")),
              QStringLiteral("было"));

    ServiceMode() = true;
    // The reply is queued before the drag because the question is asked inside that call.
    answers.answer(idNo);
    form.TreeView1EndDrag(from, to);
    EXPECT_EQ(TypesValue(fields.get(), QStringLiteral("FIELD"), 51, QStringLiteral("G1")),
              QStringLiteral("было"));
    answers.answer(idYes);
    form.TreeView1EndDrag(from, to);
    // The refused drag asked this question first, so first() finds it there; last() is the closing
    // message of the confirmed drag.
    EXPECT_EQ(answers.texts().first(), QStringLiteral("Копировать настройки \"Выпуск\" в \"Переработка\"?"));
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Настройки скопрованы."));
    EXPECT_EQ(TypesValue(fields.get(), QStringLiteral("FIELD"), 51, QStringLiteral("G1")),
              QStringLiteral("из"));
    EXPECT_EQ(TypesValue(fields.get(), QStringLiteral("FIELD"), point + 51, QStringLiteral("P1")),
              QStringLiteral("свое"))
        << "an existing point row stays";
    EXPECT_EQ(TypesValue(fields.get(), QStringLiteral("FIELD"), point + 51, QStringLiteral("P2")),
              QStringLiteral("н"));
    // The properties had no row for type 51, so the copy has to create one.
    EXPECT_EQ(TypesValue(props.get(), QStringLiteral("ID"), 51, QStringLiteral("3")), QStringLiteral("св"));
}
