// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/app/zrn_appwindowintf.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QElapsedTimer>

// The status bar of the application window, drawn by the scripts: every
// status and progress request goes to the object that gtd.html.statusbar
// made. A script object with an html() method draws through the host: what
// it answers (a line of rich text) is shown in the bottom panel after each
// request. Holds the script object, the bottom panel and its line. Main thread.
// The least time between two progress steps that are drawn.
inline constexpr qint64 PyStatusBarStepPaintIntervalMs = 40;

class SERVICES_EXPORT TPyStatusBar
    : public TInterfacedObject<IZRNDbProgress, IZRNProgress, IZRNAppStatus, IZRNStatusBar>
{
public:
    TPyStatusBar(TPyObject script, IStatusPanel *panel);
    ~TPyStatusBar() override;

    bool Shown() const { return m_shown; }
    const QString &DbProgressText() const { return m_text; }
    IStatusPanel *Panel() const { return m_panel.get(); }
    const TPyObject &Script() const { return m_script; }

    // IZRNDbProgress
    HRESULT InitDbProgress() override;
    HRESULT DeinitDbProgress() override;
    HRESULT SetDbProgressText(const QString &text) override;
    // IZRNProgress
    HRESULT InitProgress(const QString &text, int maximum) override;
    HRESULT DeinitProgress() override;
    HRESULT StepProgress() override;
    // IZRNAppStatus
    HRESULT SetStatusText(const QString &text) override;
    HRESULT SetStatusCode(int code) override;
    int GetStatusCode() override { return m_statusCode; }
    HRESULT SetStatusData(int data) override;
    // IZRNStatusBar
    HRESULT Show() override;
    HRESULT Close() override;

    // A bar made while the scripts' start waits: until BindScript it draws the
    // line the default script draws (the status text, or an empty line), for
    // an identity above 0; progress requests meanwhile are not drawn.
    void WaitForScript(qint64 identity);
    // The scripts have started: the script object is made (as
    // CreateScriptStatusBar makes it), shown when the bar is and told the
    // status text. Script errors propagate.
    void BindScript();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    // The second progress indicator: same operations, other script methods.
    struct TProgress2 : IZRNProgress2
    {
        explicit TProgress2(TPyStatusBar *outer) : o(outer) {}
        HRESULT QueryInterface(REFIID iid, void **object) override { return o->QueryInterface(iid, object); }
        ULONG AddRef() override { return o->AddRef(); }
        ULONG Release() override { return o->Release(); }
        HRESULT InitProgress(const QString &text, int maximum) override;
        HRESULT DeinitProgress() override;
        HRESULT StepProgress() override;
        TPyStatusBar *o;
    };

    bool active() const;
    // Shows what the script draws, when it draws through html().
    void redraw();
    // The text as `format`: the script's html() is rich text.
    void showLine(const QString &text, Qt::TextFormat format = Qt::RichText);
    void dropLine();
    // Calls a method while shown; progress calls answer a failure code instead of raising.
    HRESULT progressCall(const char *method, const QVariantList &args = {});
    // A progress step: the script is told each one, the line is drawn and the
    // window painted (events processed) at the first step after an init and
    // then at most every PyStatusBarStepPaintIntervalMs (a step per table of
    // a new workplace's two hundred would paint two hundred times).
    HRESULT stepCall(const char *method);
    void call(const char *method, const QVariantList &args = {});

    bool m_shown = false;
    TPyObject m_script;
    ComPtr<IStatusPanel> m_panel;
    ComPtr<IZRNWindow> m_line; // the window in the panel that shows the script's html()
    QString m_text;
    int m_statusCode = 0;
    int m_statusData = 0;
    bool m_waiting = false; // WaitForScript: no script object yet
    qint64 m_identity = 0;
    QString m_waitingText;
    TProgress2 m_progress2{this};
    QElapsedTimer m_paintClock; // since the last step drawn
};

// Makes the script status bar over a bottom panel of the factory; null when
// the factory gives no panel, Python is not running or "ZRN_STATUSBAR" is "0".
// The script object is made only for an identity above 0. Script errors propagate.
// While the scripts' start waits (PythonStartPending) the bar waits for its
// script (TPyStatusBar::WaitForScript): BindScriptStatusBar gives it.
SERVICES_EXPORT HRESULT CreateScriptStatusBar(qint64 identity, IPanelFactory *factory,
                                              IZRNStatusBar **statusBar);
// A script status bar that waits for its script gets it; any other bar is left as it is.
SERVICES_EXPORT void BindScriptStatusBar(IZRNStatusBar *statusBar);
