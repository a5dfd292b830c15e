// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/toolframe.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QAction;
class TBalloonHint;
class TDataSet;

// The base of every list window shown in the application window and of the
// declaration's document windows: the document services become the events
// OnPrint, OnOutput, OnCheck and OnFind (a service is offered exactly when
// its event is set), the window kind it was opened under, the host's status
// line and the current declaration's lock state, moving the focus to the
// control that shows a field (with the locator's balloon "Контроль:"), and
// Enter as "next control". Main thread.
class FRAMEWORK_EXPORT TfrMDIFrame : public TfrToolFrame, public IZRNWindowKind, public IFocusField
{
    Q_OBJECT

public:
    static constexpr int FocusControlAction = 1124;
    static constexpr int CaptionPanelAction = 1125;
    using TNotifyEvent = std::function<void(QObject *sender)>;

    TfrMDIFrame(QWidget *owner, IUnknown *context);
    ~TfrMDIFrame() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfrToolFrame::AddRef(); }
    ULONG Release() override { return TfrToolFrame::Release(); }

    int GetWindowKind() override { return m_windowKind; }
    HRESULT SetWindowKind(int kind) override;
    HRESULT FocusField(const QString &fieldName, const QString &tableName, int value) override;

    // The virtual operations added here, in their order.
    virtual void RememberRecord(TDataSet *table);
    virtual void UpdateControlStates(bool blocked, bool flag);
    virtual void DeclBlockAssigned(IZRNDeclBlock *lock);
    virtual void DeclBlockChanged(bool blocked) { (void)blocked; }
    virtual void FocusDataset(TDataSet *dataset) { (void)dataset; }
    virtual void ReservedOperation() {}

    HRESULT Print(QObject *sender) override;
    HRESULT Output(QObject *sender) override;
    HRESULT Check(QObject *sender) override;
    HRESULT Find(QObject *sender) override;
    bool CanPrint() override { return static_cast<bool>(OnPrint); }
    bool CanOutput() override { return static_cast<bool>(OnOutput); }
    bool CanCheck() override { return static_cast<bool>(OnCheck); }
    bool CanFind() override { return static_cast<bool>(OnFind); }
    HRESULT GetCaption(QString *text) override;
    void CreateItemManagers(IUnknown *context) override;
    void FreeItemManagers() override;
    void DelayedAction(int code) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    void SetStatusText(const QString &text);
    bool IsDeclBlocked();
    void ShowBalloonHint(QWidget *control, const QString &text, const QString &title, int icon);
    void HideBalloonHint();
    void FocusControl(QWidget *control);
    void GetFieldControlName(const QString &field, QString &name);
    static void SetItemsEnabled(bool value, const QList<QObject *> &items);
    static void SetItemsVisible(bool value, const QList<QObject *> &items);
    static void RegisterControlNames(const QStringList &fieldNames, const QString &windowName,
                                     const QString &controlName);
    static bool FindRegisteredControl(const QString &fieldName, const QString &windowName,
                                      QString &controlName);

    // A caption panel: its class inherits "TGPanel" (or it has the property
    // "captionPanel"); Enter and a focus
    // request act on it as a double click.
    static bool IsCaptionPanel(QWidget *control);
    static void DoubleClickPanel(QWidget *panel);

    TNotifyEvent OnPrint, OnOutput, OnCheck, OnFind;
    const QStringList &RememberedRecord() const { return m_remembered; }
    TBalloonHint *BalloonHint() const { return m_balloon; }
    QWidget *LastControl() const { return m_lastControl; }
    IZRNAppStatus *AppStatus() const { return m_status.get(); }
    IZRNDeclBlock *DeclBlock() const { return m_declBlock.get(); }

private:
    void ApplyPendingFocus();

    QStringList m_remembered;
    TBalloonHint *m_balloon;
    int m_windowKind = 0;
    ComPtr<IZRNAppStatus> m_status;
    ComPtr<IZRNDeclBlock> m_declBlock;
    QString m_pendingField, m_pendingTable;
    int m_pendingValue = 0;
    QPointer<QWidget> m_lastControl;
};
