// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The invoice window of the current declaration (window kinds 43, the
// invoice of type 2, and 44, the export invoice of type 5): the header of the
// current dm.ODoc record on its tab, its rows (dm.ODoc_d) in a grid with the
// totals under it, the commands that fill, sort, group and check the rows,
// and the transfer of the rows into the declaration's goods items. Main
// thread; the totals are read on a connection of their own.

#include "declaration/windows/mdichild.h"
#include "data/excel/xlscustomize.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QLabel;
class QTabWidget;
class QWidget;
class TcdsTable;
struct IZRNProgress;
struct IZRNTnvedManager3;
class TColumnEh;
class TCustomRemoteServer;
class TDataSource;
class TExchangeAlias;
class TTBCustomItem;
class TZRNGrid;

// The settings type of the invoice's fields: 5002 the invoice, 5005 the export invoice.
inline constexpr int InvoiceDocumentType = 5002;
inline constexpr int ExportInvoiceDocumentType = 5005;

// Finds the declaration's first invoice (type 2 when `ordinary`, else the
// export invoice of type 5) and makes the current dm.ODoc record of it.
// Without `force` a found invoice answers 1. A blocked declaration raises
// "Невозможно создать Инвойс: декларация заблокирована."; without `force`
// and no invoice the user is asked, and No answers 0. Otherwise a new record
// gets the field-settings defaults, the declaration's currency and the
// header filled from the declaration; answers 3 when an invoice existed, 2
// when not. The new record is written in one transaction.
DOCUMENTS_EXPORT int CreateInvoiceWindow(bool ordinary, bool force);

// Replaces the "*" placeholders of the current invoice header (in edit) by
// the declaration's values.
DOCUMENTS_EXPORT void FillInvoiceHeaderFromDecl(bool ordinary);

// "Из ДТ": the import invoice's header from the declaration, then the rows
// replaced by one row for each goods item (each of its characteristics
// records when `allCharacteristics`), numbered 1, 2, 3 ...; one transaction.
// `progress`, when given, counts the goods items.
DOCUMENTS_EXPORT bool LoadInvoiceFromDeclaration(bool allCharacteristics, bool ordinary,
                                                 IZRNProgress *progress = nullptr);

// What the Excel import module calls while it writes the invoice's rows: each
// row joins the invoice (ND, MainID); a text "~...~" goes into its field as it
// stands; the first row with a currency gives it to a header without one
// (ApplyCurrencyToHeader, once the rows are written).
class DOCUMENTS_EXPORT TZRNXLSInvoiceCustomize final : public TZRNXLSCustomize
{
public:
    TZRNXLSInvoiceCustomize(const QString &nd, int id);
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    void ApplyCurrencyToHeader();

private:
    QString m_nd;
    int m_id;
    QString m_currency;
};

// A digital currency code's letters ("BUK"; the code itself when not in the
// classifier) and its short name ("KRNAIM"; empty when not there).
DOCUMENTS_EXPORT QString InvCurrencyLetters(const QString &digital);
DOCUMENTS_EXPORT QString InvCurrencyName(const QString &digital);

// The totals of an invoice's rows.
struct TInvoiceTotals
{
    int positions = 0;
    long long places = 0;
    double gross = 0, net = 0, invoiceValue = 0, customsValue = 0, statValue = 0;
    QString error; // what stopped the reading; the figures gathered so far stand
};

// The totals' queries, their names as the rows' table has them; made on the main thread.
struct TInvoiceTotalsSql
{
    QStringList positions; // each answers a count of positions
    QString groups;        // the rows' currency, places, weights and values
    bool hasG332 = false;
};
DOCUMENTS_EXPORT TInvoiceTotalsSql MakeInvoiceTotalsSql(TcdsTable *rows, bool noMergeGoods);

// What the queries give: the totals but the values, and the values summed by currency.
struct TInvoiceTotalsFigures
{
    struct TGroup
    {
        double g42 = 0, g45 = 0;
        bool g42Set = false, g45Set = false;
    };
    TInvoiceTotals totals;
    QHash<QString, TGroup> groups;
};

// Runs the queries of the invoice `mainId` on `server` (any thread; the
// server is that thread's alone while it runs). Never raises: a failure is in
// the figures' error, the figures gathered so far stand.
DOCUMENTS_EXPORT TInvoiceTotalsFigures ReadInvoiceTotalsFigures(TCustomRemoteServer *server,
                                                                const QString &fullname,
                                                                const TInvoiceTotalsSql &sql, int mainId);

// The values of the figures in the invoice's currency `currency`; `rate(from,
// to)` converts between currencies (at the declaration date). Main thread.
DOCUMENTS_EXPORT TInvoiceTotals
ApplyInvoiceRates(const TInvoiceTotalsFigures &figures, const QString &currency, bool rateG45Set,
                  const std::function<double(const QString &, const QString &)> &rate);

// Reads the totals of the invoice `mainId` with its currency `currency` from
// the rows' table; `rate(from, to)` converts between currencies (at the
// declaration date). Never raises: a failure is in `error`.
DOCUMENTS_EXPORT TInvoiceTotals
ReadInvoiceTotals(TcdsTable *rows, int mainId, const QString &currency, bool noMergeGoods, bool rateG45Set,
                  const std::function<double(const QString &, const QString &)> &rate);

// The code check's list: one line with a link to its row (G32) for each row
// whose code the nomenclature does not give as current on `date`, the codes
// escaped; empty when all are current (or without a nomenclature). `date` is
// a TDateTime.
DOCUMENTS_EXPORT QString InvoiceCodeCheckHtml(TcdsTable *rows, int mainId, IZRNTnvedManager3 *service,
                                              int version, double date);

// The invoice window.
class DOCUMENTS_EXPORT TfmInvoice : public TMDIChildForm
{
    Q_OBJECT
public:
    // The posted messages: the Excel load of the file given and the totals shown.
    static constexpr QEvent::Type LoadExcelEvent = static_cast<QEvent::Type>(QEvent::User + 1026);
    static constexpr QEvent::Type TotalsEvent = static_cast<QEvent::Type>(QEvent::User + 1025);

    TfmInvoice(QWidget *owner, IUnknown *context, const QString &excelFile = QString());
    ~TfmInvoice() override;

    QString DocumentName() override;
    int GetDocumentType() override;
    HRESULT SetWindowKind(int kind) override;
    void PostDeferredUpdate() override;
    void DeclBlockChanged(bool blocked) override;
    // The pickers by field: the participants register, the phrases, the
    // classifiers, the calculator, the text dialogs, the terms, the box 44
    // document kinds, the additional information of the code.
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    // The copy into the rows (all or the chosen), then the rows and the totals read again.
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    bool CanAppendToDict(QWidget *control) override;

    bool IsExport() const;
    bool Busy() const { return m_busy; }
    bool GroupingMode() const { return m_grouping; }

    // The commands, as the tool bar and the menu "Инвойс" run them.
    void ShowListClick();
    void DeleteInvoiceClick();
    void AddRowClick();
    void DeleteRowsClick();
    void SortByCodeClick();
    void TransferClick();
    void CheckCodesClick();
    void SetGroupingMode(bool on);
    void ToggleGroupingClick();
    void FillGroupsClick();
    void SetUnit(int unit);
    void SplitCostsClick();
    void SplitWeightClick();
    void LoadFromDeclarationClick();
    void LoadFromSpecificationClick();
    void LoadFromExcelClick();
    void LoadFromArticlesClick(); // "Из артикулов", offered with the article catalogue's scripts
    void CreateCmrClick();
    void UnloadXmlClick(); // "Выгрузить в XML": write_xml("Invoice") of the XML mapping scripts
    void TransformClick(); // "Преобразовать": multi_transform of the same scripts
    void FillFromIpoClick(); // "Заполнить из ОИС": check_ipo_invoice of the intellectual property scripts
    void PrintInvoiceClick();
    void PrintGoodsClick();
    // Orders the rows by the title of the column of `field` (G32, GROUPID or G33).
    void SortByTitle(const QString &field);

    // The totals: unless the window is busy, a running computation is waited
    // for and dropped, and a new one starts on a worker over the window's own
    // connection; the posted message of the last one started shows its totals.
    void StartInvoiceTotals();
    bool TotalsRunning() const { return m_totalsJob != nullptr; }
    // Waits for a running computation and shows its totals.
    void WaitForTotals();
    // The totals last shown, a running computation waited for first.
    const TInvoiceTotals &Totals()
    {
        WaitForTotals();
        return m_totals;
    }
    // Checks every code of the rows; false, with the list docked, when some is not current.
    bool CheckInvoiceCodes();
    // The list the last check showed, empty when every code was current.
    const QString &CodeCheckHtml() const { return m_codeHtml; }
    // Goes to the row of the list's link (G32; 1 when it is no number).
    void LocateCodeRow(const QString &link);
    // Whether the code is current (asked of the nomenclature once a window).
    bool CodeIsCurrent(const QString &code);
    int CodeStatusAsked() const { return m_codeAsked; }

    TZRNGrid *Grid() const { return m_grid; }
    QTabWidget *PageControl() const { return m_pages; }
    // The command by its caption (the tool bar's button when it has one).
    TTBCustomItem *Command(const QString &caption) const { return m_commands.value(caption); }
    QLabel *TotalLabel(const QString &caption) const;
    QString ExcelFile() const { return m_excelFile; }

protected:
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class TTotalsJob;
    void dropTotalsJob();
    TTBCustomItem *addCommand(TTBCustomItem *parent, const QString &name, const QString &caption,
                              const std::function<void()> &click);
    QWidget *buildImportHeader();
    QWidget *buildProformaHeader();
    QWidget *buildRows();
    void guarded(const std::function<void()> &work);
    void showTotals();
    void renumberRows(const QString &orderFields);
    void refreshRows();
    int invoiceId() const;
    void postRows();
    void applyKind();
    void tickUnit(int unit);

    QString m_excelFile;
    int m_kind = 0;
    bool m_setUp = false;
    bool m_busy = false;
    bool m_grouping = false;
    bool m_noMergeGoods = false;
    QString m_rowCurrency;
    QString m_rateVersion;
    TInvoiceTotals m_totals;
    std::shared_ptr<TTotalsJob> m_totalsJob;       // the computation whose totals are to be shown
    std::unique_ptr<TExchangeAlias> m_totalsAlias; // its connection, made on the first computation
    QString m_totalsCurrency; // the header's currency and the box 45 flag it started with
    bool m_totalsRateG45 = false;
    QString m_codeHtml;
    QHash<QString, bool> m_codeStatus;
    int m_codeAsked = 0;
    TDataSource *m_header = nullptr;
    TDataSource *m_rows = nullptr;
    QTabWidget *m_pages = nullptr;
    QPointer<QWidget> m_importTab, m_proformaTab, m_rowsTab;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
    QHash<QString, QPointer<QLabel>> m_totalLabels; // the header total goes with its tab
    QList<QObject *> m_blockedItems;
};

// Registers the window class TfmInvoice and the main window's invoice routine.
DOCUMENTS_EXPORT void InstallInvoiceWindow();
