// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"
#include "declaration/model/kdtdigests.h"
#include "platform/com/comptr.h"
#include "platform/db/dataset.h"
#include "printing/supplements/tbleditor.h"
#include "services/python/pybridge.h"

#include <QtCore/QDate>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidget;
class TcdsQuery;
class TcdsTable;
class TColumnEh;
class TDataSource;
class TDBGridEh;
class TField;
class TLinkObj;
class TPunktItem;
class TZRNButtonSet;

// The print-text producer of a supplement table (the regeneration of its texts
// when the editor closes): the table's family and whether it is the
// adjustment's variant. Empty for tables without texts.
struct PRINTS_EXPORT TOutsideTextProducer
{
    QString Kind; // "transport", "g40", "g44", "dinfo", "tovg", "pk", "dts13", "dts24", "dtsg"
    bool Adjustment = false;
    bool IsEmpty() const { return Kind.isEmpty(); }
};

// One row of the editor's point table: what EditOutsidePoint opens for a code.
struct PRINTS_EXPORT TOutsidePointRow
{
    QString Table; // may carry "|" and a variant
    QString Caption;
    QStringList KeyFields;
    TOutsideTextProducer Producer;
};
// The row of the point code; false for a code the editor does not open.
PRINTS_EXPORT bool FindOutsidePointRow(int point, TOutsidePointRow &row);
// The help topic of a point for the document type ("40_44", "DTC1"); false without one.
PRINTS_EXPORT bool OutsidePointHelpTopic(int point, int documentType, QString &topic);
// The help context number of the editor on that table and point.
PRINTS_EXPORT int OutsideHelpContext(const QString &baseTable, int point);

// The module-wide values of the one open editor; reset whenever it goes.
struct PRINTS_EXPORT TOutsideEditState
{
    int PendingGoods = -1;
    bool PendingGoodsOnce = true;
    int PendingRecord = -1;
    QString PendingField;
    QString GoodsFieldName = QStringLiteral("G32");
    QString DocIdResult;
    // The parent record's GUID of a nested editor (identification means).
    QString ParentGuid;
    // The point kind the grid shows.
    int CurrentPointKind = 0;
};
PRINTS_EXPORT TOutsideEditState &OutsideEditState();
PRINTS_EXPORT void ResetOutsideEditState();

// The calls into parts that other pieces of the program build: the value
// choice and the phrase lists of the output-properties module, the field
// properties dialog and the goods item's sub-editors. An empty one says in a
// message that its part is not in the program yet.
struct PRINTS_EXPORT TOutsideEditServices
{
    // Tdm_out.ChooseCode / ChooseFromPhrases / AddChosenRecords for the grid's field.
    std::function<bool(TDBGridEh *grid, TcdsTable *table, const TNodeData *point)> ChooseCode;
    std::function<bool(TDBGridEh *grid, TcdsTable *table, const TNodeData *point)> ChooseFromPhrases;
    std::function<bool(TDBGridEh *grid, TcdsTable *table, const TNodeData *point)> AddChosenRecords;
    // TfmFields.EditFieldSettings; true when the settings changed.
    std::function<bool(int settingsType, const QString &fieldKey, const QString &fieldName,
                       const QString &title)>
        EditFieldSettings;
    // The script-registered dictionary of (table, control); true when it handled the field.
    std::function<bool(const QString &table, const QString &control, int declType, TField *field)>
        SelectFromDictionary;
    std::function<void(QWidget *grid, const QString &nd, int npp, int uniq, int g32g, int g32)>
        EditSerialNumbers;
    std::function<void(QWidget *owner, TcdsTable *table)> EditWoodInfo;
    // True when the labels changed.
    std::function<bool(const QString &nd, const QString &guid, int npp, int g32)> EditLabelRanges;
    std::function<int(const QString &guid, int npp)> GetLabelsAmount;
    // The adjustment's rows of the point's box made ready (goods item 0: the
    // declaration's level, −1: every goods item); false when nothing was prepared.
    std::function<bool(int point, int npp, int goodsItem)> ApplyKDTBoxToItems;
};
PRINTS_EXPORT TOutsideEditServices &OutsideEditServices();

// The request to locate the record of a UNIQ in the open editor (window message 1124).
class PRINTS_EXPORT TOutsideLocateEvent : public QEvent
{
public:
    static QEvent::Type EventType() { return static_cast<QEvent::Type>(QEvent::User + 1124); }
    explicit TOutsideLocateEvent(int uniq) : QEvent(EventType()), Uniq(uniq) {}
    int Uniq;
};

// How the editor's modal run goes; tests put their own (the editor is built
// and shown, the answer is the modal result). Empty: exec().
using TOutsideEditRun = std::function<int(class TfmOutsideEdit &editor)>;
PRINTS_EXPORT TOutsideEditRun SetOutsideEditRun(TOutsideEditRun run);

// The additional-information editor: the points of one supplement table in
// a panel, the records of the selected point (and goods item) in a grid. One
// is open at a time, modally; it owns its subset of the table and the goods
// list. Main thread.
class PRINTS_EXPORT TfmOutsideEdit : public TfmCustomOutside
{
    Q_OBJECT

public:
    TfmOutsideEdit(QWidget *owner, int documentType, int pointCode, const QString &tableName);
    ~TfmOutsideEdit() override;

    std::unique_ptr<TcdsTable> EditTable;
    TField *NppField = nullptr;
    TField *G32Field = nullptr;
    TField *G32GField = nullptr;
    TField *UniqField = nullptr;
    quint8 FlagsShow = 0;
    bool ShowGoodsProps = false;
    std::unique_ptr<TcdsTable> GoodsList;
    QString CaptionFormat;
    QString LayoutName;
    TOutsideTextProducer PrintTextProc;
    std::function<TDataSet *(TDataSet *)> TableFilterProc;
    QStringList KeyFields;
    QStringList FieldInfos; // "FIELD=dictionary key|window name|code flag"
    TColumnEh *SerialColumn = nullptr;
    TColumnEh *WoodColumn = nullptr;
    TColumnEh *StatusColumn = nullptr;
    TColumnEh *RowNumberColumn = nullptr;
    TColumnEh *GoodsColumn = nullptr;
    bool NavigatedByUser = false;
    bool CanCloseCheck = true;
    std::unique_ptr<TcdsQuery> SerialQuery;
    QList<TPunktItem *> AllPointItems;
    int PointCodeOpened = 0;
    int PointDocType = 0;
    bool CurrentGoodsOnly = true;
    QPointer<QWidget> WindowTag; // the calling window's active control
    bool ApplyingTemplate = false;
    QString LastG441, LastG442;
    double LastG443 = 0; // TDateTime

    // --- the points (the panel) ---
    void LoadPoints(quint8 flags, int documentType);
    // `checkOnly`: only whether the point's FIELDS and VALUES pair up (raises as the range would).
    void ApplyPointRange(const QString &nd, TcdsTable *table, int goodsItem, bool goodsMode,
                         const TNodeData *point, bool checkOnly = false);
    void ApplyShowFlags(quint8 flags);
    void MarkOrphanRecords();
    // "Свойства пункта" for the selected point; the panel is loaded again after.
    void EditSelectedPointProps();
    TNodeData *SelectedPoint() const;
    bool SelectPointCode(int code);

    // --- the grid ---
    void BuildColumns(const TNodeData *point, bool allFields);
    void RegisterFieldInfos(TcdsTable *table, const TNodeData *point);
    void RefreshSerialNumbers();
    // The first serial number of the goods characteristic (G32, G32G, UNIQ); empty without one.
    QString SerialNumberOf(int g32, int g32g, int uniq) const;
    // The sums of the footer ("KOLVO=..", "G42=..") of the records the grid shows.
    QStringList FooterSums() const;
    void UpdateStatus();
    void UpdateCaption();
    // F4: the sub-editor or the value choice of the selected column.
    void ChooseValue();
    void EditFieldProps();
    void SetTotals(bool on);

    // --- modes and states ---
    void SetCopyMode(bool on) override;
    void SetGoodsMode(bool on) override;
    virtual void SetReadOnly(bool readOnly);
    bool GetHelpTopic(QString &topic) override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    // The goods navigator (first 0, prior 1, next 2, last 3).
    void NavigateGoods(int button);
    void Activate();
    // The data change of the edited table: computed quantities and the status.
    void tableDataChange(TField *field);

    // The controls.
    TZRNButtonSet *ButtonSet = nullptr;
    TDBGridEh *Grid = nullptr;
    std::unique_ptr<TDataSource> DataSource;
    std::unique_ptr<TDataSource> GoodsSource;
    QLabel *StatusLabel = nullptr;
    QLabel *FooterLabel = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[3] = {nullptr, nullptr, nullptr};
    QWidget *GoodsProps = nullptr;
    QLabel *G33Label = nullptr;
    QLabel *G312Label = nullptr;
    QWidget *NavGoods = nullptr;
    QToolBar *Toolbar = nullptr;
    QMenu *ActionMenu = nullptr;
    QMenu *DataMenu = nullptr;
    QMenu *ViewMenu = nullptr;
    QMenu *GridMenu = nullptr;
    QMenu *DeleteMenu = nullptr;
    QAction *ShowAllButton = nullptr;
    QAction *ShowAllField = nullptr;
    QAction *AllGoodsItem = nullptr;
    QAction *CopyModeItem = nullptr;
    QAction *TotalsItem = nullptr;
    QAction *GoodsPropsItem = nullptr;
    QAction *PointsPanelItem = nullptr;
    QAction *ItemPropsItem = nullptr;
    QAction *PhrasesItem = nullptr;
    QAction *DeleteGoodsItem = nullptr;
    QAction *GenerateAllItem = nullptr;
    QAction *MoveUpItem = nullptr;
    QAction *MoveDownItem = nullptr;
    QList<QAction *> DocListItems, TemplateItems, LinkAllItems, DeleteItems;
    QAction *FindDeleteItem = nullptr;
    QAction *ArchiveItem = nullptr;

    // A command by its caption (any menu or the tool bar); null when none.
    QAction *FindCommand(const QString &caption) const;

    // --- the records of the point (outsiderecords.cpp) ---
    // The closing step found that every print text must be made again.
    bool NeedsFullRegeneration = false;
    // While the editor writes a new record's values itself: no record rules.
    bool RecordsBusy = false;
    // The record being inserted is the first of the point.
    bool InsertingIntoEmpty = false;
    // Adjustments: the digests of the goods items that had records of a point
    // at opening, by point code (what the box corrections are registered against).
    QHash<QString, TGoodsDigestList> PointSnapshots;
    // Takes PointSnapshots over every goods item of the points of the panel.
    void TakePointSnapshots();
    // The data source changed state: the point of a record left edited is marked changed.
    void RecordStateChanged();
    // The values of a new record: declaration, goods item, key values, defaults or the copy.
    void InitNewRecord(TDataSet *table);
    // Box 44: the document number against the mask of its code; aborts the post on request.
    void CheckNumberMaskBeforePost(TDataSet *table);
    void NoteRecordDeleted(TDataSet *table);
    // 0 the selected rows, 1 the point's records of the goods item, 2 the goods
    // item's, 3 the declaration's, 4 the point's of every goods item.
    void DeleteRecords(int kind);
    void MoveRecord(bool down);
    // The closing checks; false keeps the editor open.
    bool FormCloseQuery();
    void done(int result) override;

    // --- the print texts (outsidetexts.cpp) ---
    // The closing step: the print texts of the edited table made again; true when the editor may close.
    bool GenerateEditorTexts();
    // "Сформировать текст для печати для всех товаров".
    void GenerateTextsForAllGoods();

    // --- copying (outsidecopy.cpp) ---
    void CopyRecordsToGoods(bool chosen);
    void CopyPointToAllGoods();
    void CopyGoodsToOtherGoods();
    void LoadFromOtherDeclarations();
    void LinkDocumentsFromOtherDeclarations();
    void AppendToTraditionalName();
    void ApplyTemplates();
    void LinkAllDocuments();
    void ShowG44DocumentList();
    // The record of that UNIQ (window message 1124); all goods first when it is not shown.
    void LocateRecordByUniq(int uniq);
    // The data model's table the editor works on; raises for one outside the model, so that
    // no statement names a table the program does not know.
    TcdsTable *ModelTable() const;
    // The records read again (from the database with `reload`), the point's range set again.
    void RefreshView(bool reload = false);
    // The scripts' object of the point ("gtd.docs.outside"); kept once a link used it.
    TPyObject TemplateObject;
    TPyObject GetTemplateObject();
    // The link of the box 44 records to their documents (made with the columns of
    // "DECL_G44" and "KDT_G44"), or null.
    std::unique_ptr<TLinkObj> LinkObject;
    // After a document was linked to a box 44 record: the scripts check the other records.
    void CheckOtherLinks();
    // The commands the secondary documents' module lists for the editor ("Меню для модулей").
    QList<QAction *> ModuleItems;
    // The record's counter (UNIQ): the table's largest number plus one, counted on
    // during a copy of many records (NextCounter above 0).
    void AssignCounter(TDataSet *record);
    int NextCounter = 0;

    // --- loading (outsideload.cpp) ---
    // While a loader writes records: the number masks are not asked about at each post.
    bool Loading = false;
    void LoadFromTextFile();
    // The transport or document numbers of the file into DECL_DKD or DECL_G44.
    void LoadTextFile(const QString &fileName);
    void LoadPointFromExcel();
    // The imported rows into the edited table by the import mode (1 append,
    // 2 over the records from the current one, 4 after the last), in one batch.
    void MergeImportedRows(TDataSet *rows, int mode);
    void UnloadToExcel();
    void LoadRegistryDocuments(bool certificates);
    void CopyDocumentsFromBox54();
    void FillBox40FromOtherDeclarations();
    void FillBox40FromApplication();
    void ReloadDtsDocuments();
    void FillGoodsSTZ();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createControls();
    void buttonSetChange();
    void goodsDataChange();
    void computeQuantities(TField *field);
    void drawCellText(TColumnEh *column, QString &text);
    bool hasGoodsField() const;
    QString nd() const;
    int adjustmentNumber() const;
    // The declaration's goods list stands on this goods item.
    int currentGoodsItem() const;
    int goodsItemCount() const;
    void createRecordCommands();
    void createDocumentLink(const TNodeData *point, int settingsType);
    void createLoadCommands();
    bool checkExportDate();
    bool checkTransportNumbers();
    void copyRecordTo(TcdsTable *target, const QStringList &values, int goodsItem);
    TDataSetState m_lastState = dsInactive;
    bool m_linking = false;

    bool m_shown = false;
    bool m_moveButtonsEnabled = false;
    bool m_readOnly = false;
    // The grid layouts of the points left (columns by field in their order,
    // width, shown), kept while the editor is open and written to Data3.ini
    // in one go when it is hidden.
    struct TColumnLayout
    {
        QString field;
        int width = 0;
        bool visible = true;
    };
    QHash<QString, QList<TColumnLayout>> m_layouts;
    void saveLayout();
    void loadLayout();
    void commitLayouts();
    mutable bool m_summing = false; // the sums walk the table: no status meanwhile
    QString m_sortField;
    QHash<QString, QString> m_serials; // "G32/G32G/UNIQ" -> first serial number
};

// Opens the editor on the point as the point table says and returns when it
// is closed; the goods item (−1: the current one), once flag, record number
// (−1: none) and field name become the pending values first. An unknown code
// opens nothing.
PRINTS_EXPORT void EditOutsidePoint(int point, bool onlyApplicable, int goodsItem = -1, bool goodsOnce = true,
                                    int record = -1, const QString &fieldName = QString(), int reserved = 0);
// Opens the editor on any table of the declaration data module; answers the
// modal result. Raises "Внимание! Не задана таблица просмотра" without a table.
PRINTS_EXPORT int ShowOutsideEdit(int documentType, int point, bool onlyApplicable, const QString &tableName,
                                  const QString &captionFormat, const TOutsideTextProducer &producer,
                                  const std::function<TDataSet *(TDataSet *)> &filter,
                                  const QStringList &keyFields, const QString &parentGuid = QString());
// The number formed by the trailing digits of `last`, minus that of `first`,
// plus 1; 0 when negative ("ABC0001".."ABC0005" are 5).
PRINTS_EXPORT int CountIdRange(const QString &first, const QString &last);
// The declaration point of an adjustment point (172 → 31, 180..194 → code − 50 ...); others unchanged.
PRINTS_EXPORT int KdtPointToDeclPoint(int point);

// Whether an adjustment keeps the goods items of the point at opening to register
// its corrections on closing (not 30, 50, 70, 101..105, 111..115, 131..144, nor 120
// while the marking digest is counted, setting "HASHCALC").
PRINTS_EXPORT bool OutsidePointKeepsSnapshot(int point);

// The host's progress for the editor's long work, when the host has one:
// started with its text and steps, ended when it goes.
class TOutsideProgress
{
public:
    TOutsideProgress(const QString &text, int steps);
    ~TOutsideProgress();
    TOutsideProgress(const TOutsideProgress &) = delete;
    TOutsideProgress &operator=(const TOutsideProgress &) = delete;
    void step();

private:
    ComPtr<struct IZRNProgress> m_progress;
};

// Runs a command of the editor: its error is shown, a silent abort is not.
PRINTS_EXPORT void OutsideEditGuarded(const std::function<void()> &work);

// Puts the editor behind the main window's supplement commands.
PRINTS_EXPORT void InstallOutsideEdit();
