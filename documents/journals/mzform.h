// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"
#include "data/client/cdstable.h"
#include "platform/com/comptr.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QCheckBox;
class QLabel;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class TDataSet;
class TDataSource;
class TDBText;
class TField;
class TTBCustomItem;
class TZRNGrid;
class TClientDataSet;
struct IZRNDataRecord;
struct IZRNXLSCustomize;

// One labelled control of a journal form: the label, the field and the
// section caption above it; area 'T' tool bar, 'M' entry, 'D' goods item,
// 'G' goods grid column, 'B' previous-documents grid column.
struct DOCUMENTS_EXPORT TMagazLayoutItem
{
    char area;
    QString section;
    QString label;
    QString field;
};
// The layout of the journal form `formName` ("fmPril6" .. "fmGTD_OUT"), in order.
DOCUMENTS_EXPORT const QList<TMagazLayoutItem> &MagazLayout(const QString &formName);
// The name of the control of `field` in an area of a form: "mz" + field unless
// the form names it otherwise ("ctG34" for the goods' KODS_PT).
DOCUMENTS_EXPORT QString MagazControlName(const QString &formName, char area, const QString &field);

// What the journal windows hand to the parts of the program that are not
// theirs.
struct DOCUMENTS_EXPORT TMagazHooks
{
    // The output of the shown entry into the DBF files ("Выгрузить текущую запись ?").
    std::function<void(QObject *sender, TcdsTable *master, TcdsTable *goods)> UnloadEntry;
    // "Экспорт данных в расчет контракта".
    std::function<void(TcdsTable *master, TcdsTable *goods, int contractType)> ExportToContract;
    // The Excel import: the dialog over the record with the customisation,
    // answering its result (6, 8, or another for the rest).
    std::function<int(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize)>
        LoadFromExcel;
    // The remark of a journal file's field in the unload settings; "???" when none.
    std::function<QString(const QString &file, const QString &field)> FieldRemark;
    // The short name (KRNAIM) of a currency code; empty when unknown.
    std::function<QString(const QString &code)> CurrencyShortName;
    // The short name (KRNAIM) of a country by numeric or two-letter code.
    std::function<QString(const QString &code)> CountryShortName;
};
DOCUMENTS_EXPORT TMagazHooks &MagazHooks();

// The contract type of a journal entry exported to the contract calculation:
// 0 for PRIL6, PRIL8, TIR6 and TIR_IM, 1 for GTD_OUT and TIR_EK, 2 otherwise.
DOCUMENTS_EXPORT int MagazContractType(int documentType);

// The two-letter country of the contract goods of a journal goods item: the
// entry's G17C for contract type 1, else the item's KODS_PT; "RU" without the field.
DOCUMENTS_EXPORT QString MagazContractCountry(int contractType, TDataSet *master, TDataSet *goods);
// The entry and its goods as contract 1 (the contract scripts' errors propagate).
DOCUMENTS_EXPORT void MagazExportToContract(TcdsTable *master, TcdsTable *goods, int contractType);

// The letters and the number of a TIR carnet typed in one cell: the digits-only
// word is the number, a word without Latin letters the series; later words win.
DOCUMENTS_EXPORT QPair<QString, QString> SplitCarnetNumber(const QString &text);
// "N_MDP" and "MDPLETTERS" of a carnet text: 0 when written, E_FAIL for an
// empty text or any other field (the import then stores the text itself).
DOCUMENTS_EXPORT int MagazSetCarnetField(TDataSet *target, const QString &field, const QString &text);

// The window base of the seven delivery-journal windows: the entry above in a
// scroll box, the goods below as a grid or as one item's fields, the goods
// navigator with the numbering and the maximum-weight flag, re-totalling of
// the entry, printing through the journal report and the commands
// "Статистика", "Объединить товары с одинаковыми кодами ТН ВЭД", "Экспорт
// данных в расчет контракта" and "Загрузить из Excel". Made by the dispatcher
// for window kinds 120 to 126. Main thread.
class DOCUMENTS_EXPORT TFormMagaz : public TMDIChildForm
{
    Q_OBJECT

public:
    TFormMagaz(QWidget *owner, IUnknown *context);
    ~TFormMagaz() override;

    // The construction after the subclass has set its names (virtual calls reach it).
    void Construct();

    int GetDocumentType() override { return m_documentType; }
    void EditFieldSettings(QWidget *control, TField *field) override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;

    virtual void BindDataSets() {}
    virtual void ResetStatistics() = 0;
    virtual void AddToStatistics(TDataSet *goods) = 0;
    virtual void ShowStatistics() = 0;

    // -1 for journals without receivers, else 1 to 3 from the goods' N_RECEIVER.
    int GetReceiverIndex() const;
    // Refuses (silently, after its warning) a goods item against the flag.
    void CheckMaxWeightGoods();

    void DetailGridKeyDown(int &key);
    // Before the navigator's delete: the only goods item 1 stays.
    void DetailNavigatorBeforeDelete();
    void GoodsListSpeedButtonClick();
    void CheckBox1Click();
    void DetailDataSourceStateChange();
    virtual void DetailDataSourceDataChange(TField *field);
    virtual void MasterDataSourceDataChange(TField *field);
    void StatButtonClick() { ShowJournalStatistics(); }
    void ShowJournalStatistics();
    void N3Click();
    void mKontraktClick();
    void ImportItemClick();
    // The in-memory table of the Excel import: the fields of the entry and
    // then of the goods (TIMESTAMP, ND and UNIQ left out, the entry's winning),
    // labelled by their remarks; a field without one is shown by its name, hidden.
    std::unique_ptr<TClientDataSet> BuildImportTable();
    void PrintEntry();
    void OutputEntry(QObject *sender);

    TcdsTable *Master() const { return m_master; }
    TcdsTable *Goods() const { return m_goods; }
    bool Busy() const { return m_busy; }
    bool MultiReceiver() const { return m_multiReceiver; }
    QString TableName() const;
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }
    // The control of a field of the entry ('M') or the goods item ('D').
    QWidget *FieldControl(char area, const QString &field) const;

    TDataSource *MasterDataSource = nullptr;
    TDataSource *DetailDataSource = nullptr;
    QWidget *MasterPanel = nullptr;
    QScrollArea *MasterScrollBox = nullptr;
    QScrollArea *DetailScrollBox = nullptr;
    QSplitter *MasterDetailSplitter = nullptr;
    QWidget *DetailPanel = nullptr;
    QToolBar *NavigatorPanel = nullptr;
    TDBText *DBTextNumTov = nullptr;
    TDBText *DBTextCountTov = nullptr;
    QToolButton *GoodsListSpeedButton = nullptr;
    QToolBar *DetailNavigator = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    TZRNGrid *DetailGrid = nullptr;
    QWidget *MasterShapeGreen = nullptr;
    QWidget *MasterShapeRed = nullptr;
    QWidget *DetailShapeGreen = nullptr;
    QWidget *DetailShapeRed = nullptr;
    // The rate and US-dollar labels beside the goods' currency and the
    // country name beside KODS_PT (null in the windows without them).
    QLabel *lblKurs = nullptr;
    QLabel *lbl42USD = nullptr;
    QLabel *lblG34 = nullptr;

    static constexpr int DetailPanelMaxHeight = 500;
    static constexpr int DetailPanelDesignHeight = 200;

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
        replacement->installEventFilter(this); // as every kept control
    }
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The scroll box that holds the focused control; none for a grid.
    QAbstractScrollArea *WheelTarget() const;

    // Set by the subclass before Construct().
    void SetJournal(const QString &formName, TcdsTable *master, TcdsTable *goods, int documentType,
                    const QString &caption, int helpContext);
    TTBCustomItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                           const std::function<void()> &click);
    void guarded(const std::function<void()> &work);
    // Sets Busy for a scope and restores it.
    class TBusy
    {
    public:
        explicit TBusy(TFormMagaz *w) : m_w(w), m_old(w->m_busy) { w->m_busy = true; }
        ~TBusy() { m_w->m_busy = m_old; }
        TBusy(const TBusy &) = delete;
        TBusy &operator=(const TBusy &) = delete;

    private:
        TFormMagaz *m_w;
        bool m_old;
    };
    bool suppressed() const;
    // Posts pending edits of the goods and the entry; false without a journal.
    bool PostPending();
    void showFlag();
    // The window's own pickers; true when the control was handled.
    virtual bool SelectOwnValue(QWidget *control, TField *field)
    {
        (void)control;
        (void)field;
        return false;
    }

    QString m_formName;
    QPointer<TcdsTable> m_master;
    QPointer<TcdsTable> m_goods;
    int m_documentType = 3000;
    TField *m_maxWeightField = nullptr;
    QList<TField *> m_maxWeightFields;
    bool m_multiReceiver = false;
    bool m_busy = false;

private:
    void buildForm();
    void buildArea(char area, QWidget *box, TDataSource *source);
    void insertGoodsBefore();
    void mergeGoods();
    void savePanel();

    QHash<QString, TTBCustomItem *> m_items;
    QHash<QString, QWidget *> m_controls; // "M:FIELD" / "D:FIELD"
    bool m_saved = false;
};

// Registers TfmPril6, TfmTir6, TfmTir_ek, TfmTir_im, TfmTir_tr, TfmTir_pr and
// TfmGTD_OUT for the window kinds 120 to 126 and the journal print.
DOCUMENTS_EXPORT void InstallJournalWindows();
// The window made for a kind of 120 to 126 (null for another kind, or
// without the journal module).
DOCUMENTS_EXPORT ComPtr<TFormMagaz> CreateJournalWindow(int kind);
