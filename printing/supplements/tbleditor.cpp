// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/tbleditor.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/geditor.h"
#include "declaration/model/outtypes.h"
#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QPointer>

namespace {

// The one window whose drawing is locked.
QPointer<QWidget> s_tblEditorDrawLock;

} // namespace

TfmTBLEditor::TfmTBLEditor(QWidget *owner, int pointCode, int documentType)
    : TDForm(owner), PointCode(pointCode), DocumentType(documentType)
{
    setObjectName(QStringLiteral("fmTBLEditor"));
}

bool TfmTBLEditor::GetHelpContext(QString &helpFile, int &command, int &data)
{
    return GtdTopicHelpContext(this, helpFile, command, data);
}

TfmCustomOutside::TfmCustomOutside(QWidget *owner, const QString &tableName, int pointCode, int documentType)
    : TfmTBLEditor(owner, pointCode, documentType), TableName(tableName.toUpper())
{
    setObjectName(QStringLiteral("fmCustomOutside"));
    // "DTSDINFO|2" gives the base name "DTSDINFO", while TableName keeps the variant, so each
    // variant has its own settings section.
    BaseTableName = TableName.section(u'|', 0, 0);
    ChangedPoints = std::make_unique<TDataSet>();
    ChangedPoints->FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0);
    ChangedPoints->FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0);
    ChangedPoints->CreateDataSet();
    ChangedPoints->SetLogChanges(false);
    ChangedPoints->SetIndexFieldNames(QStringLiteral("ID;G32"));
}

TfmCustomOutside::~TfmCustomOutside()
{
    // the copy mode is written while this class's SavePlacement still answers
    storeState();
    // A window that goes away while it holds the drawing lock gives it back through the normal
    // path.
    if (s_tblEditorDrawLock == this)
        SetUpdating(false);
}

QString TfmCustomOutside::GetSectionName() const
{
    return QStringLiteral("fmOutsideEdit_") + TableName;
}

void TfmCustomOutside::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TfmTBLEditor::SavePlacement(ini, section);
    ini.WriteString(section, QStringLiteral("COPYMODE"),
                    CopyMode ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

void TfmCustomOutside::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TfmTBLEditor::LoadPlacement(ini, section);
    // Without a stored key the copy mode comes up on, although the field itself starts as false; a
    // value other than "Да" turns it off. The virtual setter is used so that a subclass can react
    // to the loaded mode.
    SetCopyMode(ini.ReadString(section, QStringLiteral("COPYMODE"), QStringLiteral("Да")) == u"Да");
}

void TfmCustomOutside::SetCopyMode(bool on)
{
    CopyMode = on;
}

void TfmCustomOutside::SetGoodsMode(bool on)
{
    GoodsMode = on;
}

void TfmCustomOutside::SetUpdating(bool on)
{
    Updating = on;
    if (on) {
        // Only the first window to ask takes the lock. A second one just sets its Updating flag
        // and goes on drawing, and its later SetUpdating(false) leaves the holder's lock alone.
        if (!s_tblEditorDrawLock) {
            s_tblEditorDrawLock = this;
            setUpdatesEnabled(false);
        }
    } else if (s_tblEditorDrawLock == this) {
        s_tblEditorDrawLock = nullptr;
        setUpdatesEnabled(true);
    }
}

void TfmCustomOutside::BeginCopyModeOn()
{
    // There is one slot for the saved mode, so Begin and Restore must not be nested: starting from
    // off, two BeginCopyModeOn calls save false and then true, and the restore would leave the
    // mode on.
    SavedCopyMode = CopyMode;
    SetCopyMode(true);
}

void TfmCustomOutside::BeginCopyModeOff()
{
    SavedCopyMode = CopyMode;
    SetCopyMode(false);
}

void TfmCustomOutside::RestoreCopyMode()
{
    SetCopyMode(SavedCopyMode);
}

bool TfmCustomOutside::IsPointChanged(int pointKind)
{
    // Searches by the point kind alone, so a change in one goods item answers for all of them. The
    // search may move the current record of ChangedPoints.
    return ChangedPoints->Locate(QStringLiteral("ID"), pointKind);
}

void TfmCustomOutside::MarkPointChanged(int pointKind, int goodsItem)
{
    // Each pair of point and goods item is recorded once; marking it again changes nothing.
    if (ChangedPoints->Locate(QStringLiteral("ID;G32"), QVariantList{pointKind, goodsItem}))
        return;
    ChangedPoints->Append();
    ChangedPoints->FieldByName(QStringLiteral("ID"))->SetAsInteger(pointKind);
    ChangedPoints->FieldByName(QStringLiteral("G32"))->SetAsInteger(goodsItem);
    ChangedPoints->Post();
}

void TfmCustomOutside::RememberRecordValues(TDataSet *table)
{
    // Starts empty, so a null table clears what was remembered before.
    TFieldLines values;
    if (auto *client = qobject_cast<TcdsTable *>(table))
        client->GetRecordValues(values);
    else if (table)
        values = GetFieldValues(table);
    RememberedValues = values.lines;
}
