// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/goods/goodsxls.h"

#include "data/excel/xlscustomize.h"
#include "framework/forms/udform.h"

#include <QtCore/QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QToolButton;
class TDataSource;
class TDBGridEh;
class TField;
class TcdsTable;

// The label ranges of one supplement row of a goods item (DCLLABELS, for an
// adjustment KDTLABELS): first and last label and their number, typed,
// reordered and loaded from Excel. Main thread.

// The number of labels from `first` to `last`: the difference of their
// trailing digits + 1 (a text without them counts as 0), 0 when negative.
DECLARATION_EXPORT int CountRange(const QString &first, const QString &last);

class DECLARATION_EXPORT TDCLLBSEditor : public TDForm
{
    Q_OBJECT
public:
    TDCLLBSEditor(QWidget *owner, const QString &nd, const QString &guid, int npp, int g32);
    ~TDCLLBSEditor() override;

    // Swaps the current range's order with the previous (-1) or next (+1) one.
    void MoveRange(int direction);
    // "Загрузить из Excel" (kind LBSEDITOR).
    void ImportFromExcel();
    // Posts what is pending (an insert nothing changed is cancelled).
    void CloseEditor();
    // Edits were made, or are still pending.
    bool Changed() const;

    TcdsTable *Labels() const { return FLabels.get(); }
    TDBGridEh *Grid() const { return m_grid; }
    QCheckBox *CopyModeBox() const { return cbCopyMode; }

    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

    const QString FND;
    const QString FGUID;
    const int FNPP;
    const int FG32;

protected:
    void done(int result) override;

private:
    void BuildWindow();
    void RangeChanged(TField *field);
    void DeleteSelected();

    std::unique_ptr<TcdsTable> FLabels;
    TField *FIdMinField = nullptr;
    TField *FIdMaxField = nullptr;
    TField *FAmountField = nullptr;
    QStringList FSavedValues;
    bool FLoading = false;
    bool FModified = false;
    bool m_closed = false;
    TDataSource *m_source = nullptr;
    TGoodsRowNumbers m_numbers;
    TDBGridEh *m_grid = nullptr;
    QCheckBox *cbCopyMode = nullptr;
    QToolButton *btnMoveU = nullptr;
    QToolButton *btnMoveD = nullptr;
};

// Shows the editor modally; true when something was changed.
DECLARATION_EXPORT bool EditLabelRanges(const QString &nd, const QString &guid, int npp, int g32);
// The number of labels of the supplement row (0 without ranges).
DECLARATION_EXPORT int GetLabelsAmount(const QString &guid, int npp);
// Exchanges the order numbers a and b of the goods item's ranges in one transaction.
DECLARATION_EXPORT void SwapLabelOrder(const QString &nd, int npp, int g32, int a, int b);

// The Excel import of label ranges: each row takes the supplement row's keys
// and, without an amount of its own, the range's count.
class DECLARATION_EXPORT TLBSCustomize final : public TZRNXLSCustomize
{
public:
    TLBSCustomize(const QString &nd, int g32, int npp, const QString &guid)
        : m_nd(nd), m_g32(g32), m_npp(npp), m_guid(guid)
    {}
    int GetImportOptions() override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

private:
    QString m_nd;
    int m_g32;
    int m_npp;
    QString m_guid;
};
