// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/btchkbox.h"

#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "tests/support/screenshot.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The colour does not matter: the tests look only at the width and height of these bitmaps.
QPixmap bitmapOf(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::red);
    return pm;
}

// FLAG (string 10) with one record holding `value` (null when empty).
std::unique_ptr<TDataSet> flagTable(const QString &value)
{
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("FLAG"), ftString, 10);
    ds->CreateDataSet();
    ds->Append();
    if (!value.isEmpty())
        ds->FieldByName(QStringLiteral("FLAG"))->SetAsString(value);
    // After the post the table is back in browse state on its one record, so a test can see an
    // edit begin as a change to dsEdit.
    ds->Post();
    return ds;
}

// A box bound to FLAG of a one-record table through its own source.
struct TBoundFlag
{
    // Without `yesNo` the box keeps its default values, which the tests below meet as the texts
    // True and False.
    explicit TBoundFlag(const QString &value, bool yesNo = false, bool allowGrayed = false)
        : ds(flagTable(value)), source(std::make_unique<TDataSource>())
    {
        source->SetDataSet(ds.get());
        if (yesNo) {
            // Each list is split at the semicolon. Any entry matches on reading, but the first is
            // the one written: a stored 1 shows as checked, while checking the box stores Да.
            box.SetValueChecked(QStringLiteral("Да;1"));
            box.SetValueUnchecked(QStringLiteral("Нет;0"));
        }
        // The values and the grayed mode are set before the source is attached, so the first read
        // of the field already uses them.
        box.SetAllowGrayed(allowGrayed);
        box.SetDataField(QStringLiteral("FLAG"));
        box.SetDataSource(source.get());
    }
    TField *flag() const { return ds->FieldByName(QStringLiteral("FLAG")); }

    // Members are destroyed in reverse order: the box, then the source, then the table. The box
    // and the source are given plain pointers to the member declared before them, so keep this
    // order.
    std::unique_ptr<TDataSet> ds;
    std::unique_ptr<TDataSource> source;
    TDBBitCheckBox box;
};

} // namespace

TEST(TBitCheckBox, DefaultsComeFromTheProgramGlyphs)
{
    TBitCheckBox box;
    EXPECT_EQ(box.size(), QSize(97, 17));
    EXPECT_EQ(box.Alignment(), taRightJustify);
    EXPECT_FALSE(box.CheckedGlyph().isNull());
    EXPECT_FALSE(box.UncheckedGlyph().isNull());
    EXPECT_FALSE(box.GrayedGlyph().isNull());
    EXPECT_EQ(box.CheckedNumGlyphs(), 2); // enabled and disabled images side by side
    // Tests the bit and not the whole policy, since a policy such as StrongFocus also includes tab
    // focus.
    EXPECT_TRUE(box.focusPolicy() & Qt::TabFocus);
}

TEST(TBitCheckBox, GlyphWidthAWholeMultipleOfTheHeightSetsTheCount)
{
    TBitCheckBox box;
    // The count is the width divided by the height: 16 / 16 gives one image, and 32 / 16 in the
    // next step gives two.
    box.SetCheckedGlyph(bitmapOf(16, 16));
    EXPECT_EQ(box.CheckedNumGlyphs(), 1);
    box.SetCheckedGlyph(bitmapOf(32, 16));
    EXPECT_EQ(box.CheckedNumGlyphs(), 2);
    box.SetCheckedGlyph(bitmapOf(30, 16)); // not a multiple: the count stays
    EXPECT_EQ(box.CheckedNumGlyphs(), 2);
    box.SetCheckedGlyph(bitmapOf(48, 16)); // three images: limited to two
    EXPECT_EQ(box.CheckedNumGlyphs(), 2);
    // A count below one is raised to one.
    box.SetUncheckedNumGlyphs(0);
    EXPECT_EQ(box.UncheckedNumGlyphs(), 1);

    // No bitmap brings back the program's glyph.
    box.SetCheckedGlyph(QPixmap());
    // 32 x 16 is two images of 16 x 16 side by side, unlike the 48 x 16 bitmap set before.
    EXPECT_EQ(box.CheckedGlyph().size(), QSize(32, 16));
}

TEST(TBitCheckBox, ToggleCyclesWithAndWithoutGrayed)
{
    TBitCheckBox box;
    box.Toggle();
    EXPECT_EQ(box.State(), cbChecked);
    box.Toggle();
    EXPECT_EQ(box.State(), cbUnchecked);

    box.SetAllowGrayed(true);
    // The box is unchecked at this point, so the order is unchecked, grayed, checked and round
    // again; the fourth entry shows that the cycle repeats.
    const TCheckBoxState cycle[] = {cbGrayed, cbChecked, cbUnchecked, cbGrayed};
    for (TCheckBoxState expected : cycle) {
        box.Toggle();
        EXPECT_EQ(box.State(), expected);
    }
}

TEST(TBitCheckBox, ClickSpaceAndDoubleClick)
{
    TBitCheckBox box;
    box.SetCaption(QStringLiteral("&Флаг"));
    box.show();
    int clicks = 0, doubles = 0;
    QObject::connect(&box, &TBitCheckBox::clicked, [&] { ++clicks; });
    QObject::connect(&box, &TBitCheckBox::doubleClicked, [&] { ++doubles; });

    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks, 1);
    // A widget has focus only in an active window, and a test platform may not activate one, so
    // focus is required only when the window is active.
    EXPECT_TRUE(box.hasFocus() || !box.isActiveWindow());

    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 2);

    // press, release (a click), then the double click and its release: one toggle only.
    QTest::mouseDClick(&box, Qt::LeftButton);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(clicks, 2);
}

TEST(TBitCheckBox, PaintsEnabledAndDisabled)
{
    TBitCheckBox box;
    box.SetCaption(QStringLiteral("в текущем поле"));
    box.SetChecked(true);
    // Caption and check state are the same in both pictures, so a difference can come only from
    // the enabled flag.
    QImage enabled = box.grab().toImage();
    box.setEnabled(false);
    QImage disabled = box.grab().toImage();
    EXPECT_NE(enabled, disabled);
    // The glyph sits at the left edge: its frame is darker than the background.
    EXPECT_LT(qGray(enabled.pixel(1, 8)), qGray(enabled.pixel(50, 1)));
}

// ---- TDBBitCheckBox ----

struct TValueCase
{
    // UTF-8 text for the field; an empty string leaves the field null.
    const char *stored;
    TCheckBoxState shown;
};

// The fixture needs no set-up, as each case builds its own table and box from its parameter.
class TDBBitCheckBoxRead : public ::testing::TestWithParam<TValueCase>
{
};

TEST_P(TDBBitCheckBoxRead, ComparesWithEachCheckedValueIgnoringCase)
{
    TBoundFlag bound(QString::fromUtf8(GetParam().stored), true);
    EXPECT_EQ(bound.box.State(), GetParam().shown);
}

// The checked list is Да;1, so both spellings of the word and the digit 1 show as checked. The
// text 2 is in neither list and the last case is a null field; both show as unchecked.
INSTANTIATE_TEST_SUITE_P(Values, TDBBitCheckBoxRead,
                         ::testing::Values(TValueCase{"да", cbChecked}, TValueCase{"ДА", cbChecked},
                                           TValueCase{"1", cbChecked}, TValueCase{"Нет", cbUnchecked},
                                           TValueCase{"2", cbUnchecked}, TValueCase{"", cbUnchecked}));

TEST(TDBBitCheckBox, CheckingWritesTheFirstValueAndChangingValuesRereads)
{
    TBoundFlag bound(QStringLiteral("Нет"), true);
    ASSERT_EQ(bound.box.State(), cbUnchecked);

    // Toggling puts the table into edit state by itself and writes the field at once, before any
    // post.
    bound.box.Toggle();
    EXPECT_EQ(bound.ds->State(), dsEdit);
    EXPECT_EQ(bound.box.State(), cbChecked);
    EXPECT_EQ(bound.flag()->AsString(), QStringLiteral("Да"));
    bound.box.Toggle();
    EXPECT_EQ(bound.flag()->AsString(), QStringLiteral("Нет"));
    bound.ds->Post();

    // The stored Нет is now in both the checked and the unchecked list, and the checked list wins.
    // Setting the property is enough to read the field again; the record does not move.
    bound.box.SetValueChecked(QStringLiteral("Нет"));
    EXPECT_EQ(bound.box.State(), cbChecked);
}

TEST(TDBBitCheckBox, NullWithGrayedShowsUncheckedAndTogglesToGrayed)
{
    TBoundFlag bound(QString(), false, true);
    EXPECT_EQ(bound.box.State(), cbUnchecked);
    bound.box.Toggle();
    EXPECT_EQ(bound.box.State(), cbGrayed);
    // Grayed is written as null, so the field is null both before and after this toggle and only
    // the box's state tells the two apart.
    EXPECT_TRUE(bound.flag()->IsNull());
    // Checked follows grayed in the cycle, and with no value lists set it is written as True.
    bound.box.Toggle();
    EXPECT_EQ(bound.flag()->AsString(), QStringLiteral("True"));
}

TEST(TDBBitCheckBox, ReadOnlySourceOrControlChangesNothing)
{
    TBoundFlag bound(QStringLiteral("False"));
    bound.ds->SetReadOnly(true);
    bound.box.Toggle();
    EXPECT_EQ(bound.box.State(), cbUnchecked);
    // The table never entered edit state, so the toggle stopped before touching the record.
    EXPECT_EQ(bound.ds->State(), dsBrowse);

    // The table is made writable again so that only the control's own read-only flag can stop the
    // second toggle.
    bound.ds->SetReadOnly(false);
    bound.box.SetReadOnly(true);
    bound.box.Toggle();
    EXPECT_EQ(bound.box.State(), cbUnchecked);
    EXPECT_EQ(bound.flag()->AsString(), QStringLiteral("False"));
}

TEST(TDBBitCheckBox, KeysEditCancelRereadsAndARemovedSourceUnbinds)
{
    TBoundFlag bound(QStringLiteral("False"));
    bound.box.show();
    QTest::keyClick(&bound.box, Qt::Key_Space);
    EXPECT_EQ(bound.box.State(), cbChecked);
    bound.ds->Cancel(); // the stored value comes back through the link
    EXPECT_EQ(bound.box.State(), cbUnchecked);

    // Backspace starts an edit but, unlike Space, does not toggle the box.
    QTest::keyClick(&bound.box, Qt::Key_Backspace);
    EXPECT_EQ(bound.ds->State(), dsEdit);
    EXPECT_EQ(bound.box.State(), cbUnchecked);
    bound.ds->Cancel();

    // The source goes before the box here, so the box must drop its pointer to it. The toggle that
    // follows then has no field to write to and leaves the state as it was.
    bound.source.reset();
    EXPECT_EQ(bound.box.DataSource(), nullptr);
    bound.box.Toggle();
    EXPECT_EQ(bound.box.State(), cbUnchecked);
}

TEST(TDBBitCheckBox, Screenshot)
{
    QWidget form;
    form.resize(220, 70);
    // The boxes are children of the form, which deletes them.
    auto *a = new TBitCheckBox(&form);
    a->SetCaption(QStringLiteral("в текущем поле"));
    a->SetChecked(true);
    a->setGeometry(8, 8, 200, 17);
    auto *b = new TBitCheckBox(&form);
    b->SetCaption(QStringLiteral("Не выбрано"));
    b->setGeometry(8, 28, 200, 17);
    auto *c = new TBitCheckBox(&form);
    c->SetAllowGrayed(true);
    c->SetState(cbGrayed);
    c->SetCaption(QStringLiteral("Неизвестно (недоступно)"));
    c->setEnabled(false);
    c->setGeometry(8, 48, 200, 17);
    // This checks only that the picture was saved; its content is not compared with anything.
    EXPECT_TRUE(
        SaveWidgetScreenshot(&form, ScreenshotFolder(QStringLiteral("screenshots")) + "/bitcheckbox.png"));
}
