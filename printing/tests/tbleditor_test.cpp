// SPDX-License-Identifier: GPL-3.0-or-later
// The supplement editor bases: their settings sections, copy mode, changed
// points, remembered values and help.
#include "printing/supplements/tbleditor.h"

#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Supplies a help topic, which the plain editor lacks: GetHelpContext answers true once
// GetHelpTopic does, and builds the page path inside gtd.chm from the topic.
class TTopicEditor : public TfmCustomOutside
{
public:
    using TfmCustomOutside::TfmCustomOutside;
    bool GetHelpTopic(QString &topic) override
    {
        topic = QStringLiteral("outside_edit");
        return true;
    }
};

TEST(SupplementEditorBases, TheTableNameMakesTheSectionAndAVariantStaysInIt)
{
    // The name is upper-cased first, so the section is the prefix fmOutsideEdit_ followed by
    // DECL_DKD, however the caller spelled the table.
    TfmCustomOutside dkd(nullptr, QStringLiteral("decl_dkd"), 31, 40);
    EXPECT_EQ(dkd.TableName, QStringLiteral("DECL_DKD"));
    EXPECT_EQ(dkd.GetSectionName(), QStringLiteral("fmOutsideEdit_DECL_DKD"));
    EXPECT_EQ(dkd.PointCode, 31);
    EXPECT_EQ(dkd.DocumentType, 40);
    EXPECT_TRUE(dkd.GoodsMode);
    // The part after the bar stays in the section name and is cut from BaseTableName, so a variant
    // keeps settings of its own over the same table.
    TfmCustomOutside info(nullptr, QStringLiteral("DtsDInfo|2"), 250, 2001);
    EXPECT_EQ(info.GetSectionName(), QStringLiteral("fmOutsideEdit_DTSDINFO|2"));
    EXPECT_EQ(info.BaseTableName, QStringLiteral("DTSDINFO"));
}

TEST(SupplementEditorBases, TheCopyModeStartsOnAndIsKeptPerTable)
{
    // a table no editor of this run has opened
    const QString table = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    {
        // The inner scope ends this editor before the setting is read, so the second editor can
        // know the mode only from what was stored.
        TfmCustomOutside editor(nullptr, table, 43, 40);
        editor.Construct();
        EXPECT_TRUE(editor.CopyMode) << "no key: copy mode on";
        editor.SetCopyMode(false);
    }
    EXPECT_EQ(
        ReadData3String(QStringLiteral("fmOutsideEdit_") + table, QStringLiteral("COPYMODE"), QString()),
        QStringLiteral("Нет"));
    TfmCustomOutside again(nullptr, table, 43, 40);
    again.Construct();
    EXPECT_FALSE(again.CopyMode);
    // BeginCopyModeOn forces the mode on for a while and RestoreCopyMode puts back the earlier
    // one, here off as loaded from the settings.
    again.BeginCopyModeOn();
    EXPECT_TRUE(again.CopyMode);
    again.RestoreCopyMode();
    EXPECT_FALSE(again.CopyMode);
}

TEST(SupplementEditorBases, APointMarkedTwiceIsOneRecordAndCountsUnderAnyGoodsItem)
{
    TfmCustomOutside editor(nullptr, QStringLiteral("KDTMARKS"), 120, 40);
    EXPECT_FALSE(editor.IsPointChanged(120));
    // The point and the goods item together make the key: (120, 3) twice and (65, 1) once give two
    // records. IsPointChanged takes no item, so 120 is found although it was marked under item 3.
    editor.MarkPointChanged(120, 3);
    editor.MarkPointChanged(120, 3);
    editor.MarkPointChanged(65, 1);
    EXPECT_EQ(editor.ChangedPoints->RecordCount(), 2);
    EXPECT_TRUE(editor.IsPointChanged(120));
    EXPECT_FALSE(editor.IsPointChanged(44));
}

TEST(SupplementEditorBases, HelpComesOnlyWithATopicAndRecordValuesAreRemembered)
{
    TfmCustomOutside plain(nullptr, QStringLiteral("PK"), 65, 40);
    QString file;
    // Started at -1 so that the zeros expected below prove that the call wrote both values.
    int command = -1, data = -1;
    EXPECT_FALSE(plain.GetHelpContext(file, command, data));
    TTopicEditor topic(nullptr, QStringLiteral("PK"), 65, 40);
    EXPECT_TRUE(topic.GetHelpContext(file, command, data));
    EXPECT_EQ(file, QStringLiteral("gtd.chm::/outside_edit.htm"));
    EXPECT_EQ(command, 0);
    EXPECT_EQ(data, 0);

    TDataSet table;
    table.FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0);
    table.FieldDefs().Add(QStringLiteral("PKVID"), ftString, 10);
    table.CreateDataSet();
    table.Append();
    table.FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    table.FieldByName(QStringLiteral("PKVID"))->SetAsString(QStringLiteral("ЯЩИК"));
    table.Post();
    // Each field becomes one NAME=value entry, in the order of the field definitions.
    plain.RememberRecordValues(&table);
    EXPECT_EQ(plain.RememberedValues, (QStringList{QStringLiteral("G32=2"), QStringLiteral("PKVID=ЯЩИК")}));
}

} // namespace
