// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlscustomize.h"
#include "framework/forms/udform.h"
#include "modules/zrnxlimport/xlimportintf.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPointer>
#include <QtWidgets/QHeaderView>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QToolBar;
class TcdsTable;
class TDataSource;
class TDBGridEh;
class TExcelImport;
class TTBCustomItem;
class TZRNXLSProfileManager;
struct IZRNDataField;

// The grid's column titles in three lines ("field|destination|number"),
// the title cell of a mapped column light green, of an unmapped one rose.
class TXLTitleHeader final : public QHeaderView
{
    Q_OBJECT
public:
    explicit TXLTitleHeader(QWidget *parent);
    // The drop-down button of a title was pressed (the section's logical index).
    std::function<void(int logical)> OnDropDown;
    // The button's rectangle inside a section's rectangle.
    static QRect DropDownButtonRect(const QRect &section);
    // Per logical section: whether its column is mapped.
    void SetMapped(const QList<bool> &mapped);
    static QColor MappedColor() { return {189, 210, 173}; }
    static QColor UnmappedColor() { return {215, 151, 152}; }
    QColor SectionColor(int logical) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
    QSize sizeHint() const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<bool> m_mapped;
};

// "Данные для загрузки в Ворсилан ЗРН": the modal window of one import. The
// user picks the file, the sheet and the profile, sees the rows under
// titles that show the mapping, chooses the write mode and starts the
// import. Messages of its own run as queued events. Its main menu and tool
// bar take items of a customisation or a script through the host's menu
// interfaces (IZRNMainMenu, IZRNToolbar: the window's interface lookup
// answers them). Main thread.
class TfmXLImport final : public TDForm, public IZRNXLImportForm
{
    Q_OBJECT
public:
    // Queued events (the window messages WM_USER+1 .. +5). evDock, posted at
    // creation, makes the window owned by (transient for) the window docked in
    // the host's application window, else by the application window.
    enum TEventKind { evDock = 1, evEndBusy = 2, evOpenPending = 3, evApplyMapping = 4, evRefreshTitles = 5 };

    TfmXLImport(TZRNXLSProfileManager *manager, IZRNDataRecord *dest, const QString &profileType,
                const QString &placeNo, QWidget *parent = nullptr);
    ~TfmXLImport() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // IZRNXLImportForm
    HRESULT GetFieldInfo(int column, IZRNXLSConfigItem **item) override;
    HRESULT RefreshTitles() override;
    quintptr GetHandle() override { return quintptr(winId()); }
    bool GetVisibleOnly() override;
    int SetMapping(int column, const QString &destField) override;

    // The caller's customisation and the profile to make current.
    void SetCustomize(IZRNXLSCustomize *customize, const QString &profileName);
    void SetAutoOpen(bool on);
    bool AutoOpen() const;
    void SetImportModes(int modes);
    int ImportMode() const;
    // Opens the file now, or once the busy period ends.
    void OpenFile(const QString &fileName);
    // Opening waits until the window is on screen (RunModal ends the wait).
    void BeginBusy() { ++m_busy; }
    // The window modally, its busy period ended at its first activation; the
    // modal result (2: nothing imported).
    int RunModal();
    // The rows into the destination as the window closed (mode, fields, selection).
    int Transfer(IZRNXLSCustomize *customize);

    QString FileName() const { return m_fileName; }
    QString ProfileName() const;
    IZRNXLSProfile *Profile() const { return m_profile.get(); }
    TcdsTable *SourceData() const { return m_source.get(); }
    TDBGridEh *Grid() const { return m_grid; }
    TXLTitleHeader *TitleHeader() const { return m_header; }
    QComboBox *SheetList() const { return m_sheets; }
    QComboBox *ProfileList() const { return m_profiles; }
    QLabel *StatusPanel() const { return m_statusPanel; }
    QAction *Action(const QString &name) const { return m_actions.value(name); }
    QLabel *StatusBarPanel(int index) const { return m_panels.value(index); }
    // The destination fields of the mapping; raises when none.
    QList<ComPtr<IZRNDataField>> BuildFieldList();
    // The mapping text of the mapping page: "name=value;...".
    void ApplyMappingText(const QString &text);
    // The mapping page's message (WM_USER+4, sent): applied and the titles rebuilt at once.
    void ApplyMappingMessage(const QString &text);
    // The sheet's rows and the destination as records (null without them).
    ComPtr<IZRNDataRecord> SourceRecord() const;
    IZRNDataRecord *DestRecord() const { return m_dest.get(); }
    // What the field editor page of the grid column works on; null without its entry.
    ComPtr<IZRNXLSFieldInfo> FieldInfo(int column);
    // "Соответствие": the field editor dropped down under the column's title.
    void ColumnMappingClick(int column);
    // The field editor open now (null when none).
    QWidget *FieldEditor() const
    {
        return m_fieldEditor && m_fieldEditor->isVisible() ? m_fieldEditor.data() : nullptr;
    }
    // In the busy period, or a file still waits to be opened.
    bool IsBusy() const { return m_busy > 0 || m_nameChanged; }

    void ImportClick();
    void SelectProfileClick();
    void SaveProfileAsClick();
    void ChooseFileClick();
    void MappingPageClick();

protected:
    bool event(QEvent *e) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void done(int result) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void SaveState(const QString &section) override;

private:
    void build();
    void post(TEventKind kind);
    void dock();
    void openNow();
    void readSheet(int index);
    void closeSheet();
    void sheetControls(bool on);
    void fillProfiles(const QString &wanted);
    void profileChanged();
    void makeCurrent(const ComPtr<IZRNXLSProfile> &profile);
    void saveLayout();
    void restoreLayout();
    void rebuildTitles();
    void modeClicked(int mode);
    void showMode();
    void showAutoOpen();
    void updateRowCount();
    void guarded(const std::function<void()> &work);
    ComPtr<IZRNXLSConfigItem> entryFor(const QString &fieldName, bool make);

    TZRNXLSProfileManager *m_manager;
    ComPtr<IZRNDataRecord> m_dest;
    ComPtr<IZRNXLSCustomize> m_customize;
    QString m_type;
    QString m_placeNo;
    ComPtr<IZRNXLSProfile> m_profile;
    bool m_ownProfile = false; // the customisation's: no list
    std::unique_ptr<TExcelImport> m_engine;
    std::unique_ptr<TcdsTable> m_source;
    TDataSource *m_sourceLink = nullptr;
    QList<ComPtr<IZRNDataField>> m_fields;
    QList<QString> m_selection; // bookmarks of the rows chosen, at closing
    QString m_fileName;
    bool m_nameChanged = false;
    int m_busy = 0;
    bool m_picking = false;
    bool m_activated = false;
    bool m_closing = false;
    int m_preferredMode = 1;
    QString m_pendingMapping;
    QPointer<QItemSelectionModel> m_rowWatch;
    QPointer<QWidget> m_fieldEditor;

    QMenuBar *m_menu = nullptr;
    // the host's item trees shown after the window's own menus and buttons
    TTBCustomItem *m_menuItems = nullptr;
    TTBCustomItem *m_toolbarItems = nullptr;
    ComPtr<IZRNMainMenu> m_mainMenu;
    ComPtr<IZRNToolbar> m_toolbar;
    QMenu *m_modeMenu = nullptr;
    QToolBar *m_bar = nullptr;
    QLineEdit *m_file = nullptr;
    QComboBox *m_sheets = nullptr;
    QComboBox *m_profiles = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_logo = nullptr;
    QLabel *m_statusPanel = nullptr;
    TDBGridEh *m_grid = nullptr;
    TXLTitleHeader *m_header = nullptr;
    QHash<QString, QAction *> m_actions;
    QList<QLabel *> m_panels;
    QHash<int, QAction *> m_modeActions;
};

// The window registered as the current import window (for its pages).
TfmXLImport *CurrentXLImportWindow();
