// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/balloonhint.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/locator/controllocator.h"
#include "services/python/zrn_unloadmap.h"
#include "tests/support/qtapp.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The scripts, the mapping and the declaration's subsystems as one fake:
// a node path "a/b" strips to "b"; the mapping answers from maps; every
// call that opens something is recorded.
class TFakeLocatorServices : public TLocatorServices
{
public:
    // Takes the last part: "ESADout/Goods/G33" gives "G33", the key under which the tests fill the
    // maps. A path with no slash comes back whole.
    QString StripedNodePath(const QString &nodePath) override
    {
        return nodePath.section(QLatin1Char('/'), -1);
    }
    // A table that a test has not listed gets file code 0.
    int FileId(const QString &table) override { return fileIds.value(table, 0); }
    QStringList GetFieldValues(IUnloadMap *, const QString &table, const QStringList &names, int element,
                               int goods, int position) override
    {
        // Records all arguments in one line, with the three numbers as element/goods/position, so
        // a test can check the whole request by comparing one string.
        calls.append(QStringLiteral("getfieldvalues %1 %2 %3/%4/%5")
                         .arg(table, names.join(QLatin1Char(',')))
                         .arg(element)
                         .arg(goods)
                         .arg(position));
        return fieldValues;
    }
    QString MappingTableName(const QString &, const QString &path, int option) override
    {
        // Checks the argument inside the fake: a locator that asks with another option fails
        // whichever test is running.
        EXPECT_EQ(option, 8);
        return tables.value(path);
    }
    QStringList NodeDescription(const QString &, const QString &path) override
    {
        return descriptions.value(path);
    }
    // The same list is returned for whatever node is asked, so a test describes the numbers of
    // just one located node.
    QStringList ElementNumbers(const QString &, const QString &) override { return elements; }
    QString MappingFieldName(const QString &, const QString &path, int) override
    {
        return fields.value(path);
    }
    TDataSet *ExportTable(const QString &name) override { return name == exportName ? exportTable : nullptr; }
    QString ExportFieldName(const QString &, const QString &field) override
    {
        return field == QLatin1String("G32") ? QStringLiteral("G32.DBF") : field + QStringLiteral(".DBF");
    }
    QString CurrentDeclarationNumber() override { return QStringLiteral("ND-1"); }
    bool LocateAdditionalSheet(const QString &nd, int goods) override
    {
        // Records the request and reports the record as found; the not-found path is not
        // simulated.
        calls.append(QStringLiteral("sheet %1 %2").arg(nd).arg(goods));
        return true;
    }
    bool LocateKdtGoods(const QString &, int position, int goods) override
    {
        calls.append(QStringLiteral("kdtgoods %1 %2").arg(position).arg(goods));
        return true;
    }
    bool SetAdjustmentMode(bool on) override
    {
        calls.append(QStringLiteral("adjustment %1").arg(on));
        // Returns the previous mode while storing the new one. The locator needs that old value to
        // restore the mode after the supplement editor.
        return std::exchange(adjustment, on);
    }
    void EditOutsidePoint(int kind, const QString &field, int element, bool sheet) override
    {
        calls.append(QStringLiteral("supplement %1 %2 %3 %4").arg(kind).arg(field).arg(element).arg(sheet));
    }
    void ShowWindowAtField(int kind, const QString &field, const QString &) override
    {
        // The field is kept apart from the call text, so tests can compare window kinds without
        // caring which control was to get the focus.
        calls.append(QStringLiteral("window %1").arg(kind));
        focused.append(field);
    }

    QMap<QString, int> fileIds;
    QMap<QString, QString> tables, fields;
    QMap<QString, QStringList> descriptions;
    QStringList elements, fieldValues, calls, focused;
    QString exportName;
    TDataSet *exportTable = nullptr;
    bool adjustment = false;
};

// Wires a locator to the fake services. Tests create it as a local variable, so its destructor
// also cleans up when an ASSERT leaves the test early.
struct TLocatorFixture
{
    TLocatorFixture()
    {
        auto owned = std::make_unique<TFakeLocatorServices>();
        // Keeps a plain pointer before ownership moves into the locator. It stays valid only as
        // long as the locator holds the services.
        services = owned.get();
        locator = ComPtr<TZRNControlLocator>(new TZRNControlLocator(std::move(owned)));
        // The registered map is state outside this object, which is why the destructor resets the
        // maps: otherwise it would carry over into the next test.
        RegisterUnloadMap(new TZRNUnloadMap);
    }
    ~TLocatorFixture() { ResetUnloadMaps(); }
    QStringList windows() const { return services->calls.filter(QStringLiteral("window")); }

    TFakeLocatorServices *services;
    ComPtr<TZRNControlLocator> locator;
};

} // namespace

TEST(TZRNControlLocator, GoodsNodeOpensTheGoodsWindowWithItsElementNumber)
{
    TLocatorFixture f;
    // The node leads to a table, the table to file code 3, and the node's field to the control to
    // focus. The lower-case g33 is expected back as G33.
    f.services->tables[QStringLiteral("G33")] = QStringLiteral("DBRTOVAR");
    f.services->fileIds[QStringLiteral("DBRTOVAR")] = 3;
    f.services->fields[QStringLiteral("G33")] = QStringLiteral("g33");
    // The entry matching the located table supplies element number 3. The second entry has no
    // numeric value and must not disturb the result.
    f.services->elements = {QStringLiteral("DBRTOVAR=3"), QStringLiteral("DBRTOVG=x")};
    EXPECT_EQ(f.locator->Locate(QStringLiteral("1006107E"), QStringLiteral("ESADout/Goods/G33")), 0);
    EXPECT_EQ(f.windows(), QStringList({"window 2"}));
    EXPECT_EQ(f.services->focused, QStringList({"G33"})) << "the window gets the field to focus";
    int number = 0;
    EXPECT_EQ(f.locator->GetElementNumber(&number), S_OK);
    EXPECT_EQ(number, 3);
    f.locator->Reset();
    // After a reset the number is unavailable: the call answers S_FALSE and still writes 0, so the
    // caller does not keep the old 3.
    EXPECT_EQ(f.locator->GetElementNumber(&number), S_FALSE);
    EXPECT_EQ(number, 0);
}

TEST(TZRNControlLocator, EmptyPathOrTypeOpensNothingAndKeepsTheValues)
{
    TLocatorFixture f;
    TDataSet table;
    table.AddField<TStringField>(QStringLiteral("ND"), 20);
    table.AddField<TIntegerField>(QStringLiteral("G32"));
    table.CreateDataSet();
    // The index fields decide which values are requested for the record: ND and G32 become ND.DBF
    // and G32.DBF in the recorded call.
    table.SetIndexFieldNames(QStringLiteral("ND;G32"));
    f.services->exportName = QStringLiteral("DCLHEAD");
    f.services->exportTable = &table;
    f.services->tables[QStringLiteral("G5")] = QStringLiteral("DCLHEAD");
    f.services->fileIds[QStringLiteral("DCLHEAD")] = 2;
    f.services->fileIds[QStringLiteral("DCLHEAD")] = 14;
    // Answers carry the .DBF names that were asked for. The locator strips the suffix from them,
    // while NPP, which has none, passes through unchanged.
    f.services->fieldValues = {QStringLiteral("ND.DBF=ND-7"), QStringLiteral("G32.DBF=5"),
                               QStringLiteral("NPP=2")};
    f.services->elements = {QStringLiteral("G5=4")};
    f.locator->Locate(QStringLiteral("1006107E"), QStringLiteral("a/G5"));
    // Element 4 comes from "G5=4". The goods number is still unknown and is passed as -1, and the
    // position as 0.
    EXPECT_EQ(f.services->calls.first(), "getfieldvalues DCLHEAD ND.DBF,G32.DBF 4/-1/0");
    // The three values found keep their order, and the element number from the node is appended as
    // a fourth.
    EXPECT_EQ(f.locator->LocatedValues(), QStringList({"ND=ND-7", "G32=5", "NPP=2", "ELEMENT_NUMBER=4"}));
    EXPECT_EQ(f.windows(), QStringList({"window 41"})) << "file code 14 with the goods number found: 5";
    int number = 0;
    f.locator->GetElementNumber(&number);
    // The goods number found in the record, G32=5, takes precedence over the element number 4
    // taken from the node.
    EXPECT_EQ(number, 5);
    // The name is given in lower case although the value is stored as G32, so this lookup ignores
    // case.
    EXPECT_EQ(f.locator->GetLocatedValue(QStringLiteral("g32")), "5");
    ComPtr<IZRNStrings> strings;
    ASSERT_EQ(f.locator->GetLocatedValues(strings.put()), S_OK);
    EXPECT_EQ(strings->GetValue(QStringLiteral("ND")), "ND-7");

    // Forgets the calls of the first search, so the empty list below speaks for the next two
    // alone.
    f.services->calls.clear();
    f.locator->Locate(QString(), QStringLiteral("a/G5"));
    f.locator->Locate(QStringLiteral("1006107E"), QString());
    EXPECT_TRUE(f.services->calls.isEmpty());
    // A search refused for an empty argument leaves the four values of the previous search in
    // place.
    EXPECT_EQ(f.locator->LocatedValues().size(), 4);
}

TEST(TZRNControlLocator, RecTechdFieldBecomesCode7WhichOpensNoWindow)
{
    TLocatorFixture f;
    f.services->tables[QStringLiteral("X")] = QStringLiteral("DCLHEAD");
    f.services->fileIds[QStringLiteral("DCLHEAD")] = 2;
    // The table alone would give file code 2; this field name is what changes the code to 7. The
    // box name G441 confirms that the special case was taken, since the absence of a window alone
    // would not.
    f.services->fields[QStringLiteral("X")] = QStringLiteral("rectechd");
    f.locator->Locate(QStringLiteral("1006107E"), QStringLiteral("a/X"));
    EXPECT_TRUE(f.windows().isEmpty());
    EXPECT_EQ(f.locator->BoxName(), "G441");
}

TEST(TZRNControlLocator, TypeWithoutElementNumbersIgnoresThem)
{
    TLocatorFixture f;
    f.services->tables[QStringLiteral("G33")] = QStringLiteral("DBRTOVAR");
    f.services->fileIds[QStringLiteral("DBRTOVAR")] = 3;
    f.services->elements = {QStringLiteral("DBRTOVAR=3")};
    // Same table, code and element entry as in the goods test, but with another document type.
    // There 1006107E uses the 3 and opens window 2; here the number is ignored and window 1 opens.
    f.locator->Locate(QStringLiteral("1006082E"), QStringLiteral("a/G33"));
    EXPECT_EQ(f.windows(), QStringList({"window 1"})) << "goods stays -1";
    EXPECT_TRUE(f.locator->LocatedValues().isEmpty()) << "code 3 locates no record";
}

TEST(TZRNControlLocator, SupplementKindOpensTheSupplementEditorInAdjustmentMode)
{
    TLocatorFixture f;
    f.services->tables[QStringLiteral("S")] = QStringLiteral("KDTSUMPP");
    f.services->fileIds[QStringLiteral("KDTSUMPP")] = 147;
    f.services->fields[QStringLiteral("S")] = QStringLiteral("summa");
    // KTDTOVAR=2 gives the goods number used to find the KDT record, and N=6 gives the element
    // passed to the supplement editor.
    f.services->elements = {QStringLiteral("KTDTOVAR=2"), QStringLiteral("N=6")};
    f.locator->Locate(QStringLiteral("1006107E"), QStringLiteral("a/S"));
    // Keeps the calls whose order matters and drops the lookups in between. The mode must be
    // switched on before the goods record is located and the editor opened, and switched back
    // afterwards.
    const QStringList calls = f.services->calls.filter(QRegularExpression(QStringLiteral("^(adj|supp|kdt)")));
    EXPECT_EQ(calls,
              QStringList({"adjustment 1", "kdtgoods 0 2", "supplement 70 SUMMA 6 1", "adjustment 0"}));
    EXPECT_FALSE(f.services->adjustment) << "the previous mode comes back";
}

TEST(TZRNControlLocator, KeepsNoMessageAndShowsHints)
{
    TLocatorFixture f;
    // The outputs start with non-empty values to prove that the locator clears them even when it
    // answers S_FALSE.
    QString text = QStringLiteral("x");
    int icon = 5;
    EXPECT_EQ(f.locator->GetControlMessage(&text, &icon), S_FALSE);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(icon, 0);
    int state = 1;
    EXPECT_EQ(f.locator->GetControlState(&state), S_FALSE);
    EXPECT_EQ(state, 0);

    QLineEdit edit;
    // The control is shown first, so the balloon has a visible widget to point at.
    edit.show();
    EXPECT_EQ(f.locator->ShowHint(&edit, QStringLiteral("Внимание"), 2, QStringLiteral("Проверьте код")),
              S_OK);
    EXPECT_TRUE(f.locator->Balloon()->Showing());
    EXPECT_EQ(f.locator->Balloon()->Title(), "Внимание");
    f.locator->CancelHint();
    EXPECT_FALSE(f.locator->Balloon()->Showing());
}

// One row of the table below: a file code with two accompanying texts and the supplement kind
// expected for them. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct TKindCase
{
    const char *name;
    int fileCode;
    const char *v1;
    const char *v2;
    // Zero means that the code leads to no supplement.
    int kind;
};

class TZRNControlLocatorKind : public ::testing::TestWithParam<TKindCase>
{
};

TEST_P(TZRNControlLocatorKind, FollowsTheFileCode)
{
    // The base services are enough here, because SupplementKind is static and these cases need no
    // recorded calls or prepared answers.
    TLocatorServices services;
    const TKindCase &c = GetParam();
    EXPECT_EQ(TZRNControlLocator::SupplementKind(c.fileCode, QString::fromLatin1(c.v1),
                                                 QString::fromLatin1(c.v2), 0, &services),
              c.kind);
}

// Some codes decide alone: 147 gives 70 with both texts empty. Others need a text: code 6 gives 32
// for "21" but 0 for "5", and code 12 gives 69 for "10" in the second text. An unknown code such
// as 99 gives 0 even when the texts would match another row.
INSTANTIATE_TEST_SUITE_P(
    Table, TZRNControlLocatorKind,
    ::testing::Values(TKindCase{"transport21", 6, "21", "", 32}, TKindCase{"transportOther", 6, "5", "", 0},
                      TKindCase{"techDocs", 11, "", "", 130}, TKindCase{"payments10", 12, "", "10", 69},
                      TKindCase{"adjustment3", 142, "", "3", 162},
                      TKindCase{"adjustment18", 136, "18", "", 172}, TKindCase{"sumpp", 147, "", "", 70},
                      TKindCase{"unknown", 99, "18", "2", 0}),
    [](const auto &info) { return std::string(info.param.name); });
