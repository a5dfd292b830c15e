// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/goods/goodsxls.h"

#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class QAction;
class QCheckBox;
class QToolButton;
class TDataSource;
class TDBGridEh;
class TcdsTable;

// The serial numbers of one characteristic of a goods item (TOVG_SN, the
// adjustment's KDT_TOVG_SN), or of the whole declaration: typed, deleted,
// reordered, copied to other characteristics and loaded from Excel.
// Main thread.
class DECLARATION_EXPORT TDTSerials : public TDForm
{
    Q_OBJECT
public:
    TDTSerials(QWidget *owner, const QString &nd, int npp, int g32, int g32g, int uniq);
    ~TDTSerials() override;

    // The rows of the characteristic, or with `all` of the declaration.
    void OpenSerials(bool all);
    bool AllGoods() const { return m_all; }
    // Swaps the current serial's order with the previous (-1) or next (+1) one.
    void MoveSerial(int direction);
    // Copies the current serial to the other characteristics of the goods
    // item, or in all-goods mode of the declaration, after asking.
    void CopyToAll();
    // "Загрузить из Excel": kind SERIALS_G32 or, in all-goods mode, SERIALS_ALL.
    void ImportFromExcel();
    // A click on a column title: "Серийный номер" orders by SN, any other back by UNIQSN.
    void SortByColumn(const QString &fieldName);
    // Posts what is pending; the adjustment registers its corrections.
    void CloseSerials();

    TcdsTable *Serials() const { return m_serials.get(); }
    TDBGridEh *Grid() const { return m_grid; }
    QCheckBox *CopyModeBox() const { return m_copyMode; }
    QAction *AllGoodsAction() const { return m_acAllGoods; }
    QAction *InsertAction() const { return m_acInsert; }
    QAction *CopyToAllAction() const { return m_acCopyToAll; }
    int Counter() const { return m_counter; }

    const QString ND;
    const int NPP;
    const int G32;
    const int G32G;
    const int UNIQ;

    // The placement and the grid's layout.
    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

protected:
    void done(int result) override;
    virtual bool IsAdjustment() const { return false; }
    TcdsTable *SourceTable() const;
    // "ND" (+ "NPP") then the characteristic's key of the window's table.
    QStringList KeyColumns() const;
    QList<QPair<QString, QVariant>> KeyValues() const;

private:
    void BuildWindow();
    void UpdateCommands();
    void SerialsBeforeInsert();
    void SerialsNewRecord();
    void SerialsAfterInsert();
    void DeleteSelected();

    int m_counter = 0;
    bool m_all = false;
    bool m_importing = false;
    QString m_lastSN;
    std::unique_ptr<TcdsTable> m_serials;
    TDataSource *m_source = nullptr;
    TGoodsRowNumbers m_numbers;
    TDBGridEh *m_grid = nullptr;
    QCheckBox *m_copyMode = nullptr;
    QAction *m_acExcel = nullptr;
    QAction *m_acSelectAll = nullptr;
    QAction *m_acInsert = nullptr;
    QAction *m_acDelete = nullptr;
    QAction *m_acAllGoods = nullptr;
    QAction *m_acCopyToAll = nullptr;
    QToolButton *m_moveUp = nullptr;
    QToolButton *m_moveDown = nullptr;
    bool m_closed = false;

protected:
    TGoodsDigestList m_startDigests; // the rows' digests when the window opened
};

// The adjustment's variant: KDT_TOVG_SN with the adjustment number.
class DECLARATION_EXPORT TKDTSerials final : public TDTSerials
{
    Q_OBJECT
public:
    using TDTSerials::TDTSerials;

protected:
    bool IsAdjustment() const override { return true; }
};

// Opens the window of the characteristic (TKDTSerials for NPP above 0) modally.
DECLARATION_EXPORT void EditSerialNumbers(QWidget *owner, const QString &nd, int npp, int g32, int g32g,
                                          int uniq);

// Serial numbers of one characteristic from Excel: each row takes its keys.
class DECLARATION_EXPORT TSerialsXLSCustomize final : public TZRNXLSCustomize
{
public:
    TSerialsXLSCustomize(int g32, int uniq, int g32g) : m_g32(g32), m_uniq(uniq), m_g32g(g32g) {}
    int GetImportOptions() override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

private:
    int m_g32, m_uniq, m_g32g;
};

// Serial numbers of the whole declaration: the file's UNIQ is the position
// of the characteristic within its goods item and group.
class DECLARATION_EXPORT TALLSerialsXLSCustomize final : public TZRNXLSCustomize
{
public:
    TALLSerialsXLSCustomize(const QString &nd, int g32, int uniq, int g32g);
    int GetImportOptions() override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

private:
    int m_g32, m_uniq, m_g32g;
    // "G32;G32G;number within the group" -> UNIQ
    QHash<QString, int> m_positions;
};

// Exchanges the UNIQSN values a and b of one characteristic's serials in one
// transaction; `keys` are ND (NPP), G32, G32G, UNIQ as columns and values.
DECLARATION_EXPORT void SwapSerialOrder(TcdsTable *serials, const QList<QPair<QString, QVariant>> &keys,
                                        int a, int b);
