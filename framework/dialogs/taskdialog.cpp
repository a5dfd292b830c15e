// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/taskdialog.h"

#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCommandLinkButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows one message as a modal Qt dialog and offers it through COM-style task dialog interfaces. A
// caller takes a service from GetTaskDialogs, creates a TZRNTaskDialog, fills its TTaskMessage
// through the setters and calls Execute. Execute passes the message through RunTaskMessage to the
// installed handler, or else to ShowTaskDialogForm, which builds a TTaskDialogForm. The same
// message carries the answers back: done() writes the check box and radio choice into it, while
// the pressed id travels as the return value. Id 0 stands for "not shown".
QString taskDialogPlainText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

// Text with <a href="...">...</a> links as the task dialog takes it: the links
// stay, everything else is shown literally.
QString taskDialogLinkText(const QString &text)
{
    // The lazy (.*?) ends a link at its nearest closing tag, so two links in one text stay two
    // matches. A tag with attributes besides href does not match and is shown as literal text.
    static const QRegularExpression link(QStringLiteral("<a\\s+href\\s*=\\s*\"([^\"]*)\"\\s*>(.*?)</a>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString plain = taskDialogPlainText(text);
    QString html;
    qsizetype pos = 0;
    auto it = link.globalMatch(plain);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        html += plain.mid(pos, m.capturedStart() - pos).toHtmlEscaped();
        // The two-argument arg() fills both places in one pass, so a "%2" inside the address is
        // not taken for a place marker.
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(m.captured(1).toHtmlEscaped(), m.captured(2).toHtmlEscaped());
        pos = m.capturedEnd();
    }
    // The tail after the last link; without links pos is still 0 and this is the whole text.
    html += plain.mid(pos).toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the inserted line breaks into visible
    // text.
    html.replace(u'\n', QLatin1String("<br>"));
    return html;
}

// The caller's own picture wins, then an explicit mainIcon, then the icon derived from the message
// type. A null icon makes the form leave out the icon label.
QIcon taskDialogIcon(const TTaskMessage &m)
{
    QStyle *style = QApplication::style();
    if ((m.flags & tdfUseHiconMain) && !m.mainIconPicture.isNull())
        return m.mainIconPicture;
    int icon = m.mainIcon;
    if (icon == tdiNone) {
        switch (m.type) {
        case mtWarning:
            icon = tdiWarning;
            break;
        case mtError:
            icon = tdiError;
            break;
        case mtInformation:
            icon = tdiInformation;
            break;
        case mtConfirmation:
            icon = tdiQuestion;
            break;
        case 4:
            icon = tdiShield;
            break;
        case 5:
            icon = tdiShieldSuccessBar;
            break;
        case 6:
            icon = tdiShieldErrorBar;
            break;
        case 7:
            icon = tdiShieldWarningBar;
            break;
        default:
            return QIcon();
        }
    }
    switch (icon) {
    case tdiWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case tdiError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case tdiInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case tdiQuestion:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case tdiShield:
    case tdiShieldWarningBar:
    case tdiShieldErrorBar:
    case tdiShieldSuccessBar: {
        // The four shield variants share one picture; a style without a shield icon falls back to
        // the warning sign instead of an empty space.
        const QIcon shield = style->standardIcon(QStyle::SP_VistaShield);
        return shield.isNull() ? style->standardIcon(QStyle::SP_MessageBoxWarning) : shield;
    }
    default:
        return QIcon();
    }
}

// Word wrap lets long text grow in height instead of width. Without LinksAccessibleByMouse the
// label would not emit linkActivated on a click.
QLabel *taskDialogLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    return label;
}

// Holds the one handler slot of the program. As a function-local static it is built on first use,
// so it can be set during static initialisation elsewhere.
TTaskMessageHandler &taskDialogHandler()
{
    static TTaskMessageHandler handler;
    return handler;
}

// Widgets need a QApplication and its main thread. The cast fails for a missing or console
// application, and && then keeps instance() from being dereferenced when it is null.
bool taskDialogCanShow()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// ---------------------------------------------------------------------------
// The dialog service

TTaskMessageHandler SetTaskMessageHandler(TTaskMessageHandler handler)
{
    // Hands back the previous handler so that the caller can restore it later; setting an empty
    // one brings the built-in form back.
    return std::exchange(taskDialogHandler(), std::move(handler));
}

bool HasTaskMessageHandler()
{
    return static_cast<bool>(taskDialogHandler());
}

int RunTaskMessage(TTaskMessage &message)
{
    // An empty handler tests as false and leads to the built-in form.
    if (const TTaskMessageHandler &handler = taskDialogHandler())
        return handler(message);
    return ShowTaskDialogForm(message);
}

// The title used when the message has no windowTitle. Types 0 to 3 are the ordinary message kinds,
// 4 to 7 the shield ones; another type gives an empty string.
QString TaskDialogTitle(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Предупреждение");
    case 1:
        return QStringLiteral("Ошибка");
    case 3:
        return QStringLiteral("Подтверждение");
    case 6:
    case 7:
        return QStringLiteral("Предупреждение");
    case 2:
    case 4:
    case 5:
        return QStringLiteral("Информация");
    default:
        return QString();
    }
}

QString DefaultVerificationText()
{
    return QStringLiteral("Больше не показывать это сообщение");
}

bool OpenTaskDialogLink(const QString &link)
{
    // Strict mode leaves a malformed address invalid instead of repairing it. An address without a
    // scheme fails the scheme test below.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto"))
        return false;
    return QDesktopServices::openUrl(url);
}

int ShowTaskDialogForm(TTaskMessage &message)
{
    if (!taskDialogCanShow()) {
        // No dialog can be shown here (no widgets, or not the main thread): keep the text.
        qWarning().noquote() << "message not shown:" << message.caption << message.text;
        return 0;
    }
    // Without an explicit parent the dialog attaches to the active modal widget first, so that it
    // opens above a dialog already on screen, and only then to the active window.
    QWidget *parent = message.parent;
    if (!parent)
        parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    // The form borrows the message, so the answers are already in it when exec() returns the
    // pressed id.
    TTaskDialogForm dialog(message, parent);
    return dialog.exec();
}

// ---------------------------------------------------------------------------
// TTaskDialogForm

TTaskDialogForm::TTaskDialogForm(TTaskMessage &message, QWidget *parent) : QDialog(parent), m_message(message)
{
    setObjectName(QStringLiteral("TaskDialog"));
    setWindowTitle(message.windowTitle.isEmpty() ? TaskDialogTitle(message.type) : message.windowTitle);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);

    const QIcon icon = taskDialogIcon(message);
    if (!icon.isNull()) {
        auto *iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("lblIcon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(icon.pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        top->addWidget(iconLabel, 0, Qt::AlignTop);
    }

    auto *body = new QVBoxLayout;
    top->addLayout(body, 1);

    const bool links = message.flags & tdfEnableHyperlinks;
    auto setLabelText = [links](QLabel *label, const QString &text) {
        // The format is set explicitly because a label's automatic detection could take plain text
        // that looks like markup for HTML.
        label->setTextFormat(links ? Qt::RichText : Qt::PlainText);
        label->setText(links ? taskDialogLinkText(text) : taskDialogPlainText(text));
        // Labels do not open links themselves by default, so each click goes through
        // OpenTaskDialogLink and its scheme check.
        if (links)
            QObject::connect(label, &QLabel::linkActivated, label,
                             [](const QString &l) { OpenTaskDialogLink(l); });
    };

    if (!message.caption.isEmpty()) {
        QLabel *instruction = taskDialogLabel(QStringLiteral("lblInstruction"), this);
        QFont f = instruction->font();
        f.setBold(true);
        // A font has either a point size or a pixel size, and the unset one reads as -1. Both
        // branches enlarge by a quarter: 8 pt becomes 10 pt, 16 px becomes 20 px.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 1.25);
        else if (f.pixelSize() > 0)
            f.setPixelSize(f.pixelSize() * 5 / 4);
        instruction->setFont(f);
        setLabelText(instruction, message.caption);
        body->addWidget(instruction);
    }
    if (!message.text.isEmpty()) {
        QLabel *content = taskDialogLabel(QStringLiteral("lblContent"), this);
        setLabelText(content, message.text);
        body->addWidget(content);
    }

    // Reserves the place between the text and the radio buttons; buildButtons fills it later, and
    // without command links it stays empty.
    auto *commandLinks = new QVBoxLayout;
    body->addLayout(commandLinks);

    if (!message.radioButtons.isEmpty()) {
        auto *group = new QButtonGroup(this);
        for (const TTaskButton &r : message.radioButtons) {
            auto *radio = new QRadioButton(r.text, this);
            radio->setObjectName(QStringLiteral("rbRadio%1").arg(r.id));
            group->addButton(radio, r.id);
            body->addWidget(radio);
            m_radios.insert(r.id, radio);
        }
        // An unknown default id yields null, and the first radio button is checked instead, so one
        // is chosen from the start.
        QAbstractButton *first = m_radios.value(message.defaultRadioButton);
        if (!first)
            first = group->buttons().constFirst();
        first->setChecked(true);
    }

    if (!message.expandedInformation.isEmpty()) {
        m_expanded = new QTextBrowser(this);
        m_expanded->setObjectName(QStringLiteral("edExpanded"));
        m_expanded->setPlainText(taskDialogPlainText(message.expandedInformation));
        // Hidden explicitly, so that showing the dialog does not reveal the details before the
        // user asks for them.
        m_expanded->setVisible(false);
        body->addWidget(m_expanded);
    }
    body->addStretch();

    auto *row = new QHBoxLayout;
    outer->addLayout(row);
    if (m_expanded) {
        m_expand = new QToolButton(this);
        m_expand->setObjectName(QStringLiteral("btnExpand"));
        m_expand->setCheckable(true);
        m_expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_expand->setArrowType(Qt::DownArrow);
        m_expand->setText(QStringLiteral("Подробнее"));
        m_expand->setAutoRaise(true);
        connect(m_expand, &QToolButton::toggled, this, [this](bool on) {
            m_expanded->setVisible(on);
            m_expand->setArrowType(on ? Qt::UpArrow : Qt::DownArrow);
            m_expand->setText(on ? QStringLiteral("Скрыть подробности") : QStringLiteral("Подробнее"));
            // Fits the window to the details appearing or disappearing; the layout alone would not
            // shrink it again.
            adjustSize();
        });
        row->addWidget(m_expand);
    }
    if (!message.verificationText.isEmpty()) {
        m_verification = new QCheckBox(message.verificationText, this);
        m_verification->setObjectName(QStringLiteral("cbVerification"));
        m_verification->setChecked(message.verificationChecked);
        row->addWidget(m_verification);
    }
    row->addStretch();
    // Comes after the stretch, so the buttons stand at the right end of the row, and before the
    // default is chosen below, which needs m_buttons filled.
    buildButtons(commandLinks, row);

    // m_buttons is sorted by id, not by position: with buttons 8 and 6 added in that order its
    // first entry is 6, though 8 is shown first. The fallback therefore walks the child widgets in
    // creation order and skips radio buttons, the check box and the expander, which are not in the
    // map.
    QAbstractButton *initial = m_buttons.value(message.defaultButton);
    if (!initial && !m_buttons.isEmpty()) {
        // The first button in the order they are shown.
        for (QAbstractButton *b : findChildren<QAbstractButton *>())
            if (m_buttons.key(b, -1) != -1) {
                initial = b;
                break;
            }
    }
    // QCommandLinkButton derives from QPushButton, so this covers both kinds of button.
    if (auto *push = qobject_cast<QPushButton *>(initial))
        push->setDefault(true);
    if (initial)
        initial->setFocus(Qt::OtherFocusReason);
    setMinimumWidth(360);
}

// A click ends the dialog with the button's id as the result of exec(), so an id of 0 could not be
// told from "not shown". With a repeated id both buttons work, but the map keeps the later one.
void TTaskDialogForm::addButton(QLayout *layout, QAbstractButton *button, int id)
{
    layout->addWidget(button);
    m_buttons.insert(id, button);
    connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
}

void TTaskDialogForm::buildButtons(QLayout *links, QLayout *row)
{
    const bool commandLinks = m_message.flags & tdfUseCommandLinks;
    for (const TTaskButton &b : m_message.customButtons) {
        QAbstractButton *button = nullptr;
        if (commandLinks) {
            // The first line is the link's text, the rest its note.
            const QString text = taskDialogPlainText(b.text);
            // Line ends are already single line feeds here: "Title\r\nNote" gives the text "Title"
            // and the description "Note", with no stray carriage return.
            const qsizetype eol = text.indexOf(u'\n');
            auto *link = new QCommandLinkButton(eol < 0 ? text : text.left(eol), this);
            if (eol >= 0)
                link->setDescription(text.mid(eol + 1));
            button = link;
        } else {
            button = new QPushButton(b.text, this);
        }
        button->setObjectName(QStringLiteral("btnCustom%1").arg(b.id));
        addButton(commandLinks ? links : row, button, b.id);
    }
    // The table order is the display order, whatever the order of the flag bits. The captions are
    // UTF-8 and so need fromUtf8 below.
    static const struct
    {
        int flag;
        int id;
        const char *name;
        const char *text;
    } common[] = {
        {tdbOk, idOk, "btnOk", "ОК"},
        {tdbYes, idYes, "btnYes", "Да"},
        {tdbNo, idNo, "btnNo", "Нет"},
        {tdbCancel, idCancel, "btnCancel", "Отмена"},
    };
    int buttons = m_message.buttons;
    if (buttons == 0 && m_message.customButtons.isEmpty())
        buttons = tdbOk; // a dialog always has a way out
    for (const auto &c : common) {
        if (!(buttons & c.flag))
            continue;
        auto *button = new QPushButton(QString::fromUtf8(c.text), this);
        button->setObjectName(QString::fromLatin1(c.name));
        addButton(row, button, c.id);
    }
}

// Button clicks and reject() both end here, so the answers are stored however the user closes the
// form, cancelling included. Without a check box the answer is false, without radio buttons 0.
void TTaskDialogForm::done(int result)
{
    m_message.verificationChecked = m_verification && m_verification->isChecked();
    m_message.radioButton = 0;
    for (auto it = m_radios.constBegin(); it != m_radios.constEnd(); ++it)
        if (it.value()->isChecked())
            m_message.radioButton = it.key();
    QDialog::done(result);
}

// Esc and the close box arrive here. The inherited version would return 0, which callers read as
// "not shown".
void TTaskDialogForm::reject()
{
    done(idCancel);
}

// ---------------------------------------------------------------------------
// TZRNTaskDialog

HRESULT TZRNTaskDialog::Execute(int type, const QString &content, int commonButtons,
                                const QString &mainInstruction)
{
    // Cleared first, so that a failed run does not leave the button of an earlier one to be read.
    m_pressed = 0;
    // An installed handler may work without widgets, so the display check counts only when there
    // is none. S_FALSE tells the caller that nothing was asked.
    if (!HasTaskMessageHandler() && !taskDialogCanShow())
        return S_FALSE;
    m_message.type = type;
    m_message.text = content;
    m_message.buttons = commonButtons;
    m_message.caption = mainInstruction;
    m_message.flags |= tdfAllowDialogCancellation;
    // The starting tick comes from the flags on each run, so the answer of a previous Execute is
    // not carried over. SetFlags must therefore come first.
    m_message.verificationChecked = (m_message.flags & 0x100) != 0; // TDF_VERIFICATION_FLAG_CHECKED
    m_message.radioButton = 0;
    m_pressed = RunTaskMessage(m_message);
    return S_OK;
}

HRESULT TZRNTaskDialog::SetWindowTitle(const QString &title)
{
    m_message.windowTitle = title;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetParentWindow(quintptr window)
{
    m_message.parent = WidgetFromHandle(window);
    return S_OK;
}

HRESULT TZRNTaskDialog::SetFlags(int flags)
{
    // Replaces the whole set, so the caller passes all flags in one call; Execute adds the
    // cancellation flag itself.
    m_message.flags = flags;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetMainIcon(int icon)
{
    m_message.mainIcon = icon;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetExpandedInformation(const QString &text)
{
    m_message.expandedInformation = text;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetDefaultVerificationText()
{
    // A non-empty text is also what makes the form create the check box.
    m_message.verificationText = DefaultVerificationText();
    return S_OK;
}

HRESULT TZRNTaskDialog::SetVerificationText(const QString &text)
{
    m_message.verificationText = text;
    return S_OK;
}

int TZRNTaskDialog::GetVerificationChecked()
{
    return m_message.verificationChecked ? 1 : 0;
}

HRESULT TZRNTaskDialog::AddButton(const QString &text, int id)
{
    // Buttons accumulate in call order, which is also their display order; nothing here clears
    // them between runs.
    m_message.customButtons.append({text, id});
    return S_OK;
}

HRESULT TZRNTaskDialog::AddRadioButton(const QString &text, int id)
{
    m_message.radioButtons.append({text, id});
    return S_OK;
}

HRESULT TZRNTaskDialog::SetDefaultButton(int id)
{
    m_message.defaultButton = id;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetDefaultRadioButton(int id)
{
    m_message.defaultRadioButton = id;
    return S_OK;
}

int TZRNTaskDialog::GetPressedButton()
{
    // 0 before the first Execute and after a run that could not be shown.
    return m_pressed;
}

int TZRNTaskDialog::GetPressedRadioButton()
{
    return m_message.radioButton;
}

// ---------------------------------------------------------------------------
// TZRNTaskDialogs

HRESULT TZRNTaskDialogs::CreateTaskDialog(IZRNTaskDialog **dialog)
{
    if (!dialog)
        return E_POINTER;
    *dialog = MakeCom<TZRNTaskDialog>().Detach();
    return S_OK;
}

ComPtr<IZRNTaskDialogs> GetTaskDialogs()
{
    // Looked up on every call, so a service that the host gains or loses later is noticed.
    if (ComPtr<IZRNTaskDialogs> host = HostService<IZRNTaskDialogs>())
        return host;
    // Created on first need and then shared, which works because the service has no fields; the
    // settings live in each dialog it makes.
    static const ComPtr<IZRNTaskDialogs> builtIn = MakeCom<TZRNTaskDialogs>();
    return builtIn;
}
