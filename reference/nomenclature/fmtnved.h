// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_window.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedlinks.h"
#include "reference/reference_global.h"

#include <QtCore/QPointer>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QTextBrowser;
class QToolBar;
class TTnvNode;
class TVirtualTnvedTree;

// What the user chose in the picker (read after the answer OK).
REFERENCE_EXPORT extern QString TnvedSelCode;
REFERENCE_EXPORT extern QString TnvedSelName;
REFERENCE_EXPORT extern int TnvedSelVersion;

// The window "Товарная номенклатура": the nomenclature as a tree of versions,
// sections, groups and codes, the description of the selected code, search
// by code or text, the same code in the next or previous version, the
// additional customs information and the Python documents. Modal, it is the
// code picker (select mode); otherwise an embeddable window of the host.
// Main thread only.
class REFERENCE_EXPORT TfmTnved : public TZRNWindow, public IZRNTnvedWindows
{
    Q_OBJECT

public:
    // The private events of the window: a document's code, the initial code.
    static constexpr QEvent::Type ShowDocumentCodeEvent = static_cast<QEvent::Type>(QEvent::User + 1124);
    static constexpr QEvent::Type ShowInitialCodeEvent = static_cast<QEvent::Type>(QEvent::User + 1125);

    // The plain window: all versions, no initial code, nothing posted.
    TfmTnved(QWidget *owner, IUnknown *context);
    // The window of the module: picker or browser, starting at `code` in `version`.
    static TfmTnved *CreateEx(int version, QWidget *owner, IUnknown *context, const QString &code,
                              bool selectMode, bool printVisible);
    ~TfmTnved() override;

    // IUnknown: the window's use count.
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNWindow::AddRef(); }
    ULONG Release() override { return TZRNWindow::Release(); }

    // IZRNTnvedWindows
    HRESULT CreateWindow(IUnknown **window) override;
    HRESULT SelectCodeInVersion(int version, const QString &code, QString *chosenCode,
                                QString *chosenName) override;
    HRESULT GetActiveWindow(IUnknown **window) override;
    HRESULT BrowseCode(int version, const QString &code) override;

    // --- components ---
    QMenuBar *MainMenu = nullptr;
    QAction *miRates = nullptr, *miPrint = nullptr, *miCollapse = nullptr, *miPrim = nullptr,
            *mValidCodes = nullptr, *miShowAddInfo = nullptr, *miCopyCode = nullptr, *N4 = nullptr,
            *N5 = nullptr, *miSearchFirst = nullptr, *miSearchNext = nullptr, *miSample = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *btnRates = nullptr, *btnPrint = nullptr, *btnCollapse = nullptr, *btnPrim = nullptr,
            *btnShowPrim = nullptr, *btnValidCodes = nullptr, *btnSearch = nullptr, *btnSearchNext = nullptr,
            *btnSample = nullptr, *btnGis = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
    QComboBox *cbSearch = nullptr;
    TVirtualTnvedTree *VSTree = nullptr;
    QSplitter *Splitter = nullptr;
    QWidget *Panel1 = nullptr;
    QTextBrowser *HtmlLite = nullptr;
    QMenu *pm = nullptr;
    QAction *pmCopyCode = nullptr, *pmCopyName = nullptr, *pmNextYear = nullptr, *pmPriorYear = nullptr,
            *pmAddInf = nullptr;

    // --- state ---
    bool ValidOnly() const { return m_validOnly; }
    bool SelectMode() const { return m_selectMode; }
    int CurrentVersion() const { return m_currentVersion; }
    int Version() const { return m_version; }
    IZRNTnvedSearchRec *SearchState() const { return m_searchState.get(); }

    // --- commands ---
    void btnOKClick();
    void btnCancelClick();
    void btnSearchNextClick(QObject *sender);
    void ShowRates();
    void PrintReference();
    void btnCollapseClick();
    void mValidCodesClick();
    void SetValidOnly(bool on);
    void RebuildTree();
    void miShowAddInfoClick();
    void miAddInfClick();
    void pmPopup();
    void NextYearItemClick();
    void PriorYearItemClick();
    void miCopyCodeClick();
    void miCopyNameClick();
    void btnShowPrimClick();
    void btnPrimClick();
    void StartDecisionSearch();
    void btnGisClick();
    void FocusChanged(TTnvNode *node);
    void ShowNodeHtml(TTnvNode *node);
    QString AddInfoHtml(TTnvNode *node);
    void PushSearchHistory(const QString &text);
    void LoadSettings();
    void SaveSettings();
    // The key the explanations viewer is given for the focused node.
    QString ExplanationKey(TTnvNode *node) const;
    // The address of the notes page of the node's link; empty without the setting.
    static QString NotesPageAddress(const QString &linkId);

    bool ChildKey(QKeyEvent *event, QWidget *control) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildComponents();
    void runCommand(const std::function<void()> &command);
    void treeKeyEnter();
    void treeDoubleClick(TTnvNode *node);
    void setCaptionFromVersion(int version, QString *name);

    bool m_validOnly = false;
    bool m_shownOnce = false;
    int m_currentVersion = 0;
    int m_version = 0;
    QString m_initialCode;
    ComPtr<IZRNTnvedSearchRec> m_searchState;
    ComPtr<IZRNShowStWindowEx> m_ratesWindow;
    bool m_selectMode = false;
    bool m_rebuilding = false;
    int m_enlargement = 100;
};

// The window that an active-window reference shows codes in (not counted).
class REFERENCE_EXPORT TTnvedActiveWindow final : public TInterfacedObject<IZRNActiveTNVEDWindow>
{
public:
    explicit TTnvedActiveWindow(TfmTnved *window) : m_window(window) {}
    HRESULT ShowCode(int version, const QString &code) override;

private:
    QPointer<TfmTnved> m_window;
};

// The link "tnved": opens a nomenclature window in the host's window manager.
class REFERENCE_EXPORT TZRNUrlTnved final : public TZRNUrlWindow
{
public:
    TZRNUrlTnved() : TZRNUrlWindow(QStringLiteral("tnved"), nullptr) {}
    bool Execute() override;
};

// Locates the code of the version in the window's tree.
REFERENCE_EXPORT void ShowCodeInWindow(TfmTnved *window, const QString &code, int version);
// Posts one of the window's messages (1124, 1125) to the window of the handle;
// false when no nomenclature window has it.
REFERENCE_EXPORT bool PostTnvedWindowMessage(quintptr handle, int message);
