// SPDX-License-Identifier: GPL-3.0-or-later
// The print preview of box 31 (box and supplement parts under the group and
// length limits) and the supplement mark of G312C.
#include "declaration/goods/g312edit.h"
#include "declaration/goods/g312preview.h"

#include "data/client/cdstable.h"
#include "platform/db/field.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the source of row texts, serials, separators and limits, so that each case fixes
// these itself and the expected strings depend only on how the wrapper joins and cuts them.
class TPreviewPrinter : public IG31RowPrinter
{
public:
    TPreviewPrinter(int limit, int length) : m_limit(limit), m_length(length) {}
    // Reads whichever record the dataset is on, so the caller has to leave the cursor on the row
    // it is registering.
    QString RowText(TDataSet *rows) override { return rows->FieldByName(QStringLiteral("TEXT"))->AsString(); }
    // Only group 9 has a serial; for other groups the empty string must add neither text nor a
    // separator.
    QString Serials(int, int g32g, int) override { return g32g == 9 ? QStringLiteral("SN1") : QString(); }
    QString PermitDocuments(const QString &) override { return QString(); }
    // Joins the item name to the first group, groups to each other, and rows within a group. It
    // counts as three characters against the length limit.
    QString ItemSeparator() override { return QStringLiteral(";\r\n"); }
    QString PartSeparator() override { return QStringLiteral(", "); }
    int GroupLimit() override { return m_limit; }
    int LengthLimit() override { return m_length; }

private:
    int m_limit, m_length;
};

// An aggregate filled by position, so reordering the fields means reordering every case below. box
// and rest are the expected box and supplement texts.
struct TPreviewCase
{
    const char *name;
    // A length of 0 means no length limit: such cases still expect text in the box.
    int limit, length;
    QList<QPair<int, QString>> rows; // group, row text
    QList<QPair<int, QString>> groups;
    QString itemName, supplement;
    QString box, rest;
};

class G312Preview : public ::testing::TestWithParam<TPreviewCase>
{
};

TEST_P(G312Preview, SplitsGroupsBetweenBoxAndSupplement)
{
    const TPreviewCase &c = GetParam();
    // The wrapper takes ownership of the printer, so the limits must be settled before this call.
    TG31PrintTextWrapper preview(QStringLiteral("ND"), 0,
                                 std::make_unique<TPreviewPrinter>(c.limit, c.length));
    TcdsTable rows;
    // The field has to be defined before CreateDataSet builds the table from it.
    rows.AddField<TStringField>(QStringLiteral("TEXT"), 200);
    rows.CreateDataSet();
    int uniq = 0;
    for (const auto &[group, text] : c.rows) {
        rows.Append();
        rows.FieldByName(QStringLiteral("TEXT"))->SetAsString(text);
        rows.Post();
        // Called while the cursor is still on the row just posted, because RowText reads the
        // current record. The growing uniq keeps two rows of one group distinct.
        preview.SetRowText(1, group, ++uniq, QString(), &rows);
    }
    for (const auto &[group, text] : c.groups)
        preview.SetGroupText(group, text);
    EXPECT_EQ(preview.BuildBoxText(c.itemName), c.box);
    EXPECT_EQ(preview.BuildSupplementText(c.itemName, c.supplement), c.rest);
}

const QString s_sixty(60, u'Н');
const QString s_thirty(27, u'х'); // "N: " and 27 letters: 30 characters a group

// With a limit of 100, the second group would make 93 + 3 + 30 = 126 and moves to the supplement.
// "3: x" would bring the box to exactly 100, yet it follows group 2, so group order is kept across
// both texts. A group number is printed once, before its description or first row, and an empty
// name leaves no leading separator. The lambda makes each name part of the test name, so names
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, G312Preview,
    ::testing::Values(TPreviewCase{"NoCharacteristics",
                                   5,
                                   0,
                                   {},
                                   {},
                                   QStringLiteral("  Имя \r\n"),
                                   QStringLiteral(" Доп "),
                                   QStringLiteral("Имя"),
                                   QStringLiteral("Доп")},
                      TPreviewCase{
                          "GroupLimitTwoOfThree",
                          2,
                          0,
                          {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}},
                          {},
                          QStringLiteral("Имя"),
                          QString(),
                          QStringLiteral("Имя;\r\n1: a;\r\n2: b"),
                          QStringLiteral("3: c")},
                      // 60 + 3 + 30 = 93 fits; the second group does not, nor any later one
                      TPreviewCase{"LengthLimitHundred",
                                   10,
                                   100,
                                   {{1, s_thirty}, {2, s_thirty}, {3, QStringLiteral("x")}},
                                   {},
                                   s_sixty,
                                   QString(),
                                   s_sixty + QStringLiteral(";\r\n1: ") + s_thirty,
                                   QStringLiteral("2: ") + s_thirty + QStringLiteral(";\r\n3: x")},
                      TPreviewCase{"DescriptionWithAndWithoutRows",
                                   10,
                                   0,
                                   {{1, QString()}, {2, QStringLiteral("r1")}, {2, QStringLiteral("r2")}},
                                   {{1, QStringLiteral("Описание")}},
                                   QString(),
                                   QString(),
                                   QStringLiteral("1: Описание;\r\n2: r1;\r\nr2"),
                                   QString()},
                      TPreviewCase{"SerialsJoinTheirRow",
                                   10,
                                   0,
                                   {{9, QStringLiteral("r")}},
                                   {},
                                   QString(),
                                   QString(),
                                   QStringLiteral("9: r, SN1"),
                                   QString()}),
    [](const ::testing::TestParamInfo<TPreviewCase> &info) { return std::string(info.param.name); });

// The mark itself stays at the head of after, along with any later mark, while before loses its
// outer spaces. The out parameters come as after, then before; both are QString, so swapping them
// would still compile.
TEST(G312SupplementMark, SplitsAtTheFirstMark)
{
    bool found = false;
    QString after, before;
    SplitAtSupplementMark(QStringLiteral(" ТОВАР  СМ. ДОПОЛНЕНИЕ и ещё СМ. ДОПОЛНЕНИЕ"), found, after,
                          before);
    EXPECT_TRUE(found);
    EXPECT_EQ(before, QStringLiteral("ТОВАР"));
    EXPECT_EQ(after, QStringLiteral("СМ. ДОПОЛНЕНИЕ и ещё СМ. ДОПОЛНЕНИЕ"));
    after = QStringLiteral("прежнее");
    // Without a mark the whole input goes to before with its spaces kept, unlike the trimmed
    // result above.
    SplitAtSupplementMark(QStringLiteral(" ТОВАР "), found, after, before);
    EXPECT_FALSE(found);
    EXPECT_EQ(before, QStringLiteral(" ТОВАР "));
}

// The dialog is centred under the cell, then clamped to 0 and to screen width minus dialog width.
// QRect edges are inclusive: bottom is 50 + 20 - 1 = 69, and the centre of 700..779 is 739, giving
// 739 - 200 = 539. The first cell would give 139 - 200 = -61, so 0; the second 1539 - 200 = 1339,
// so 1600 - 400 = 1200.
TEST(G312MedicineDialog, StaysOnTheScreenAndBelowTheCell)
{
    EXPECT_EQ(MedicineDialogPosition(QRect(100, 50, 80, 20), 400, 1600), QPoint(0, 69));
    EXPECT_EQ(MedicineDialogPosition(QRect(1500, 50, 80, 20), 400, 1600), QPoint(1200, 69));
    EXPECT_EQ(MedicineDialogPosition(QRect(700, 50, 80, 20), 400, 1600), QPoint(539, 69));
}

} // namespace
