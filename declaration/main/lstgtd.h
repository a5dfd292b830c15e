// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/services/doblists.h"
#include "declaration/declaration_global.h"
#include "declaration/main/listintf.h"
#include "framework/windows/mdiframe.h"
#include "platform/com/guid.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <memory>

class QSplitter;
class TColumnEh;
class TDBGridEh;
class TDataSource;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;
class TdmList;
struct TDeclTypeRef;

// Declarations shown in red (just loaded from archives or XML, or restored)
// and the hits of the last search (ND and goods item), shown in blue; one of
// each per process.
DECLARATION_EXPORT QStringList &DeclListRedList();
DECLARATION_EXPORT TFoundList &DeclListBlueList();

// What the list grid draws in the columns that are not list fields.
enum TAcceptedBall { abNone, abRed, abYellow, abGreen, abBlue, abMagenta };
// The ball of the column of acceptance by customs: magenta for STATUS bit 64,
// else green for 16, blue for 32, red for 8, else yellow when G07 is longer
// than 18 characters (a registration number), else none.
DECLARATION_EXPORT TAcceptedBall DeclAcceptedBall(int status, const QString &g07);
// The whole days from G542 to today of a registered (G07 of 19 characters or
// more), not released declaration; -1 when the column stays empty.
DECLARATION_EXPORT int DeclDaysIssued(const QString &g07, int status, const QDate &g542, const QDate &today);
// "Ф-1" to "Ф-4" for the customs value form "1" to "4", else empty.
DECLARATION_EXPORT QString DeclDtsFormText(const QString &typDtc);
// "КДТ" for the adjustment mark "5", else empty.
DECLARATION_EXPORT QString DeclKdtMarkText(const QString &typeKts);

// The document window of window kind 0: the grid of all declarations of the
// database (the list of TdmList) with the list's tool bar and menus, the
// goods of the current declaration below it, and the list's services to its
// context, the main window and the scripts. Made without owner or parent and
// handed over as IZRNWindow; at most one is open (Instance). Main thread.
class DECLARATION_EXPORT TfmListGtd : public TfrMDIFrame,
                                      public IZRNDeclListView,
                                      public IZRNSelectedIds,
                                      public IZRNSelectedRows,
                                      public IZRNSelectND,
                                      public IZRNCurrentId,
                                      public IZRNDocumentTransfer
{
    Q_OBJECT

public:
    static constexpr int LargeListRows = 5000;

    TfmListGtd(QWidget *owner = nullptr, IUnknown *context = nullptr);
    ~TfmListGtd() override;
    // The open list window, or null.
    static TfmListGtd *Instance();

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfrMDIFrame::AddRef(); }
    ULONG Release() override { return TfrMDIFrame::Release(); }

    // IZRNDeclListView
    HRESULT AddHighlight(const QString &nd) override;
    HRESULT ClearHighlights() override;
    HRESULT Reload() override;
    // IZRNSelectedIds: the marked rows' ND, or the current row's.
    HRESULT GetSelectedIds(IZRNStrings *collector) override;
    // IZRNSelectedRows
    int Count() override;
    HRESULT GotoItem(int index) override;
    HRESULT ClearSelection();
    // IZRNSelectND
    HRESULT SelectND(const QString &nd) override;
    // IZRNCurrentId: ND of the current row.
    QString GetCurrentId() override;
    // The document lock: LockDecls.
    HRESULT Lock(QObject *sender) override;
    bool CanLock() override { return true; }
    // IZRNDocumentTransfer: mode 0 writes the marked declarations into the
    // transfer pair of the temporary folder, mode 1 loads the first file.
    HRESULT Transfer(int mode, QString &files) override;

    // Overrides of the window classes.
    QString DocumentName() override;
    HRESULT GetCaption(QString *text) override;
    HRESULT SetContext(IUnknown *context) override;
    void SaveGridLayouts() override;
    void LoadGridLayouts() override;
    void DeclBlockChanged(bool blocked) override;
    int HandleKey(int key, Qt::KeyboardModifiers shift) override;

    // The grids and controls, by their names.
    TDBGridEh *DBGridEh1() const { return m_grid; }
    // The goods grid, made at this first ask as at every other use (GoodsGrid).
    TZRNGrid *DBGridEH2() { return GoodsGrid(); }
    TTBCustomItem *Item(const QString &name) const;
    TdmList *List() const;
    // The last text given to the status line.
    const QString &StatusText() const { return m_statusText; }

    // --- commands ---
    // Window kind 100 + flags through the context after the delayed action:
    // "Новая" (flag 4 without an active client filter), Insert (101 with a
    // client filter, else 105), Alt+Insert (102 or 106).
    void NewDeclarationClick(int kindWithoutFilter, int kindWithFilter);
    void EditClick();
    // "Копировать текущий документ" (listcopy.cpp).
    void CopyClick();
    // The outside XML check of the current row's declaration (listcopy.cpp).
    void CheckClick();
    void ChangeTypeClick();
    void SearchClick(bool continueSearch);
    void FilterClick();
    void ResetFilterClick();
    void CopyNumberClick();
    void RefreshClick();
    void ClientClick();
    // sender null: only normalises the mode and applies it.
    void btnClientFilterClick(QObject *sender);
    void HideBlockedClick();
    void HideIssuedClick();
    void HideOtherWorkplacesClick();
    void ToggleMarkClick();
    // "Выгрузка": the marked declarations, or the current one.
    void ExportMarkedClick();
    // Files dropped on the window: archives, XML declarations, Excel invoices.
    void DropFiles(const QStringList &files);

    // --- commands on marked declarations (listcommands.cpp) ---
    // The number of declarations deleted; silent: no questions, no scripts.
    int DeleteMarkedDecls(bool silent);
    // 0 or 1; raises for a blocked declaration.
    int DeleteDecl(TDataSet *dataSet, bool askScripts);
    void DeleteClick();
    void RestoreDeletedDecls();
    void LockDecls();
    void ExportDeclsToPdf(const GUID &reportType);
    void ExportApplicationsToPdf();
    // -1 refused, else the number of declarations changed.
    int LoadActNumbers();
    void LoadActNumbersClick();
    void FillBox7Cmd();
    void EditCommentCmd();
    void EditReleaseInfoCmd();
    bool ReloadDeclTables();
    // The ND of the marked rows, in selection order.
    QStringList MarkedNDs() const;

    // --- archive files (listarchive.cpp) ---
    void SaveToArchiveCmd(bool withDeletion);
    // Writes the marked declarations (or the current one) into a new archive.
    bool WriteArchive(const QString &file);
    void LoadArchiveFileCmd();
    // -1 when nothing was loaded, else the number of archive declarations visited.
    int LoadArchiveFile(const QString &file, int mode, int &newCount, int &otherCount);
    void BatchLoadArchives();

    // The large-list notice, once per program run unless forced.
    void CheckLargeList(bool force);
    void UpdateCommandStates();
    void RefreshStatus();
    void RebuildColumns() { BuildColumns(); }
    // The goods grid of the current declaration (option СписокТоваров).
    void UpdateGoodsGrid();
    // The marked rows' declarations for the commands on marked declarations.
    QList<TDeclTypeRef> SelectedDeclarations();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildControls();
    // The goods grid of the current declaration, made at its first use: hidden,
    // with its columns, the layout, price title and share of the splitter that
    // the window was given before, as if it had been there from the start. A
    // use that only hides it or reads its data set asks m_goodsGrid (null
    // until then: a grid never made is hidden and bound to nothing).
    TZRNGrid *GoodsGrid();
    void BuildGoodsGrid();
    void BuildColumns();
    void BindList();
    void ApplyTitleClick(TColumnEh *column);
    void RefreshClientButton();
    bool ClientFilterActive() const;
    void ListRowChanged();
    QList<int> MarkedRecNos() const;
    void RunGuarded(const std::function<void()> &command);
    // Flips a hide switch, stores its list option, applies it and reloads; answers the new state.
    bool ToggleListSwitch(const QString &item, const QString &option, const std::function<void(bool)> &apply);
    void ExportPdf(const GUID &type, bool applications);
    bool LocateRowDecl();
    TTBItem *AddItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                     const std::function<void()> &click, const QKeySequence &shortcut = {});

    QPointer<TdmList> m_list;
    TDataSource *m_dsDecl;
    TDataSource *m_dsDoblist;
    TDBGridEh *m_grid;
    TZRNGrid *m_goodsGrid = nullptr;
    QSplitter *m_splitter;
    // What the window was given for the goods grid before it was made.
    bool m_goodsLayoutAsked = false; // LoadGridLayouts ran
    int m_goodsHeightAsked = -1;     // the splitter's share asked by SetContext
    QString m_goodsPriceTitle;       // the G38Price title SetContext gave
    QTimer m_goodsTimer;             // Timer1
    QTimer m_checkTimer;             // CheckTimer
    QHash<QString, TTBCustomItem *> m_items;
    std::unique_ptr<TDoblists> m_doblists;
    ComPtr<IZRNSessionInfo> m_session;
    ComPtr<IZRNBusyState> m_busyState;
    double m_priceRate = 0;
    QString m_priceCurrency = QStringLiteral("643");
    QString m_statusText;
    QString m_lastRowND;
    bool m_searchFound = false;
};

// Has the start's font scan measure the list's column titles ahead
// (AddTextsToMeasureAhead); before the start, main thread.
DECLARATION_EXPORT void AddListGtdTextsToMeasureAhead();

// The list window made without owner or parent, for the window dispatcher.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateListGtdWindow();
