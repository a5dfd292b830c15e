// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/dcldocument.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <memory>

class QAbstractButton;
class QLabel;
class TDataSource;
class TField;
class TTBCustomItem;
class TTBItem;
class TTBSubmenuItem;

// The adjustment declaration's (KDT) windows over the data module `dm`: the
// sheet adapted to the adjustment's tables (the declaration's sheets name
// "dsDecl", "dsDoblist" ... and get kdt, kdt_dob ... here). Main thread.
class DOCUMENTS_EXPORT TfmKDTDocument : public TfmDCLDocument
{
    Q_OBJECT

public:
    TfmKDTDocument(QWidget *owner, IUnknown *context);
    ~TfmKDTDocument() override;

    TDataSource *dsKdt = nullptr;
    TDataSource *dsKdt_reg = nullptr;
    TDataSource *dsKdt_dob = nullptr;
    TDataSource *dsKdt_g47 = nullptr;
    TDataSource *dsKdt_gb = nullptr;

    // The adjustment's settings type.
    int GetDocumentType() override { return 400; }
    // Posts kdt, kdt_reg and kdt_dob.
    void PostChanges() override;
    // The last adjustment is current again.
    void FocusDataset(TDataSet *dataset) override;
    QString GetItemKeyField() override { return QStringLiteral("G32"); }
    // Box 54 is the adjustment's: kdt and kdt_reg.
    QList<TDataSet *> Box54Tables() override;

protected:
    TDataSource *SheetSource(const QString &name) override;
};

// What the three adjustment windows share: which adjustment is shown ("КДТ
// № %d") and whether it may be edited, the list of the declaration's
// adjustments, calculating, adding and deleting one, clearing corrections,
// "Изменить графу", and the bookkeeping that turns every edit into entries of
// the corrections register (with the restore question for an emptied
// corrected field).
class DOCUMENTS_EXPORT TfrKdt : public TfmKDTDocument
{
    Q_OBJECT

public:
    TfrKdt(QWidget *owner, IUnknown *context);
    ~TfrKdt() override;

    void DeferredUpdate() override;
    void BeforeHide() override;
    void FormDestroy() override;
    void FocusChanged(QWidget *control) override;
    void DeclBlockChanged(bool blocked) override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void ControlStateApplied(QWidget *control) override;
    // Box 45a's change codes from their list, box 33.2's register numbers; others as the sheet's.
    void SelectDictValue(QWidget *control, TField *field) override;
    // Box 45a of a goods item goes over whole (its eight codes); the goods count follows.
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void EditGraphPanel(QWidget *control) override;

    // Shows adjustment `npp` of the current declaration.
    virtual void ShowKdt(int npp);
    bool IsReadOnly() const { return m_readOnly; }

    // Ends the tracking of the previous control (its box corrections) and starts the new one's.
    void TrackControl(QWidget *control);
    // The data-change handler of dsKdt, dsKdt_reg and dsKdt_dob.
    void OnFieldChanged(TField *field);
    // The question after a corrected field was emptied; false when the value was restored.
    bool OnFieldCleared(TField *field);

    // The commands.
    void AddKdtClick();
    void DeleteKdtClick();
    void CalcKdtClick(bool showLog);
    void ClearCorrectionsClick(int mode);
    void SetCorrectedClick(QWidget *control);
    void PrintKdt();
    // The copy mode of box 47: a new row gets the remembered row's values in its empty fields.
    void RememberG47Row();
    void FillG47FromRemembered();

    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }
    QLabel *KdtLabel() const { return m_label; }
    // "Ставки по товару" (btnStavki), the rates button of box 33 on the sheet: the
    // rates of the goods item's code, then the refresh.
    QAbstractButton *RatesButton() const { return m_ratesButton; }
    void RatesClick();

protected:
    TTBItem *addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                        const std::function<void()> &click);
    // Runs the work; the program's error dialog shows what it raised.
    void run(const std::function<void()> &work);
    void refresh() { PostUpdateControlStates(); }
    // Post a field to the cleared-field check as the window's own message does.
    void postCleared(TField *field);
    void openKind(int kind);
    // Takes the loaded sheet's rates button as btnStavki.
    void connectRatesButton();

private:
    void buildCommands();
    void rebuildList();
    void stopTracking() { TrackControl(nullptr); }
    QList<QWidget *> trackable() const;

    QHash<QString, TTBCustomItem *> m_items;
    QLabel *m_label = nullptr;
    QPointer<QAbstractButton> m_ratesButton;
    bool m_readOnly = false;
    bool m_inFieldChange = false;
    QPointer<QWidget> m_tracked;
    QWidget *m_menuControl = nullptr;
    std::unique_ptr<TGoodsDigestList> m_g47Digests, m_gbDigests;
    QList<QPair<QString, QVariant>> m_g47Remembered;
};

// The question's box: "33.2" for G332, "33" for G33.
DOCUMENTS_EXPORT QString KdtClearedBoxName(const QString &field);
