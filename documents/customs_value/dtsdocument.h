// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/dcldocument.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>

class TDataSet;
class TDataSource;
class TGPanel;
class TTBCustomItem;
class TTBItem;
class TTBSubmenuItem;

// The window kinds of the DTS windows, as the dispatcher records them.
enum TDtsWindowKind {
    dwkMain = 3,
    dwkGoods = 4,
    dwkGoodsList = 5,
    dwkOutside = 32,
    dwkForm1 = 148,
    dwkForm2 = 149,
};

// The window kinds a deleted DTS leaves the window history with, in that order.
DOCUMENTS_EXPORT const QList<int> &DtsHistoryKinds();
// The supplement point code of a main-sheet box ("3", "4", "5", "6" or "8")
// of a DTS form; 0 for another box or form.
DOCUMENTS_EXPORT int DtsBoxPointCode(int form, const QString &box);
// The box-10 fields the declarant directory fills (person and authority document).
DOCUMENTS_EXPORT bool IsDtsDirectoryField(const QString &name);

// The output command of the DTS windows: the export of the declaration (their
// check is the declaration windows' XML check).
DOCUMENTS_EXPORT void ExportDtsDeclaration(const QString &nd);

// The base of the customs value declaration's (DTS) sheet windows: the data
// source `dsDts` on dm.dts, the title by the DTS form, the commands "Создать
// ДТС", "Удалить ДТС", "Восстановить ДТС", "Создать КДТ" (and, for the goods
// sheets, "Пересчитать все" and "Раскидать стоимость"), the list of the two
// DTS of the viewer, printing, the dictionary choice of the box-10 fields,
// copying a value into the goods items and the box panels' editors. The
// archived first DTS is shown read-only: every edit refuses with "ДТС только
// для просмотра". Main thread.
class DOCUMENTS_EXPORT TfmDTSDocument : public TfmDCLDocument
{
    Q_OBJECT

public:
    TfmDTSDocument(QWidget *owner, IUnknown *context);
    ~TfmDTSDocument() override;

    TDataSource *dsDts = nullptr;
    TTBSubmenuItem *DTSMenu = nullptr;

    QString DocumentName() override;
    void DeclBlockChanged(bool blocked) override;
    void UpdateControlStates(bool blocked, bool allFields) override;
    void PostChanges() override;
    QString GetItemKeyField() override { return QStringLiteral("D32"); }
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void PanelClick(TGPanel *panel) override;
    void DeferredUpdate() override;

    // All: the DTS costs distributed over every goods item; else the current goods item's figures.
    virtual void Recalculate(bool all);
    // The sheet's view after construction and after the viewer switched DTS.
    virtual void RefreshView();

    // The DTS record source: the live dm.dts or the archived copy shown.
    TDataSet *DtsRecord() const;
    // A number field of the DTS record (0 when empty or missing).
    int DtsRecordNumber(const QString &name) const;
    int DtsForm() const;
    int DtsMethod() const;
    // The first DTS (archived) is shown: read-only.
    static bool IsViewerReadOnly();
    // Refuses with "ДТС только для просмотра" while the first DTS is shown.
    static void CheckEditable();

    // The commands.
    void btnCalcClick();
    void btnCreateClick();
    void btnDeleteClick();
    void btnRestoreClick();
    void btnSplitClick();
    void btnKDTClick();
    TTBItem *Item(const QString &name) const { return m_items.value(name); }

    // Box 10's document links: the captions and the link commands.
    virtual void FillDtsDocLinks();
    void miLinkDtsClick(TGPanel *panel);
    void miUnlinkDtsClick(TGPanel *panel);
    void miArchiveDtsClick(TGPanel *panel);
    // The box-54 declarant directory's person into the box-10 fields.
    void SelectDtsPerson();

    // What a box panel opens; the participant editors and the supplement
    // point editor are installed by the library (a test may replace them).
    struct TPanelEditors
    {
        std::function<void(TfmDTSDocument &window, int tag)> Participant;
        std::function<void(int point, bool allFields)> SupplementPoint;
        // The DTS dialogs of the viewer: a new DTS, the deletion (0 cancelled,
        // 1 the DTS and its archive deleted, 2 the archived DTS restored, 3 the
        // DTS deleted) and the restore of the archived DTS.
        std::function<bool()> CreateDts;
        std::function<int()> DeleteDts;
        std::function<bool()> RestoreDts;
    };
    static TPanelEditors &PanelEditors();

protected:
    TDataSource *SheetSource(const QString &name) override;
    TTBItem *addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                        const std::function<void()> &click);
    // The sheet's panels and link pop-ups once the form resource is loaded.
    void SheetLoaded();
    // Sets the point codes of the panels named for the boxes.
    void SetBoxPointCodes(const QList<QPair<QString, QString>> &panelBoxes);
    void run(const std::function<void()> &work);

private:
    void buildCommands();
    void buildLinkPopup(TGPanel *panel);

    QHash<QString, TTBItem *> m_items;
    QPointer<TDataSet> m_record;
};
