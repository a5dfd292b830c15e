// SPDX-License-Identifier: GPL-3.0-or-later
// Box 54 of the declaration sheets: the declarant directory's choice, the
// captions of the three document panels and their link commands.
#include "declaration/windows/dcldocument.h"

#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QRegularExpression>

#include <QtWidgets/QMenu>

#include <memory>
#include <utility>

namespace {

// A box-54 panel: its caption, the suffix of its link fields and what a
// linked directory row writes into the sheet (sheet field, directory field).
struct TBox54Panel
{
    // The panel's object name on the sheet, by which Panel and Box54PanelOf match a row with its
    // widget.
    const char *name;
    const char *caption;
    // Joined to stems such as G54DOCID, so "_P" leads to G54DOCID_P, G54DOCIDTYPE_P and
    // G54INDMARK_P.
    const char *suffix;
    std::initializer_list<std::pair<const char *, const char *>> linked;
    std::initializer_list<std::pair<const char *, const char *>> person; // skipped for a free document
};

// The two names of a pair may differ: the sheet's G541FIO is filled from the directory's G5441,
// and G5452 from G54522. The person pairs are filled for the identity document alone, so the free
// document rule has no effect on the other two panels.
const TBox54Panel Box54Panels[] = {
    {"G54_1",
     "\n\r1. Договор таможенного представителя",
     "_B",
     {{"G54DOCID_B", "DOCID_B"},
      {"G54DOCIDTYPE_B", "DOCIDTYPE_B"},
      {"G5411", "G5411"},
      {"G5411DOCNAME", "G5411DOCNAME"},
      {"G5411D", "G5411D"},
      {"G541", "G541"},
      {"G541D", "G541D"},
      {"G541DOCNAME", "G541DOCNAME"},
      {"G541_INN", "G541_INN"},
      {"G541_KPP", "G541_KPP"},
      {"G541_OGRN", "G541_OGRN"}},
     {}},
    {"G54_2",
     "2. Документ удостоверяющий личность",
     "_P",
     {{"G54DOCID_P", "DOCID_P"}, {"G54DOCIDTYPE_P", "DOCIDTYPE_P"}},
     {{"G541FIO", "G5441"},
      {"G5441NM", "G5441NM"},
      {"G5441MDNM", "G5441MDNM"},
      {"G5451", "G5451"},
      {"G5451NAME", "G5451A"},
      {"G54521", "G54521"},
      {"G5452", "G54522"},
      {"G54523", "G54523"},
      {"G5453", "G5453"}}},
    {"G54_3",
     "3. Документ, удостоверяющий полномочия",
     "_D",
     {{"G54DOCID_D", "DOCID_D"},
      {"G54DOCIDTYPE_D", "DOCIDTYPE_D"},
      {"G5443", "G5443"},
      {"G5444", "G5444"},
      {"G5445", "G5445"},
      {"G54461", "G54461"},
      {"G5446", "G5446"}},
     {}},
};

// Gives null for a null panel and for one that is not among the three, so callers can pass on
// whatever panel they were given.
const TBox54Panel *Box54PanelOf(const TGPanel *panel)
{
    for (const TBox54Panel &p : Box54Panels)
        if (panel && panel->objectName() == QLatin1String(p.name))
            return &p;
    return nullptr;
}

// The first of Decl and decl_reg that has the field.
// The tables the window's box 54 shows (the declaration's, or an
// adjustment's), for the duration of one of its box-54 commands.
QList<TDataSet *> s_box54Tables;

// Box54SheetField and Box54Post see just the tables set here, so every command opens a scope
// before it touches a field. Scopes nest: miUnlinkClick holds one while FillG54DocList opens
// another, and each puts back the list it found. A copy would restore a list a second time, hence
// no copying.
class TBox54Scope
{
public:
    explicit TBox54Scope(TfmDCLDocument *window)
        : m_saved(std::exchange(s_box54Tables, window->Box54Tables()))
    {}
    ~TBox54Scope() { s_box54Tables = m_saved; }
    TBox54Scope(const TBox54Scope &) = delete;
    TBox54Scope &operator=(const TBox54Scope &) = delete;

private:
    QList<TDataSet *> m_saved;
};

// Takes the field from the first open table that has it, so the order given by Box54Tables decides
// when both tables know the name. Closed tables are passed over, and null means no open table has
// the field.
TField *Box54SheetField(const char *name)
{
    if (!dm)
        return nullptr;
    for (TDataSet *table : std::as_const(s_box54Tables))
        if (table && table->Active())
            if (TField *field = table->FindField(QLatin1String(name)))
                return field;
    return nullptr;
}

// A field that is not found reads as an empty string, the same as an empty one.
QString Box54Text(const char *name)
{
    const TField *field = Box54SheetField(name);
    return field ? field->AsString() : QString();
}

QString Box54LinkField(const TBox54Panel &panel, const char *stem)
{
    return QLatin1String(stem) + QLatin1String(panel.suffix);
}

// Starts editing if the table is not yet in an edit or insert state, and leaves the posting to
// Box54Post, so several fields go into one post. An empty string is stored as null. A missing
// sheet field is passed over silently.
void Box54Write(TField *target, const QVariant &value)
{
    if (!target)
        return;
    TDataSet *table = target->DataSet();
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        target->Clear();
    else
        target->SetAsVariant(value);
}

// One panel's fields may be spread over several tables, so each table still being edited is
// posted.
void Box54Post()
{
    for (TDataSet *table : std::as_const(s_box54Tables))
        if (table && (table->State() == dsEdit || table->State() == dsInsert))
            table->Post();
}

// A missing or null field gives an invalid QDate.
QDate Box54Date(const char *name)
{
    const TField *field = Box54SheetField(name);
    return field && !field->IsNull() ? DateTimeToQDate(field->AsDateTime()) : QDate();
}

// The box 44 document of section 11 that a box-54 panel's document gives:
// the representative's contract (_B), the identity document (_P) and the
// document of authority (_D).
void Box54ReplaceBox44Document(const TBox54Panel &p)
{
    // An empty hook would throw when called; Box54ReplaceBox44Documents checks it before coming
    // here.
    const auto &replace = GoodsMaintenanceHook().ReplaceG44Document;
    const QString suffix = QLatin1String(p.suffix);
    const auto link = [&](const char *stem) { return Box54Text(qPrintable(QLatin1String(stem) + suffix)); };
    const QString nd = Box54Text("ND");
    const QString mark = link("G54INDMARK"), idType = link("G54DOCIDTYPE"), id = link("G54DOCID");
    if (suffix == u"_P") {
        // Parts without a visible character are dropped before joining, so "4508" and "123456"
        // give "4508 123456", while an empty first part gives "123456" without a leading space.
        const QString number = QStringList{Box54Text("G54521"), Box54Text("G5452")}
                                   .filter(QRegularExpression(QStringLiteral("\\S")))
                                   .join(u' ');
        replace(nd, QStringLiteral("11"), QStringLiteral("11001"), mark, idType, id, Box54Date("G5453"),
                Box54Text("G5451NAME"), number);
    } else if (suffix == u"_D") {
        // The document of authority may carry its own kind code; 11004 is used when that field is
        // empty. The other two panels have fixed codes.
        QString code = Box54Text("G54DOCKINDCODE_D");
        if (code.isEmpty())
            code = QStringLiteral("11004");
        replace(nd, QStringLiteral("11"), code, mark, idType, id, Box54Date("G5445"), Box54Text("G5443"),
                Box54Text("G5444"));
    } else {
        replace(nd, QStringLiteral("11"), QStringLiteral("11002"), mark, idType, id, Box54Date("G5411D"),
                Box54Text("G5411DOCNAME"), Box54Text("G5411"));
    }
}

// After box 54 changed, the documents of section 11 of box 44 follow it when
// the user agrees: those of every panel, or of the one panel given.
void Box54ReplaceBox44Documents(const QString &question, const TBox54Panel *only = nullptr)
{
    // an adjustment's box 54 leaves the declaration's box 44 alone
    if (s_box54Tables.value(0) != dm->Decl || !AskYesNo(question))
        return;
    // Checked after the user agreed and before the first replacement, so a missing hook leaves box
    // 44 as it was.
    if (!GoodsMaintenanceHook().ReplaceG44Document)
        throw EZRNError(QStringLiteral("Замена документов графы 44 недоступна: нет обмена товарами."));
    if (only) {
        Box54ReplaceBox44Document(*only);
        return;
    }
    // the order of the sheet: the identity document, the authority, the contract
    for (const char *suffix : {"_P", "_D", "_B"})
        for (const TBox54Panel &p : Box54Panels)
            if (qstrcmp(p.suffix, suffix) == 0)
                Box54ReplaceBox44Document(p);
}

} // namespace

// Decl must come first: it wins when both tables have a field, and Box54ReplaceBox44Documents
// takes box 54 for the declaration's own by comparing the first entry with it.
QList<TDataSet *> TfmDCLDocument::Box54Tables()
{
    if (!dm)
        return {};
    return {dm->Decl, dm->decl_reg};
}

// Rebuilds each caption from the fixed text and the state of the link, so it has to run after
// every change of the link fields. Panels the sheet does not have are skipped.
void TfmDCLDocument::FillG54DocList(int)
{
    const TBox54Scope scope(this);
    for (const TBox54Panel &p : Box54Panels)
        if (TGPanel *panel = Panel(QLatin1String(p.name)))
            panel->SetCaption(QString::fromUtf8(p.caption) +
                              LinkStateCaption(Box54Text(qPrintable(Box54LinkField(p, "G54DOCID"))),
                                               Box54Text(qPrintable(Box54LinkField(p, "G54DOCIDTYPE")))));
}

// Writes no sheet field itself: the directory's handler makes the choice, and a true result leads
// to the question about box 44.
void TfmDCLDocument::SelectG54Person()
{
    const TBox54Scope scope(this);
    const TBoxDirectories &directories = BoxDirectories();
    if (!directories.SelectDeclarant) {
        ShowInfoMsg(QStringLiteral("Справочник декларантов пока не входит в программу."));
        return;
    }
    // Pending edits are stored before the directory opens.
    PostChanges();
    if (directories.SelectDeclarant(GetDeclType(), Box54Text("G541FIO")))
        Box54ReplaceBox44Documents(QStringLiteral("Заменить документы в 11 разделе 44 графы"));
    FillG54DocList();
}

// Finds the panels by name, so buildPanels must have run first.
void TfmDCLDocument::buildG54Popup()
{
    for (const TBox54Panel &p : Box54Panels) {
        TGPanel *panel = Panel(QLatin1String(p.name));
        if (!panel)
            continue;
        // The menu is built anew at each request, so its commands follow the current link: linking
        // is offered for an unlinked panel, unlinking and opening for a linked one.
        panel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint &pos) {
            // The handler runs long after buildG54Popup has returned and so needs its own scope.
            const TBox54Scope scope(this);
            const bool linked =
                !Box54Text(qPrintable(Box54LinkField(*Box54PanelOf(panel), "G54DOCID"))).isEmpty();
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("UnlinkPopup"));
            QAction *link = menu.addAction(QStringLiteral("Привязать документ"), this,
                                           [this, panel] { miLinkClick(panel); });
            link->setObjectName(QStringLiteral("miLink"));
            link->setEnabled(!linked);
            QAction *unlink = menu.addAction(QStringLiteral("Отвязать документ"), this,
                                             [this, panel] { miUnlinkClick(panel); });
            unlink->setObjectName(QStringLiteral("miUnlink"));
            unlink->setEnabled(linked);
            menu.addSeparator();
            QAction *open = menu.addAction(QStringLiteral("Перейти в документ"), this,
                                           [this, panel] { miArchiveClick(panel); });
            open->setObjectName(QStringLiteral("miArchive"));
            open->setEnabled(linked);
            panel->setFocus();
            // exec returns after the menu has closed, so the menu can live on the stack.
            menu.exec(panel->mapToGlobal(pos));
        });
    }
}

// Copies the chosen directory row into the sheet, marks the link, posts, and then offers to update
// the matching box 44 document. When nothing is chosen, just the captions are refreshed.
void TfmDCLDocument::miLinkClick(TGPanel *panel)
{
    const TBox54Scope scope(this);
    const TBox54Panel *p = Box54PanelOf(panel);
    if (!p || !dm || !dd || !dd->KL54)
        return;
    PostChanges();
    // the chosen document comes as a row of the directory's shape
    if (const std::unique_ptr<TClientDataSet> row =
            SelectKL54LinkRow(QStringLiteral("DOCID") + QLatin1String(p->suffix), true)) {
        // A directory field the row lacks leaves the sheet's value alone, whereas one that is
        // present but empty clears it through Box54Write.
        const auto copy = [&row](const std::pair<const char *, const char *> &entry) {
            if (const TField *source = row->FindField(QLatin1String(entry.second)))
                Box54Write(Box54SheetField(entry.first), source->AsVariant());
        };
        for (const auto &entry : p->linked)
            copy(entry);
        if (!row->FieldByName(QStringLiteral("FREEDOC"))->AsBoolean())
            for (const auto &entry : p->person)
                copy(entry);
        Box54Write(Box54SheetField(qPrintable(Box54LinkField(*p, "G54INDMARK"))), QStringLiteral("0"));
        // Posted before the question about box 44, so the link stays whatever the user answers.
        Box54Post();
        Box54ReplaceBox44Documents(QStringLiteral("Заменить документ в 11 разделе 44 графы"), p);
    }
    FillG54DocList();
}

// Clears the three link fields alone. The document data copied when linking, such as numbers and
// dates, stays on the sheet, and box 44 is not touched.
void TfmDCLDocument::miUnlinkClick(TGPanel *panel)
{
    const TBox54Scope scope(this);
    const TBox54Panel *p = Box54PanelOf(panel);
    if (!p || !dm)
        return;
    for (const char *stem : {"G54DOCID", "G54DOCIDTYPE", "G54INDMARK"})
        Box54Write(Box54SheetField(qPrintable(Box54LinkField(*p, stem))), QVariant());
    Box54Post();
    FillG54DocList();
}

// PostLinkedDocument gets the first try; the document is shown here when it returns false. An
// unlinked panel does nothing.
void TfmDCLDocument::miArchiveClick(TGPanel *panel)
{
    const TBox54Scope scope(this);
    if (const TBox54Panel *p = Box54PanelOf(panel))
        if (const QString id = Box54Text(qPrintable(Box54LinkField(*p, "G54DOCID"))); !id.isEmpty())
            if (!PostLinkedDocument(id))
                ShowLinkedDocumentHere(id);
}
