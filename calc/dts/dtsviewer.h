// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/toolframe.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <array>
#include <functional>
#include <memory>

class TcdsTable;
class TDataSource;
class TDataSet;

// The two customs value declarations of a declaration: a second DTS ("ДТС
// №2", the current one) replaces the first, which is kept in the document
// archive (DOCIDs 1001..1008, version 1) as "ДТС №1" and can be looked at
// read-only or restored. The viewer (one per program) switches the DTS
// windows between the two: in mode 1 their data sources show copies of the
// archived tables and their buttons are off. Main thread only.
class CALC_EXPORT TDtsViewer
{
public:
    static constexpr int CopyCount = 8;

    TDtsViewer();
    ~TDtsViewer();
    TDtsViewer(const TDtsViewer &) = delete;
    TDtsViewer &operator=(const TDtsViewer &) = delete;

    // The program's viewer: made on first use when `create`, else null until then.
    static TDtsViewer *Instance(bool create);
    // Frees the program's viewer (at the end, and between tests).
    static void Free();

    int Mode = 0; // 1 the archived DTS (read-only), 2 the current one; 0 never set
    QPointer<TfrToolFrame> Frame;
    QPointer<TTBSubmenuItem> ListItem;
    QPointer<TTBSubmenuItem> ListItem2;
    QString ArchivedND;
    // What the attached frame redraws once it shows the other DTS (the frame
    // sets it after attaching; a new frame's attaching clears it).
    std::function<void()> FrameRefresh;

    // The copy of the archived rows of DOCID 1000 + i (i = 1..8), or null.
    TcdsTable *Copy(int i) const;
    TDataSource *Source() const { return m_source.get(); }

    // Follows the current declaration: a new one switches to mode 2 (false);
    // mode 1 without an archive becomes mode 2. Copies go when there is no archive.
    bool Sync();
    // The copies of DTS No.1 of the current declaration; false (with the
    // warning shown) when the archive cannot be read.
    bool LoadArchive();
    void FreeCopies();
    void SetMode(int mode);
    // The menu items' and frame's state after a change of mode.
    void UpdateCaption();
    // The window kind check and the frame's data bindings for the mode.
    void ApplyBindings();
    void ShowFirst();
    void ShowSecond();

private:
    void SourceChanged();

    std::array<std::unique_ptr<TcdsTable>, CopyCount> m_copies;
    std::unique_ptr<TDataSource> m_source;
    bool m_following = false;
};

// The archive row's table of the declaration: the shown archive with its
// memo fields as text, or null without the host's table list. Raises the
// archive's exceptions.
CALC_EXPORT std::unique_ptr<TcdsTable> OpenArchivedTable(const QString &nd, const QString &tableName,
                                                         int docId);
// Deletes every archive row of the declaration (one bound statement).
CALC_EXPORT void DeleteDeclarationArchives(const QString &nd);
// The archive holds DTS No.1 of the current declaration.
CALC_EXPORT bool HasDtsArchive();

// The table shown for a DTS table (DOCID 1001..1008): the archived copy in mode 1, else the live one.
CALC_EXPORT TDataSet *GetDTSTable(int docId);
CALC_EXPORT void GetDTSTables(TDataSet *&dts, TDataSet *&goods);
CALC_EXPORT void GetDTSTables(TDataSet *&dts, TDataSet *&goods, TDataSet *&dtsGoods);
// The archived copy after loading DTS No.1, on the current goods item; null when it cannot be loaded.
CALC_EXPORT TDataSet *GetArchivedDtsTable(int docId);
// Box 45.1 of the current goods item in DTS No.1 when it belongs to it, else empty.
CALC_EXPORT QString GetArchivedDtsG451();

// 149 for the forms 2 and 4, 148 for 1 and 3, 3 otherwise.
CALC_EXPORT int GetDtsMainWindowKind();
// The goods sheet of the shown DTS's form and the goods item's valuation method.
CALC_EXPORT int GetDTSWindowKind();
// The wanted kind of a DTS sheet shown in a window of `kind`.
CALC_EXPORT int DtsWantedWindowKind(int kind);

// Adds the "Список ДТС..." submenus to the frame's menus and binds the frame to the viewer's mode.
CALC_EXPORT void AttachDtsViewer(TfrToolFrame *frame, TTBCustomItem *menu, TTBCustomItem *menu2);
CALC_EXPORT void SetDtsViewerMode(int mode);
CALC_EXPORT int GetDtsViewerMode();
CALC_EXPORT void RefreshDTSViewer();

// flags: 1 raise when read-only; 2 raise when an adjustment is linked; 4
// answer whether one is linked. Without 4 the answer is the read-only state.
CALC_EXPORT bool CheckDTSEditable(int flags);
CALC_EXPORT bool DtsHasKdt(bool raiseError);
// Links the adjustment n to the DTS (n > 0) or unlinks it (n <= 0, when it is |n|).
CALC_EXPORT bool SetDtsKdtNumber(int n);
// A new DTS after asking its parameters; the existing one goes into the archive.
CALC_EXPORT bool CreateNewDts();
// 0 cancelled, 1 DTS and archive deleted, 2 DTS No.1 restored, 3 the DTS deleted.
CALC_EXPORT int DeleteDts();
CALC_EXPORT bool RestoreFirstDts(bool ask);

// Installs the window kinds where the main window asks for them.
CALC_EXPORT void InstallDtsViewer();
