// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xml_view.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>
#include <QtGui/QFont>
#include <QtWidgets/QVBoxLayout>

// QScintilla's headers use the words the program turns off (QT_NO_KEYWORDS)
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

// ---- managers ----

namespace {

// Connects the module's application managers to a window manager and its history, and shows XML
// source in a read-only editor that can save it again. ShowWindow is the managers' fixed path: it
// picks the kind, asks CanShow, lets CreateWindow supply a window, records it in the history and
// hands it over, with subclasses overriding the single steps. The flag returned here is shared by
// all managers, so a nested ShowWindow does nothing. The view strips a leading byte-order mark,
// remembers the encoding it named, and SaveToFile encodes the editor's text with it.
bool &xmlViewShowing()
{
    static bool busy = false;
    return busy;
}

// Interface pointers to one object can differ under multiple inheritance, but COM requires the
// IUnknown answer to be the same each time, so only those are compared. Two nulls don't count as
// the same object.
bool xmlViewSameObject(IUnknown *a, IUnknown *b)
{
    if (!a || !b)
        return false;
    ComPtr<IUnknown> left;
    ComPtr<IUnknown> right;
    a->QueryInterface(IID_IUnknown, left.putVoid());
    b->QueryInterface(IID_IUnknown, right.putVoid());
    return left && left.get() == right.get();
}

} // namespace

TAppManager::TAppManager(IZRNWindowManager *windowManager) : m_windowManager(windowManager)
{
    // A window manager that offers no history interface leaves m_history null; showing then works
    // without recording, and CanShow refuses nothing.
    if (m_windowManager)
        Supports(m_windowManager, m_history);
}

// Answers S_OK even when nothing is shown, so callers must look at the window pointer, which is
// nulled first.
HRESULT TAppManager::ShowWindow(int kind, IUnknown **window)
{
    if (window)
        *window = nullptr;
    if (xmlViewShowing())
        return S_OK;
    xmlViewShowing() = true;
    // Clears the flag on every way out, exceptions included; left set, it would block every later
    // ShowWindow in the module.
    const auto done = qScopeGuard([] { xmlViewShowing() = false; });
    // Resolved before CanShow, so the check and the history see the actual kind and not the -1
    // request.
    if (kind == -1)
        kind = DefaultKind();
    if (!CanShow(kind))
        return S_OK;
    ComPtr<IZRNWindow> shown;
    // The kind goes in by reference, so a subclass may change it, and the history then records the
    // changed kind.
    CreateWindow(kind, shown);
    if (shown && AddToHistory(kind, shown.get()) && m_history)
        m_history->Push(static_cast<IZRNShowWindow *>(this), kind);
    // Reached with a null window as well, when CreateWindow supplied none.
    if (m_windowManager)
        m_windowManager->ShowWindow(shown.get());
    // Detach gives the caller a reference of its own, which the caller has to release.
    if (window && shown)
        *window = ComPtr<IUnknown>(shown.get()).Detach();
    return S_OK;
}

// For example, if this manager is the current entry with kind 0 and kind 0 is asked for again,
// IsShown decides; another kind, or another manager being current, passes at once.
bool TAppManager::CanShow(int kind)
{
    if (!m_history)
        return true;
    ComPtr<IUnknown> current;
    m_history->GetCurrent(current.put());
    if (!xmlViewSameObject(current.get(), static_cast<IZRNShowWindow *>(this)))
        return true;
    if (kind == m_history->GetCurrentData())
        return !IsShown(kind);
    return true;
}

HRESULT TAppManager::GetName(QString *name)
{
    if (!name)
        return E_POINTER;
    *name = QStringLiteral("UNKNOWN");
    return S_OK;
}

HRESULT TAppManager::GetWindowName(int kind, QString *name)
{
    if (!name)
        return E_POINTER;
    *name = kind == -1 ? QStringLiteral("I_NOWINDOW") : QString::number(kind);
    return S_OK;
}

TDocsAppManager::TDocsAppManager(const TPyObject &listObject, int selectMode,
                                 IZRNWindowManager *windowManager)
    : TAppManager(windowManager), m_listObject(listObject), m_selectMode(selectMode)
{}

// IDocsAppManager comes from the second base, which TAppManager's lookup doesn't cover, so it is
// answered here with the reference counted for the caller.
HRESULT TDocsAppManager::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IDocsAppManager) {
        *object = static_cast<IDocsAppManager *>(this);
        AddRef();
        return S_OK;
    }
    return TAppManager::QueryInterface(iid, object);
}

HRESULT TDocsAppManager::SetObject(const QVariant &object)
{
    // A variant that can't give a TPyObject leaves a default-constructed one, replacing the
    // previous list object.
    m_listObject = object.value<TPyObject>();
    return S_OK;
}

// Calls into the script each time CanShow needs an answer; a nonzero kind answers false, so
// CanShow never refuses it.
bool TDocsAppManager::IsShown(int kind)
{
    if (kind != 0)
        return false;
    return m_listObject.callMethod(QStringLiteral("mapname")).str() == m_mapName;
}

TWindowAppManager::TWindowAppManager(IZRNWindow *window, IZRNWindowManager *windowManager)
    : TAppManager(windowManager), m_window(window)
{}

// Hands out the same stored window at each call, so showing again brings back that window and
// doesn't build a new one.
void TWindowAppManager::CreateWindow(int &, ComPtr<IZRNWindow> &window)
{
    window = m_window;
}

// ---- the source view ----

namespace {

// A byte-order mark at the start of the text: the encoding it names and its
// length; the text itself is shown without it.
QByteArray xmlViewBomEncoding(const QString &text, qsizetype *length)
{
    struct TMark
    {
        const char16_t *mark;
        const char *encoding;
    };
    // U+FEFF itself, and the marks' bytes read as single-byte characters
    static const TMark marks[] = {{u"\uFEFF", "UTF-8"},
                                  {u"\u00EF\u00BB\u00BF", "UTF-8"},
                                  {u"\u00FF\u00FE", "UTF-16LE"},
                                  {u"\u00FE\u00FF", "UTF-16BE"}};
    // No mark is the beginning of another, so the order of the table doesn't affect the result. A
    // text starting with U+FEFF gives length 1, one starting with the three single-byte characters
    // gives length 3.
    for (const TMark &m : marks) {
        // a view, not fromUtf16, which would take the mark U+FEFF for its own
        const QStringView mark(m.mark);
        if (text.startsWith(mark)) {
            *length = mark.size();
            return m.encoding;
        }
    }
    *length = 0;
    return "UTF-8";
}

} // namespace

TfmXMLView::TfmXMLView(QWidget *owner, const QString &text) : TfmDocumentWindow(owner, nullptr)
{
    setObjectName(QStringLiteral("fmXMLView"));
    setWindowTitle(QStringLiteral("Просмотр XML документа"));
    qsizetype mark = 0;
    m_encoding = xmlViewBomEncoding(text, &mark);
    // The offset is counted in QString characters, so exactly the mark is cut; with no mark it is
    // 0 and the text stays whole.
    m_text = text.mid(mark);

    m_memo = new QsciScintilla(ClientArea());
    m_memo->setObjectName(QStringLiteral("SynMemo"));
    m_memo->setFrameShape(QFrame::NoFrame);
    m_lexer = new QsciLexerXML(m_memo);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    // Set both as the default and for the lexer's styles, so that all highlighted parts share one
    // face and size.
    m_lexer->setDefaultFont(font);
    m_lexer->setFont(font);
    m_memo->setLexer(m_lexer);
    // Zero width hides the first two margins, leaving the text alone.
    m_memo->setMarginWidth(0, 0);
    m_memo->setMarginWidth(1, 0);
    m_memo->setEdgeMode(QsciScintilla::EdgeNone);
    m_memo->setTabWidth(4);
    m_memo->setUtf8(true);
    m_memo->setText(m_text);
    m_memo->setReadOnly(true);
    // the selection goes to the clipboard as the mouse lets go
    m_memo->viewport()->installEventFilter(this);
    // the client area of the document window has its layout already
    QLayout *layout = ClientArea()->layout();
    if (!layout)
        layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_memo);

    auto *save = new TTBItem(ToolbarItems(), QStringLiteral("Сохранить"));
    save->setObjectName(QStringLiteral("SaveToFileItem"));
    save->OnClick = [this](QObject *) { SaveItemClick(); };
    ToolbarItems()->Add(save);

    auto *root = new TTBSubmenuItem(MainMenu(), QStringLiteral("XML"));
    MainMenu()->Add(root);
    auto *saveToFile = new TTBItem(root, QStringLiteral("Сохранить в файл"));
    saveToFile->setObjectName(QStringLiteral("TBItem1"));
    saveToFile->SetShortCut(0x4000 | 'S');
    saveToFile->OnClick = [this](QObject *) { SaveItemClick(); };
    root->Add(saveToFile);
    root->Add(new TTBSeparatorItem(root));
    auto *close = new TTBItem(root, QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("CloseItem"));
    close->OnClick = [this](QObject *) { CloseItemClick(); };
    root->Add(close);
}

bool TfmXMLView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still goes on to the editor; the filter sits on the viewport
    // because that is where a scroll area receives the mouse.
    if (m_memo && watched == m_memo->viewport() && event->type() == QEvent::MouseButtonRelease)
        SynMemoMouseUp();
    return TfmDocumentWindow::eventFilter(watched, event);
}

void TfmXMLView::SynMemoMouseUp()
{
    // A plain click leaves no selection, and the check then keeps the clipboard as it was.
    if (m_memo->hasSelectedText())
        m_memo->copy();
}

void TfmXMLView::SaveItemClick()
{
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.filter = QStringLiteral("XML-файлы (*.xml)|*.xml|Все файлы (*.*)|*.*");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.parent = this;
    // A cancelled dialog or an empty name ends here without a message; only a failed write is
    // reported to the user.
    if (!RunFileDialog(request) || request.selected.isEmpty() || request.selected.first().isEmpty())
        return;
    try {
        SaveToFile(request.selected.first());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

QString TfmXMLView::SaveToFile(const QString &fileName) const
{
    QString name = fileName;
    // Only a name with no suffix is extended: "report" becomes "report.xml", while "report.txt"
    // and "v1.2" stay as they are.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xml");
    QStringEncoder encoder(m_encoding.constData(), QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(m_memo->text());
    QFile file(name);
    // Opening truncates an existing file before the write. The flush is part of the test because
    // QFile buffers, so a full disk may show up only there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw EZRNError(QStringLiteral("Не могу записать файл %1: %2").arg(name, file.errorString()));
    return name;
}

QString TfmXMLView::ShownText() const
{
    return m_memo->text();
}

// Doesn't close the view itself but asks the window manager to show no window; without a context,
// or one that offers no window manager, nothing happens.
void TfmXMLView::CloseItemClick()
{
    ComPtr<IZRNWindowManager> manager;
    if (Context() && Supports(Context(), manager))
        manager->ShowWindow(nullptr);
}
