// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/vehicles/tsdocument.h"

#include <QtCore/QHash>

class QLabel;
class TDataSource;
class TTBItem;
class TZRNGrid;

// "Расчет утилизационного сбора" (window kind 74): the fee header of the
// declaration (dd.utilhead) over the grid of every vehicle card of the
// declaration with its fee, payment order, minimum customs value and the
// box-47 payments. Main thread.
class DOCUMENTS_EXPORT TfmUFees : public TfmTSDocument
{
    Q_OBJECT
public:
    TfmUFees(QWidget *owner, IUnknown *context);
    ~TfmUFees() override;

    QString DocumentName() override;
    int GetDocumentType() override { return 2102; }
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void BeforeHide() override;

    // "Загрузить платежи из 47 графы".
    void CopyBox47Payments();
    void ContinueNumbering();
    void CreateXmlDocument();
    void WriteXml();
    void PrintDocument();

    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
        replacement->installEventFilter(this); // as every kept control
    }
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTBItem *command(TTBCustomItem *parent, const char *name, const QString &caption,
                     const std::function<void()> &work, const QString &shortCut = QString());
    void openCard();

    TDataSource *m_head = nullptr;
    TDataSource *m_cards = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBItem *> m_items;
    QHash<QString, QWidget *> m_controls;
    QPointer<QAction> m_continue;
    bool m_shown = false;
};

// True when the declaration has vehicle cards; the fee header is then made or completed.
DOCUMENTS_EXPORT bool PrepareUtilFeesWindow();
// The header exists with a date and (from box 9 when empty) a payer; posted.
DOCUMENTS_EXPORT void InitUtilHead();
DOCUMENTS_EXPORT void FillUtilHeadPayer(const QString &name, const QString &inn, const QString &kpp,
                                        const QString &postalCode, const QString &district,
                                        const QString &city, const QString &street, const QString &house,
                                        const QString &passport1, const QString &passport2,
                                        const QString &okpo, const QString &okato, const QString &ogrn);
// The first G474 of goods item g32's box-47 rows of that payment letter (by NPP):
// "0" for an empty sum, empty when there is no row.
DOCUMENTS_EXPORT QString GetG47PaymentValue(int g32, const QString &letter);

// Registers TfmUFees for window kind 74 and the fee preparation of the dispatcher.
DOCUMENTS_EXPORT void InstallUtilFeesWindow();
