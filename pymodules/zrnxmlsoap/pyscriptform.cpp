// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlsoap/pyscriptform.h"

#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/udform.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/common/pywrap.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTreeWidget>

namespace {

// Builds a window from a form resource and links it both ways with a script's handler object. The
// constructor loads the form, and route() reads the event names stored in each control's dynamic
// properties and connects the matching signals or installs the event filter. Signals and filtered
// events then end in call(), which runs the handler's method of that name. In the other direction
// the scripts use get() and set() on controls found by name. The methods test m_form first,
// because the window can be destroyed before this object.
bool pyFormIsName(const QString &text)
{
    // Slashes and dots do not match, so "fmMain" passes while "../fmMain" and an empty text are
    // refused before a resource path is built from them.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.match(text).hasMatch();
}

// A property that was never set gives an invalid variant, whose text is empty, so callers treat a
// missing event and an empty one alike.
QString pyFormEvent(const QObject *object, const char *property)
{
    return object->property(property).toString();
}

} // namespace

TPyScriptForm::TPyScriptForm(const QString &module, const QString &formClass, const TPyObject &handler,
                             QWidget *owner)
    : m_handler(handler)
{
    // the names stay names: nothing but the module's own forms is read
    if (!pyFormIsName(module) || !pyFormIsName(formClass))
        throw EZRNError(QStringLiteral("Форма %1 модуля %2 не найдена").arg(formClass, module));
    // The owner may delete the window as its Qt child; the QPointer then turns null instead of
    // dangling.
    m_form = new TDForm(owner);
    if (!m_form->LoadFormResource(module + u'/' + formClass)) {
        // The destructor does not run when a constructor throws, so the form has to be deleted
        // here.
        delete m_form.data();
        throw EZRNError(QStringLiteral("Форма %1 модуля %2 не найдена").arg(formClass, module));
    }
    m_form->setObjectName(formClass);
    m_form->installEventFilter(this);
    // Controls are routed after the resource is loaded, so the initial values it sets do not reach
    // the handler as OnChange.
    for (QWidget *control : m_form->findChildren<QWidget *>())
        route(control);
    if (const QString created = pyFormEvent(m_form, "OnCreate"); !created.isEmpty())
        call(created, {formClass});
}

TPyScriptForm::~TPyScriptForm()
{
    // When the owner has already destroyed the window there is nothing to delete, and OnDestroy is
    // not called.
    if (!m_form)
        return;
    if (const QString destroyed = pyFormEvent(m_form, "OnDestroy"); !destroyed.isEmpty())
        call(destroyed, {m_form->objectName()});
    delete m_form.data();
}

// Runs one handler method and returns its answer, or an invalid variant when there is no handler,
// no such method or an error. Exceptions have to stop here because the callers are mostly Qt slots
// and the event filter, and Qt does not support exceptions passing through its event delivery.
QVariant TPyScriptForm::call(const QString &event, const QVariantList &args) const
{
    if (m_handler.isNull() || m_handler.isNone() || !m_handler.hasAttr(event))
        return {};
    try {
        return m_handler.callMethod(event, args).toVariant();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return {};
    }
}

// Connects one control by its actual class; an OnClick or OnChange on a class not listed here has
// no effect. The lambdas hold copies of the event and control names, so renaming a control later
// does not change what the handler receives. Having this object as the context ends the
// connections when it is destroyed.
void TPyScriptForm::route(QWidget *control)
{
    const QString name = control->objectName();
    if (const QString click = pyFormEvent(control, "OnClick"); !click.isEmpty()) {
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            connect(button, &QAbstractButton::clicked, this, [this, click, name] { call(click, {name}); });
        else if (auto *list = qobject_cast<QListWidget *>(control))
            connect(list, &QListWidget::itemClicked, this, [this, click, name] { call(click, {name}); });
    }
    if (const QString change = pyFormEvent(control, "OnChange"); !change.isEmpty()) {
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            connect(edit, &QLineEdit::textChanged, this, [this, change, name] { call(change, {name}); });
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            connect(combo, &QComboBox::currentIndexChanged, this,
                    [this, change, name] { call(change, {name}); });
        else if (auto *tree = qobject_cast<QTreeWidget *>(control))
            connect(tree, &QTreeWidget::currentItemChanged, this,
                    [this, change, name] { call(change, {name}); });
    }
    // Double clicks and keys are taken from raw events, not signals. A scroll area's mouse events
    // arrive at its viewport, so the filter must sit there as well as on the control.
    if (!pyFormEvent(control, "OnDblClick").isEmpty() || !pyFormEvent(control, "OnKeyDown").isEmpty()) {
        control->installEventFilter(this);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
            area->viewport()->installEventFilter(this);
    }
}

bool TPyScriptForm::eventFilter(QObject *watched, QEvent *event)
{
    // For example, a double click in a list reaches the viewport, which carries neither property,
    // so the step to the parent finds the list with its OnDblClick and its name.
    QObject *control = watched;
    if (control && control->property("OnDblClick").isNull() && control->property("OnKeyDown").isNull() &&
        control != m_form && control->parent())
        control = control->parent(); // a scroll area's viewport
    if (control == m_form) {
        if (event->type() == QEvent::WindowActivate)
            if (const QString activate = pyFormEvent(m_form, "OnActivate"); !activate.isEmpty())
                call(activate, {m_form->objectName()});
        if (event->type() == QEvent::Close)
            if (const QString query = pyFormEvent(m_form, "OnCloseQuery"); !query.isEmpty()) {
                // Only a valid answer that converts to false keeps the window open. A missing
                // method or a failing handler gives an invalid variant, so a broken script cannot
                // block closing.
                const QVariant answer = call(query, {m_form->objectName()});
                if (answer.isValid() && !answer.toBool()) {
                    event->ignore();
                    return true;
                }
            }
        // The form's own events end here, so OnDblClick and OnKeyDown set on the form itself are
        // not routed.
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick)
        if (const QString dbl = pyFormEvent(control, "OnDblClick"); !dbl.isEmpty())
            call(dbl, {control->objectName()});
    // The handler gets the Qt key code as a number, for example 16777220 for Qt::Key_Return. The
    // filter still returns false afterwards, so the control processes the key as usual.
    if (event->type() == QEvent::KeyPress)
        if (const QString key = pyFormEvent(control, "OnKeyDown"); !key.isEmpty())
            call(key, {control->objectName(), static_cast<QKeyEvent *>(event)->key()});
    return false;
}

int TPyScriptForm::show_modal()
{
    return m_form ? m_form->exec() : 0;
}

void TPyScriptForm::show()
{
    if (m_form)
        m_form->show();
}

void TPyScriptForm::close()
{
    if (m_form)
        m_form->close();
}

QString TPyScriptForm::caption() const
{
    return m_form ? m_form->windowTitle() : QString();
}

// Leaves out unnamed widgets, the "qt_" names that Qt gives to its internal children, and
// "formClient".
QStringList TPyScriptForm::controls() const
{
    QStringList names;
    if (!m_form)
        return names;
    for (const QWidget *control : m_form->findChildren<QWidget *>())
        if (!control->objectName().isEmpty() && !control->objectName().startsWith(QLatin1String("qt_")) &&
            control->objectName() != QLatin1String("formClient"))
            names.append(control->objectName());
    return names;
}

// Tries the supported classes in turn; a null control fails every cast and falls through to the
// invalid variant, as does an unsupported class such as a tree. A drop-down list or a list with
// nothing selected gives -1.
QVariant TPyScriptForm::get(const QString &name) const
{
    QWidget *control = m_form ? m_form->findChild<QWidget *>(name) : nullptr;
    if (auto *check = qobject_cast<QCheckBox *>(control))
        return check->isChecked();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentIndex();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        return memo->toPlainText();
    if (auto *list = qobject_cast<QListWidget *>(control))
        return list->currentRow();
    return {};
}

// Writes through the ordinary Qt setters, so a real change emits the routed signals and OnChange
// may run before this returns. A handler that sets its own control again is therefore re-entered.
bool TPyScriptForm::set(const QString &name, const QVariant &value)
{
    QWidget *control = m_form ? m_form->findChild<QWidget *>(name) : nullptr;
    if (!control)
        return false;
    const bool listed = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
    if (auto *check = qobject_cast<QCheckBox *>(control))
        check->setChecked(value.toBool());
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(value.toString());
    else if (auto *combo = qobject_cast<QComboBox *>(control); combo && listed) {
        // A list replaces the items and a single value selects by index: ["a", "b"] leaves two
        // items, and a following 1 selects "b". Clearing and refilling can each move the current
        // index, so one call may raise OnChange more than once.
        combo->clear();
        combo->addItems(value.toStringList());
    } else if (combo)
        combo->setCurrentIndex(value.toInt());
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(value.toString());
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        memo->setPlainText(value.toString());
    else if (auto *list = qobject_cast<QListWidget *>(control); list && listed) {
        list->clear();
        list->addItems(value.toStringList());
    } else if (list)
        list->setCurrentRow(value.toInt());
    else
        return false;
    return true;
}

// The flag is set before the function is added, so a second call does nothing even if the first
// one threw.
void RegisterScriptFormFunction()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    // The format asks for two texts and an optional object; without the third argument the handler
    // is None, and call() then answers nothing.
    AddSystemFunction(
        QStringLiteral("create_form"), QStringLiteral("ss|O"),
        [](const TPyArgs &a) -> QVariant {
            QWidget *owner = nullptr;
            if (const ComPtr<IZRNWindowManager> windows = HostService<IZRNWindowManager>())
                owner = WidgetFromHandle(windows->GetMainWindowHandle());
            // The TPyScriptForm has no Qt parent and belongs to its Python wrapper, while the
            // window inside it is a child of the main window or, without one, of the active
            // window.
            auto *form = new TPyScriptForm(a.text(0), a.text(1), a.has(2) ? a.object(2) : TPyObject::none(),
                                           owner ? owner : QApplication::activeWindow());
            return QVariant::fromValue(PyWrapObject(form, TPyOwnership::Python));
        },
        QStringLiteral("create_form(module, form_class, handler=None) -> form"));
}
