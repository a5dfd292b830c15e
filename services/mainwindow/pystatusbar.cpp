// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/pystatusbar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

TPyStatusBar::TPyStatusBar(TPyObject script, IStatusPanel *panel)
    : m_script(std::move(script)), m_panel(panel)
{}

TPyStatusBar::~TPyStatusBar() = default;

HRESULT TPyStatusBar::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid != IID_IZRNProgress2)
        return E_NOINTERFACE;
    *object = static_cast<IZRNProgress2 *>(&m_progress2);
    AddRef();
    return S_OK;
}

bool TPyStatusBar::active() const
{
    return !m_script.isNull() && !m_script.isNone();
}

void TPyStatusBar::call(const char *method, const QVariantList &args)
{
    if (active() && m_shown)
        m_script.callMethod(QString::fromLatin1(method), args);
}

HRESULT TPyStatusBar::progressCall(const char *method, const QVariantList &args)
{
    try {
        call(method, args);
        return S_OK;
    } catch (const EZRNError &e) {
        qWarning().noquote() << "status bar:" << method << e.message();
        return E_FAIL;
    }
}

HRESULT TPyStatusBar::InitDbProgress()
{
    call("init_db_progress");
    return S_OK;
}

HRESULT TPyStatusBar::DeinitDbProgress()
{
    call("deinit_db_progress");
    return S_OK;
}

HRESULT TPyStatusBar::SetDbProgressText(const QString &text)
{
    if (m_shown)
        m_text = text;
    return S_OK;
}

HRESULT TPyStatusBar::InitProgress(const QString &text, int maximum)
{
    if (!m_shown || !active())
        return S_OK;
    // the document window's double buffering needs no switch: Qt always paints double-buffered
    return progressCall("init_progress", {text, maximum});
}

HRESULT TPyStatusBar::DeinitProgress()
{
    if (!m_shown || !active())
        return S_OK;
    return progressCall("deinit_progress");
}

HRESULT TPyStatusBar::StepProgress()
{
    const HRESULT answer = progressCall("step_progress");
    if (m_shown && active())
        QCoreApplication::processEvents();
    return answer;
}

HRESULT TPyStatusBar::TProgress2::InitProgress(const QString &text, int maximum)
{
    return o->progressCall("init_progress_2", {text, maximum});
}

HRESULT TPyStatusBar::TProgress2::DeinitProgress()
{
    return o->progressCall("deinit_progress_2");
}

HRESULT TPyStatusBar::TProgress2::StepProgress()
{
    const HRESULT answer = o->progressCall("step_progress_2");
    if (o->m_shown && o->active())
        QCoreApplication::processEvents();
    return answer;
}

HRESULT TPyStatusBar::SetStatusText(const QString &text)
{
    call("set_status", {text});
    return S_OK;
}

HRESULT TPyStatusBar::SetStatusCode(int code)
{
    m_statusCode = code;
    return S_OK;
}

HRESULT TPyStatusBar::SetStatusData(int data)
{
    m_statusData = data;
    return S_OK;
}

HRESULT TPyStatusBar::Show()
{
    if (active())
        m_script.callMethod(QStringLiteral("show"),
                            {false, static_cast<qlonglong>(reinterpret_cast<quintptr>(m_panel.get()))});
    m_shown = true;
    return S_OK;
}

HRESULT TPyStatusBar::Close()
{
    m_shown = false;
    if (active())
        m_script.callMethod(QStringLiteral("close"), {true});
    return S_OK;
}

HRESULT CreateScriptStatusBar(qint64 identity, IPanelFactory *factory, IZRNStatusBar **statusBar)
{
    if (!statusBar)
        return E_POINTER;
    *statusBar = nullptr;
    ComPtr<IStatusPanel> panel;
    if (!factory || FAILED(factory->CreatePanel(paBottom, panel.put())) || !panel)
        return E_FAIL;
    if (!PythonAvailable())
        return E_FAIL;
    if (qEnvironmentVariable("ZRN_STATUSBAR") == QLatin1String("0"))
        return E_FAIL;
    const TPyObject module = TPyObject::import(QStringLiteral("gtd.html.statusbar"));
    TPyObject script;
    if (identity > 0)
        script = module.callMethod(QStringLiteral("statusbar"), {identity});
    else
        script = TPyObject::none();
    *statusBar = static_cast<IZRNStatusBar *>(MakeCom<TPyStatusBar>(script, panel.get()).Detach());
    return S_OK;
}
