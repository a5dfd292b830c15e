// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/bigmemoeditor.h"

#include "pymodules/zrnxmldocs/xnodecontrols.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

using namespace XTree;

// ---- caption panel and button ----

TXJvCapBtn::TXJvCapBtn(TStyle style, QWidget *parent) : QToolButton(parent), m_style(style)
{
    setAutoRaise(true);
    // Indexed by the numeric value of TStyle (capClose 0, capMax 1, capMin 2, capRestore 3), so
    // the order here must stay that of the enum.
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_TitleBarCloseButton,
                                                   QStyle::SP_TitleBarMaxButton, QStyle::SP_TitleBarMinButton,
                                                   QStyle::SP_TitleBarNormalButton};
    setIcon(style ? QApplication::style()->standardIcon(icons[style])
                  : QApplication::style()->standardIcon(icons[0]));
    // A click must not take the keyboard focus from the editor the button belongs to.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnButtonClick)
            OnButtonClick(this, m_style);
    });
}

// Stacks the caption bar, the client area and the size grip. The client carries the stretch
// factor, so it takes the extra height when the panel grows while the bar keeps the style's title
// bar height.
TXJvCaptionPanel::TXJvCaptionPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    // TBigMemoXNodeEditor::PrepareControl finds the bar by this name and uses the result without a
    // null check, so the name must stay the same in both places.
    bar->setObjectName(QStringLiteral("caption"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 0, 0);
    barLayout->setSpacing(0);
    m_caption = new QLabel(bar);
    barLayout->addWidget(m_caption, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(0);
    barLayout->addLayout(m_buttons);
    bar->setFixedHeight(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    layout->addWidget(bar);
    m_client = new QWidget(this);
    auto *clientLayout = new QVBoxLayout(m_client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    layout->addWidget(m_client, 1);
    auto *grip = new QSizeGrip(this);
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
}

void TXJvCaptionPanel::SetButtons(const QList<TXJvCapBtn::TStyle> &styles)
{
    qDeleteAll(m_shown);
    m_shown.clear();
    for (TXJvCapBtn::TStyle style : styles) {
        auto *button = new TXJvCapBtn(style, this);
        // Passes on just the style: the panel's owner decides what a button means without knowing
        // the button object.
        button->OnButtonClick = [this](TXJvCapBtn *, TXJvCapBtn::TStyle s) {
            if (OnButtonClick)
                OnButtonClick(s);
        };
        m_buttons->addWidget(button);
        m_shown << button;
    }
}

// Gives the styles from left to right as shown. UpdateButtons compares this list with the wanted
// one, so the order counts as well as the content.
QList<TXJvCapBtn::TStyle> TXJvCaptionPanel::Buttons() const
{
    QList<TXJvCapBtn::TStyle> styles;
    for (const TXJvCapBtn *button : m_shown)
        styles << button->Style();
    return styles;
}

// Null when no button of that style is currently shown, for example capMin while the text has
// several lines.
TXJvCapBtn *TXJvCaptionPanel::Button(TXJvCapBtn::TStyle style) const
{
    for (TXJvCapBtn *button : m_shown)
        if (button->Style() == style)
            return button;
    return nullptr;
}

// ---- TBigMemoXNodeEditor ----

TBigMemoXNodeEditor::~TBigMemoXNodeEditor()
{
    delete FEdit.data();
    // The panel is a child of the top tree and may be gone before the editor; FPanel is a QPointer
    // and reads null then, which makes this delete do nothing.
    delete FPanel.data();
}

QWidget *TBigMemoXNodeEditor::GetEditClass()
{
    return new TXMemo;
}

TXMemo *TBigMemoXNodeEditor::Memo() const
{
    // The unchecked cast relies on GetEditClass, which creates a TXMemo. The result is null when
    // there is no edit control.
    return static_cast<TXMemo *>(FEdit.data());
}

int TBigMemoXNodeEditor::GetMaxLength()
{
    // The limits are multiplied: 5 lines of 70 characters give 350, line breaks not included. The
    // result is 0 when the element has no line limit, and also before PrepareControl has read the
    // limits.
    return FMaxLines > 0 ? FMaxLines * FMaxLineLength : 0;
}

// Builds the panel around the memo that already exists as FEdit: colours and caption first, then
// the limits of the value's node, then the memo moved into the client area. The panel stays hidden
// until ShowControl.
void TBigMemoXNodeEditor::PrepareControl()
{
    if (!FTree || !FEdit)
        return;
    TCustomXNodeEditor::PrepareControl();
    FPanel = new TXJvCaptionPanel(FTree->TopTree());
    FPanel->hide();
    QPalette colours = FPanel->palette();
    colours.setColor(QPalette::Window, FColors->Color(TXTreeColors::InplaceEditorBgColor));
    FPanel->setPalette(colours);
    QWidget *bar = FPanel->findChild<QWidget *>(QStringLiteral("caption"));
    QPalette barColours = bar->palette();
    barColours.setColor(QPalette::Window, FColors->Color(TXTreeColors::ComplexHeaderBgColor));
    barColours.setColor(QPalette::WindowText, FColors->Color(TXTreeColors::ComplexHeaderTxColor));
    bar->setPalette(barColours);
    QFont font = FTree->font();
    font.setBold(true);
    FPanel->Caption()->setFont(font);
    FPanel->Caption()->setText(FCaption);
    FPanel->OnButtonClick = [this](TXJvCapBtn::TStyle style) {
        switch (style) {
        case TXJvCapBtn::capClose:
            Close();
            break;
        case TXJvCapBtn::capMax:
            Maximize();
            break;
        case TXJvCapBtn::capRestore:
            Restore();
            break;
        case TXJvCapBtn::capMin: {
            // The minimise button acts as Alt+Enter, so the button and the key share the one
            // branch of EditKeyDown and its check for line breaks.
            TXKey key{Qt::Key_Return, Qt::AltModifier, QString()};
            EditKeyDown(FEdit, key);
            break;
        }
        }
    };
    const TPyObject node = ValueNode();
    // A missing node counts as having no limit. With 0 the status bar is not made, and
    // UpdateStatus, StatusLimit and StatusText all allow for that.
    FMaxLines = IsNone(node) ? 0 : int(CallInt(node, QStringLiteral("get_maxoccurs")));
    if (FMaxLines > 0) {
        FMaxLineLength = int(CallInt(node, QStringLiteral("get_maxlength")));
        FStatusBar = new QStatusBar(FPanel->Client());
        FStatusBar->setSizeGripEnabled(false);
        FStatusLimit = new QLabel(FStatusBar);
        FStatusLimit->setFixedWidth(300);
        FStatusCurrent = new QLabel(FStatusBar);
        FStatusBar->addWidget(FStatusLimit);
        FStatusBar->addWidget(FStatusCurrent, 1);
        // With one line just the length is a useful limit; otherwise both numbers are shown, for
        // example 5 lines of 70 characters each.
        FStatusLimit->setText(
            FMaxLines == 1
                ? QStringLiteral("Макс. длина: %1 симв.").arg(FMaxLineLength)
                : QStringLiteral("Макс. число строк: %1 по %2 симв.").arg(FMaxLines).arg(FMaxLineLength));
    }
    TXMemo *memo = Memo();
    // The memo leaves its first parent for the client area. It is added to the layout before the
    // status bar, which puts the bar below it.
    memo->setParent(FPanel->Client());
    FPanel->Client()->layout()->addWidget(memo);
    if (FStatusBar)
        FPanel->Client()->layout()->addWidget(FStatusBar);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setFont(FTree->font());
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(false);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each edit can change both: the first line break typed takes the minimise button away, and
    // the counts and the background colour follow the text.
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        UpdateButtons();
        UpdateStatus();
    });
    UpdateStatus();
}

void TBigMemoXNodeEditor::LoadValue()
{
    TTextXNodeEditor::LoadValue();
    if (!FEdit)
        return;
    // Without a limit (0) or with a limit of one line the text wraps to the width of the panel. A
    // value of several lines is not wrapped, so each line on the screen is one line of the count
    // in the status bar.
    if (FMaxLines < 2) {
        Memo()->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        Memo()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        Memo()->setLineWrapMode(QPlainTextEdit::NoWrap);
        Memo()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    UpdateButtons();
    UpdateStatus();
}

// Centres within the panel's parent: 400 by 300 in a parent of 1000 by 600 is placed at 300, 150.
void TBigMemoXNodeEditor::CentreIn(int width, int height)
{
    QWidget *parent = FPanel->parentWidget();
    FPanel->setGeometry((parent->width() - width) / 2, (parent->height() - height) / 2, width, height);
}

void TBigMemoXNodeEditor::ShowControl()
{
    if (!HasRow() || !FPanel)
        return;
    FTree->SetGrayed(true);
    QWidget *parent = FPanel->parentWidget();
    // Half of the parent is the default size. It must be set before ApplySize, which passes the
    // panel's current size as the fallback for an element without a stored one.
    FPanel->resize(parent->width() / 2, parent->height() / 2);
    ApplySize();
    FPanel->show();
    FPanel->raise();
    TTextXNodeEditor::ShowControl();
}

// Reads the size stored under the element's name. A negative width means that the panel was
// maximised when it was closed, and the absolute values are the size to restore. With -400 and
// -300 the panel fills its parent and a later Restore makes it 400 by 300. The height's sign is
// not tested, so SaveSize must negate both.
void TBigMemoXNodeEditor::ApplySize()
{
    if (!HasRow() || !FNodeData || !FPanel)
        return;
    const QString &name = FNodeData->Name;
    const int w = int(CallInt(FTree->DocumentObject, QStringLiteral("get_node_pref"),
                              {name, QStringLiteral("width"), FPanel->width()}));
    const int h = int(CallInt(FTree->DocumentObject, QStringLiteral("get_node_pref"),
                              {name, QStringLiteral("height"), FPanel->height()}));
    if (w < 0) {
        // Cleared because Maximize returns at once while the flag is set.
        FMaximized = false;
        Maximize();
        // Must follow Maximize, which has just recorded the default size as the one to restore;
        // the stored size replaces it.
        FRestoreWidth = -w;
        FRestoreHeight = -h;
        QWidget *parent = FPanel->parentWidget();
        FRestoreLeft = (parent->width() - FRestoreWidth) / 2;
        FRestoreTop = (parent->height() - FRestoreHeight) / 2;
        return;
    }
    CentreIn(w, h);
}

// Writes what ApplySize reads. In the maximised state the size to restore is stored negated, so
// one pair of numbers keeps both the size and the state.
void TBigMemoXNodeEditor::SaveSize()
{
    if (!HasRow() || !FNodeData || !FPanel)
        return;
    const int w = FMaximized ? -FRestoreWidth : FPanel->width();
    const int h = FMaximized ? -FRestoreHeight : FPanel->height();
    Call(FTree->DocumentObject, QStringLiteral("set_node_one_pref"),
         {FNodeData->Name, QStringLiteral("width"), w});
    Call(FTree->DocumentObject, QStringLiteral("set_node_one_pref"),
         {FNodeData->Name, QStringLiteral("height"), h});
}

void TBigMemoXNodeEditor::Maximize()
{
    // A second call while maximised would record the full size as the one to restore, and Restore
    // would then change nothing.
    if (!FPanel || FMaximized)
        return;
    FRestoreWidth = FPanel->width();
    FRestoreHeight = FPanel->height();
    FRestoreTop = FPanel->y();
    FRestoreLeft = FPanel->x();
    QWidget *parent = FPanel->parentWidget();
    FPanel->setGeometry(0, 0, parent->width(), parent->height());
    FMaximized = true;
    UpdateButtons();
}

void TBigMemoXNodeEditor::Restore()
{
    if (!FPanel || !FMaximized)
        return;
    // Cleared before UpdateButtons, which picks the maximise or the restore button from this flag.
    FMaximized = false;
    // The panel goes back to its former size but to the middle of the parent, not to its former
    // position.
    CentreIn(FRestoreWidth, FRestoreHeight);
    UpdateButtons();
}

void TBigMemoXNodeEditor::Close()
{
    // Going through EditKeyDown makes the close button do all that Esc does, including the saving
    // of the size.
    TXKey key{Qt::Key_Escape, Qt::NoModifier, QString()};
    EditKeyDown(FEdit, key);
}

// Minimising is offered just for a text without line breaks, the same condition that Alt+Enter
// checks in EditKeyDown. The buttons are replaced only when the list differs, so ordinary typing
// does not rebuild the caption; typing the first line break turns minimise, maximise, close into
// maximise, close.
void TBigMemoXNodeEditor::UpdateButtons()
{
    if (!FPanel || !FEdit)
        return;
    QList<TXJvCapBtn::TStyle> styles;
    if (!Memo()->Text().contains(QStringLiteral("\r\n")))
        styles << TXJvCapBtn::capMin;
    styles << (FMaximized ? TXJvCapBtn::capRestore : TXJvCapBtn::capMax) << TXJvCapBtn::capClose;
    if (styles != FPanel->Buttons())
        FPanel->SetButtons(styles);
}

QString TBigMemoXNodeEditor::StatusLimit() const
{
    return FStatusLimit ? FStatusLimit->text() : QString();
}

QString TBigMemoXNodeEditor::StatusText() const
{
    return FStatusCurrent ? FStatusCurrent->text() : QString();
}

void TBigMemoXNodeEditor::UpdateStatus()
{
    if (!FStatusBar || !FEdit)
        return;
    const QString text = Memo()->Text();
    // A limit of one line shows the length alone and leaves the background colour as it is.
    if (FMaxLines == 1) {
        FStatusCurrent->setText(QStringLiteral("Текущая длина: %1").arg(text.size()));
        return;
    }
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting an empty string gives one empty part, which would count as a line; cleared, it
    // shows 0 lines and line number 0.
    if (text.isEmpty())
        lines.clear();
    else if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    int longest = 0, longestLength = 0;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].size() > longestLength) {
            longest = i;
            longestLength = int(lines[i].size());
        }
    // the letter "c" of "cамая" is Latin, as the status line always showed it
    FStatusCurrent->setText(QStringLiteral("Строк: %1. Общая длина: %2. Строка %3 - cамая длинная: %4.")
                                .arg(lines.size())
                                .arg(text.size())
                                .arg(lines.isEmpty() ? 0 : longest + 1)
                                .arg(longestLength));
    // Reaching a limit exactly is allowed: with 2 lines of 5 characters, two lines of 5 pass,
    // while a third line or a sixth character changes the colour.
    const bool over = lines.size() > FMaxLines || longestLength > FMaxLineLength;
    const QColor colour =
        FColors->Color(over ? TXTreeColors::SimpleValueReqErrorBgColor : TXTreeColors::InplaceEditorBgColor);
    QPalette colours = Memo()->palette();
    // The palette is touched only when the colour changes, which spares a repaint on each
    // keystroke.
    if (colours.color(QPalette::Base) != colour) {
        colours.setColor(QPalette::Base, colour);
        Memo()->setPalette(colours);
        Memo()->viewport()->update();
    }
}

void TBigMemoXNodeEditor::EditKeyDown(QObject *sender, TXKey &key)
{
    // Other modifier bits are masked out. Qt marks the Enter of the numeric pad with the keypad
    // modifier, and without the mask Alt with that key would not match.
    const Qt::KeyboardModifiers mods =
        key.Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key.Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::AltModifier) {
            // A text with line breaks stays in the panel. The key is consumed all the same, so
            // Alt+Enter does nothing visible there. Enter without exactly Alt leaves the key
            // untouched.
            if (!Memo()->Text().contains(QStringLiteral("\r\n")))
                PostMessage(XTreeOpenMemoMessage, 3, 35);
            key.Key = 0;
        }
        return;
    case Qt::Key_Escape:
        // The size is stored while the panel still has it, before the key that leaves the editor
        // is posted. Esc goes on as Tab.
        SaveSize();
        PostKey(key, Qt::Key_Tab);
        return;
    case Qt::Key_F4:
        // Calls the handler of TCustomXNodeEditor directly and so passes over the one of
        // TTextXNodeEditor.
        TCustomXNodeEditor::EditKeyDown(sender, key);
        return;
    default:
        return;
    }
}

// The answer to the in-cell question is 0, because this editor lives in a panel over the grid and
// not in the cell. True ends the handling here; other messages go to TTextXNodeEditor.
bool TBigMemoXNodeEditor::EditProcessMessage(QEvent *message)
{
    if (int(message->type()) == XTreeEditorInCellMessage) {
        if (auto *m = dynamic_cast<TXTreeMessage *>(message))
            m->Result = 0;
        return true;
    }
    return TTextXNodeEditor::EditProcessMessage(message);
}

// ---- TXTreeFormLessXNodeEditor ----

TXTreeFormLessXNodeEditor::~TXTreeFormLessXNodeEditor() = default;

void TXTreeFormLessXNodeEditor::Create()
{
    FColors = std::make_unique<TXTreeColors>();
}

TZRNXmlTree *TXTreeFormLessXNodeEditor::NestedTree() const
{
    // FEdit is filled by PrepareControl, since GetEditClass creates nothing here. The result is
    // null until then, and the callers check for it.
    return static_cast<TZRNXmlTree *>(FEdit.data());
}

// Makes a second tree that shows the part of the same document below the cell. It is a child of
// the top tree, not of the editing one, so a grid opened inside a nested grid is not clipped by it
// and all levels are placed in the same coordinates.
void TXTreeFormLessXNodeEditor::PrepareControl()
{
    if (!HasRow())
        return;
    FTree->SetGrayed(true);
    TZRNXmlTree *top = FTree->TopTree();
    auto *nested = new TZRNXmlTree(top);
    FEdit = nested;
    nested->hide();
    nested->DocumentObject = FTree->DocumentObject;
    nested->OwnerObject = FTree->OwnerObject;
    nested->MainTree = false;
    nested->CopyAppearance(*FTree);
    nested->setFrameShape(QFrame::Box);
    nested->setLineWidth(1);
    nested->Floating = true;
    const TXTreeViewType view = FTree->NestedViewType(FNode, FColumn);
    nested->ShowPath(view, FTree->PathOfCell(view, FNode, FColumn));
    // No scroll bars, because FitNested sizes the tree to its full content as far as the parent
    // allows.
    nested->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nested->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Route(nested);
    // Only a table view with simple rows covers the cell itself; any other nested grid opens below
    // it, so that the cell stays readable.
    FOverCell = (view == xvtTableV1 || view == xvtTableVR) && nested->SimpleRows();
    nested->OnLayoutChanged = [this](TZRNXmlTree *) { FitNested(); };
    // leaving the nested grid by Tab goes on in the editing grid
    nested->OnLeave = [this](TZRNXmlTree *, bool forward) {
        // The key is posted, not sent, so the editing grid gets it after the nested grid has
        // finished its own key handling. Qt's event queue takes ownership of the event.
        if (FTree)
            QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress,
                                                             forward ? Qt::Key_Tab : Qt::Key_Backtab,
                                                             forward ? Qt::NoModifier : Qt::ShiftModifier));
    };
    FCloseButton = new TXJvCapBtn(TXJvCapBtn::capClose, nested);
    // The button is square and not higher than a row, so it stays within the height of the nested
    // grid's first row.
    const int side = qMin(FCloseButton->sizeHint().height(), nested->DefaultNodeHeight());
    FCloseButton->setFixedSize(side, side);
    FCloseButton->OnButtonClick = [this](TXJvCapBtn *, TXJvCapBtn::TStyle) {
        TXKey key{Qt::Key_Escape, Qt::NoModifier, QString()};
        EditKeyDown(FEdit, key);
    };
    FCloseButton->show();
    // The lambda holds a copy of the QPointer, so a call after the button is destroyed finds null.
    // The button hides while the nested grid is itself grayed by an editor opened in it, and comes
    // back afterwards.
    nested->OnGrayedChanged = [button = FCloseButton](bool grayed) {
        if (button)
            button->setVisible(!grayed);
    };
}

// Takes the cell's rectangle from the tree and not from the argument. The corner goes through
// global coordinates because the tree's viewport and the nested grid's parent differ. A cell at y
// 100 with height 20 puts the grid at 100 when it covers the cell and at 120 otherwise. FCellRect
// and FPlace are kept for FitNested.
void TXTreeFormLessXNodeEditor::PlaceControl(const QRect &)
{
    TZRNXmlTree *nested = NestedTree();
    if (!nested || !HasRow())
        return;
    FCellRect = FTree->visualRect(FTree->IndexOf(FNode, FColumn));
    QWidget *parent = nested->parentWidget();
    FPlace = parent->mapFromGlobal(FTree->viewport()->mapToGlobal(FCellRect.topLeft()));
    nested->move(FPlace.x(), FOverCell ? FPlace.y() : FPlace.y() + FCellRect.height());
}

void TXTreeFormLessXNodeEditor::ShowControl()
{
    TZRNXmlTree *nested = NestedTree();
    if (!nested)
        return;
    TCustomXNodeEditor::ShowControl();
    nested->raise();
    TXTreeMessage first(XTreeFocusFirstMessage);
    // Sent and not posted: the nested grid has handled its first focus by the time FitNested
    // measures it.
    QCoreApplication::sendEvent(nested, &first);
    FitNested();
}

// Runs again after each layout change and starts from the remembered FPlace, so a grid that was
// moved aside returns when it shrinks. In a parent 600 high, a cell at y 500 with height 20 and a
// grid of 200 give a top of 520; 720 exceeds 600, so the grid moves up to 400.
void TXTreeFormLessXNodeEditor::FitNested()
{
    TZRNXmlTree *nested = NestedTree();
    if (!nested || !HasRow())
        return;
    QWidget *parent = nested->parentWidget();
    // Capping the size to the parent first means that the shift below cannot push the top or left
    // edge below zero.
    const int height = qMin(nested->FullHeight(), parent->height());
    const int width = qMin(nested->FullWidth(), parent->width());
    // Set before resize, because Qt limits a resize to the current maximum size.
    nested->setMaximumSize(parent->width(), parent->height());
    nested->resize(width, height);
    int top = FPlace.y() + (FOverCell ? 0 : FCellRect.height());
    if (top + height > parent->height())
        top = parent->height() - height;
    int left = FPlace.x();
    if (left + width > parent->width())
        left = parent->width() - width;
    nested->move(left, top);
    if (FCloseButton)
        FCloseButton->move(nested->width() - FCloseButton->width(), 0);
}

void TXTreeFormLessXNodeEditor::SetSelectedPath(const TXTreeXPath2 &path)
{
    if (TZRNXmlTree *nested = NestedTree())
        nested->GoToPath(path);
}

std::optional<TXTreeXPath2> TXTreeFormLessXNodeEditor::GetSelectedPath()
{
    TZRNXmlTree *nested = NestedTree();
    return nested ? nested->GetCurrentPath() : std::nullopt;
}

// Handles Esc alone; other keys stay untouched. Editing ends from the inside out: first a cell
// being edited in the nested grid, then the nested grid's current cell, then the edit in the outer
// tree. The key is consumed even when the outer tree is no longer editing.
void TXTreeFormLessXNodeEditor::EditKeyDown(QObject *, TXKey &key)
{
    if (key.Key != Qt::Key_Escape)
        return;
    key.Key = 0;
    if (FTree && FTree->IsEditing()) {
        if (TZRNXmlTree *nested = NestedTree()) {
            nested->EndEditNode();
            nested->setCurrentIndex(QModelIndex());
        }
        FTree->EndEditNode();
    }
}
