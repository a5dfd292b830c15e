// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vehicle cards read from an Excel workbook by the Excel import module
// under the profile "CARD_TS": the customisation converts the values that
// need it, numbers the goods items and cards, and edits the profile's table
// of manufacturer colours. Main thread.

#include "data/excel/xlscustomize.h"
#include "documents/documents_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>

class QAction;
class TfmCardTs;
struct IZRNDataRecord;

class DOCUMENTS_EXPORT TXLSCardTsCustomize : public TZRNXLSCustomize
{
public:
    HRESULT AddMenuItems(QObject *menu) override;
    HRESULT SetProfile(IZRNXLSProfile *profile) override;
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    HRESULT ClearTarget(IZRNDataRecord *record) override;
    int GetImportOptions() override { return 1; }
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    // The goods items the rows named that the declaration lacked, and the
    // commodity codes found, go into the goods list once the rows are in.
    HRESULT FinishImport(IZRNDataRecord *record, int mode) override;

    // "Цвета завода-изготовителя": the profile's colour table in the table editor.
    void EditManufacturerColors();
    IZRNDataRecord *ColorTable() const { return m_colors.get(); }
    int CardCounter() const { return m_cards; }

private:
    ComPtr<IZRNXLSProfile> m_profile;
    ComPtr<IZRNDataRecord> m_colors;
    bool m_g32Mapped = false;
    int m_g32 = 0;
    int m_cards = 0;
    QPointer<QAction> m_colorsAction;
    QList<int> m_madeGoods;
    QList<QPair<int, QString>> m_codes;
};

// "Загрузка из Excel" of the card window.
DOCUMENTS_EXPORT void ImportCardsFromExcel(TfmCardTs *window);
