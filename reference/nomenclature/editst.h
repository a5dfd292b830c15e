// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/com/comptr.h"
#include "reference/nomenclature/celleditors.h"
#include "reference/reference_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
struct IZRNDataRecord;

// The rate editor "Редактирование ставок": one row per payment of a goods
// item and one column per rate component, each cell bound to a field of the
// goods item's record (of its other-country record in the other-country row)
// so that a change is posted at once. "Базовые ставки" copies the
// nomenclature's base rates of the code, "Архив ставок" a rate set of the
// rate archive (shown only when the host offers it). The records are
// borrowed for the dialog's life. Main thread only.
class REFERENCE_EXPORT TfmEditStavka final : public TDForm
{
    Q_OBJECT

public:
    TfmEditStavka(IZRNDataRecord *goods, IZRNDataRecord *goodsCountries, IZRNDataRecord *base,
                  IZRNDataRecord *baseCountries, const QString &country, bool import,
                  QWidget *owner = nullptr);
    ~TfmEditStavka() override;

    // --- the grid ---
    int RowCount() const { return int(m_rows.size()); }
    QString RowCaption(int row) const;
    int FindRow(const QString &caption) const;
    TCellEditData *Cell(int row, int column);
    // What the cell shows.
    QString CellText(int row, int column);
    // 0 next, 1 previous, 2 down, 3 up, from the focused cell.
    void MoveFocus(int direction);
    int CurrentRow() const;
    int CurrentColumn() const;
    void SetCurrentCell(int row, int column);
    // Ends the open cell edit, storing its value / cancels it.
    void EndCellEdit();
    void CancelCellEdit();

    // --- commands ---
    void BitBtn1Click();
    void BitBtn2Click();
    void btnArchiveClick();
    void RestoreBaseRates();
    // The archive's JSON object into the goods item: only the rate fields of
    // the base rates, numbers checked before anything is written. Answers an
    // error text (nothing written) or an empty one.
    QString ApplyArchiveRates(const QString &text);

    // --- choice lists ---
    QStringList LoadRateTypes(int sign) const;
    static QStringList LoadServiceCodes(int sign);
    static QStringList LoadPreferenceCodes();
    static QStringList LoadSigns();

    bool HomeCountry() const { return m_home; }

    // --- components ---
    QTableWidget *lst = nullptr;
    QLabel *lblState = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *btnArchive = nullptr;

    bool GetHelpContext(QString &helpFile, int &command, int &data) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildRateTree();
    void AddRow(const QString &caption, IZRNDataRecord *record);
    void AddCell(int column, IZRNDataRecord *record, const QString &field, const QStringList &choices = {},
                 const QString &text = QString(), int position = -1, int width = 0);
    void FitWindow();
    void refreshCells();
    void startEdit();
    bool FindEditableCell(int row, int column, bool rightwards, int &foundColumn);
    QStringList homeBaseFields() const;

    ComPtr<IZRNDataRecord> m_goods, m_goodsCountries, m_base, m_baseCountries;
    QString m_country;
    bool m_home = true;
    bool m_import = false;
    std::vector<TCellEditRow> m_rows;
    std::vector<QString> m_captions;
    class TEditStavkaDelegate *m_delegate = nullptr;
    friend class TEditStavkaDelegate;
};

// The rate editor over the records, modal; true when closed with "ОК".
REFERENCE_EXPORT bool EditRatesManually(IZRNDataRecord *goods, IZRNDataRecord *goodsCountries,
                                        IZRNDataRecord *base, IZRNDataRecord *baseCountries,
                                        const QString &country, bool import);
