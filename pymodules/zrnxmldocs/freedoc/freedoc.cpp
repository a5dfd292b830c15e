// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "pymodules/zrnxmldocs/freedoc/fdexcel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fddrag.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <climits>
#include <utility>

namespace {

// Section under which LoadImportSettings reads and SaveImportSettings writes the same keys. The
// doubled backslash is one character in the stored name; with another name the values saved
// earlier would no longer be found.
const QString s_settingsSection = QStringLiteral("Настройки\\Модули");

// Two kinds of "nothing" reach this code: a null TPyObject that holds no object at all, and
// Python's None. FindFieldNode returns the first kind, while fields and rows store the second in
// SetNode, so a lookup result or a node is tested here before one of its members is used.
bool fdNone(const TPyObject &object)
{
    return object.isNull() || object.isNone();
}

// A member that is either a value or a method without arguments.
TPyObject fdMember(const TPyObject &object, const QString &name)
{
    const TPyObject member = object.attr(name);
    return member.isCallable() ? member.call() : member;
}

// The hourglass for the length of a scope.
class TFreeDocWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps the stack level when GetDocumentText or LoadXML leaves by an exception.
    TFreeDocWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TFreeDocWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Not copyable: a copy would restore once more than was set and take away a cursor set by
    // somebody else.
    TFreeDocWaitCursor(const TFreeDocWaitCursor &) = delete;
    TFreeDocWaitCursor &operator=(const TFreeDocWaitCursor &) = delete;
};

// The sample has a capital and a letter with a tail, so the height covers both sides of the
// baseline. Callers put a floor under the result with qMax or a comparison, because a small font
// would make the rows too low.
int fdTextHeight(const QWidget *control)
{
    return QFontMetrics(control->font()).boundingRect(QStringLiteral("Нр")).height();
}

int fdTextWidth(const QWidget *control, const QString &text)
{
    return QFontMetrics(control->font()).horizontalAdvance(text);
}

} // namespace

// ---- the script access object ----

QVariant TPyFreeDocEvent::load_xmlfile(const QString &fileName)
{
    // An empty QVariant is the answer for a null window, a read-only document or an empty file,
    // since LoadFromFile returns false for the last two. A file that cannot be opened, or XML that
    // does not parse, comes out as EZRNError instead.
    QString text;
    if (!m_window || !m_window->LoadFromFile(fileName, &text))
        return QVariant();
    return text;
}

QVariant TPyFreeDocEvent::save_xmlfile(const QString &fileName)
{
    // The result is either empty (no window) or true: SaveToFile reports its failures by throwing,
    // not by returning false.
    if (!m_window)
        return QVariant();
    return m_window->SaveToFile(fileName);
}

QVariant TPyFreeDocEvent::get_xml_str()
{
    if (!m_window)
        return QVariant();
    QString text;
    m_window->GetXMLString(&text);
    return text;
}

QVariant NewFreeDocEvent(TfmFreeDoc *window)
{
    // The event object is wrapped with Python ownership, so nothing in the window deletes it. A
    // null wrapper is turned into an empty QVariant, because CreateItemManagers and
    // FreeItemManagers test m_formEvent with isValid().
    const TPyObject wrapped = PyWrapObject(new TPyFreeDocEvent(window), TPyOwnership::Python);
    return wrapped.isNull() ? QVariant() : QVariant::fromValue(wrapped);
}

// ---- the window ----

TfmFreeDoc::TfmFreeDoc(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                       const TPyObject &ownerObject)
    : TfmBaseXMLEdit(owner, newFlag, documentObject, ownerObject)
{
    setObjectName(QStringLiteral("fmFreeDoc"));
    setWindowTitle(QStringLiteral("Документ свободной формы"));
    resize(800, 600);
    // A widget holds one layout, so the box layout of the client area is reused when there is one.
    // The margins are set to zero only for a layout made here.
    auto *layout = qobject_cast<QVBoxLayout *>(ClientArea()->layout());
    if (!layout) {
        layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_editor = new TRichViewEdit(ClientArea());
    m_editor->setObjectName(QStringLiteral("rveRichViewEdit"));
    layout->addWidget(m_editor);
    // Two more editors stay hidden and are not added to the layout. InitEditor gives both the
    // style of the main editor.
    m_rve1 = new TRichViewEdit(ClientArea());
    m_rve1->setObjectName(QStringLiteral("RVE1"));
    m_rve2 = new TRichViewEdit(ClientArea());
    m_rve2->setObjectName(QStringLiteral("RVE2"));
    m_rve1->hide();
    m_rve2->hide();
    // every edit of the body outside a load asks for the save again
    connect(m_editor->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // Qt reports a change of formatting as the same number of characters removed and added:
        // recolouring five letters arrives as 5 and 5 and is passed over here. Loads raise
        // m_loadingDepth, so building the document does not count as an edit either.
        if (m_loadingDepth == 0 && removed != added)
            BodyChanged();
    });
    // a text of the same length typed or pasted over a selection is a new
    // undo step, though its change counts as many letters added as removed
    connect(m_editor->document(), &QTextDocument::undoCommandAdded, this, [this] {
        // Typing one letter can fire both this signal and contentsChange, so BodyChanged has to
        // bear two calls for one edit.
        if (m_loadingDepth == 0)
            BodyChanged();
    });
    // The helpers come after the editor because TFreeDocUndo is given the editor and the other
    // three reach it through the window. Creating them binds nothing yet to the editor's events:
    // InitEditor does that with the BindEditor calls.
    m_undo = new TFreeDocUndo(m_editor);
    m_editingRules = new TFreeDocEditing(this);
    m_actions = new TFreeDocActions(this);
    m_drag = new TFreeDocDrag(this);
}

TfmFreeDoc::~TfmFreeDoc()
{
    // the fields outlive the window's own part while its widgets go
    for (TNvCustomEdit *field : findChildren<TNvCustomEdit *>()) {
        // The callbacks capture this window. QObject deletes child widgets only after this
        // destructor's body has run and the members are gone, and a field that loses the focus
        // while it is being deleted would then call nvEditExit on a window half taken down.
        // findChildren searches at every depth, so the fields inside signature rows are covered
        // too.
        field->OnEnter = nullptr;
        field->OnExit = nullptr;
        field->OnChange = nullptr;
        field->OnKeyDown = nullptr;
        field->OnRecordChange = nullptr;
        field->OnMouseEvent = nullptr;
        field->OnDragEvent = nullptr;
        field->OnContextMenu = nullptr;
    }
    HideBusyCover();
}

HRESULT TfmFreeDoc::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IXMLNodeFinder) {
        *object = static_cast<IXMLNodeFinder *>(this);
        // By the COM rule the returned pointer carries a reference that the caller must release.
        // The cast matters as well, since the interface part of the object may lie at another
        // address than the window itself. A null out pointer is left to the base class.
        AddRef();
        return S_OK;
    }
    return TfmBaseXMLEdit::QueryInterface(iid, object);
}

void TfmFreeDoc::InitEditor()
{
    for (TRichViewEdit *buffer : {m_rve1, m_rve2}) {
        buffer->SetStyle(*m_editor->Style());
        buffer->hide();
    }
    m_editingRules->BindEditor();
    m_drag->BindEditor();
    TfmBaseXMLEdit::InitEditor();
    // Starts from an empty document with the free-form style, zeroed counters and no undo steps,
    // before the actions are installed and the editor takes the focus.
    ClearDocument(true);
    m_actions->Install();
    m_editor->setFocus();
}

void TfmFreeDoc::UpdateUI()
{
    m_actions->UpdateUI();
}

void TfmFreeDoc::DocumentLoaded(const QString &text, bool)
{
    // The text is not parsed here. With the deferred flag SetDocumentXML keeps it in m_pendingXml
    // and shows an empty head block; showEvent then does the real load.
    SetDocumentXML(text, true);
}

void TfmFreeDoc::showEvent(QShowEvent *event)
{
    TfmBaseXMLEdit::showEvent(event);
    // the editor's pop-up holds its entries from the first show on (rebuilt at every opening)
    if (m_actions->RichEditPopup()->isEmpty())
        m_actions->BuildRichEditPopup(m_editor->viewport(), QPoint());
    if (m_pendingXml.isEmpty())
        return;
    // The text is taken out of the member before it is loaded, so a second show event, even one
    // that arrives during the load, finds nothing pending and returns above.
    const QString text = std::exchange(m_pendingXml, QString());
    try {
        LoadXML(text, 2, false);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        // what could not be read is not overwritten from an empty window
        ApplyReadOnly(true);
    }
    // Reached after a failed load too, where LoadXML threw before its own clearing. Without this,
    // undo could start from steps that belong to the placeholder document.
    m_editor->document()->clearUndoRedoStacks();
    // the head takes the focus once the window is on the screen
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TfmFreeDoc>(this)] {
            if (self)
                self->focusHead();
        },
        Qt::QueuedConnection);
}

void TfmFreeDoc::BodyChanged()
{
    // Taken before DocumentChanged, which can change what Saved() answers. The first edit of a
    // saved document gives false and is reported; the second finds the document unsaved and
    // m_bodyReported set, and is not. After the next save Saved() is true again, so one more
    // report goes out although the flag was never reset.
    const bool reported = !Saved() && m_bodyReported;
    DocumentChanged();
    // the empty document the window starts with is no edit
    if (reported || !hasController() || !isVisible())
        return;
    m_bodyReported = true;
    // after the edit in hand: a script's error is shown, not thrown into the editor
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                // The node is looked up when the queued call runs, not when the edit happened,
                // because the controller's tree may have been replaced in between. If it has no
                // DocumentBody node, no report is made.
                const TPyObject body = FindFieldNode(nullptr, QStringLiteral("DocumentBody"), 0);
                if (!body.isNull())
                    DocumentObject().callMethod(QStringLiteral("datachange"), {QVariant::fromValue(body)});
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
        },
        Qt::QueuedConnection);
}

void TfmFreeDoc::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    QWidget *focus = QApplication::focusWidget();
    // For the keys listed below the base handler is not called and the key is left unchanged, so
    // the editor or the field decides what Tab, Enter or Ctrl+C does. In a field that is
    // nvEditKeyDown. With the focus elsewhere every key goes to the base handler.
    const bool ours = focus && (focus == m_editor || IsInside(focus, m_editor) || IsFieldWindow(focus));
    // Esc goes on to the host, which closes the window
    if (ours && (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                 key == Qt::Key_Enter || (key == Qt::Key_C && (shift & Qt::ControlModifier))))
        return;
    TfmBaseXMLEdit::FormKeyDown(key, shift);
}

void TfmFreeDoc::BeforeHide()
{
    m_drag->Forget();
    TfmBaseXMLEdit::BeforeHide();
}

void TfmFreeDoc::ApplyReadOnly(bool readOnly)
{
    TfmBaseXMLEdit::ApplyReadOnly(readOnly);
    // Remembered as well as applied: makeField reads it for fields built later, LoadFromFile
    // refuses to load while it is set, and nvEditKeyDown adds no paragraph after the head.
    m_readOnlyDoc = readOnly;
    // the body refuses edits; the fields are read-only
    m_editor->setReadOnly(readOnly);
    for (TNvPanel *panel : {HeadPanel(), SignPanel()})
        if (panel)
            for (TNvCustomEdit *field : panel->findChildren<TNvCustomEdit *>())
                field->setReadOnly(readOnly);
}

void TfmFreeDoc::CreateItemManagers(IUnknown *context)
{
    TfmBaseXMLEdit::CreateItemManagers(context);
    if (hasController()) {
        try {
            if (DocumentObject().callMethod(QStringLiteral("docformevent")).isNone() &&
                !m_formEvent.isValid()) {
                // An event object is made only when the controller has none and this window has
                // not made one yet, so a repeated call registers no second one. Keeping it in
                // m_formEvent also tells FreeItemManagers that there is something to take back.
                m_formEvent = NewFreeDocEvent(this);
                DocumentObject().callMethod(QStringLiteral("set_formevent"), {m_formEvent});
            }
            // The version may be an attribute or a method, which fdMember evens out. A value that
            // cannot be read as a number becomes 0.
            m_formatVersion = static_cast<int>(
                fdMember(DocumentObject(), QStringLiteral("version")).toVariant().toLongLong());
        } catch (const EZRNError &e) {
            // the window stays usable without what the controller could not give
            ShowErrorMsg(e.message());
        }
    }
    if (context) {
        m_host = context;
        // The old configuration object is dropped before the new host is asked, so settings cannot
        // go to the previous host's store. If the new host offers no IZRNConfig the member stays
        // null, and the load and save functions ask m_host again.
        m_config = nullptr;
        ComPtr<IZRNConfig> config;
        if (Supports(context, config)) {
            m_config = config;
            LoadImportSettings();
        }
    }
    // The focus goes to the head only if the document starts with an embedded block and the caret
    // has not moved past it. A caret already further down in the text is left where it is.
    const QList<TRVItem> items = m_editor->Items();
    if (!items.isEmpty() && items.first().Kind == TRVItemKind::Control &&
        m_editor->textCursor().position() <= items.first().End)
        focusHead();
}

void TfmFreeDoc::FreeItemManagers()
{
    // m_formEvent is valid only when this window registered an event, so an event that the
    // controller already had is not removed. An error from the script is shown and the teardown
    // goes on, with the reference dropped either way.
    if (m_formEvent.isValid()) {
        if (hasController()) {
            try {
                DocumentObject().callMethod(QStringLiteral("del_formevent"));
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
        }
        m_formEvent = QVariant();
    }
    SaveImportSettings();
    TfmBaseXMLEdit::FreeItemManagers();
}

// ---- settings ----

namespace {

// The kind decides what LoadImportSettings does with a text that is not a usable number. In
// SaveImportSettings only fskBool is treated differently from the rest.
enum TFdSettingKind { fskBool, fskInt, fskChar, fskTables };

// One row ties a stored key to a member of TFreeDocSettings. Rows of the kind fskBool must fill
// flag and the other kinds must fill number; the other pointer is null. The kind alone picks which
// pointer is followed, so a row whose kind and pointer disagree would dereference a null member
// pointer.
struct TFdSetting
{
    const char *key;
    TFdSettingKind kind;
    const char *readDefault;
    bool TFreeDocSettings::*flag;
    int TFreeDocSettings::*number;
};

// The order of the rows has no meaning. The keys are the names in the user's stored settings, so a
// changed key loses the value saved under the old one. They are not ASCII and have to be converted
// with fromUtf8.
const TFdSetting s_fdSettings[] = {
    {"ФД.Excel_Запрос", fskBool, "1", &TFreeDocSettings::ExcelAsk, nullptr},
    {"ФД.Excel_ИмпортДанных", fskInt, "1", nullptr, &TFreeDocSettings::ExcelImportMode},
    {"ФД.Excel_ЛистыКниги", fskInt, "1", nullptr, &TFreeDocSettings::ExcelSheets},
    {"ФД.Excel_Ячейки", fskBool, "1", &TFreeDocSettings::ExcelCells, nullptr},
    {"ФД.Excel_Строка", fskInt, "0", nullptr, &TFreeDocSettings::ExcelRow},
    {"ФД.Excel_ФорматЯчеек", fskBool, "1", &TFreeDocSettings::ExcelCellFormats, nullptr},
    {"ФД.Excel_PasCnv", fskBool, "0", &TFreeDocSettings::ExcelPasCnv, nullptr},
    {"ФД.WinWord_Запрос", fskBool, "1", &TFreeDocSettings::WordAsk, nullptr},
    {"ФД.WinWord_ИмпортДанных", fskInt, "1", nullptr, &TFreeDocSettings::WordImportMode},
    {"ФД.WinWord_Таблицы", fskTables, "0", nullptr, &TFreeDocSettings::WordTables},
    {"ФД.WinWord_Маркер", fskChar, "42", nullptr, &TFreeDocSettings::WordBullet},
    {"ФД.WinWord_ОтступМаркера", fskInt, "0", nullptr, &TFreeDocSettings::WordBulletIndent},
    {"ФД.WinWord_ОтступУровня", fskInt, "32", nullptr, &TFreeDocSettings::WordLevelIndent},
    {"ФД.WinWord_ОтступТекста", fskInt, "32", nullptr, &TFreeDocSettings::WordTextIndent},
    {"ФД.WinWord_ПереносСтрок", fskInt, "0", nullptr, &TFreeDocSettings::WordLineBreaks},
    {"ФД.WinWord_ОпознованиеЗаголовка", fskBool, "1", &TFreeDocSettings::WordTitles, nullptr},
    {"ФД.Опции_ПростаяВставка", fskBool, "0", &TFreeDocSettings::SimplePaste, nullptr},
    {"ФД.Опции_ИнфоКартинки", fskBool, "0", &TFreeDocSettings::PictureInfo, nullptr},
    {"ФД.Опции_МеткаФайла", fskBool, "1", &TFreeDocSettings::FileLabels, nullptr},
    {"ФД.Опции_НовыйКонвертор", fskBool, "1", &TFreeDocSettings::NewConverter, nullptr},
};

} // namespace

void TfmFreeDoc::LoadImportSettings()
{
    // Settings are read once for the window. The flag is set only after the whole table has been
    // read from a configuration object, so a call made before there was one is simply repeated
    // later, while a new host does not replace values already in use.
    if (m_settingsLoaded)
        return;
    if (!m_config && m_host)
        Supports(m_host.get(), m_config);
    if (!m_config)
        return;
    for (const TFdSetting &s : s_fdSettings) {
        const QString text =
            m_config->ReadString(s_settingsSection, QString::fromUtf8(s.key), QLatin1String(s.readDefault))
                .trimmed();
        bool ok = false;
        const int number = text.toInt(&ok);
        const int defaultNumber = QByteArray(s.readDefault).toInt();
        // The kinds fall back differently. For a flag everything but "0" means on, including an
        // empty text. A bad text for ФД.WinWord_ОтступТекста gives its table default, 32; a bad
        // text for ФД.WinWord_Маркер gives 0, not the 42 of its row. A table mode of 300 lies
        // outside 0 to 255 and also becomes 0.
        switch (s.kind) {
        case fskBool:
            m_settings.*s.flag = text != QLatin1String("0");
            break;
        case fskInt:
            m_settings.*s.number = ok ? number : defaultNumber;
            break;
        case fskChar:
            m_settings.*s.number = ok ? number : 0;
            break;
        case fskTables:
            m_settings.*s.number = ok && number >= 0 && number <= 255 ? number : 0;
            break;
        }
    }
    m_settingsLoaded = true;
}

void TfmFreeDoc::SaveImportSettings()
{
    if (!m_config && m_host)
        Supports(m_host.get(), m_config);
    if (!m_config)
        return;
    for (const TFdSetting &s : s_fdSettings) {
        // Flags are written as 1 or 0 because the reader takes everything except "0" as on.
        const QString value = s.kind == fskBool ? QString::number((m_settings.*s.flag) ? 1 : 0)
                                                : QString::number(m_settings.*s.number);
        m_config->WriteString(s_settingsSection, QString::fromUtf8(s.key), value);
    }
}

// ---- blocks ----

TNvPanel *TfmFreeDoc::HeadPanel()
{
    int head = -1;
    int sign = -1;
    // The block is searched again at every call instead of being kept, because a load or a clear
    // replaces the panel. Null means that there is no such block or that its control is not a
    // TNvPanel.
    FindHeadAndSign(0, &head, &sign);
    return head >= 0 ? qobject_cast<TNvPanel *>(m_editor->Items().at(head).Control) : nullptr;
}

TNvPanel *TfmFreeDoc::SignPanel()
{
    int head = -1;
    int sign = -1;
    FindHeadAndSign(1, &head, &sign);
    return sign >= 0 ? qobject_cast<TNvPanel *>(m_editor->Items().at(sign).Control) : nullptr;
}

QList<TNvPanel *> TfmFreeDoc::SignRows()
{
    QList<TNvPanel *> rows;
    // Only children that are panels count as rows. They come in the order of the panel's field
    // list, and callers use a row's place in this list as the index of its DocumentSign node.
    if (TNvPanel *sign = SignPanel())
        for (int i = 0; i < sign->FieldCount(); ++i)
            if (auto *row = qobject_cast<TNvPanel *>(sign->FieldByIndex(i)))
                rows.append(row);
    return rows;
}

// `which` selects the search: 0 the head, 1 the signatures, 2 both; an index not asked for or not
// found stays -1. The head is looked for among the first six items. The signatures are looked for
// from the end, among the last five items, or among all of them when there are fewer than six:
// with 10 items the indexes 9 down to 5 are tried.
void TfmFreeDoc::FindHeadAndSign(int which, int *head, int *sign)
{
    *head = -1;
    *sign = -1;
    const QList<TRVItem> items = m_editor->Items();
    const int n = static_cast<int>(items.size());
    if (which == 0 || which == 2)
        for (int i = 0; i < qMin(6, n); ++i)
            if (items.at(i).Kind == TRVItemKind::Control &&
                items.at(i).Tag == QLatin1String("DocumentHead")) {
                *head = i;
                break;
            }
    if (which == 1 || which == 2)
        for (int i = n - 1; i >= (n < 6 ? 0 : n - 5); --i)
            if (items.at(i).Kind == TRVItemKind::Control &&
                items.at(i).Tag == QLatin1String("DocumentSign")) {
                *sign = i;
                break;
            }
}

TPyObject TfmFreeDoc::baseTree() const
{
    // None without a controller lets callers ask one question, fdNone(baseTree()), for both "no
    // controller" and "no tree yet".
    if (!hasController())
        return TPyObject::none();
    return PyReadMember(DocumentObject(), QStringLiteral("fd_base_tree"));
}

// Finds the controller's node in one of three ways. Without a panel the name is looked up from the
// root of the tree. With a panel that has a node it is looked up under that node, and `index`
// plays no part. With a panel that has no node a path is built: PersonName in a signature row with
// index 2 becomes "DocumentSign/PersonName" with 2. A missing node comes back as a null object,
// not as None.
TPyObject TfmFreeDoc::FindFieldNode(TNvPanel *panel, const QString &name, int index)
{
    const TPyObject tree = baseTree();
    if (fdNone(tree))
        return TPyObject();
    TPyObject found;
    if (!panel) {
        found = tree.callMethod(QStringLiteral("getbyindex"), {name, index});
    } else if (!fdNone(panel->Node())) {
        found = panel->Node().callMethod(QStringLiteral("getbyindex"), {name});
    } else {
        auto *parent = qobject_cast<TNvPanel *>(panel->parentWidget());
        // The tree knows the name under which the parent panel registered this one, and that can
        // differ from the object name: a row called DocumentSign_3 is registered as DocumentSign.
        // The object name serves only when no parent panel lists it.
        QString registered = panel->objectName();
        if (parent)
            for (int i = 0; i < parent->FieldCount(); ++i)
                if (parent->FieldByIndex(i) == panel)
                    registered = parent->FieldName(i);
        found = tree.callMethod(QStringLiteral("getbyindex"),
                                {QStringLiteral("%1/%2").arg(registered, name), index});
    }
    return fdNone(found) ? TPyObject() : found;
}

void TfmFreeDoc::bindField(TNvCustomEdit *field, const TPyObject &node)
{
    // The node is set first, so that the later questions about the field can draw on it. Only a
    // node with an xsd_element is checked for being required; every other field counts as
    // optional.
    field->SetNode(fdNone(node) ? TPyObject::none() : node);
    bool required = false;
    if (!fdNone(node) && hasController() && !fdMember(node, QStringLiteral("xsd_element")).isNone())
        required = DocumentObject()
                       .callMethod(QStringLiteral("get_node_xsd_required"), {QVariant::fromValue(node)})
                       .isTrue();
    field->SetRequired(required);
    const int max = field->FieldMaxLength();
    // A maximum of zero or less means that the field has no limit of its own, and 32767 characters
    // are allowed.
    field->setMaxLength(max > 0 ? max : 32767);
}

// Makes a field and connects it, but does not finish it: the caller still has to register it in
// its panel and call bindField. The callbacks hold a plain pointer to this window, which is why
// the destructor clears them.
TNvCustomEdit *TfmFreeDoc::makeField(TNvPanel *panel, bool date, const QString &name, int width)
{
    TNvCustomEdit *field = date ? static_cast<TNvCustomEdit *>(new TNvDateEdit(panel)) : new TNvEdit(panel);
    field->setObjectName(name);
    field->resize(width, field->height());
    field->setReadOnly(m_readOnlyDoc);
    field->setFont(m_editor->Style()->CharFormat(3).font());
    field->OnEnter = [this](TNvCustomEdit *f) { nvEditEnter(f); };
    field->OnExit = [this](TNvCustomEdit *f) { nvEditExit(f); };
    field->OnChange = [this](TNvCustomEdit *f) { nvEditChange(f); };
    field->OnKeyDown = [this](TNvCustomEdit *f, int key, Qt::KeyboardModifiers shift) {
        return nvEditKeyDown(f, key, shift);
    };
    m_editingRules->BindField(field);
    m_drag->BindField(field);
    return field;
}

QLabel *TfmFreeDoc::makeLabel(TNvPanel *panel, const QString &name, const QString &caption, int textStyle)
{
    auto *label = new QLabel(caption, panel);
    label->setObjectName(name);
    // A negative style leaves the label with the font and colours of its panel, as the captions in
    // a signature row need. Otherwise the font comes from the style, and its colour goes into
    // WindowText, the palette role QLabel draws its text with.
    if (textStyle >= 0) {
        const QTextCharFormat format = m_editor->Style()->CharFormat(textStyle);
        label->setFont(format.font());
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, format.foreground().color());
        label->setPalette(p);
    }
    // Gives the label the width of its text now; the block layouts below read width() straight
    // after creation.
    label->adjustSize();
    return label;
}

TNvPanel *TfmFreeDoc::BuildHeadBlock()
{
    TRVInserter at(m_editor->document(), m_editor->Style(), 0);
    return BuildHeadBlockAt(at);
}

// A block's panel in the body: the blocks' colour and font, no focus of its own.
TNvPanel *TfmFreeDoc::makeBlockPanel(const QString &name)
{
    auto *panel = new TNvPanel(m_editor->viewport());
    panel->setObjectName(name);
    QPalette palette = panel->palette();
    // Paragraph style 6 is also the one both blocks are inserted with, so the panel and the
    // paragraph around it share one background.
    palette.setColor(QPalette::Window, m_editor->Style()->ParaStyles.at(6).Back);
    panel->setPalette(palette);
    // the viewport's children paint its base colour unless they say otherwise
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    panel->setFont(m_editor->Style()->CharFormat(3).font());
    panel->setFocusPolicy(Qt::NoFocus);
    return panel;
}

TNvPanel *TfmFreeDoc::BuildHeadBlockAt(TRVInserter &at)
{
    TNvPanel *panel = makeBlockPanel(QStringLiteral("DocumentHead"));
    panel->resize(m_editor->ControlWidth(), 100);
    panel->SetNode(FindFieldNode(nullptr, QStringLiteral("DocumentHead"), 0));
    panel->SetRequired(false);
    QLabel *probe = makeLabel(panel, QStringLiteral("_DocumentName"), QStringLiteral("Наименование"), 4);
    // Row heights follow the font, with floors of 16 and 18 pixels. A label of 20 beside a field
    // of 18 raises the field to 22, so the label fits in its row. At the floors the pitch is 18 +
    // 3 = 21: the fields stand at 1, 22 and 43, the caption at 63, and the panel becomes 3 * 18 +
    // 16 + 20 = 90 high.
    const int labelHeight = qMax(16, fdTextHeight(probe));
    TNvCustomEdit *name = makeField(panel, false, QStringLiteral("DocumentName"), 100);
    int fieldHeight = qMax(18, fdTextHeight(name));
    if (fieldHeight < labelHeight + 1)
        fieldHeight = labelHeight + 2;
    const int pitch = fieldHeight + 3;
    const int width = panel->width();
    probe->setGeometry(4, 2, fdTextWidth(probe, probe->text()) + 2, labelHeight);
    // The first label sets the left edge of the whole column of fields. QRect::right() is the last
    // pixel inside, hence the + 1: a label 80 wide at x = 4 ends at 83, and the fields begin at
    // 88.
    const int left = probe->geometry().right() + 1 + 4;
    name->setGeometry(left, 1, width - left - 1, fieldHeight);
    QLabel *numberLabel = makeLabel(panel, QStringLiteral("_DocumentNumber"), QStringLiteral("No"), 4);
    numberLabel->setGeometry(4, pitch + 2, fdTextWidth(numberLabel, numberLabel->text()) + 2, labelHeight);
    TNvCustomEdit *number = makeField(panel, false, QStringLiteral("DocumentNumber"), 100);
    const int dateWidth = qMax(74, fdTextWidth(name, QStringLiteral("00.00.0000")) + 2 * 4 + 1);
    QLabel *dateLabel = makeLabel(panel, QStringLiteral("_DocumentDate"), QStringLiteral("от"), 4);
    // The date's label normally starts 20 pixels before the date. If it is wider than 14 pixels
    // the gap would fall below 6, so the label moves left: at 18 wide it starts 24 pixels before
    // the date. The number field then gets the space that is left, but at least 10.
    int dateLabelLeft = width - dateWidth - 20;
    if (dateLabelLeft + dateLabel->width() + 6 > width - dateWidth)
        dateLabelLeft = width - dateWidth - dateLabel->width() - 6;
    dateLabel->setGeometry(dateLabelLeft, pitch + 2, dateLabel->width(), labelHeight);
    number->setGeometry(left, pitch + 1, qMax(10, dateLabelLeft - 6 - left), fieldHeight);
    TNvCustomEdit *date = makeField(panel, true, QStringLiteral("DocumentDate"), dateWidth - 1);
    date->setGeometry(width - dateWidth, pitch + 1, dateWidth - 1, fieldHeight);
    QLabel *orgLabel = makeLabel(panel, QStringLiteral("_OrganizationName"), QStringLiteral("Выдан"), 4);
    orgLabel->setGeometry(4, 2 * pitch + 2, fdTextWidth(orgLabel, orgLabel->text()) + 2, labelHeight);
    TNvCustomEdit *org = makeField(panel, false, QStringLiteral("OrganizationName"), 100);
    org->setGeometry(left, 2 * pitch + 1, width - left - 1, fieldHeight);
    QLabel *caption =
        makeLabel(panel, QStringLiteral("DocumentBodyCaption"), QStringLiteral("Текст документа:"), 4);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 3 * pitch, width, labelHeight + 2);
    panel->resize(width, 3 * fieldHeight + labelHeight + 11 + 9);
    for (TNvCustomEdit *field : {name, number, date, org}) {
        panel->RegisterField(field->objectName(), field);
        // The panel received its node above, so each field is found among the children of the
        // head's node. Without a controller there is no node and the field is bound to None, which
        // keeps it usable as a plain input.
        bindField(field, FindFieldNode(panel, field->objectName(), 0));
        field->clear();
    }
    QWidget::setTabOrder(name, number);
    QWidget::setTabOrder(number, date);
    QWidget::setTabOrder(date, org);
    // Set only now: the resize above would otherwise have run the handler while the fields were
    // still being put together. From here on it follows each change of the editor's width that
    // reaches the panel.
    panel->OnResize = [this](TNvPanel *p) { panDocHeadResize(p); };
    // The tag given here is what FindHeadAndSign looks for. With another tag the head would be
    // treated as part of the body.
    at.Control(panel, 6, QStringLiteral("DocumentHead"));
    panel->SetEditor(m_editor);
    panel->show();
    return panel;
}

// Only horizontal places change; rows and heights stay as BuildHeadBlockAt set them. The date
// keeps its width at the right edge and the number takes the rest. With a panel of 600, a name
// label of 80, a date of 73 and a date label of 14, the fields start at 88, the date at 526, its
// label at 508, and the number is 416 wide.
void TfmFreeDoc::panDocHeadResize(TNvPanel *panel)
{
    const int width = panel->width();
    auto *nameLabel = panel->findChild<QLabel *>(QStringLiteral("_DocumentName"));
    QWidget *name = panel->FieldByName(QStringLiteral("DocumentName"));
    QWidget *number = panel->FieldByName(QStringLiteral("DocumentNumber"));
    QWidget *date = panel->FieldByName(QStringLiteral("DocumentDate"));
    QWidget *org = panel->FieldByName(QStringLiteral("OrganizationName"));
    auto *dateLabel = panel->findChild<QLabel *>(QStringLiteral("_DocumentDate"));
    auto *caption = panel->findChild<QLabel *>(QStringLiteral("DocumentBodyCaption"));
    if (!nameLabel || !name || !number || !date || !org || !dateLabel)
        return;
    const int x = 4 + nameLabel->width() + 4;
    name->setGeometry(x, name->y(), qMax(10, width - x - 1), name->height());
    org->setGeometry(x, org->y(), qMax(10, width - x - 1), org->height());
    date->move(width - date->width() - 1, date->y());
    dateLabel->move(date->x() - 4 - dateLabel->width(), dateLabel->y());
    number->setGeometry(x, number->y(), qMax(10, dateLabel->x() - 4 - x), number->height());
    if (caption)
        caption->setGeometry(0, caption->y(), width, caption->height());
}

// Builds the whole panel with its rows first and puts it into the document last. A negative row
// count makes no rows. The node passed in belongs to the first row alone; each later row looks for
// its own node by its position.
TNvPanel *TfmFreeDoc::BuildSignBlock(int rowCount, const TPyObject &firstNode)
{
    TNvPanel *panel = makeBlockPanel(QStringLiteral("DocumentSign"));
    panel->resize(m_editor->ControlWidth(), 43);
    QLabel *caption = makeLabel(panel, QStringLiteral("DocumentSignCaption"), QStringLiteral("Подписи:"), 4);
    caption->setGeometry(5, 3, fdTextWidth(caption, caption->text()) + 2,
                         qMax(16, fdTextHeight(caption) + 2));
    auto *append = new QToolButton(panel);
    append->setObjectName(QStringLiteral("sbtDocSignRowAppend"));
    append->setText(QStringLiteral("Добавить подпись"));
    append->setAutoRaise(true);
    append->setFocusPolicy(Qt::NoFocus);
    const int buttonHeight = qMax(caption->height(), fdTextHeight(append) + 2);
    append->resize(fdTextWidth(append, append->text()) + 20, buttonHeight);
    connect(append, &QToolButton::clicked, this, [this] {
        if (OnSignRowAppend)
            OnSignRowAppend(this);
    });
    panel->resize(panel->width(), qMax(43, 20 + buttonHeight + 7));
    append->move(4, panel->height() - buttonHeight - 1);
    // Set before the rows are added, because AddSignRow makes the panel higher and relies on this
    // handler to push the button down to the new bottom edge. The captured button is a child of
    // the panel, so it lives as long as the handler can be called through it.
    panel->OnResize = [append](TNvPanel *p) {
        append->move(4, p->height() - append->height() - 1);
        for (QObject *child : p->children())
            if (auto *row = qobject_cast<TNvPanel *>(child))
                row->resize(p->width(), row->height());
    };
    for (int i = 0; i < qMax(0, rowCount); ++i)
        AddSignRow(panel, i == 0 ? firstNode : TPyObject());
    // characterCount() includes the final paragraph mark, so one less is the last position a
    // cursor can take.
    TRVInserter at(m_editor->document(), m_editor->Style(), m_editor->document()->characterCount() - 1, true);
    at.Control(panel, 6, QStringLiteral("DocumentSign"));
    panel->SetEditor(m_editor);
    panel->show();
    return panel;
}

TNvPanel *TfmFreeDoc::AddSignRow(TNvPanel *sign, const TPyObject &node)
{
    if (!sign)
        return nullptr;
    // The new row goes under the last one, or under the caption when it is the first. bottom() is
    // the last pixel inside a rectangle, so the next free line is one further.
    int top = 0;
    QList<TNvPanel *> rows;
    for (int i = 0; i < sign->FieldCount(); ++i)
        if (auto *row = qobject_cast<TNvPanel *>(sign->FieldByIndex(i)))
            rows.append(row);
    if (!rows.isEmpty())
        top = rows.last()->geometry().bottom() + 1;
    else if (auto *caption = sign->findChild<QLabel *>(QStringLiteral("DocumentSignCaption")))
        top = caption->geometry().bottom() + 1;
    // Two numbers with different jobs. n only grows until the whole document is cleared, so object
    // names stay unique after deletions; k is the row's present place and picks its node. If the
    // second of three rows has been deleted, the next row gets the suffix _4 but k = 2.
    const int n = ++m_signRowCounter;
    const int k = static_cast<int>(rows.size());
    const QString suffix = QStringLiteral("_%1").arg(n);
    auto *row = new TNvPanel(sign);
    row->setObjectName(QStringLiteral("DocumentSign") + suffix);
    row->setProperty("Tag", n);
    row->setAutoFillBackground(false);
    row->setGeometry(0, top, sign->width(), 36);
    // Every row is registered under the same name, without the suffix. This has to come before the
    // fields are bound: for a row without a node FindFieldNode builds its path from the registered
    // name.
    sign->RegisterField(QStringLiteral("DocumentSign"), row);
    row->SetNode(fdNone(node) ? FindFieldNode(nullptr, QStringLiteral("DocumentSign"), k) : node);
    // A failed lookup gives a null object. It is stored as None so that Node() holds a real Python
    // value, which fdNone still reads as missing.
    if (row->Node().isNull())
        row->SetNode(TPyObject::none());
    row->SetRequired(
        !fdNone(row->Node()) && hasController() &&
        !fdMember(row->Node(), QStringLiteral("xsd_element")).isNone() &&
        DocumentObject()
            .callMethod(QStringLiteral("get_node_xsd_required"), {QVariant::fromValue(row->Node())})
            .isTrue());
    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("sbtDocSignRowDelete") + suffix);
    remove->setText(QStringLiteral("×"));
    remove->setToolTip(QStringLiteral("Удалить подпись"));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setGeometry(3, 4, 14, 14);
    connect(remove, &QToolButton::clicked, this, [this, row] {
        if (OnSignRowDelete)
            OnSignRowDelete(this, row);
    });
    struct TSignField
    {
        const char *name;
        const char *caption;
        bool date;
    };
    static const TSignField fields[] = {{"PersonPost", "(должность)", false},
                                        {"PersonSurname", "(Фамилия)", false},
                                        {"PersonName", "(Имя)", false},
                                        {"PersonMiddleName", "(Отчество)", false},
                                        {"IssueDate", "(дата)", true}};
    const int textHeight = fdTextHeight(row);
    // The fields are at least 18 high and the captions at least 16. With a text height of 15 the
    // row becomes 18 + 16 + 2 = 36, and the signature panel below grows by the same amount.
    const int fieldHeight = textHeight >= 19 ? textHeight : 18;
    const int captionHeight = qMax(16, textHeight);
    TNvCustomEdit *previous = nullptr;
    for (const TSignField &f : fields) {
        TNvCustomEdit *field = makeField(row, f.date, QString::fromLatin1(f.name) + suffix, 60);
        field->resize(field->width(), fieldHeight);
        QLabel *label = makeLabel(row, QStringLiteral("_%1%2").arg(QLatin1String(f.name), suffix),
                                  QString::fromUtf8(f.caption), -1);
        label->setAlignment(Qt::AlignHCenter);
        label->setGeometry(0, fieldHeight + 1, label->width(), captionHeight);
        // The buddy link is what panDocSignRowResize uses to find the field above each caption.
        label->setBuddy(field);
        row->RegisterField(QString::fromLatin1(f.name), field);
        // k matters only when the row has no node of its own; otherwise the field is searched
        // under the row's node and the index is ignored.
        bindField(field, FindFieldNode(row, QString::fromLatin1(f.name), k));
        if (previous)
            QWidget::setTabOrder(previous, field);
        previous = field;
    }
    const int height = fieldHeight + captionHeight + 2;
    sign->resize(sign->width(), sign->height() + height);
    row->OnResize = [this](TNvPanel *p) { panDocSignRowResize(p); };
    row->resize(row->width(), height);
    // Called directly and not left to the resize above: if the height comes out as the 36 the row
    // already has, resize() changes nothing, no event follows, and the five fields would stay on
    // top of each other.
    panDocSignRowResize(row);
    row->show();
    // the item's size follows the panel's
    for (const TRVItem &item : m_editor->Items())
        if (item.Control == sign)
            m_editor->document()->markContentsDirty(item.Start, 1);
    return row;
}

// Places the delete button, then the five fields side by side with 6 pixels between them. With a
// button of 14 the fields start at x = 20. For a row of 600 and a date of 74, a = 579 and the
// other four get (579 - 74 - 24) / 4 = 120 each.
void TfmFreeDoc::panDocSignRowResize(TNvPanel *row)
{
    int x = 0;
    if (auto *button = row->findChild<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        button->move(3, button->y());
        x = button->width() + 6;
    }
    QWidget *date = row->FieldByName(QStringLiteral("IssueDate"));
    const int width = row->width();
    int w = 0;
    bool dateLikeOthers = false;
    if (date) {
        const int d = date->width() < 74 ? qMax(74, date->width()) : date->width();
        const int a = width - x - 1;
        w = (a - d - 24) / 4;
        // Too narrow for a full date: all five fields share the width. For a row of 200, a = 179
        // gives (179 - 98) / 4 = 20, so each field, the date included, becomes (179 - 24) / 5 =
        // 31. If even that is 10 or less, the fields keep their old places.
        if (w < 21) {
            w = (a - 24) / 5;
            dateLikeOthers = true;
            if (w <= 10)
                return;
        }
        // Brings the date back to at least 74 pixels once there is room again after a narrow
        // layout had squeezed it.
        if (!dateLikeOthers && date->width() != d)
            date->resize(d, date->height());
    } else {
        w = (width - x - 25) / 5;
        if (w <= 20)
            return;
    }
    for (int i = 0; i < row->FieldCount(); ++i) {
        QWidget *control = row->FieldByIndex(i);
        if (!control)
            continue;
        const bool keep = control == date && !dateLikeOthers;
        control->setGeometry(x, 0, keep ? control->width() : w, control->height());
        x += control->width() + 6;
    }
    // Each caption is centred under its field. One that is wider than the field gets a negative
    // offset and sticks out on both sides.
    for (QLabel *label : row->findChildren<QLabel *>())
        if (QWidget *buddy = label->buddy())
            label->move(buddy->x() + (buddy->width() - label->width()) / 2, label->y());
}

void TfmFreeDoc::RebindNodes(int which)
{
    // After set_base_xml the widgets still hold nodes of the earlier tree, and this binds them to
    // the present one. Without a controller or a tree there is nothing to bind to, and the old
    // nodes stay.
    if (!hasController() || fdNone(baseTree()))
        return;
    if (which == 0 || which == 2)
        if (TNvPanel *head = HeadPanel()) {
            head->SetNode(FindFieldNode(nullptr, QStringLiteral("DocumentHead"), 0));
            for (int i = 0; i < head->FieldCount(); ++i)
                if (auto *field = qobject_cast<TNvCustomEdit *>(head->FieldByIndex(i)))
                    bindField(field, FindFieldNode(head, head->FieldName(i), 0));
        }
    if (which == 1 || which == 2) {
        const QList<TNvPanel *> rows = SignRows();
        for (int k = 0; k < rows.size(); ++k) {
            TNvPanel *row = rows.at(k);
            row->SetNode(FindFieldNode(nullptr, QStringLiteral("DocumentSign"), k));
            if (row->Node().isNull())
                row->SetNode(TPyObject::none());
            for (int i = 0; i < row->FieldCount(); ++i)
                if (auto *field = qobject_cast<TNvCustomEdit *>(row->FieldByIndex(i)))
                    bindField(field, FindFieldNode(row, row->FieldName(i), 0));
        }
    }
}

bool TfmFreeDoc::SendBaseXML()
{
    if (!hasController())
        return false;
    // Mode 1 sends the head and the signatures with an empty DocumentBody. The nodes are bound
    // again straight after, since otherwise later edits in the fields would go to nodes of the
    // earlier tree.
    DocumentObject().callMethod(QStringLiteral("set_base_xml"), {BuildXMLText(1)});
    RebindNodes(2);
    return true;
}

TPyObject TfmFreeDoc::AppendSignRowNode(bool useFirst)
{
    const TPyObject tree = baseTree();
    if (!hasController() || fdNone(tree))
        return TPyObject();
    const TPyObject first =
        tree.callMethod(QStringLiteral("getbyindex"), {QStringLiteral("DocumentSign"), 0});
    if (fdNone(first))
        return TPyObject();
    // A further row is a clone of the first DocumentSign node placed under the same parent, so at
    // least one such node must exist; without it the result is null. With useFirst the existing
    // node is taken for the row. In both cases the document is marked as changed and the node
    // reported to the controller.
    const TPyObject result =
        useFirst ? first
                 : first.callMethod(QStringLiteral("clone_to_parent"),
                                    {QVariant::fromValue(first.callMethod(QStringLiteral("parent"))), false,
                                     true, false, QVariant()});
    DocumentChanged();
    DocumentObject().callMethod(QStringLiteral("datachange"), {QVariant::fromValue(result)});
    UpdateErrorList(result, false, false);
    return result;
}

void TfmFreeDoc::DeleteSignRowNodes(TNvPanel *row)
{
    const TPyObject tree = baseTree();
    if (!hasController() || fdNone(tree))
        return;
    const QString sign = QStringLiteral("DocumentSign");
    if (tree.callMethod(QStringLiteral("getitemcountbyname"), {sign}).toVariant().toLongLong() == 0)
        return;
    DocumentChanged();
    // The error list is updated while the node still stands in the tree, and only then is the node
    // taken out through its parent.
    const auto removeNode = [this](const TPyObject &node) {
        UpdateErrorList(node, false, false);
        node.callMethod(QStringLiteral("parent"))
            .callMethod(QStringLiteral("delete_node"), {QVariant::fromValue(node)});
    };
    // With a row only that row's node goes, and a row without a node leaves the tree alone.
    if (row) {
        if (!fdNone(row->Node()))
            removeNode(row->Node());
        return;
    }
    const qlonglong count =
        tree.callMethod(QStringLiteral("getitemcountbyname"), {sign}).toVariant().toLongLong();
    // Deletes from the back so that the remaining indexes stay valid. With three nodes, 2 and then
    // 1 are removed; the first is then cloned and the original removed. One DocumentSign node is
    // left, which AppendSignRowNode needs as its pattern.
    for (qlonglong i = count - 1; i >= 1; --i)
        removeNode(tree.callMethod(QStringLiteral("getbyindex"), {sign, i}));
    const TPyObject first = tree.callMethod(QStringLiteral("getbyindex"), {sign, 0});
    first.callMethod(
        QStringLiteral("clone_to_parent"),
        {QVariant::fromValue(first.callMethod(QStringLiteral("parent"))), false, true, false, QVariant()});
    removeNode(first);
}

void TfmFreeDoc::SetStatusText(const QString &text)
{
    ComPtr<IZRNAppStatus> status;
    if (m_host && Supports(m_host.get(), status))
        status->SetStatusText(text);
}

void TfmFreeDoc::NotifyNodeEdited(QWidget *control)
{
    // A null control, a widget that is not a field and a field without a node are handled alike:
    // the controller is told that no node is being edited, and the status text is cleared. For a
    // field with a node the status text is cleared only if the controller does not answer true.
    auto *field = qobject_cast<TNvCustomEdit *>(control);
    if (field && !fdNone(field->Node())) {
        if (!DocumentObject()
                 .callMethod(QStringLiteral("edit_node_change"), {QVariant::fromValue(field->Node())})
                 .isTrue())
            SetStatusText(QString());
        return;
    }
    if (!fdNone(baseTree()))
        DocumentObject().callMethod(QStringLiteral("edit_node_change"), {QVariant()});
    SetStatusText(QString());
}

void TfmFreeDoc::nvEditEnter(TNvCustomEdit *field)
{
    // the editor's caret stands behind the field's block
    const int index = PanelItemIndex(field);
    if (index >= 0) {
        const QList<TRVItem> items = m_editor->Items();
        QTextCursor cursor = m_editor->textCursor();
        // The cursor is set only when it would move, which spares the editor's cursor signals when
        // the focus returns to the same block.
        if (cursor.position() != items.at(index).End) {
            cursor.setPosition(items.at(index).End);
            m_editor->setTextCursor(cursor);
        }
    }
    // This runs inside a focus event, and Qt does not support exceptions passing through its event
    // handling, so a script's error is shown here. The exit and change handlers below do the same.
    try {
        NotifyNodeEdited(field);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmFreeDoc::nvEditExit(TNvCustomEdit *field)
{
    // Setting the caret removes the selection, so a field that has been left does not stay
    // highlighted. The caret goes to where the selection began.
    if (field->hasSelectedText())
        field->setCursorPosition(field->selectionStart());
    try {
        if (!fdNone(baseTree()) && !fdNone(field->Node()))
            UpdateErrorList(field->Node(), false, false);
        NotifyNodeEdited(nullptr);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmFreeDoc::nvEditChange(TNvCustomEdit *field)
{
    // The colour follows the text during loads too. The rest is skipped then, so filling the
    // fields neither writes back to the nodes nor marks the document as changed.
    field->UpdateColor(true);
    if (m_loadingDepth > 0 || fdNone(field->Node()))
        return;
    try {
        if (fdNone(baseTree()))
            return;
        const TPyObject node = field->Node();
        bool changed = false;
        if (auto *date = qobject_cast<TNvDateEdit *>(field)) {
            const QDate value = date->GetDate();
            const TPyObject current = node.attr(QStringLiteral("value"));
            const QVariant typed =
                node.callMethod(QStringLiteral("valueastype"), {QStringLiteral("date")}).toVariant();
            // The node may hand back a date or a text; the text is parsed so that both compare as
            // QDate. The comparison has to come before set_value, which replaces the old value. No
            // value before and an invalid date now is no change; a known date that turns invalid
            // is one, and the node then gets an empty value.
            const QDate known =
                typed.typeId() == QMetaType::QDate ? typed.toDate() : ParseFreeDocDate(typed.toString());
            changed = (current.isNone() && value.isValid()) || (!current.isNone() && known != value);
            node.callMethod(QStringLiteral("set_value"), {value.isValid() ? QVariant(value) : QVariant()});
        } else {
            // Compared with the node's view value, the form meant for display, because that is
            // what the field's text corresponds to. set_value is called either way; only a real
            // difference marks the document and is reported through datachange.
            changed = node.callMethod(QStringLiteral("getviewvalue")).str() != field->text();
            node.callMethod(QStringLiteral("set_value"), {field->text()});
        }
        if (changed) {
            DocumentChanged();
            DocumentObject().callMethod(QStringLiteral("datachange"), {QVariant::fromValue(node)});
        }
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmFreeDoc::enterEditorAt(int position, bool)
{
    QTextCursor cursor = m_editor->textCursor();
    // Keeps the position between 0 and the last place a cursor can take, as positions worked out
    // from items can lie behind a text that has since become shorter.
    cursor.setPosition(qBound(0, position, m_editor->document()->characterCount() - 1));
    m_editor->setTextCursor(cursor);
    m_editor->setFocus(Qt::OtherFocusReason);
}

// Returns true when the key has been dealt with and the field must not act on it. The field is
// scrolled into view first for keys that edit or move. Then Tab, Enter and arrows without Shift
// may leave the field; other keys, and Shift with an arrow, which selects text, are left to the
// field.
bool TfmFreeDoc::nvEditKeyDown(TNvCustomEdit *field, int key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    const bool withShift = shift & Qt::ShiftModifier;
    const bool editing =
        key == Qt::Key_Backspace || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Clear ||
        key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Insert ||
        key == Qt::Key_Delete ||
        ((key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End || key == Qt::Key_Home ||
          key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
         !ctrl) ||
        (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
    if (editing)
        ScrollIntoView(field, m_editor);
    const bool tab = key == Qt::Key_Tab && !withShift;
    const bool backtab = key == Qt::Key_Backtab || (key == Qt::Key_Tab && withShift);
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool arrow =
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
        !withShift;
    if (!(tab || backtab || enter || arrow))
        return false;
    if (!qobject_cast<TNvPanel *>(field->parentWidget()))
        return false;
    // Left and Right leave a field only from its first or last caret position. Elsewhere the field
    // moves its own caret.
    if (key == Qt::Key_Left && !CaretAtFieldStart(field))
        return false;
    if (key == Qt::Key_Right && !CaretAtFieldEnd(field))
        return false;
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && ctrl) {
        // Ctrl with Up or Down belongs to the editor, so a copy of the key is posted to it.
        // postEvent takes over the event and deletes it later, so it has to be allocated with new.
        QCoreApplication::postEvent(m_editor, new QKeyEvent(QEvent::KeyPress, key, shift));
        return true;
    }
    // For a field in a signature row the top panel is the whole signature block, not the row. The
    // order list therefore runs through all rows, and Tab passes from the last field of one row to
    // the first of the next.
    TNvPanel *top = TopPanel(field);
    const QList<QWidget *> list = top->TabOrderList();
    const qsizetype i = list.indexOf(field);
    if (i < 0)
        return false;
    const bool first = i == 0;
    const bool last = i == list.size() - 1;
    const QList<TRVItem> items = m_editor->Items();
    const int n = static_cast<int>(items.size());
    const bool inHead = top == HeadPanel();
    const bool signIsLast = n > 0 && items.last().Control == top;
    const int signIndex = signIsLast ? n - 1 : PanelItemIndex(top);

    if (tab || enter || key == Qt::Key_Right) {
        if (!last) {
            FocusFieldAt(list.at(i + 1), -1);
            return true;
        }
        if (inHead) {
            if (n < 2 && tab)
                return false;
            // From the last field of the head, Tab goes to the item after it, and so do Enter and
            // Right when there is body text. When only the head, or the head and the signatures,
            // exist, Enter puts a new paragraph after the head, while Right only moves the caret
            // there.
            const bool onlySign = n == 2 && items.at(1).Tag == QLatin1String("DocumentSign");
            if (tab || (n > 1 && !onlySign)) {
                enterEditorAt(items.at(1).Start, false);
            } else {
                // a new paragraph after the head
                enterEditorAt(items.at(0).End, false);
                if (enter && !m_readOnlyDoc) {
                    QTextCursor cursor = m_editor->textCursor();
                    cursor.insertBlock(Style()->BlockFormat(0), Style()->CharFormat(0));
                    m_editor->setTextCursor(cursor);
                }
            }
            return true;
        }
        if (tab) {
            if (n < 2)
                return false;
            // Tab from the last signature field wraps round to the first field of the head, but
            // only when the signatures are the last item and the document starts with a block.
            // Enter and Right are swallowed there without moving.
            if (signIsLast && items.first().Kind == TRVItemKind::Control)
                if (auto *head = qobject_cast<TNvPanel *>(items.first().Control)) {
                    const QList<QWidget *> headList = head->TabOrderList();
                    if (!headList.isEmpty())
                        FocusFieldAt(headList.first(), -1);
                }
        }
        return true;
    }
    if (backtab || key == Qt::Key_Left) {
        if (!first) {
            // The second argument is an offset in pixels from the field's left edge, as the calls
            // for Up and Down show. INT_MAX lies beyond any text, so going backwards enters a
            // field from its far end.
            FocusFieldAt(list.at(i - 1), INT_MAX);
            return true;
        }
        if (inHead) {
            // Shift+Tab from the first field of the head wraps round to the last signature field,
            // the mirror of the forward case. Left at this place is swallowed without moving.
            if (backtab && n >= 2 && items.last().Kind == TRVItemKind::Control)
                if (auto *sign = qobject_cast<TNvPanel *>(items.last().Control)) {
                    const QList<QWidget *> signList = sign->TabOrderList();
                    if (!signList.isEmpty())
                        FocusFieldAt(signList.last(), INT_MAX);
                }
            return true;
        }
        if (key == Qt::Key_Left && !signIsLast)
            return false;
        // An index of 0 or -1 has no item before it, and the access below relies on this test.
        // Shift+Tab goes into a panel's last field; otherwise the caret goes to the end of the
        // preceding text or into the last cell of a table.
        if (signIndex > 0) {
            const TRVItem &before = items.at(signIndex - 1);
            auto *panel = qobject_cast<TNvPanel *>(before.Control);
            if (backtab && panel && !panel->TabOrderList().isEmpty())
                FocusFieldAt(panel->TabOrderList().last(), INT_MAX);
            else
                enterEditorAt(before.Kind == TRVItemKind::Table
                                  ? before.Table->lastCursorPosition().position()
                                  : before.End,
                              true);
        }
        return true;
    }
    // up and down: the field above or below at the caret's position
    const bool up = key == Qt::Key_Up;
    // The caret's x is kept in screen coordinates because the field above or below may lie in
    // another panel. Each target turns it back into its own offset before it takes the focus.
    const int x =
        field
            ->mapToGlobal(QPoint(
                QFontMetrics(field->font()).horizontalAdvance(field->text().left(field->cursorPosition())),
                field->height() / 2))
            .x();
    const QRect range(top->mapToGlobal(QPoint(0, 0)), top->size());
    if (QWidget *found = FindFieldVertically(field, list, up, x, range.bottom(), range.top())) {
        FocusFieldAt(found, x - found->mapToGlobal(QPoint(0, 0)).x());
        return true;
    }
    // Down from the lowest row of the head. The next item decides: signatures get the field
    // nearest to x, a table its first cell, and text the place 4 pixels under the head. If that
    // place does not lie behind the head, the start of the next item is used.
    if (inHead && !up && n > 1) {
        const TRVItem &next = items.at(1);
        if (next.Tag == QLatin1String("DocumentSign")) {
            if (auto *sign = qobject_cast<TNvPanel *>(next.Control))
                if (QWidget *target = FindFieldVertically(nullptr, sign->TabOrderList(), false, x,
                                                          sign->mapToGlobal(QPoint(0, sign->height())).y(),
                                                          sign->mapToGlobal(QPoint(0, 0)).y()))
                    FocusFieldAt(target, x - target->mapToGlobal(QPoint(0, 0)).x());
        } else if (next.Kind == TRVItemKind::Table) {
            enterEditorAt(next.Table->firstPosition(), false);
        } else {
            const QPoint at = m_editor->viewport()->mapFromGlobal(QPoint(x, range.bottom() + 4));
            const QTextCursor found = m_editor->cursorForPosition(at);
            enterEditorAt(found.position() > items.at(0).End ? found.position() : next.Start, false);
        }
        return true;
    }
    // The same upwards from the first signature row. In text a place found at or behind the
    // signature block is replaced by the start of the item before it.
    if (!inHead && up && signIndex > 0) {
        const TRVItem &before = items.at(signIndex - 1);
        if (auto *head = qobject_cast<TNvPanel *>(before.Control)) {
            const QList<QWidget *> headList = head->TabOrderList();
            if (QWidget *target = FindFieldVertically(nullptr, headList, true, x,
                                                      head->mapToGlobal(QPoint(0, head->height())).y(),
                                                      head->mapToGlobal(QPoint(0, 0)).y()))
                FocusFieldAt(target, x - target->mapToGlobal(QPoint(0, 0)).x());
        } else if (before.Kind == TRVItemKind::Table) {
            enterEditorAt(before.Table->lastCursorPosition().position(), true);
        } else {
            const QPoint at = m_editor->viewport()->mapFromGlobal(QPoint(x, range.top() - 4));
            const QTextCursor found = m_editor->cursorForPosition(at);
            enterEditorAt(found.position() < items.at(signIndex).Start ? found.position() : before.Start,
                          true);
        }
        return true;
    }
    // Up and Down with nowhere to go are swallowed too, so the key is not passed on to the field.
    return true;
}

void TfmFreeDoc::focusHead()
{
    TNvPanel *head = HeadPanel();
    if (!head)
        return;
    const QList<QWidget *> order = head->TabOrderList();
    if (order.isEmpty())
        return;
    // In a window not yet visible the focus request is put off to the event loop. The block may be
    // rebuilt before it runs, so the field is held by a QPointer and a deleted one is skipped.
    if (isVisible())
        FocusFieldAt(order.first(), -1);
    else
        QMetaObject::invokeMethod(
            order.first(),
            [w = QPointer<QWidget>(order.first())] {
                if (w)
                    FocusFieldAt(w, -1);
            },
            Qt::QueuedConnection);
}

// ---- the document ----

void TfmFreeDoc::beginEdit()
{
    // Calls are not counted: a second beginEdit joins the open edit, and the first endEdit closes
    // it. The cursor is kept in a member because the edit block is opened and closed in different
    // functions.
    if (m_editing)
        return;
    m_editCursor = QTextCursor(m_editor->document());
    m_editCursor.beginEditBlock();
    m_editing = true;
}

void TfmFreeDoc::endEdit()
{
    // The flag is cleared as it is read, so a second call does nothing. LoadXML needs this: it
    // ends the edit itself, and its scope guard calls endEdit once more.
    if (std::exchange(m_editing, false))
        m_editCursor.endEditBlock();
}

void TfmFreeDoc::SettleDocument()
{
    // Closing and reopening the edit lets the layout catch up in the middle of a long insertion,
    // since Qt reports the changes when an edit block ends. Outside an edit there is nothing to
    // settle.
    if (!m_editing)
        return;
    endEdit();
    beginEdit();
}

// With `all`, or in an empty editor, everything goes and the style and the table and row counters
// start afresh. Otherwise only the body is removed and the blocks with their fields stay. If the
// first paragraph after the head starts at 2 and the signatures at 40, the characters from 2 up to
// 40 go; an empty body leaves nothing to remove.
void TfmFreeDoc::ClearDocument(bool all)
{
    QTextDocument *doc = m_editor->document();
    if (all || m_editor->Items().isEmpty()) {
        m_editor->ClearAll();
        m_editor->SetStyle(TRVStyle::FreeDoc());
        m_tableCounter = 0;
        m_signRowCounter = 0;
    } else {
        int head = -1;
        int sign = -1;
        FindHeadAndSign(2, &head, &sign);
        const QList<TRVItem> items = m_editor->Items();
        const int from = head >= 0 ? doc->findBlock(items.at(head).Start).next().position() : 0;
        const int to = sign >= 0 ? items.at(sign).Start : doc->characterCount() - 1;
        if (to > from) {
            QTextCursor cursor(doc);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    m_labelCounter = 0;
    m_importBatch = 0;
    m_hasLabels = -1;
    doc->clearUndoRedoStacks();
    m_editor->Style()->DefUnicodeStyle = -1;
    // The next typed text takes the caret's character format, which may still be that of the
    // removed text, so it is set to text style 0.
    QTextCursor cursor = m_editor->textCursor();
    cursor.setCharFormat(m_editor->Style()->CharFormat(0));
    m_editor->setTextCursor(cursor);
}

void TfmFreeDoc::NewDocument(bool withoutSign)
{
    m_documentId = NewDocumentID();
    ++m_loadingDepth;
    {
        // The depth is lowered at the end of the block even when building throws; left raised, it
        // would hide all later edits. It is a counter and not a flag, so one load inside another
        // does not end the outer one.
        const auto done = qScopeGuard([this] { --m_loadingDepth; });
        ClearDocument(true);
        beginEdit();
        TRVInserter at(m_editor->document(), m_editor->Style(), 0);
        BuildHeadBlockAt(at);
        // An empty paragraph behind the head gives the body a place for the caret.
        at.Text(QString(), 0, 0, true);
        endEdit();
        if (!withoutSign)
            BuildSignBlock(1, TPyObject());
        m_editor->document()->clearUndoRedoStacks();
    }
    m_editor->Format();
    enterEditorAt(0, false);
    focusHead();
}

// Three cases. Text with the deferred flag is kept for showEvent, and meanwhile the window shows a
// document with only a head; its signatures will come from the text. Text without the flag is
// loaded at once. An empty text makes a new document, whose own XML becomes the controller's base.
void TfmFreeDoc::SetDocumentXML(const QString &given, bool deferred)
{
    QString text = given;
    if (!text.isEmpty() && deferred) {
        m_pendingXml = text;
        NewDocument(true);
    } else if (!text.isEmpty()) {
        LoadXML(text, 2, false);
    } else {
        // A text still waiting from an earlier call would otherwise be loaded by the next show
        // event over the new document.
        m_pendingXml.clear();
        NewDocument(false);
        text = BuildXMLText(1);
        if (hasController()) {
            DocumentObject().callMethod(QStringLiteral("set_base_xml"), {text});
            RebindNodes(2);
        }
    }
    // The controller's editor object gets the given text, or the generated one for a new document.
    // It is asked for set_xml first, so an object without that method is left alone.
    const TPyObject editor = hasController() ? GetEditor() : TPyObject();
    if (!fdNone(editor) && editor.hasAttr(QStringLiteral("set_xml")))
        editor.callMethod(QStringLiteral("set_xml"), {text});
}

bool TfmFreeDoc::LoadFromFile(const QString &fileName, QString *text)
{
    if (m_readOnlyDoc)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    const QString content = QString::fromUtf8(bytes);
    // Loaded at once and not deferred, so a fault in the XML reaches the caller of this method as
    // an exception. The text handed back is the file's content as read, not the document written
    // out again.
    SetDocumentXML(content, false);
    if (text)
        *text = content;
    return true;
}

bool TfmFreeDoc::SaveToFile(const QString &fileName)
{
    QString text;
    // The text is built before the file is opened, because opening truncates it. If the
    // controller's answer makes GetDocumentText throw, the old file is still whole.
    GetDocumentText(&text);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZRNError(QStringLiteral("Не удалось создать файл %1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure. The flush pushes QFile's buffer out now, so that a full
    // disk is noticed here and not when the file is closed, where the error would be lost.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, file.errorString()));
    return true;
}

// Mode 0 writes everything in full. Mode 1 leaves DocumentBody empty, the form sent to the
// controller as its base. Other values write the body but pass the head and the signatures without
// the full flag.
QDomDocument TfmFreeDoc::BuildXMLDocument(int mode)
{
    QDomDocument document = NewFreeDocDocument();
    QDomElement root = document.documentElement();
    const auto append = [&](const QString &name, const QString &text) {
        QDomElement e = document.createElement(name);
        if (!text.isEmpty())
            e.appendChild(document.createTextNode(text));
        root.appendChild(e);
        return e;
    };
    append(QStringLiteral("DocumentID"), m_documentId);
    if (!m_refDocumentId.isEmpty())
        append(QStringLiteral("RefDocumentID"), m_refDocumentId);
    int head = -1;
    int sign = -1;
    FindHeadAndSign(2, &head, &sign);
    const QList<TRVItem> items = m_editor->Items();
    const bool full = mode == 0;
    QDomElement headElement = append(QStringLiteral("DocumentHead"), QString());
    if (head >= 0)
        FreeDocWriteItems(*this, fdmHead, false, items, headElement, head, head, full);
    QDomElement body = append(QStringLiteral("DocumentBody"), QString());
    if (mode != 1) {
        // The body is what lies between the two blocks: with five items, the head at 0 and the
        // signatures at 4, items 1 to 3. With neither block the range is all items, since head is
        // then -1 and the range starts at 0.
        const int last = sign >= 0 ? sign - 1 : static_cast<int>(items.size()) - 1;
        FreeDocWriteItems(*this, fdmBody, false, items, body, head + 1, last, true);
    }
    if (sign >= 0)
        FreeDocWriteItems(*this, fdmSign, false, items, root, sign, sign, full);
    // a table without columns keeps its name as a paragraph; a section's name goes last
    for (QDomNode node = body.lastChild(); !node.isNull();) {
        // Taken before the element is touched: once it has been removed or replaced it has no
        // siblings any more, and the walk would stop early.
        const QDomNode previous = node.previousSibling();
        QDomElement e = node.toElement();
        if (e.tagName() == QLatin1String("Table") &&
            e.attribute(QStringLiteral("cols"), QStringLiteral("0")) == QLatin1String("0")) {
            const QDomElement name = e.firstChildElement(QStringLiteral("TableName"));
            if (!name.isNull()) {
                // A table without columns and with an empty name disappears. With a name it is
                // replaced by a TextSection whose one TextPara holds the name. A missing cols
                // attribute counts as 0, and such a table without a TableName element stays as it
                // is.
                if (name.text().isEmpty()) {
                    body.removeChild(e);
                } else {
                    QDomElement section = document.createElement(QStringLiteral("TextSection"));
                    QDomElement para = document.createElement(QStringLiteral("TextPara"));
                    para.appendChild(document.createTextNode(name.text()));
                    section.appendChild(para);
                    body.replaceChild(section, e);
                }
            }
        } else if (e.tagName() == QLatin1String("TextSection")) {
            QDomElement name = e.firstChildElement(QStringLiteral("SectionName"));
            if (!name.isNull()) {
                // A section that holds nothing but its name first gets an empty paragraph.
                // appendChild then moves the existing name element to the end; it does not copy
                // it.
                if (e.childNodes().count() == 1)
                    e.insertBefore(document.createElement(QStringLiteral("TextPara")), name);
                e.appendChild(name);
            }
        }
        node = previous;
    }
    return document;
}

QString TfmFreeDoc::BuildXMLText(int mode)
{
    return FreeDocText(BuildXMLDocument(mode));
}

void TfmFreeDoc::GetDocumentText(QString *text)
{
    text->clear();
    TFreeDocWaitCursor cursor;
    if (!hasController()) {
        *text = BuildXMLText(0);
        return;
    }
    // The window's own XML is made first: it is the result when the controller has nothing to add,
    // and one side of the merge when it has. The call below needs one positional and one keyword
    // argument, so functools.partial binds the empty string and callKeywords adds info_stru.
    QDomDocument built = BuildXMLDocument(0);
    // remake_xml("", info_stru=True): the controller's own version of the document
    const TPyObject remake =
        TPyObject::import(QStringLiteral("functools"))
            .attr(QStringLiteral("partial"))
            .call({QVariant::fromValue(DocumentObject().attr(QStringLiteral("remake_xml"))), QString()})
            .callKeywords({{QStringLiteral("info_stru"), true}});
    // None and a blank text mean the same here: the controller has no version of its own, and the
    // window's XML is returned unmerged.
    const QString answer = remake.isNone() ? QString() : remake.str();
    if (answer.trimmed().isEmpty()) {
        *text = FreeDocText(built);
        return;
    }
    QDomDocument theirs;
    QString error;
    // An answer that is not XML stops the save with an error. SaveToFile has not opened its file
    // at this point, so nothing is overwritten.
    if (!FreeDocParse(answer, &theirs, &error))
        throw EZRNError(
            QStringLiteral("Документ не сохранён: ответ remake_xml не является документом XML: %1")
                .arg(error));
    MergeControllerXml(built, theirs, text);
}

// Mode 2 replaces the whole document, mode 0 inserts the body of the given XML before the
// signatures, and other modes clear the present body first and then insert. Parsing comes before
// all changes, so a text that is not XML leaves the document as it was. The result tells whether
// the document has any items afterwards.
bool TfmFreeDoc::LoadXML(const QString &text, int mode, bool withLabels)
{
    QDomDocument document;
    QString error;
    if (!FreeDocParse(text, &document, &error))
        throw EZRNError(QStringLiteral("Документ XML не разобран: %1").arg(error));
    const QDomElement root = document.documentElement();
    FreeDocCheckNumbers(root);
    ++m_loadingDepth;
    TFreeDocWaitCursor cursor;
    ShowBusyCover();
    QTextDocument *doc = m_editor->document();
    // A load is not an undo step, and turning the recording off also spares the memory for one.
    doc->setUndoRedoEnabled(false);
    // one edit: the layout follows once at its end, not after every insertion
    beginEdit();
    // Puts everything back in reverse order, also after an exception: the edit is closed before
    // undo is turned on again, and the loading depth drops last, so none of these steps counts as
    // an edit by the user.
    const auto restore = qScopeGuard([this, doc] {
        endEdit();
        doc->setUndoRedoEnabled(true);
        HideBusyCover();
        --m_loadingDepth;
    });
    if (mode != 0)
        ClearDocument(mode == 2);
    int caretTarget = 0;
    int insertAt = 0;
    std::unique_ptr<TRVInserter> at;
    if (mode == 2) {
        if (hasController()) {
            DocumentObject().callMethod(QStringLiteral("set_base_xml"), {QString()});
            QDomElement body = root.firstChildElement(QStringLiteral("DocumentBody"));
            QString baseText;
            if (!body.isNull() && body.hasChildNodes()) {
                // The controller's base should have no body content, so a shallow copy, with the
                // attributes but no children, stands in while the text is produced. The real body
                // must go back at once, since the same tree is read for the editor further down.
                QDomNode empty = body.cloneNode(false);
                QDomNode parent = body.parentNode();
                parent.replaceChild(empty, body);
                baseText = FreeDocText(document);
                parent.replaceChild(body, empty);
            } else {
                baseText = FreeDocText(document);
            }
            DocumentObject().callMethod(QStringLiteral("set_base_xml"), {baseText});
        }
        m_documentId = root.firstChildElement(QStringLiteral("DocumentID")).text().trimmed();
        // Text without an identifier gets a new one, so that the saved document has one. A missing
        // RefDocumentID just stays empty and is then not written.
        if (m_documentId.isEmpty())
            m_documentId = NewDocumentID();
        m_refDocumentId = root.firstChildElement(QStringLiteral("RefDocumentID")).text().trimmed();
        at = std::make_unique<TRVInserter>(doc, Style(), 0);
        const QDomElement head = root.firstChildElement(QStringLiteral("DocumentHead"));
        if (!head.isNull() && head.hasChildNodes())
            FreeDocReadNodes(*this, fdmHead, false, false, 0, head.childNodes().count() - 1, insertAt, head,
                             *at);
        else
            BuildHeadBlockAt(*at);
    } else {
        int headIndex = -1;
        int sign = -1;
        FindHeadAndSign(1, &headIndex, &sign);
        const QList<TRVItem> items = m_editor->Items();
        // New content goes right before the signature block, or to the end if there is none.
        // caretTarget is the index the first inserted item will have: with the signatures at index
        // 2, that item becomes number 2.
        const int position = sign >= 0 ? items.at(sign).Start : doc->characterCount() - 1;
        caretTarget = sign >= 0 ? sign : static_cast<int>(items.size());
        at = std::make_unique<TRVInserter>(doc, Style(), position);
    }
    const QDomElement body = root.firstChildElement(QStringLiteral("DocumentBody"));
    if (body.isNull())
        at->Text(QString(), 0, 0, true);
    else
        FreeDocReadNodes(*this, fdmBody, false, withLabels, 0, body.childNodes().count() - 1, insertAt, body,
                         *at);
    at->Finish();
    endEdit();
    if (mode == 2) {
        const QDomNodeList children = root.childNodes();
        int firstSign = -1;
        // Finds the first DocumentSign under the root; from there on all children are read in
        // signature mode. This comes last, after the body is finished and the edit closed.
        for (int i = 0; i < children.count(); ++i)
            if (children.at(i).isElement() &&
                children.at(i).toElement().tagName() == QLatin1String("DocumentSign")) {
                firstSign = i;
                break;
            }
        if (firstSign >= 0)
            FreeDocReadNodes(*this, fdmSign, false, false, firstSign, children.count() - 1, insertAt, root,
                             *at);
    }
    m_editor->Format();
    const QList<TRVItem> items = m_editor->Items();
    const bool hasItems = !items.isEmpty();
    doc->clearUndoRedoStacks();
    // After an insertion the caret goes behind the first inserted item. With the signatures at 2
    // and two items added there are 5 items, and 2 < 4 holds, so the caret goes to the end of item
    // 2. If nothing was added there are still 3 items, 2 < 2 fails, and the caret goes to the
    // start of the document.
    if (hasItems) {
        // the document's start is its head block
        const bool atStart = mode != 0 || caretTarget < 1 || caretTarget >= items.size() - 1;
        enterEditorAt(atStart ? 0 : items.at(caretTarget).End, !atStart);
        if (atStart && items.first().Kind == TRVItemKind::Control)
            focusHead();
    }
    if (mode == 2 && hasController())
        UpdateErrorList(TPyObject(), true, false);
    return hasItems;
}

void TfmFreeDoc::ShowBusyCover()
{
    // a window not on the screen has nothing to hide
    if (isVisible())
        m_busyCover = FreezeWindow(this, m_busyCover);
}

void TfmFreeDoc::HideBusyCover()
{
    // The member is cleared before the cover is deleted, and deleting null does nothing, so the
    // call is harmless when no cover is shown.
    delete std::exchange(m_busyCover, nullptr);
}

void TfmFreeDoc::ChangeScale(int m, int d)
{
    if (m == d || d == 0)
        return;
    // Scales by m / d and rounds to the nearest whole number by adding half of d: 10 at 120 / 96
    // gives (1200 + 48) / 96 = 13, where plain division would give 12.
    const auto scale = [m, d](int value) { return (value * m + d / 2) / d; };
    TRVStyle *style = Style();
    for (TRVTextStyle &t : style->TextStyles)
        t.Size = scale(t.Size);
    for (TRVParaStyle &p : style->ParaStyles) {
        p.FirstIndent = scale(p.FirstIndent);
        p.LeftIndent = scale(p.LeftIndent);
        p.RightIndent = scale(p.RightIndent);
        p.SpaceBefore = scale(p.SpaceBefore);
        p.SpaceAfter = scale(p.SpaceAfter);
        p.LineSpacing = scale(p.LineSpacing);
    }
    // the text takes the new sizes of its styles
    ++m_loadingDepth;
    // The changes below are recorded as undo steps, and that signal would call BodyChanged; the
    // raised depth keeps a change of scale from marking the document as edited.
    const auto done = qScopeGuard([this] { --m_loadingDepth; });
    QTextDocument *doc = m_editor->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        const int para = block.blockFormat().intProperty(rvpParaStyle);
        // Starts from the paragraph's own format and replaces only margins and the first-line
        // indent, so settings made on the paragraph itself, such as its alignment, survive.
        QTextBlockFormat blockFormat = block.blockFormat();
        const QTextBlockFormat wanted = style->BlockFormat(para);
        blockFormat.setTopMargin(wanted.topMargin());
        blockFormat.setBottomMargin(wanted.bottomMargin());
        blockFormat.setLeftMargin(wanted.leftMargin());
        blockFormat.setRightMargin(wanted.rightMargin());
        blockFormat.setTextIndent(wanted.textIndent());
        cursor.setBlockFormat(blockFormat);
        for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            // An embedded control is a single object character and not text, so a font size has no
            // meaning for it.
            if (fragment.charFormat().objectType() == RVControlObjectType)
                continue;
            // This format holds nothing but the size, so merging it leaves bold, colour and the
            // other attributes of the text alone.
            QTextCharFormat size;
            size.setFontPointSize(
                style->TextStyles.at(style->ValidText(fragment.charFormat().intProperty(rvpTextStyle))).Size);
            QTextCursor range(doc);
            range.setPosition(fragment.position());
            range.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            range.mergeCharFormat(size);
        }
    }
}

bool TfmFreeDoc::FindNode(const QVariant &node)
{
    // Errors are shown and turned into false here, so that a caller using the node finder
    // interface gets a plain answer and no exception.
    try {
        return FocusNode(node.value<TPyObject>());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return false;
    }
}

bool TfmFreeDoc::FocusNode(const TPyObject &node)
{
    // The controller's path information is read as a list: entry 1 holds the block's name and
    // index, entry 2 the field's name. DocumentSign with index 1 followed by PersonName leads to
    // the field PersonName in the second row. A path with fewer than three entries names no field,
    // and the answer is false.
    const TPyObject info = TPyObject::import(QStringLiteral("gtd.xmlmap.xpath"))
                               .callMethod(QStringLiteral("get_xpath_info"), {QVariant::fromValue(node)});
    if (fdNone(info) || info.size() <= 0)
        return false;
    int head = -1;
    int sign = -1;
    FindHeadAndSign(2, &head, &sign);
    if (head < 0 && sign < 0)
        return false;
    if (info.size() < 3)
        return false;
    const TPyObject block = info.item(1);
    const QString name = block.item(0).str();
    TNvPanel *panel = nullptr;
    if (name == QLatin1String("DocumentHead") && head >= 0) {
        panel = HeadPanel();
    } else if (name == QLatin1String("DocumentSign") && sign >= 0) {
        const QList<TNvPanel *> rows = SignRows();
        const qlonglong index = block.item(1).toVariant().toLongLong();
        // The tree may hold more signature nodes than the window has rows, so the index is checked
        // before the row is taken.
        if (index < 0 || index >= rows.size())
            return false;
        panel = rows.at(index);
    }
    if (!panel)
        return false;
    QWidget *field = panel->FieldByName(info.item(2).item(0).str());
    if (!field)
        return false;
    // A field that already has the focus is left alone, which keeps its caret and selection.
    if (!field->hasFocus())
        FocusFieldAt(field, -1);
    return true;
}

// ---- installing ----

void InstallFreeDocEditor()
{
    // Only registers two functions and creates no window. The adapter puts the converter's
    // arguments into the order ImportExcelToFreeDoc expects and passes its result code and error
    // text through.
    SetFreeDocExcelImport([](const QString &fileName, const TPyObject &converter, int *code, int,
                             int emptyRowMode, bool joinEmpty, bool writeDefaults, QString *errorText) {
        return ImportExcelToFreeDoc(fileName, converter, writeDefaults, joinEmpty, emptyRowMode, code,
                                    errorText);
    });
    SetXmlEditorFactory(TXmlEditorKind::FreeForm, [](bool newFlag, const TPyObject &document,
                                                     const TPyObject &owner, const QString &xml) {
        // Called for each free-form editor that is wanted. The window is made without an owner
        // widget, and the caller holds it through the returned interface pointer.
        return ComPtr<IZRNWindow>(
            TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, newFlag, document, owner, xml)->AsWindow());
    });
}
