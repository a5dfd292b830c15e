// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/forms/udform.h"

#include "framework/core/data3ini.h"
#include "framework/forms/uiloader.h"
#include "framework/forms/zrn_themes.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"
#include "framework/core/zrn_hostintf.h"
#include "platform/delayload/delayload.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Gives the forms their shared behaviour: reading .ui resources through a library opened on
// demand, offering keys to forms before controls, scaling, and keeping dialog state between runs.
// One event filter on the application serves the forms of the process, put there by the first
// form's constructor. A TDForm passes through Construct before it is shown: the create hooks run,
// then the stored state is read, then the theme's scale is applied. Hiding it writes the state
// back at the designed size, and the destructor writes it if no hide has done so.
struct TUiLoaderApi
{
    ZRN_DELAYLOAD_MEMBER(DecldeskLoadUiForm)
};

void uiLoaderResolve(void *library, TUiLoaderApi &api,
                     QString &missing){ZRN_DELAYLOAD_ENTRY(library, api, missing, "", DecldeskLoadUiForm)}

// The form widgets read from `file`, or nullptr with the reason in `error`.
QWidget *loadUiForm(QIODevice *file, QWidget *parent, QString *error)
{
    // Static, so the library is looked up at the first form resource and the same object serves
    // later calls. A null api means the entry could not be had, and the caller gets nullptr with
    // the reason in `error`.
    static const TDelayLoadLibrary<TUiLoaderApi> library("libdecldesk_uiloader.so", 0, uiLoaderResolve);
    const TUiLoaderApi *api = library.Get(error);
    return api ? api->DecldeskLoadUiForm(file, parent, error) : nullptr;
}

// Sends every key pressed inside a form through the forms' key hooks before
// the focused control sees it (the system's child-key and key-preview order).
class TFormKeyRouter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An event this filter is redelivering must pass untouched; otherwise the notify() below
        // would come straight back here and recurse without end.
        if (event->type() != QEvent::KeyPress || m_delivering.contains(event))
            return false;
        // Qt also shows key events to the window's QWindow object, which is no widget. The hooks
        // run only when the widget itself gets the key, so they are not asked twice.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        // The forms up to the key's window: a dialog's keys are not its owner's.
        QList<QPointer<TZRNCustomForm>> forms;
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *form = qobject_cast<TZRNCustomForm *>(w))
                forms.append(form);
            if (w->isWindow())
                break;
        }
        if (forms.isEmpty())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Filtering alone does not stop a key: Qt goes on to the parent widget unless the event is
        // accepted as well. The same holds for the accept() after the redelivery.
        if (route(forms, key, widget)) {
            key->accept();
            return true;
        }
        // Deliver it here, so that its way up to the parents does not pass
        // the hooks a second time.
        m_delivering.append(event);
        // Takes the event off the list even when a handler throws. Entries are plain addresses, so
        // a stale one would let a later event at the same address skip the hooks.
        const auto done = qScopeGuard([this, event] { m_delivering.removeOne(event); });
        QCoreApplication::instance()->notify(watched, event);
        key->accept();
        return true;
    }

private:
    static bool route(const QList<QPointer<TZRNCustomForm>> &forms, QKeyEvent *key, QWidget *control)
    {
        // The pointers are tested at each step because a hook may have destroyed one of the forms.
        for (const auto &form : forms)
            if (form && form->ChildKey(key, control))
                return true;
        // Only a bare F1 asks for help. When no form shows any, the key goes on to the preview
        // step like any other.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier)
            for (const auto &form : forms)
                if (form && form->ShowContextHelp())
                    return true;
        for (const auto &form : forms) {
            if (!form || !form->KeyPreview())
                continue;
            // The hook works on a copy of the key code. Zero means consumed; any other value is
            // dropped and the control gets the original key. The return also keeps outer forms
            // from previewing a key the innermost previewing form let pass.
            int code = key->key();
            form->FormKeyDown(code, key->modifiers());
            return code == 0;
        }
        return false;
    }

    // A list and not a single pointer: a key handler may open a modal dialog whose own keys are
    // delivered before the first delivery ends.
    QList<QEvent *> m_delivering;
};

void installFormKeyRouter()
{
    // The router belongs to the application object and goes with it. The guarded pointer then
    // turns null, so a form made under a new application installs a fresh one.
    static QPointer<TFormKeyRouter> router;
    if (router || !QCoreApplication::instance())
        return;
    router = new TFormKeyRouter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(router);
}

const QString &formScaleKey()
{
    // This spelling is the key in stored settings; changing it would lose the switch saved by
    // earlier runs.
    static const QString key = QStringLiteral("WINIDOW_SCALE");
    return key;
}

} // namespace

// ---------------------------------------------------------------------------
// TZRNCustomForm

TZRNCustomForm::TZRNCustomForm(QWidget *parent) : QDialog(parent)
{
    installFormKeyRouter();
}

TZRNCustomForm::~TZRNCustomForm() = default;

void TZRNCustomForm::SetScalePercent(int percent)
{
    if (percent == m_scalePercent || percent <= 0)
        return;
    BeforeScale(m_scalePercent);
    {
        // the form's own setting, not what it inherits: a window holding its
        // updates would find them still off here once it turns its own on
        const bool updates = !testAttribute(Qt::WA_ForceUpdatesDisabled);
        setUpdatesEnabled(false);
        const auto restore = qScopeGuard([this, updates] { setUpdatesEnabled(updates); });
        // Example with a 10 pixel font going from 125 to 150 percent: it stands at 13, returns to
        // 10, then becomes 15. Scaling 13 directly by 150/125 would give 16.
        if (m_scalePercent != 100)
            ScaleBy(100, m_scalePercent);
        if (percent != 100)
            ScaleBy(percent, 100);
        m_scalePercent = percent;
    }
    // Runs after the block above has ended, so an override finds updates restored and
    // ScalePercent() already new.
    AfterScale(percent);
}

void TZRNCustomForm::ScaleBy(int m, int d)
{
    ScaleWidgetBy(this, m, d);
}

// A false answer lets F1 go on to the next enclosing form, so it is returned when this form has no
// help context, the host offers no help service, or either call does not give S_OK.
bool TZRNCustomForm::ShowContextHelp()
{
    QString helpFile;
    int command = 0;
    int data = 0;
    if (!GetHelpContext(helpFile, command, data))
        return false;
    ComPtr<IZRNHelp> help = HostService<IZRNHelp>();
    if (!help)
        return false;
    return help->SetHelpFile(helpFile) == S_OK && help->ShowHelp(command, data, HandleOf(this)) == S_OK;
}

bool TZRNCustomForm::GetHelpTopic(QString &)
{
    return false;
}

bool TZRNCustomForm::GetHelpContext(QString &, int &, int &)
{
    return false;
}

void TZRNCustomForm::BeforeScale(int) {}

void TZRNCustomForm::AfterScale(int) {}

// The form itself counts as its own control. Focus in another window, even one owned by this form,
// gives null, because isAncestorOf() stays within one window.
bool TZRNCustomForm::GetActiveControl(QObject *, QWidget *&control) const
{
    QWidget *focus = QApplication::focusWidget();
    control = focus && (focus == this || isAncestorOf(focus)) ? focus : nullptr;
    return control != nullptr;
}

bool TZRNCustomForm::ChildKey(QKeyEvent *, QWidget *)
{
    return false;
}

void TZRNCustomForm::FormKeyDown(int &, Qt::KeyboardModifiers) {}

bool TZRNCustomForm::LoadFormResource(const QString &name)
{
    QFile file(QStringLiteral(":/forms/%1.ui").arg(name.toLower()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString error;
    QWidget *root = loadUiForm(&file, this, &error);
    if (!root) {
        qWarning().noquote() << "form resource not loaded:" << name << error;
        return false;
    }
    // A resource root may be a dialog or another window type; as a plain widget it is embedded in
    // the form instead of opening as a window of its own.
    root->setWindowFlags(Qt::Widget);
    // The root's settings become the form's; its font moves to the form so
    // that scaling changes it once.
    if (root->testAttribute(Qt::WA_SetFont)) {
        setFont(root->font());
        root->setFont(QFont());
    }
    if (!root->windowTitle().isEmpty())
        setWindowTitle(root->windowTitle());
    // A specific name is kept; an empty or generic one gives way to the resource's. For a TDForm
    // this name is by default the section its state is stored under.
    if (objectName().isEmpty() || objectName() == u"DForm")
        setObjectName(root->objectName());
    if (root->testAttribute(Qt::WA_Resized))
        resize(root->size());
    // Names that match declared properties, such as Scalable, KeyPreview or SavePosition, reach
    // their setters here, so a resource can configure the form.
    for (const QByteArray &property : root->dynamicPropertyNames())
        setProperty(property.constData(), root->property(property.constData()));

    // A root without layout or child widgets served only to carry settings. It is deleted so that
    // no empty panel takes room in the form.
    const bool hasControls = root->layout() || !root->findChildren<QWidget *>().isEmpty();
    if (!hasControls) {
        delete root;
        return true;
    }
    root->setObjectName(QStringLiteral("formClient"));
    // A second resource finds the layout of the first and its controls are added after those
    // already there.
    QLayout *own = layout();
    if (!own) {
        own = new QVBoxLayout(this);
        own->setContentsMargins(0, 0, 0, 0);
    }
    own->addWidget(root);
    return true;
}

// ---------------------------------------------------------------------------
// TZRNThemeForm

TZRNThemeForm::TZRNThemeForm(QWidget *parent) : TZRNCustomForm(parent) {}

// The output is cleared before the test, so a refused interface leaves null. Both accepted ids
// give the IThemeForm base pointer.
HRESULT TZRNThemeForm::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IThemeForm) {
        *object = static_cast<IThemeForm *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The constant result means a held interface pointer does not keep the form alive; holders must
// let go before the Qt owner deletes it.
ULONG TZRNThemeForm::AddRef()
{
    return 1;
}

ULONG TZRNThemeForm::Release()
{
    return 1;
}

// Anything but S_OK leaves the percentage taken earlier in place.
bool TZRNThemeForm::TakeThemePercent(IThemeManager *theme)
{
    int percent = 0;
    if (!theme || theme->GetScalePercent(&percent) != S_OK)
        return false;
    m_themePercent = percent;
    return true;
}

HRESULT TZRNThemeForm::ApplyTheme(IThemeManager *theme)
{
    if (TakeThemePercent(theme))
        SetScalePercent(m_themePercent);
    return S_OK;
}

// ---------------------------------------------------------------------------
// TDForm

TDForm::TDForm(QWidget *parent, const QString &formResource) : TZRNThemeForm(parent)
{
    // The generic name comes first so that LoadFormResource may replace it, and key preview is on
    // before loading so that a resource can still switch it off. Esc depends on it.
    setObjectName(QStringLiteral("DForm"));
    SetKeyPreview(true);
    LoadFormResource(QStringLiteral("DForm"));
    if (!formResource.isEmpty())
        LoadFormResource(formResource);
}

TDForm::~TDForm()
{
    // A dialog that was never constructed has read no state, so it must not overwrite the stored
    // one.
    if (!m_constructed)
        return;
    FormDestroy();
    if (m_stateSaved)
        return;
    try {
        // Subclasses are gone here: only this class's state is written.
        SetScalePercent(100);
        SaveState(GetSectionName());
    } catch (const std::exception &e) {
        qWarning().noquote() << "dialog state not saved:" << e.what();
    }
}

void TDForm::Construct()
{
    if (m_constructed)
        return;
    // Set before the hooks run, so a hook that shows the form does not enter Construct again.
    m_constructed = true;
    m_stateSaved = false;
    FormCreate();
    InitForm();
    try {
        LoadState(GetSectionName());
    } catch (const std::exception &e) {
        qWarning().noquote() << "dialog state not read:" << e.what();
    }
    if (!Scalable())
        return;
    const Qt::WindowStates state = windowState();
    if (ComPtr<IThemeManager> theme = HostService<IThemeManager>()) {
        m_systemMenu = new QMenu(this);
        m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
        m_scalingAction = m_systemMenu->addAction(QStringLiteral("Масштабирование"));
        m_scalingAction->setObjectName(QStringLiteral("actScaling"));
        m_scalingAction->setCheckable(true);
        // Relies on LoadState having run, which may have switched scaling off.
        m_scalingAction->setChecked(m_scalingSwitch);
        m_scalingAction->setData(ScalingCommand);
        connect(m_scalingAction, &QAction::triggered, this, [this] { SystemCommand(ScalingCommand); });
        m_systemMenu->addSeparator();
        ApplyTheme(theme.get());
    }
    // If scaling changed the window state, the loaded one is put back, but without the minimized
    // bit.
    if (windowState() != state)
        setWindowState(state & ~Qt::WindowMinimized);
}

void TDForm::setVisible(bool visible)
{
    // Construct comes before the base call so that the dialog appears already placed and scaled.
    // Clearing the flag lets the next hide write the state again.
    if (visible) {
        Construct();
        m_stateSaved = false;
    }
    TZRNThemeForm::setVisible(visible);
}

void TDForm::SystemCommand(int command)
{
    if (command != ScalingCommand || !m_scalingAction)
        return;
    m_scalingSwitch = !m_scalingSwitch;
    // Qt has already toggled the item when the user clicks it; setting it from the switch keeps
    // both in step when the command comes from code, too.
    m_scalingAction->setChecked(m_scalingSwitch);
    SetScalePercent(m_scalingSwitch ? ThemePercent() : 100);
}

HRESULT TDForm::ApplyTheme(IThemeManager *theme)
{
    // The order of the test matters: the percentage is stored even with the switch off, so turning
    // it on later uses the current one.
    if (TakeThemePercent(theme) && m_scalingSwitch)
        SetScalePercent(ThemePercent());
    return S_OK;
}

void TDForm::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Zero tells the router the key is used up, so QDialog's own Esc handling does not follow.
        key = 0;
        close();
    }
}

QString TDForm::GetSectionName() const
{
    return objectName();
}

void TDForm::SaveState(const QString &section)
{
    TData3Ini ini;
    TIniBatch batch(ini);
    // Erasing first removes keys that are not rewritten. The scale key is written only when
    // scaling is off, so an old "off" would otherwise survive switching it on again.
    ini.EraseSection(section);
    SavePlacement(ini, section);
    SaveScaling(ini, section);
    batch.Commit();
}

void TDForm::LoadState(const QString &section)
{
    TData3Ini ini;
    LoadPlacement(ini, section);
    LoadScaling(ini, section);
}

void TDForm::InitForm() {}

void TDForm::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    if (m_savePosition)
        ini.WriteFormPlacement(section, this);
}

void TDForm::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    // Without a stored placement the dialog keeps its designed (centred) position.
    if (m_savePosition && ini.ValueExists(section, QStringLiteral("Form_Left")))
        ini.ReadFormPlacement(section, this);
}

void TDForm::SaveScaling(TZRNIniFile &ini, const QString &section)
{
    if (Scalable() && !m_scalingSwitch)
        ini.WriteBool(section, formScaleKey(), false);
}

void TDForm::LoadScaling(TZRNIniFile &ini, const QString &section)
{
    if (Scalable())
        m_scalingSwitch = ini.ReadBool(section, formScaleKey(), true);
}

void TDForm::EnableAutoSize()
{
    // The layout then holds the dialog at its size hint, and the user can no longer resize it.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
}

void TDForm::FormCreate() {}

void TDForm::FormDestroy() {}

void TDForm::FormShow() {}

void TDForm::showEvent(QShowEvent *event)
{
    TZRNThemeForm::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window, and do
    // not count as the program showing the form.
    if (!event->spontaneous())
        FormShow();
}

void TDForm::hideEvent(QHideEvent *event)
{
    TZRNThemeForm::hideEvent(event);
    if (!event->spontaneous())
        storeState();
}

void TDForm::storeState()
{
    if (!m_constructed || m_stateSaved)
        return;
    // Set before writing, so a failed write is not tried again until the form is shown once more.
    m_stateSaved = true;
    try {
        const int percent = ScalePercent();
        // Construct scales after reading the placement, so the size must be stored unscaled. A 400
        // wide dialog at 125 percent stands at 500 and is saved as 400; saved as 500, it would
        // open at 625.
        SetScalePercent(100);
        SaveState(GetSectionName());
        SetScalePercent(percent);
    } catch (const std::exception &e) {
        qWarning().noquote() << "dialog state not saved:" << e.what();
    }
}

void TDForm::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_systemMenu) {
        m_systemMenu->exec(event->globalPos());
        return;
    }
    TZRNThemeForm::contextMenuEvent(event);
}
