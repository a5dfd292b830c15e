// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/pystatusbar.h"

#include "framework/windows/zrn_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

// The status line's label. Before the scripts start it shows the status text
// alone: as plain text, drawn where the label would draw the same words as
// rich text, since a rich-text label makes a text document and its control
// (some 3.7 M instructions of a start with their layout), and plain text is
// centred otherwise (a pixel higher here).
class TStatusLineLabel : public QLabel
{
public:
    using QLabel::QLabel;

    void SetLine(const QString &text, Qt::TextFormat format)
    {
        setTextFormat(format);
        setText(text);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (textFormat() != Qt::PlainText) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        // the rich text's place: within the margin, its indent beside a
        // frame, and the document (one line of the font's line spacing)
        // centred, the offset cut to whole pixels
        QRectF area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        int indent = this->indent();
        if (indent < 0 && frameWidth())
            indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
        if (indent > 0)
            area.setLeft(area.left() + indent);
        const qreal offset = qMax((area.height() - QFontMetricsF(font()).lineSpacing()) / 2, qreal(0));
        const QRect line(int(area.x()), int(area.y() + offset), int(area.width()), int(area.height()));
        style()->drawItemText(&painter, line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(),
                              isEnabled(), text(), foregroundRole());
    }
};

// The one line of the status panel.
class TStatusLineWindow : public TZRNWindow
{
public:
    TStatusLineWindow() : TZRNWindow(nullptr, nullptr)
    {
        setObjectName(QStringLiteral("StatusLineWindow"));
        // the window's own colours, not the panel's marker green
        QPalette own = palette();
        own.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
        setPalette(own);
        setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 1, 4, 1);
        m_label = new TStatusLineLabel(this);
        m_label->setObjectName(QStringLiteral("StatusLine"));
        m_label->setFrameShape(QFrame::StyledPanel);
        m_label->setFrameShadow(QFrame::Sunken);
        layout->addWidget(m_label);
    }
    TStatusLineLabel *Label() const { return m_label; }

private:
    TStatusLineLabel *m_label;
};

// The script object of a bar: gtd.html.statusbar's for an identity above 0, else None.
TPyObject scriptStatusBarObject(qint64 identity)
{
    const TPyObject module = TPyObject::import(QStringLiteral("gtd.html.statusbar"));
    return identity > 0 ? module.callMethod(QStringLiteral("statusbar"), {identity}) : TPyObject::none();
}

} // namespace

TPyStatusBar::TPyStatusBar(TPyObject script, IStatusPanel *panel)
    : m_script(std::move(script)), m_panel(panel)
{}

TPyStatusBar::~TPyStatusBar()
{
    dropLine();
}

void TPyStatusBar::dropLine()
{
    if (!m_line)
        return;
    if (m_panel)
        m_panel->ClearPanel(); // hides the panel with its line
    // the window goes later, through the event loop: its context, the panel, may be gone by then
    if (const ComPtr<IWindowContext> hosted = m_line.As<IWindowContext>())
        hosted->SetContext(nullptr);
    m_line = nullptr;
}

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
    if (active() && m_shown) {
        m_script.callMethod(QString::fromLatin1(method), args);
        redraw();
    }
}

void TPyStatusBar::redraw()
{
    if (m_waiting) {
        if (m_shown && m_panel && m_identity > 0) {
            // the words as the escaped rich text showed them: spaces run together
            const QString text = m_waitingText.simplified();
            showLine(text.isEmpty() ? QString(QChar(0x00A0)) : text, Qt::PlainText);
        }
        return;
    }
    if (!active() || !m_shown || !m_panel || !m_script.hasAttr(QStringLiteral("html")))
        return;
    QString html;
    try {
        html = m_script.callMethod(QStringLiteral("html")).toVariant().toString();
    } catch (const EZRNError &e) {
        // a drawing error must not break the request that asked for the drawing
        qWarning().noquote() << "status bar: html" << e.message();
        return;
    }
    showLine(html);
}

void TPyStatusBar::showLine(const QString &text, Qt::TextFormat format)
{
    if (!m_line) {
        m_line = ComPtr<IZRNWindow>(new TStatusLineWindow);
        if (const ComPtr<IZRNWindowManager> panel = m_panel.As<IZRNWindowManager>())
            panel->ShowWindow(m_line.get());
        const auto *line = static_cast<TStatusLineWindow *>(m_line.get());
        m_panel->SetPanelHeight(line->sizeHint().height() + line->Label()->fontMetrics().height());
    }
    static_cast<TStatusLineWindow *>(m_line.get())->Label()->SetLine(text, format);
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
    m_paintClock.invalidate(); // the first step is drawn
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
    return stepCall("step_progress");
}

HRESULT TPyStatusBar::stepCall(const char *method)
{
    if (!active() || !m_shown)
        return S_OK;
    try {
        m_script.callMethod(QString::fromLatin1(method));
    } catch (const EZRNError &e) {
        qWarning().noquote() << "status bar:" << method << e.message();
        return E_FAIL;
    }
    // the script counts every step; the line and the window follow by time
    if (m_paintClock.isValid() && m_paintClock.elapsed() < PyStatusBarStepPaintIntervalMs)
        return S_OK;
    m_paintClock.start();
    redraw();
    QCoreApplication::processEvents();
    return S_OK;
}

HRESULT TPyStatusBar::TProgress2::InitProgress(const QString &text, int maximum)
{
    o->m_paintClock.invalidate();
    return o->progressCall("init_progress_2", {text, maximum});
}

HRESULT TPyStatusBar::TProgress2::DeinitProgress()
{
    return o->progressCall("deinit_progress_2");
}

HRESULT TPyStatusBar::TProgress2::StepProgress()
{
    return o->stepCall("step_progress_2");
}

HRESULT TPyStatusBar::SetStatusText(const QString &text)
{
    if (m_waiting) {
        m_waitingText = text;
        redraw();
        return S_OK;
    }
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
    redraw();
    return S_OK;
}

HRESULT TPyStatusBar::Close()
{
    m_shown = false;
    dropLine();
    if (active())
        m_script.callMethod(QStringLiteral("close"), {true});
    return S_OK;
}

void TPyStatusBar::WaitForScript(qint64 identity)
{
    m_waiting = true;
    m_identity = identity;
}

void TPyStatusBar::BindScript()
{
    if (!m_waiting)
        return;
    m_script = scriptStatusBarObject(m_identity);
    m_waiting = false;
    if (m_shown && active())
        m_script.callMethod(QStringLiteral("show"),
                            {false, static_cast<qlonglong>(reinterpret_cast<quintptr>(m_panel.get()))});
    if (!m_waitingText.isEmpty())
        call("set_status", {std::exchange(m_waitingText, QString())});
    redraw();
}

HRESULT CreateScriptStatusBar(qint64 identity, IPanelFactory *factory, IZRNStatusBar **statusBar)
{
    if (!statusBar)
        return E_POINTER;
    *statusBar = nullptr;
    ComPtr<IStatusPanel> panel;
    if (!factory || FAILED(factory->CreatePanel(paBottom, panel.put())) || !panel)
        return E_FAIL;
    if (qEnvironmentVariable("ZRN_STATUSBAR") == QLatin1String("0"))
        return E_FAIL;
    if (PythonStartPending()) {
        ComPtr<TPyStatusBar> waiting = MakeCom<TPyStatusBar>(TPyObject(), panel.get());
        waiting->WaitForScript(identity);
        *statusBar = static_cast<IZRNStatusBar *>(waiting.Detach());
        return S_OK;
    }
    if (!PythonAvailable())
        return E_FAIL;
    *statusBar = static_cast<IZRNStatusBar *>(
        MakeCom<TPyStatusBar>(scriptStatusBarObject(identity), panel.get()).Detach());
    return S_OK;
}

void BindScriptStatusBar(IZRNStatusBar *statusBar)
{
    if (auto *bar = dynamic_cast<TPyStatusBar *>(statusBar))
        bar->BindScript();
}
