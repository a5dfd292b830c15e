// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "printing/prints_global.h"

#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TDataSet;
class TNodeData;

// The modal table editor under every editor of supplement points: the point
// it edits, the declaration type of the document and the help page of its
// topic. It has no controls of its own. Main thread.
class PRINTS_EXPORT TfmTBLEditor : public TDForm
{
    Q_OBJECT

public:
    TfmTBLEditor(QWidget *owner, int pointCode, int documentType);

    int PointCode = 0;
    int DocumentType = 0;

    // "gtd.chm::/<topic>.htm" when the subclass names a topic; false without one.
    bool GetHelpContext(QString &helpFile, int &command, int &data) override;
};

// The base of the supplement editors of one table: the copy mode kept per
// table in Data3.ini (section "fmOutsideEdit_" + table, key "COPYMODE"), the
// mode that shows the current goods item only, the points changed per goods
// item and the remembered values of a record. Owns its lists. Main thread.
class PRINTS_EXPORT TfmCustomOutside : public TfmTBLEditor
{
    Q_OBJECT

public:
    // `tableName` may carry a variant after "|" ("DTSDINFO|2").
    TfmCustomOutside(QWidget *owner, const QString &tableName, int pointCode, int documentType);
    ~TfmCustomOutside() override;

    bool SavedCopyMode = false;
    QStringList RememberedValues; // NAME=value of one record
    bool CopyMode = false;
    bool GoodsMode = true;
    bool Updating = false;
    // "ID" (a point kind) and "G32" (goods item), indexed on "ID;G32".
    std::unique_ptr<TDataSet> ChangedPoints;
    QString TableName;     // upper case
    QString BaseTableName; // before the first "|"
    std::vector<std::unique_ptr<TNodeData>> NodeDataList;

    QString GetSectionName() const override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

    virtual void SetCopyMode(bool on);
    virtual void SetGoodsMode(bool on);
    // On: the window's drawing is locked (one window at a time holds the lock).
    virtual void SetUpdating(bool on);

    void BeginCopyModeOn();
    void BeginCopyModeOff();
    void RestoreCopyMode();

    bool IsPointChanged(int pointKind);
    void MarkPointChanged(int pointKind, int goodsItem);
    void RememberRecordValues(TDataSet *table);
};
