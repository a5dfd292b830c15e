// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// A window the scripts build from a form resource of an extension module
// (":/forms/<module>/<class>.ui", read by the program's generic form TDForm)
// and drive by the names of its controls. The resource names the events of
// its controls in dynamic properties ("OnClick", "OnDblClick", "OnChange",
// "OnKeyDown"; on the form "OnCreate", "OnDestroy", "OnActivate",
// "OnCloseQuery"); each is routed to the handler's method of that name with
// the control's name (and the key for OnKeyDown). OnCloseQuery answering
// False keeps the window open. A handler's error is shown as an error
// message. Handed to the scripts through the object wrapper; the scripts own
// it, and the window goes with it. Main thread.
class PYEXCHANGE_EXPORT TPyScriptForm : public QObject
{
    Q_OBJECT

public:
    // Raises EZRNError when the module has no form of that class.
    TPyScriptForm(const QString &module, const QString &formClass, const TPyObject &handler, QWidget *owner);
    ~TPyScriptForm() override;

    TDForm *Form() const { return m_form.data(); }

    Q_INVOKABLE int show_modal();
    Q_INVOKABLE void show();
    Q_INVOKABLE void close();
    Q_INVOKABLE QString caption() const;
    // The names of the form's named controls, in the order of the resource.
    Q_INVOKABLE QStringList controls() const;
    // A control's value: an edit's or a label's text, a check box's state, a
    // drop-down list's or a list's index; None for an unknown name.
    Q_INVOKABLE QVariant get(const QString &name) const;
    // Sets it; a list of texts fills a list or a drop-down list. False for an unknown name.
    Q_INVOKABLE bool set(const QString &name, const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void route(QWidget *control);
    QVariant call(const QString &event, const QVariantList &args) const;

    QPointer<TDForm> m_form;
    TPyObject m_handler;
};

// Adds _system.create_form(module, class, handler=None): the form as a
// wrapped TPyScriptForm. Once; inside the program only.
PYEXCHANGE_EXPORT void RegisterScriptFormFunction();
