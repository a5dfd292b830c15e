// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/zrn_themesintf.h"
#include "framework/framework_global.h"

#include <QtWidgets/QDialog>

class QKeyEvent;
class QMenu;
class QAction;
class TZRNIniFile;

// The form bases of every window and dialog. TZRNCustomForm adds a scale
// percentage and context help; TZRNThemeForm lets the theme manager set the
// scale; TDForm is the generic dialog that keeps its placement and scaling
// switch in Data3.ini and closes on Esc. Qt parent-child ownership; main thread.
//
// Forms see keys before their controls: a key pressed anywhere inside a form
// first goes to ChildKey of every enclosing form (innermost first), then F1
// asks for context help, then the innermost form with KeyPreview gets
// FormKeyDown; only then the focused control gets the key.
class FRAMEWORK_EXPORT TZRNCustomForm : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool Scalable READ Scalable WRITE SetScalable)
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE SetKeyPreview)

public:
    explicit TZRNCustomForm(QWidget *parent = nullptr);
    ~TZRNCustomForm() override;

    // Set (in the form resource) for forms that follow the theme's scale.
    bool Scalable() const { return m_scalable; }
    void SetScalable(bool on) { m_scalable = on; }
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool on) { m_keyPreview = on; }

    // The percentage by which the form is enlarged over its designed size.
    int ScalePercent() const { return m_scalePercent; }
    // Rescales through the designed size, so repeated changes do not drift.
    void SetScalePercent(int percent);

    virtual bool ShowContextHelp();
    virtual bool GetHelpTopic(QString &topic);
    virtual bool GetHelpContext(QString &helpFile, int &command, int &data);
    virtual void BeforeScale(int oldPercent);
    virtual void AfterScale(int newPercent);

    // The form's focused control; false when there is none.
    bool GetActiveControl(QObject *sender, QWidget *&control) const;

    // Loads ":/forms/<name>.ui" (name in lower case) into the form: its
    // controls, title, size and font. False when there is no such resource.
    bool LoadFormResource(const QString &name);

    // The form's key hooks; see the class comment. ChildKey gets the control
    // the key was pressed in and answers true when it handled the key;
    // FormKeyDown consumes the key by setting it to 0.
    virtual bool ChildKey(QKeyEvent *event, QWidget *control);
    virtual void FormKeyDown(int &key, Qt::KeyboardModifiers shift);

protected:
    // Scales fonts and the window size by m/d; tool bars, status bars and
    // controls with the property "zrnNoScale" keep their size.
    void ScaleBy(int m, int d);

private:
    int m_scalePercent = 100;
    bool m_scalable = false;
    bool m_keyPreview = false;
};

// A form the theme manager can scale. Its IThemeForm does not count
// references: the form lives by its Qt owner (subclasses may count).
class FRAMEWORK_EXPORT TZRNThemeForm : public TZRNCustomForm, public IThemeForm
{
    Q_OBJECT

public:
    explicit TZRNThemeForm(QWidget *parent = nullptr);

    int ThemePercent() const { return m_themePercent; }

    // IUnknown, IThemeForm
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT ApplyTheme(IThemeManager *theme) override;

protected:
    // Stores the theme's percentage; true when the theme gave one.
    bool TakeThemePercent(IThemeManager *theme);
    void SetThemePercent(int percent) { m_themePercent = percent; }

private:
    int m_themePercent = 100;
};

// The generic dialog. Its state section in Data3.ini is the form's object
// name: the placement (when SavePosition) and, for a Scalable form switched
// off, "WINIDOW_SCALE"=0. The state is read once before the form is first
// shown (Construct) and written whenever the form is hidden by the program
// and when it is destroyed. Esc without modifiers closes it; a modeless one
// then hides. A Scalable form, when the host offers a theme manager, has the
// checkable item "Масштабирование" at the top of its context menu.
class FRAMEWORK_EXPORT TDForm : public TZRNThemeForm
{
    Q_OBJECT
    Q_PROPERTY(bool SavePosition READ SavePosition WRITE SetSavePosition)

public:
    static constexpr int ScalingCommand = 1025;

    // Loads the "DForm" resource, then `formResource` when given.
    explicit TDForm(QWidget *parent = nullptr, const QString &formResource = QString());
    ~TDForm() override;

    bool SavePosition() const { return m_savePosition; }
    void SetSavePosition(bool on) { m_savePosition = on; }
    // The user's choice whether the dialog follows the theme's scale.
    bool ScalingSwitch() const { return m_scalingSwitch; }

    // Reads the stored state and applies the theme; runs once, at the latest
    // when the form is first shown.
    void Construct();
    // The system-menu stand-in (null until a Scalable form gets the item).
    QMenu *SystemMenu() const { return m_systemMenu; }
    QAction *ScalingAction() const { return m_scalingAction; }
    void SystemCommand(int command);

    HRESULT ApplyTheme(IThemeManager *theme) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void setVisible(bool visible) override;

    virtual QString GetSectionName() const;
    virtual void SaveState(const QString &section);
    virtual void LoadState(const QString &section);
    virtual void InitForm();
    virtual void SavePlacement(TZRNIniFile &ini, const QString &section);
    virtual void LoadPlacement(TZRNIniFile &ini, const QString &section);
    virtual void SaveScaling(TZRNIniFile &ini, const QString &section);
    virtual void LoadScaling(TZRNIniFile &ini, const QString &section);

    // Switches on sizing to the contents.
    void EnableAutoSize();

protected:
    virtual void FormCreate();
    virtual void FormDestroy();
    virtual void FormShow();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Writes the state once (SaveState under the section) unless it is
    // written already; a subclass whose dialog may go without being shown
    // calls it from its destructor, while its own SaveState still runs.
    void storeState();

private:
    bool m_savePosition = true;
    bool m_scalingSwitch = true;
    bool m_constructed = false;
    bool m_stateSaved = true;
    QMenu *m_systemMenu = nullptr;
    QAction *m_scalingAction = nullptr;
};
