// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/inventory/opiswindow.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "data/drivers/zrn_strings.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/frase.h"
#include "declaration/editors/kl54.h"
#include "declaration/model/typeconditions.h"
#include "declaration/editors/templlist.h"
#include "declaration/goods/goodspickers.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/invtemplates.h"
#include "declaration/pickers/gtdscripts.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/windowservices.h"
#include "documents/inventory/invexchange.h"
#include "documents/inventory/invgenerate.h"
#include "documents/transport/transportdoc.h"
#include "exchange/unload/unloadsequence.h"
#include "exchange/xmlload/dtsloader.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "printing/supplements/partytexts.h"
#include "services/python/scripthostintf.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// PrintReport gets this identifier together with the declaration's ND, not a choice of inventory.
const QString OpisReport = QStringLiteral("{ADD7ADB2-BC82-408B-97F2-7129912FE4A8}");
// TfmOpis::event() goes by this number alone before it casts the event to TOpisLocate, so no other
// event type sent to the window may use it.
constexpr QEvent::Type OpisLocateEvent = QEvent::Type(QEvent::User + 1112);

// Carries the section and number of the row to stand on. It is posted, not called, so the cursor
// moves only after the renumbering and the events it raised have run out. It holds plain numbers
// rather than a bookmark, because the rows may have been renumbered or refreshed in between.
class TOpisLocate : public QEvent
{
public:
    TOpisLocate(int section, int number) : QEvent(OpisLocateEvent), Section(section), Number(number) {}
    int Section, Number;
};

QString OpisText(TDataSet *t, const char *name)
{
    return TransportText(t, QLatin1String(name));
}

// Zero stands both for a stored 0 and for text that is not a whole number: "" gives 0, " 3 " gives
// 3, "3a" gives 0. Callers that need a real section therefore test for values of 0 and below.
int OpisInt(TDataSet *t, const char *name)
{
    bool ok = false;
    const int n = OpisText(t, name).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The names are Cyrillic literals, hence fromUtf8 here where the field names elsewhere go through
// QLatin1String.
QString OpisSetting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// One row of the current inventory as the numbering sees it.
struct TOpisRow
{
    // InvLineId is what the numbering code finds a row by: Npp and the record number change while
    // rows are being moved, the identifier does not.
    QString id;
    int section = 0;
    int number = 0;
};

// The rows of the current inventory in key order (the position is kept).
QList<TOpisRow> OpisRows(TcdsTable *rows)
{
    QList<TOpisRow> list;
    if (!rows->Active() || rows->IsEmpty())
        return list;
    // The walk below leaves the cursor at the end, so the place is remembered and restored when
    // the bookmark still holds. Callers go on reading the current row afterwards and rely on this.
    const TBookmark mark = rows->GetBookmark();
    rows->DisableControls();
    // The callers renumber from this copy instead of walking the table, since a new number can
    // shift a row in the key order under the cursor.
    for (rows->First(); !rows->Eof(); rows->Next())
        list.append({OpisText(rows, "InvLineId"), OpisInt(rows, "typ"), OpisInt(rows, "Npp")});
    if (rows->BookmarkValid(mark))
        rows->GotoBookmark(mark);
    rows->EnableControls();
    return list;
}

// Gives the row of that identifier the number (posted).
void OpisSetNumber(TcdsTable *rows, const QString &id, int number)
{
    // Locate leaves the cursor on the row found, so a caller that cares for the current row has to
    // go back to it itself. An identifier that no longer exists is passed over silently.
    if (!rows->Locate(QStringLiteral("InvLineId"), id))
        return;
    // An unchanged number costs no post. The renumbering loops hand over every row of a section
    // and count on this.
    if (OpisInt(rows, "Npp") == number)
        return;
    rows->Edit();
    rows->FieldByName(QStringLiteral("Npp"))->SetAsInteger(number);
    rows->Post();
}

int OpisExec(TcdsTable *table, const QString &text, const QStringList &columns,
             const QList<QPair<QString, QVariant>> &values)
{
    return InventoryStatement(table, text, columns, values)->ExecSQL();
}

QString OpisNd()
{
    return TransportText(dm->Decl, QStringLiteral("ND"));
}

// The columns of the table's data fields, quoted, and the same list with ND replaced by :NEWND.
std::pair<QString, QString> OpisCopyColumns(TcdsTable *table)
{
    // The two lists match by position, ready for INSERT (first) SELECT (second). A table with ND,
    // TLIST and Npp gives "ND, TLIST, Npp" and ":NEWND, TLIST, Npp", each name quoted as in the
    // schema. Calculated fields and fields unknown to the schema are left out, as the database has
    // no such columns. InvLineId is copied like the rest, so the caller has to replace it.
    const TSchemaSqlNames names(table);
    QStringList columns, values;
    for (int i = 0; i < table->FieldCount(); ++i) {
        const TField *f = table->Fields(i);
        if (f->FieldKind() != fkData || !names.HasColumn(f->FieldName()))
            continue;
        columns << names.Column(f->FieldName());
        values << (f->FieldName().compare(u"ND", Qt::CaseInsensitive) == 0 ? QStringLiteral(":NEWND")
                                                                           : names.Column(f->FieldName()));
    }
    return {columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))};
}

const QString s_opisDocsKey = QStringLiteral("OPISGRID:DOCS");
const QString s_opisReasonTitle = QStringLiteral("Причины, по которым невозможно предоставить документ");

QString OpisReasonKey()
{
    // Gives "OPISGRID:DOCS:REASON", so the reasons are kept as a list apart from the document
    // phrases.
    return QStringLiteral("%1:%2").arg(s_opisDocsKey, QStringLiteral("REASON"));
}

// Each entry is "name=title". The names are the contract between SelectForField, which reads a
// chosen phrase by them, and AppendToPhrases, which stores one: a name changed here has to change
// in both.
QStringList OpisDocColumns()
{
    return {QStringLiteral("F1=Наименование"),
            QStringLiteral("F3=Код вида док-та"),
            QStringLiteral("F4=Статус"),
            QStringLiteral("F5=Номер док-та"),
            QStringLiteral("D1=Дата"),
            QStringLiteral("F8=Кол-во листов / Экз."),
            QStringLiteral("F2=Примечание"),
            QStringLiteral("F6=Номер там. поста"),
            QStringLiteral("D2=Дата декларации"),
            QStringLiteral("F7=Порядковый номер")};
}

// The chosen phrase's values by column name; empty when nothing was chosen.
QHash<QString, QString> OpisPhrase(const QString &key, const QString &title, const QStringList &columns)
{
    // A chosen phrase gives an entry for every column, blank ones included, so an empty result can
    // only mean that nothing was chosen. Callers test isEmpty() for exactly that and may then
    // write blank values into the fields.
    QHash<QString, QString> chosen;
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    const auto list = MakeCom<TZRNStringList>(columns);
    const auto record = MakeCom<TZRNStringList>();
    if (!phrases || phrases->ShowPhrases(key, title, list.get(), record.get()) != S_OK)
        return chosen;
    for (const QString &column : columns) {
        // "F1=Наименование" gives "F1".
        const QString name = column.section(u'=', 0, 0);
        chosen.insert(name, record->GetValue(name));
    }
    return chosen;
}

// A phrase's date: a day number or a text date; null when none.
QDate OpisPhraseDate(const QString &text)
{
    // The number is tried first. "12.05.2024" has two points and is no number, so it goes on to
    // the text formats; a day number of 0 or less counts as no date.
    bool ok = false;
    const double day = text.trimmed().toDouble(&ok);
    if (ok)
        return day > 0 ? DateTimeToQDate(day) : QDate();
    for (const char *format : {"dd.MM.yyyy", "yyyy-MM-dd"})
        if (const QDate d = QDate::fromString(text.trimmed(), QLatin1String(format)); d.isValid())
            return d;
    return {};
}

} // namespace

// --- TfmOpisLines ------------------------------------------------------------------------------

TfmOpisLines::TfmOpisLines(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmOpisLines"));
    setWindowTitle(QStringLiteral("Добавление пустых строк в опись"));
    auto *layout = new QFormLayout;
    m_section = new QComboBox(this);
    m_section->addItems(
        {QStringLiteral("I     Раздел"), QStringLiteral("II    Раздел"), QStringLiteral("III   Раздел")});
    m_section->setCurrentIndex(1);
    m_count = new QSpinBox(this);
    // The lower bound guarantees AddEmptyRows at least one row, on which it then places the
    // cursor.
    m_count->setRange(1, 100);
    m_count->setValue(1);
    layout->addRow(QStringLiteral("Номер раздела"), m_section);
    layout->addRow(QStringLiteral("Количество пустых строк"), m_count);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Добавить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(layout);
    outer->addWidget(buttons);
}

int TfmOpisLines::Section() const
{
    // The list index runs from 0 to 2, the stored section from 1 to 3: the preset index 1 answers
    // section 2.
    return m_section->currentIndex() + 1;
}

int TfmOpisLines::Count() const
{
    return m_count->value();
}

// --- TfmOpis ------------------------------------------------------------------------------------

TfmOpis::TfmOpis(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    // Builds the window over the shared tables of dm in a fixed order: data sources, header
    // editors, grid, commands, and only then the table handlers. The handlers look commands up in
    // m_items and write to m_summary, so both have to exist before the first event arrives from a
    // table.
    setObjectName(QStringLiteral("fmOpis"));
    setWindowTitle(QStringLiteral("Опись документов по ГТД"));
    TcdsTable *headers = dm->opis_h;
    TcdsTable *rows = dm->Opis;
    m_headerSource = new TDataSource(this);
    m_headerSource->setObjectName(QStringLiteral("dsOpis_h"));
    m_headerSource->SetDataSet(headers);
    m_rowSource = new TDataSource(this);
    m_rowSource->setObjectName(QStringLiteral("DataSource1"));
    m_rowSource->SetDataSet(rows);
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // the header, the declarant and the organisation
    auto *top = new QWidget(ClientArea());
    auto *grid = new QGridLayout(top);
    // Every editor takes two grid columns, its label and itself: column 3 puts the label at 6 and
    // the editor at 7. The event filter is what makes a double click open the field's picker, see
    // eventFilter.
    const auto edit = [&](const char *name, const char *field, TDataSource *source, const char *label,
                          int row, int column, const char *hint = nullptr) {
        auto *e = new TDBEdit(top);
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(source);
        e->SetDataField(QLatin1String(field));
        if (hint)
            e->setToolTip(QString::fromUtf8(hint));
        grid->addWidget(new QLabel(QString::fromUtf8(label), top), row, column * 2);
        grid->addWidget(e, row, column * 2 + 1);
        m_controls.insert(QLatin1String(name), e);
        e->installEventFilter(this);
    };
    edit("ctOPISNUM", "OPISNUM", m_headerSource, "Порядковый номер (для печати):", 0, 0);
    edit("ctDLIST", "DLIST", m_headerSource, "Дата оформления описи:", 0, 1);
    edit("ctTLIST", "TLIST", m_headerSource, "Опись №", 0, 2);
    edit("ctG541fio", "L41", m_headerSource, "ФИО", 1, 0, "Фамилия");
    edit("ctG5441NM", "L5441NM", m_headerSource, "", 1, 1, "Имя");
    edit("ctG5441MDNM", "L5441MDNM", m_headerSource, "", 1, 2, "Отчество");
    edit("ctG5443", "L43", m_headerSource, "Полномоч.", 2, 0);
    edit("ctG5444", "L44", m_headerSource, "№", 2, 1);
    edit("ctG5445", "L45", m_headerSource, "от", 2, 2);
    edit("ctG5446", "L46", m_headerSource, "до", 2, 3);
    edit("ctG5451", "L51", m_headerSource, "Удост. лич.", 3, 0);
    edit("ctG5451NAME", "L51A", m_headerSource, "", 3, 1);
    edit("ctG54521", "L521", m_headerSource, "серия", 3, 2);
    edit("ctG5452", "L52", m_headerSource, "№", 3, 3);
    edit("ctG5453", "L53", m_headerSource, "от", 4, 0);
    edit("ctG54523", "L523", m_headerSource, "выдан", 4, 1);
    edit("ctG142", "G142", m_headerSource, "Организация", 5, 0);
    edit("ctG142A", "G142A", m_headerSource, "Головная", 5, 1);
    edit("ctG140", "G140", m_headerSource, "ОГРН", 5, 2);
    edit("ctG141", "G141", m_headerSource, "ИНН", 6, 0);
    edit("ctG147", "G147", m_headerSource, "КПП", 6, 1);
    edit("ctG143", "G143", m_headerSource, "Адрес", 7, 0);
    edit("ctG143A", "G143A", m_headerSource, "Адрес", 7, 1);
    ClientArea()->layout()->addWidget(top);

    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("OpisGrid"));
    m_grid->setToolTip(QStringLiteral("Список документов для описи"));
    m_grid->SetDataSource(m_rowSource);
    m_grid->ClearColumns();
    const struct
    {
        const char *field;
        const char *title;
        int width;
    } columns[] = {{"typ", "Раздел", 90},
                   {"Npp", "№", 40},
                   {"G441", "Код вида док-та", 90},
                   {"Docs", "Вид док-та", 260},
                   {"G442", "Номер док-та", 130},
                   {"G443", "Дата", 80},
                   {"LSTATDOC", "Статус", 80},
                   {"G40", "Номер пред. ДТ", 160},
                   {"Nums", "Кол-во листов", 70},
                   {"LKOL", "Кол-во экз.", 60},
                   {"LPRIM", "Примечание", 160},
                   {"DGoods", "Дата предст. тов. партии", 100},
                   {"LFRMPRED", "Признак формы представления док.", 180},
                   {"REASON", "Причина", 160},
                   {"ArchId", "ArchId", 90},
                   {"ArchDocId", "ArchDocId", 90},
                   {"ArchInvDocId", "ArchInvDocId", 90}};
    const bool archive = IsXmlArchLoaded();
    for (const auto &c : columns) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        const QString field = QLatin1String(c.field);
        if (field == u"typ") {
            // PickList and KeyList are parallel: the caption at a position belongs to the key at
            // the same position. A change to one list needs the same change in the other.
            column->setProperty("PickList",
                                QStringList{QStringLiteral("I   Раздел"), QStringLiteral("II  Раздел"),
                                            QStringLiteral("III Раздел")});
            column->setProperty("KeyList",
                                QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        } else if (field == u"LSTATDOC") {
            column->setProperty("PickList",
                                QStringList{QString(), QStringLiteral("ОРИГИНАЛ"), QStringLiteral("КОПИЯ")});
            column->setProperty("KeyList", QStringList{QString(), QStringLiteral("О"), QStringLiteral("К")});
        } else if (field == u"LFRMPRED") {
            column->setProperty("PickList", QStringList{QStringLiteral("0 - в электронной форме"),
                                                        QStringLiteral("1 - в виде бумажного документа")});
            column->setProperty("KeyList", QStringList{QStringLiteral("0"), QStringLiteral("1")});
        } else if (field.startsWith(u"Arch")) {
            // The archive columns are always created and merely hidden without the archive module.
            column->SetVisible(archive);
        }
    }
    // Shows the caption in place of the stored key: "2" in typ is at position 1 of KeyList and
    // shows the second caption of PickList. Columns without a KeyList and values not in it answer
    // false and show the text as stored. Only the display changes, not the field.
    m_grid->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        const QStringList keys = column->property("KeyList").toStringList();
        const qsizetype i = keys.isEmpty() ? -1 : keys.indexOf(text);
        if (i < 0)
            return false;
        text = column->property("PickList").toStringList().value(i);
        return true;
    };
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        if (column->FieldName() == u"G441")
            RunTransportCommand([this] { SortByKind(); });
    };
    ClientArea()->layout()->addWidget(m_grid);
    // Needs the columns to be in the grid already. The destructor saves the layout under the same
    // object name.
    LoadGridLayout(objectName(), m_grid, glfDocumentWindow);
    // Made after the grid's own handlers are set, because the link object takes the grid's
    // handlers over and gives them back when it is deleted.
    m_link = new TLinkObj(QStringLiteral("OPIS"), QString(), 0, rows, m_grid, false, nullptr, 0,
                          QStringLiteral("INVLINEID"), QString());
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        RunTransportCommand([this] {
            TField *field = m_grid->SelectedField();
            if (!field)
                return;
            if (field->FieldName() == u"typ") {
                // a double click steps the section on
                EditIfBrowsing(dm->Opis);
                // Steps 1, 2, 3 and back to 1; a row without a section (0) becomes 1. Setting the
                // field raises rowDataChange, which queues the renumbering, so nothing is posted
                // here.
                field->SetAsInteger(OpisInt(dm->Opis, "typ") % 3 + 1);
                return;
            }
            SelectForField(field->FieldName(), true);
        });
    });
    m_summary = new QLabel(ClientArea());
    m_summary->setObjectName(QStringLiteral("lbSummary"));
    ClientArea()->layout()->addWidget(m_summary);

    // the commands
    auto *menu = new TTBSubmenuItem(MainMenuRootItem(), QStringLiteral("Опись"));
    menu->setObjectName(QStringLiteral("miOpis"));
    MainMenuRootItem()->Add(menu);
    // addCommand adds to m_menu and setCommand searches it, so it has to be set before the first
    // command.
    m_menu = menu;
    addCommand("AddOpis", QStringLiteral("Добавить опись"), [this] { AddInventory(); });
    addCommand("DelOpis", QStringLiteral("Удалить опись"), [this] { DeleteInventory(); });
    addCommand(
        "InsDoc", QStringLiteral("Добавить  строку"), [this] { InsertRow(); }, QKeySequence(Qt::Key_Insert));
    addCommand(
        "DelDoc", QStringLiteral("Удалить строку"), [this] { DeleteRows(); },
        QKeySequence(Qt::CTRL | Qt::Key_Delete));
    addCommand("ChangeNum", QStringLiteral("Изменить номер описи"), [this] { RenumberInventories(); });
    addCommand(
        "LoadXls", QStringLiteral("Загрузить из Excel"),
        [this] {
            LoadInventoryFromExcel();
            UpdateSummary();
        },
        QKeySequence(Qt::CTRL | Qt::Key_L));
    addCommand("UnloadXls", QStringLiteral("Выгрузить в Excel"), [this] { UnloadInventoryToExcel(m_grid); });
    addCommand("FromOther", QStringLiteral("Загрузить из другой ГТД"),
               [this] { CopyFromOtherDeclaration(); });
    addCommand(
        "LinkAll", QStringLiteral("Привязать все"), [this] { LinkAll(); }, QKeySequence(Qt::ALT | Qt::Key_L));
    addCommand("Refill", QStringLiteral("Заполнить заново"), [this] { Regenerate(3); });
    addCommand(
        "Templates", QStringLiteral("Список шаблонов"), [this] { ShowTemplates(); },
        QKeySequence(Qt::CTRL | Qt::Key_B));
    addCommand("EmptyRows", QStringLiteral("Вставка пустых строк..."), [this] { InsertEmptyRows(); });
    addCommand("CopyAction", QStringLiteral("Режим копирования"), [this] { SetCopyMode(!m_copyMode); });
    addCommand(
        "LoadXml", QStringLiteral("Загрузить из XML"),
        [this] {
            LoadInventoryFromXml();
            UpdateSummary();
        },
        QKeySequence(Qt::ALT | Qt::Key_X));
    addCommand("InsertAction", QStringLiteral("Вставить в выделенные"),
               [this] { PasteIntoSelected(QGuiApplication::clipboard()->text()); });
    addCommand("ClearSelAction", QStringLiteral("Очистить выделенные"), [this] { ClearSelected(); });
    // the navigator over the declaration's inventories
    addCommand("NavFirst", QStringLiteral("Первая опись"), [] { dm->opis_h->First(); });
    addCommand("NavPrior", QStringLiteral("Предыдущая опись"), [] { dm->opis_h->Prior(); });
    addCommand("NavNext", QStringLiteral("Следующая опись"), [] { dm->opis_h->Next(); });
    addCommand("NavLast", QStringLiteral("Последняя опись"), [] { dm->opis_h->Last(); });
    addCommand(
        "Exit", QStringLiteral("Выход"), [this] { close(); }, QKeySequence(Qt::CTRL | Qt::Key_F4));
    m_items.value(QStringLiteral("tbInsertAction"))
        ->SetHint(QStringLiteral("Вставить данные из буфера в выделеные записи"));
    m_items.value(QStringLiteral("tbClearSelAction"))
        ->SetHint(QStringLiteral("Очистить текущее поле в выделенных записях"));
    m_items.value(QStringLiteral("tbLinkAll"))
        ->SetHint(QStringLiteral("Привязать все документы к документам ЭАД по типу, номеру  и дате"));
    m_items.value(QStringLiteral("tbRefill"))
        ->SetHint(QStringLiteral("Сгенерировать опись документов заново"));
    m_items.value(QStringLiteral("tbTemplates"))->SetHint(QStringLiteral("Показать список шаблонов"));
    // Only the value "Да" offers further inventories; a missing setting hides the command just as
    // "Нет" does.
    const bool several = OpisSetting("НесколькоОписей") == u"Да";
    setCommand("AddOpis", several, several);
    // The copy mode outlives the window through this setting: the destructor writes the current
    // state back.
    m_copyMode = OpisSetting("ОПИСЬКОПИРОВАНИЕ") == u"Да";
    m_items.value(QStringLiteral("tbCopyAction"))->SetChecked(m_copyMode);
    // the selection's commands follow the grid each time the menu opens
    m_menu->OnPopup = [this](TTBCustomItem *, bool) { UpdateSelectionCommands(); };
    UpdateSelectionCommands();

    OnPrint = [this](QObject *) { RunTransportCommand([this] { Print(); }); };
    OnOutput = [](QObject *) { RunTransportCommand([] { UnloadInventory(); }); };

    // The handler already on the table is kept, called from rowsBeforeInsert after the window's
    // own work, and put back by the destructor.
    m_savedBeforeInsert = rows->BeforeInsert;
    rows->BeforeInsert = [this](TDataSet *ds) { rowsBeforeInsert(ds); };
    m_rowSource->OnDataChange = [this](TDataSource *, TField *field) { rowDataChange(field); };
    m_rowSource->OnStateChange = [this](TDataSource *) { rowStateChange(); };
    m_headerSource->OnDataChange = [this](TDataSource *, TField *) { headerChange(); };
    // The tables are shared and may be open already, in which case no opening event comes. That is
    // why the header state and the summary are brought up to date explicitly below.
    if (!headers->Active())
        headers->Open();
    if (!rows->Active())
        rows->Open();
    applyHeaderState();
    UpdateSummary();
}

TfmOpis::~TfmOpis()
{
    // Has to go first: the handlers it returns to the grid are the ones cleared further down.
    // Deleted later, it would put back lambdas that capture this window.
    delete m_link; // gives the grid its handlers back
    SaveGridLayout(objectName(), m_grid);
    // The table lives on without the window, so it gets its former BeforeInsert back and loses the
    // filter. The data module itself may already be gone.
    if (dm && dm->Opis) {
        dm->Opis->BeforeInsert = m_savedBeforeInsert;
        dm->Opis->SetFiltered(false);
    }
    // The data sources and the grid are child objects, destroyed only after this body has ended
    // and the window's members are gone. An event they raise by then must not reach a lambda
    // holding this window.
    m_rowSource->OnDataChange = {};
    m_rowSource->OnStateChange = {};
    m_headerSource->OnDataChange = {};
    m_grid->OnGetCellText = {};
    m_grid->OnTitleClick = {};
    SetListValue(ProgramSettings(), QStringLiteral("ОПИСЬКОПИРОВАНИЕ"),
                 m_copyMode ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

TTBItem *TfmOpis::addCommand(const char *name, const QString &caption, const std::function<void()> &click,
                             const QKeySequence &shortcut)
{
    // One call makes the tool bar button and the menu item. The button is kept in m_items under
    // "tb" and the name; setCommand finds the menu item under "mi" and the name.
    TTBItem *item =
        AddListAction(ToolbarItems(), m_menu, QStringLiteral("tb") + QLatin1String(name), caption, click);
    if (!shortcut.isEmpty())
        item->SetShortCut(KeySequenceToShortCut(shortcut));
    m_items.insert(QStringLiteral("tb") + QLatin1String(name), item);
    return item;
}

// Either of the two items may be missing and is then skipped, so an unknown name does nothing.
void TfmOpis::setCommand(const char *name, bool enabled, bool visible)
{
    // the tool bar's button and the menu's item alike
    for (TTBCustomItem *item :
         {static_cast<TTBCustomItem *>(m_items.value(QStringLiteral("tb") + QLatin1String(name))),
          static_cast<TTBCustomItem *>(
              m_menu->findChild<TTBItem *>(QStringLiteral("mi") + QLatin1String(name)))})
        if (item) {
            item->SetEnabled(enabled);
            item->SetVisible(visible);
        }
}

bool TfmOpis::event(QEvent *e)
{
    if (e->type() == OpisLocateEvent) {
        const auto *locate = static_cast<TOpisLocate *>(e);
        TcdsTable *rows = dm ? dm->Opis : nullptr;
        // The event arrives later than it was posted, and the user may have begun another edit by
        // then. Moving the cursor would take the row away from them, so the request is dropped.
        if (rows && rows->Active() && !IsEditState(rows->State()))
            rows->Locate(QStringLiteral("typ;Npp"), QVariantList{locate->Section, locate->Number});
        return true;
    }
    return TfrMDIFrame::event(e);
}

// --- the summary ---

void TfmOpis::UpdateSummary()
{
    if (!dm || !m_summary)
        return;
    // The condition names the declaration only, without TLIST, so the totals cover all its
    // inventories and not just the one shown.
    QString text = QStringLiteral("SELECT COUNT(*), SUM(%2) FROM %0 WHERE %1 = :ND");
    // Rows that carry a previous declaration's number (G40) are left out unless the setting says
    // "Нет"; a missing setting leaves them out too. Null and the empty string are tested apart, as
    // a database may keep either for a blank field.
    if (OpisSetting("НеУчитыватьВОписи") != u"Нет")
        text += QStringLiteral(" AND ((%3 IS NULL) OR (%3 = ''))");
    const auto q =
        InventoryQuery(dm->Opis, text, {QStringLiteral("ND"), QStringLiteral("Nums"), QStringLiteral("G40")},
                       {{QStringLiteral("ND"), OpisNd()}});
    const int count = q->IsEmpty() ? 0 : q->Fields(0)->AsInteger();
    // SUM over no rows, or over nothing but nulls, is null and not 0, hence the separate test; the
    // label then shows 0 sheets.
    const int sheets = q->IsEmpty() || q->Fields(1)->IsNull() ? 0 : q->Fields(1)->AsInteger();
    m_summary->setText(QStringLiteral("В опись включено %1 %2 на %3 %4")
                           .arg(count)
                           .arg(PluralForm(count, QStringLiteral("документ"), QStringLiteral("документа"),
                                           QStringLiteral("документов")))
                           .arg(sheets)
                           .arg(PluralForm(sheets, QStringLiteral("листе"), QStringLiteral("листах"),
                                           QStringLiteral("листах"))));
}

QString TfmOpis::Summary() const
{
    return m_summary->text();
}

// --- the row handlers ---

void TfmOpis::rowsBeforeInsert(TDataSet *ds)
{
    // The copied values have to be read before the insert, while the source row is still the
    // current one. During the window's own inserts (m_inserting) nothing is taken here: InsertRow
    // makes its snapshot itself, and AddEmptyRows wants blank rows even in copy mode.
    if (dm && !m_inserting && !dm->Copying() && m_copyMode && !ds->IsEmpty())
        m_snapshot = GetFieldValues(ds).lines;
    if (m_savedBeforeInsert)
        m_savedBeforeInsert(ds);
}

void TfmOpis::rowStateChange()
{
    if (!dm || dm->Copying())
        return;
    TcdsTable *rows = dm->Opis;
    switch (rows->State()) {
    case dsBrowse:
        // Back in browse state a row has been posted, cancelled or deleted, and the totals may
        // differ.
        UpdateSummary();
        break;
    case dsEdit:
    case dsInsert:
        // The number and date as they stood when the edit began. rowDataChange compares with them
        // to tell a real change from a value written again.
        m_editG442 = OpisText(rows, "G442");
        m_editG443 = rows->FieldByName(QStringLiteral("G443"))->AsVariant();
        if (rows->State() == dsInsert && m_copyMode && !m_snapshot.isEmpty()) {
            QStringList values;
            for (const QString &line : std::as_const(m_snapshot)) {
                // A snapshot line is "field=value". The identifier has to stay the new row's own,
                // because the numbering finds rows by it; STATUS is not carried over either.
                const QString name = line.section(u'=', 0, 0);
                if (name.compare(u"InvLineId", Qt::CaseInsensitive) != 0 &&
                    name.compare(u"STATUS", Qt::CaseInsensitive) != 0)
                    values << line;
            }
            // The change lock is held while the fields are filled and released by the guard, also
            // when a value is refused with an exception.
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            SetFieldValues(rows, values, false);
            // A snapshot serves one insert. Left in place, it would fill the next new row as well,
            // even one meant to stay blank.
            m_snapshot.clear();
        }
        break;
    default:
        break;
    }
}

void TfmOpis::rowDataChange(TField *field)
{
    // A null field means that the record changed and not a single value. m_inChange stops the
    // recursion from the writes to DOCID and DOCIDTYPE below; m_inserting keeps the window's own
    // numbering from starting another one.
    if (!field || !dm || dm->Copying() || m_inChange || m_inserting)
        return;
    m_inChange = true;
    const auto done = qScopeGuard([this] { m_inChange = false; });
    TcdsTable *rows = dm->Opis;
    const QString name = field->FieldName();
    if (name.compare(u"typ", Qt::CaseInsensitive) == 0 || name.compare(u"Npp", Qt::CaseInsensitive) == 0) {
        const bool section = name.compare(u"typ", Qt::CaseInsensitive) == 0;
        // Read now, because the queued call runs later and the typed number may have changed by
        // then.
        const int number = OpisInt(rows, "Npp");
        // Queued, since renumbering posts the row and moves the cursor, which cannot be done
        // inside the change event of a field that is still being set. With the window as context,
        // Qt drops the call if the window is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, section, number] {
                RunTransportCommand([this, section, number] {
                    if (section)
                        RenumberAll();
                    else
                        MoveRow(number);
                    // The section and number are read after the renumbering, so the event carries
                    // the place the row really got. A typed 9 in a section of five rows, for
                    // example, ends as 5.
                    QCoreApplication::postEvent(
                        this, new TOpisLocate(OpisInt(dm->Opis, "typ"), OpisInt(dm->Opis, "Npp")));
                });
            },
            Qt::QueuedConnection);
        return;
    }
    const bool numberChanged =
        name.compare(u"G442", Qt::CaseInsensitive) == 0 && field->AsString() != m_editG442;
    const bool dateChanged =
        name.compare(u"G443", Qt::CaseInsensitive) == 0 && field->AsVariant() != m_editG443;
    // DOCID and DOCIDTYPE name a particular document, so they do not survive a new number or date.
    // While an inventory is copied from another declaration they are kept, as the document stays
    // the same.
    if ((numberChanged || dateChanged) && !m_copyingOther) {
        rows->FieldByName(QStringLiteral("DOCID"))->Clear();
        rows->FieldByName(QStringLiteral("DOCIDTYPE"))->Clear();
    }
}

void TfmOpis::headerChange()
{
    if (dm)
        applyHeaderState();
}

void TfmOpis::applyHeaderState()
{
    TcdsTable *headers = dm->opis_h;
    const int count = headers->Active() ? headers->RecordCount() : 0;
    const QString tlist = OpisText(headers, "TLIST");
    // No TLIST at all, as with no header, counts as the first inventory. Refilling and copying
    // from another declaration are offered only there; the latter replaces all inventories of the
    // declaration.
    const bool first = tlist.isEmpty() || tlist.trimmed() == u"1";
    m_items.value(QStringLiteral("tbRefill"))->SetEnabled(first);
    setCommand("FromOther", first, true);
    // Moving between inventories and changing their numbers make sense from two on, so with fewer
    // these commands are hidden.
    for (const char *name : {"ChangeNum", "NavFirst", "NavPrior", "NavNext", "NavLast"})
        setCommand(name, true, count > 1);
}

// --- numbering ---

void TfmOpis::RenumberAll()
{
    TcdsTable *rows = dm->Opis;
    if (dm->Copying() || !rows->Active() || rows->IsEmpty())
        return;
    // Without this flag every number written here would come back through rowDataChange and queue
    // yet another renumbering.
    m_inserting = true;
    const auto done = qScopeGuard([this] { m_inserting = false; });
    if (IsEditState(rows->State())) {
        try {
            rows->Post();
        } catch (const std::exception &) {
            // its number is taken in the section: it goes to the end, renumbered below
            if (!IsEditState(rows->State()))
                rows->Edit();
            // 1000 has to lie above every number in use in the section: it is free there and sorts
            // the row last. The renumbering below then gives it the next proper number. A second
            // failure to post is passed on to the caller.
            rows->FieldByName(QStringLiteral("Npp"))->SetAsInteger(1000);
            rows->Post();
        }
    }
    // Taken after the post, when the row is settled; the renumbering walks all rows, and this is
    // the way back to the edited one.
    const QString id = OpisText(rows, "InvLineId");
    RenumberInventoryBySection(rows);
    rows->Locate(QStringLiteral("InvLineId"), id);
}

void TfmOpis::MoveRow(int number)
{
    TcdsTable *rows = dm->Opis;
    const int section = OpisInt(rows, "typ");
    // OpisEditedNpp and OpisEditedSection serve as the place the row held before the edit. With
    // the same number or another section there is no move within a section to make, and a full
    // renumbering does the work.
    if (number == dm->OpisEditedNpp || section != dm->OpisEditedSection) {
        RenumberAll();
        return;
    }
    const QString id = OpisText(rows, "InvLineId");
    m_inserting = true;
    const auto done = qScopeGuard([this] { m_inserting = false; });
    // The typed number usually belongs to another row still. Parked at -1, the moving row can be
    // posted without a clash, and its old number becomes free for the neighbours.
    rows->FieldByName(QStringLiteral("Npp"))->SetAsInteger(-1);
    rows->Post();
    QList<TOpisRow> order;
    for (const TOpisRow &r : OpisRows(rows))
        if (r.section == section && r.id != id)
            order.append(r);
    // With four other rows the target is kept within 1 to 5: a typed 0 becomes 1 and a typed 9
    // becomes 5.
    const int target = std::clamp(number, 1, int(order.size()) + 1);
    order.insert(target - 1, {id, section, -1});
    const int from = dm->OpisEditedNpp;
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    // rows make room away from the moving one, so that no two hold a number at once
    if (target < from) {
        // Moving up, from the last row back: with A to E at 1 to 5 and E going to 2, the order is
        // A, E, B, C, D. D takes the freed 5, C then 4 and B 3, each number being free when it is
        // given; A keeps 1.
        for (int i = int(order.size()) - 1; i >= 0; --i)
            if (order[i].id != id)
                OpisSetNumber(rows, order[i].id, i + 1);
    } else {
        // Moving down, from the first row on: with A to E at 1 to 5 and B going to 4, the order is
        // A, C, D, B, E. C takes the freed 2 and D takes 3, which leaves 4 for B; E keeps 5.
        for (int i = 0; i < order.size(); ++i)
            if (order[i].id != id)
                OpisSetNumber(rows, order[i].id, i + 1);
    }
    OpisSetNumber(rows, id, target);
}

void TfmOpis::InsertRow()
{
    TcdsTable *rows = dm->Opis;
    PostIfEditing(rows);
    rows->DisableControls();
    auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    // Taken here and not in rowsBeforeInsert, because the shifting below moves the cursor and the
    // current row at Append may be another one.
    if (m_copyMode && !rows->IsEmpty())
        m_snapshot = GetFieldValues(rows).lines;
    m_inserting = true;
    auto done = qScopeGuard([this] { m_inserting = false; });
    // The new row takes the place of the current one, which moves down with all rows after it. An
    // empty inventory starts at section 1, number 1, and so does the section of a row that has
    // none.
    int number = rows->IsEmpty() ? 1 : OpisInt(rows, "Npp");
    int section = rows->IsEmpty() ? 1 : OpisInt(rows, "typ");
    if (section <= 0)
        section = 1;
    QList<TOpisRow> later;
    // Prepending puts the highest number first. Inserting at 3 among 3, 4, 5 changes 5 to 6, then
    // 4 to 5, then 3 to 4, so no two rows of the section share a number on the way.
    for (const TOpisRow &r : OpisRows(rows))
        if (r.section == section && r.number >= number)
            later.prepend(r);
    if (later.isEmpty() && !rows->IsEmpty() && OpisInt(rows, "typ") != section)
        number = 1;
    for (const TOpisRow &r : std::as_const(later))
        OpisSetNumber(rows, r.id, r.number + 1);
    rows->Append();
    rows->FieldByName(QStringLiteral("typ"))->SetAsInteger(section);
    rows->FieldByName(QStringLiteral("Npp"))->SetAsInteger(std::max(number, 1));
    // The guards cover an exception up to this point. From here on the work is done by hand and
    // the guards are dismissed, so that the controls are not enabled a second time.
    done.dismiss();
    m_inserting = false;
    enable.dismiss();
    rows->EnableControls();
    // Posted at once and then opened for editing again: the row already has its place when the
    // user starts to type, and cancelling the edit leaves the posted row in the inventory.
    rows->Post();
    rows->Locate(QStringLiteral("typ;Npp"), QVariantList{section, std::max(number, 1)});
    rows->Edit();
}

void TfmOpis::DeleteRows()
{
    TcdsTable *rows = dm->Opis;
    if (!rows->Active() || rows->IsEmpty())
        return;
    // Unsaved edits are dropped, not posted, since a half-filled row might be refused. This
    // happens before the question, so they are gone after a "no" as well.
    CancelIfEditing(rows);
    if (!AskYesNo(QStringLiteral("Удалить строку?")))
        return;
    const QList<int> marked = m_grid->SelectedRecNos();
    if (marked.size() > 1) {
        // Identifiers are collected first, because each deletion shifts the record numbers: once
        // record 2 is deleted, the former record 3 is record 2.
        QStringList ids;
        for (int recNo : marked) {
            rows->SetRecNo(recNo);
            ids << OpisText(rows, "InvLineId");
        }
        for (const QString &id : std::as_const(ids))
            if (rows->Locate(QStringLiteral("InvLineId"), id))
                rows->Delete();
        m_grid->ResetSelection();
    } else {
        rows->Delete();
    }
    // Closes the gaps in the numbers of every section; with no rows left it does nothing.
    RenumberAll();
    UpdateSummary();
}

void TfmOpis::SortByKind()
{
    TcdsTable *rows = dm->Opis;
    PostIfEditing(rows);
    if (!rows->Active() || rows->IsEmpty())
        return;
    // by section, then kind code: the identifiers in the new order
    QList<std::tuple<int, QString, int, QString>> sorted;
    const TBookmark mark = rows->GetBookmark();
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    for (rows->First(); !rows->Eof(); rows->Next())
        sorted.append({OpisInt(rows, "typ"), OpisText(rows, "G441"), OpisInt(rows, "Npp"),
                       OpisText(rows, "InvLineId")});
    Q_UNUSED(mark);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        // Kind codes compare as text. Within one section and kind the former number decides, so
        // rows keep their relative order.
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    // With two rows in section 1 and three in section 2 the rows are parked at 6 to 10 and then
    // numbered 1, 2 and 1, 2, 3. This relies on the old numbers being no higher than the row
    // count, so that the parking numbers are free.
    const int count = int(sorted.size());
    m_inserting = true;
    const auto done = qScopeGuard([this] { m_inserting = false; });
    // every row first out of the way (count + its place), then its final number
    for (int i = 0; i < count; ++i)
        OpisSetNumber(rows, std::get<3>(sorted[i]), count + i + 1);
    // The start value -1 matches no section, which makes the first row begin at 1 like the first
    // row of every later section.
    int number = 0, section = -1;
    for (const auto &row : std::as_const(sorted)) {
        number = std::get<0>(row) == section ? number + 1 : 1;
        section = std::get<0>(row);
        OpisSetNumber(rows, std::get<3>(row), number);
    }
    rows->RefreshTable(false);
    rows->First();
}

// --- inventories ---

void TfmOpis::AddInventory()
{
    if (!AskYesNo(QStringLiteral("Добавить еще одну опись по данной декларации")))
        return;
    // The answer is not used: for an added inventory it is false, as there are no rows yet. The
    // new one is appended, hence the move to the last header.
    EnsureInventory(false, true, false, true);
    dm->opis_h->Last();
    applyHeaderState();
}

void TfmOpis::DeleteInventory()
{
    TcdsTable *headers = dm->opis_h;
    PostIfEditing(dm->Opis);
    PostIfEditing(headers);
    // Whichever inventory is shown, the last one is deleted, so the numbers of the others stay as
    // they are.
    headers->Last();
    const QString tlist = OpisText(headers, "TLIST");
    bool done = false;
    {
        // The script works on the database and not through these tables. The guard refreshes them
        // even when the script raises, and the block ends before IsEmpty is asked below, which
        // would otherwise see the deleted header.
        const auto refresh = qScopeGuard([headers] {
            headers->Refresh();
            if (dm->Opis->Active())
                dm->Opis->Refresh();
        });
        const TPyObject inventory = GtdCall(QStringLiteral("gtd.docs.inventory.inventory"),
                                            QStringLiteral("inventory"), {OpisNd(), tlist});
        done = GtdCallMethod(inventory, QStringLiteral("gtd.docs.inventory.inventory"),
                             QStringLiteral("delete"), {4})
                   .isTrue();
    }
    if (done && headers->IsEmpty())
        close();
    else {
        applyHeaderState();
        UpdateSummary();
    }
}

void TfmOpis::Regenerate(int mode)
{
    TcdsTable *headers = dm->opis_h;
    TcdsTable *rows = dm->Opis;
    // The marks are record numbers, which would point at other rows once the inventory is made
    // again.
    m_grid->ResetSelection();
    // Checked before anything is deleted: without a template there would be nothing to fill the
    // inventory from, and cancelling leaves it as it was.
    if (ChosenTemplateName().isEmpty() && !GetMarkedTemplate())
        return;
    // Pending edits have to be in the database before the script deletes there.
    PostIfEditing(rows);
    PostIfEditing(headers);
    bool deleted = false;
    {
        const auto refresh = qScopeGuard([headers, rows] {
            headers->Refresh();
            if (rows->Active())
                rows->Refresh();
        });
        const TPyObject inventory =
            GtdCall(QStringLiteral("gtd.docs.inventory.inventory"), QStringLiteral("inventory"),
                    {OpisNd(), OpisText(headers, "TLIST")});
        deleted = GtdCallMethod(inventory, QStringLiteral("gtd.docs.inventory.inventory"),
                                QStringLiteral("delete"), {mode})
                      .isTrue();
    }
    // The block above has ended, so the tables already show what the script left. Remaining rows
    // are first numbered without gaps, then the current inventory is filled again without
    // questions or a choice of template.
    if (deleted) {
        RenumberAll();
        EnsureInventory(true, false, true, false);
    }
    UpdateSummary();
}

void TfmOpis::ShowTemplates()
{
    const int answer = ShowTemplateList();
    // Only the answers 1 and 8 go on to fill the inventory, as modes 1 and 2 of the script's
    // delete; any other answer just closes the list.
    if ((answer != 1 && answer != 8) || ChosenTemplateName().isEmpty())
        return;
    const QString saved = MarkedTemplateName();
    // The chosen template is marked for this one run only. The guard puts the former mark back,
    // also when the run raises.
    SetMarkedTemplateName(ChosenTemplateName());
    const auto back = qScopeGuard([saved] { SetMarkedTemplateName(saved); });
    Regenerate(answer == 1 ? 1 : 2);
}

void TfmOpis::InsertEmptyRows()
{
    TfmOpisLines dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddEmptyRows(dialog.Section(), dialog.Count());
}

void TfmOpis::AddEmptyRows(int section, int count)
{
    TcdsTable *rows = dm->Opis;
    PostIfEditing(rows);
    int last = 0;
    // The highest number is taken and not the row count, so gaps do no harm. With 4 as the
    // highest, three new rows get 5, 6 and 7 and the cursor goes to 5; an empty section starts at
    // 1.
    for (const TOpisRow &r : OpisRows(rows))
        if (r.section == section)
            last = std::max(last, r.number);
    // Keeps rowDataChange from queuing a renumbering per row and rowsBeforeInsert from taking a
    // snapshot, so the rows stay blank in copy mode too.
    m_inserting = true;
    const auto done = qScopeGuard([this] { m_inserting = false; });
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    for (int i = 1; i <= count; ++i) {
        rows->Append();
        rows->FieldByName(QStringLiteral("typ"))->SetAsInteger(section);
        rows->FieldByName(QStringLiteral("Npp"))->SetAsInteger(last + i);
        rows->Post();
    }
    UpdateSummary();
    rows->Locate(QStringLiteral("typ;Npp"), QVariantList{section, last + 1});
}

void TfmOpis::SetCopyMode(bool on)
{
    m_copyMode = on;
    m_items.value(QStringLiteral("tbCopyAction"))->SetChecked(on);
}

void TfmOpis::RenumberInventories()
{
    TcdsTable *headers = dm->opis_h;
    PostIfEditing(dm->Opis);
    PostIfEditing(headers);
    const QString current = OpisText(headers, "TLIST");
    QString text = current;
    int number = -1;
    // Asks again until the text is a whole number from 0 up that differs from the current one, or
    // the user cancels. Zero is accepted as input but ends without a change.
    for (;;) {
        if (!DeclWindowServices().InputQuery(QStringLiteral("Изменение порядкового номера описи"),
                                             QStringLiteral("Введите новый номер"), text))
            return;
        bool ok = false;
        number = text.trimmed().toInt(&ok);
        if (ok && number >= 0 && text.trimmed() != current)
            break;
    }
    if (number > 0)
        MoveInventoryTo(number);
}

void TfmOpis::MoveInventoryTo(int number)
{
    TcdsTable *headers = dm->opis_h;
    const QString nd = OpisNd();
    const QString current = OpisText(headers, "TLIST");
    QStringList order;
    {
        const auto q =
            InventoryQuery(headers, QStringLiteral("SELECT %2 FROM %0 WHERE %1 = :ND ORDER BY %2"),
                           {QStringLiteral("ND"), QStringLiteral("TLIST")}, {{QStringLiteral("ND"), nd}});
        for (q->First(); !q->Eof(); q->Next())
            order << q->Fields(0)->AsString();
    }
    if (order.size() < 2)
        return;
    // Ordered as numbers here: in a text column "10" would come before "2".
    std::sort(order.begin(), order.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    order.removeAll(current);
    // Of inventories 1, 2, 3, moving 3 to 1 gives the order 3, 1, 2. A number past the end, say 9,
    // means the last place.
    order.insert(std::clamp(number, 1, int(order.size()) + 1) - 1, current);
    const auto setNumber = [&nd](const QString &from, const QString &to) {
        // TLIST ties the rows to their header, so both tables have to change together.
        for (TcdsTable *table : {dm->Opis, dm->opis_h})
            OpisExec(
                table, QStringLiteral("UPDATE %0 SET %2 = :NEW WHERE %1 = :ND AND %2 = :OLD"),
                {QStringLiteral("ND"), QStringLiteral("TLIST")},
                {{QStringLiteral("NEW"), to}, {QStringLiteral("ND"), nd}, {QStringLiteral("OLD"), from}});
    };
    {
        // One transaction for both passes, because between them inventories carry negative numbers
        // that must not remain.
        TcdsTransaction transaction(headers);
        QList<std::pair<QString, QString>> moves;
        for (int i = 0; i < order.size(); ++i)
            if (order[i] != QString::number(i + 1))
                moves.append({order[i], QString::number(i + 1)});
        // In two passes, as the new numbers are still in use: changing 3 to 1 directly would mix
        // its rows with those of inventory 1. For 3, 1, 2 the first pass gives -3, -1, -2 and the
        // second 1, 2, 3. Inventories already in place are not touched.
        for (const auto &[from, to] : std::as_const(moves))
            setNumber(from, QStringLiteral("-") + from);
        for (const auto &[from, to] : std::as_const(moves))
            setNumber(QStringLiteral("-") + from, to);
        transaction.Commit();
    }
    headers->Refresh();
    dm->Opis->Refresh();
    // The refresh may leave another header current, so the moved inventory is found by its new
    // number.
    headers->Locate(QStringLiteral("TLIST"), QString::number(order.indexOf(current) + 1));
    applyHeaderState();
}

void TfmOpis::CopyFromOtherDeclaration()
{
    if (!AskYesNo(
            QStringLiteral("Внимание! Вы действительно хотите загрузить опись из другой ДТ? При этом все "
                           "документы по всем описям текущей ДТ будут удалены. Продолжаем")))
        return;
    const QString nd = OpisNd();
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно загрузить опись: декларация заблокирована."));
    // the source first: a cancel changes nothing
    const auto declarations = InventoryQuery(
        dm->Decl,
        QStringLiteral("SELECT * FROM %0 WHERE %1 <> :ND AND %1 IN (SELECT DISTINCT ") +
            TSchemaSqlNames(dm->opis_h).Column(QStringLiteral("ND")) + QStringLiteral(" FROM ") +
            TSchemaSqlNames(dm->opis_h).Table() + QStringLiteral(")"),
        {QStringLiteral("ND")}, {{QStringLiteral("ND"), nd}});
    QStringList chosen;
    if (!SelectDeclNumbers(declarations.get(), chosen, false) || chosen.isEmpty())
        return;
    const QString source = chosen.first();
    PostIfEditing(dm->Opis);
    PostIfEditing(dm->opis_h);
    // Tells rowDataChange to leave DOCID and DOCIDTYPE alone until the tables are refreshed.
    m_copyingOther = true;
    const auto copied = qScopeGuard([this] { m_copyingOther = false; });
    {
        // Deleting and copying form one transaction, so the old inventories do not go for good
        // before the new ones are complete.
        TcdsTransaction transaction(dm->opis_h);
        DeleteInventoryRecords(nd);
        for (TcdsTable *table : {dm->opis_h, dm->Opis}) {
            const auto [columns, values] = OpisCopyColumns(table);
            OpisExec(table,
                     QStringLiteral("INSERT INTO %0 (") + columns + QStringLiteral(") SELECT ") + values +
                         QStringLiteral(" FROM %0 WHERE %1 = :SRC"),
                     {QStringLiteral("ND")},
                     {{QStringLiteral("NEWND"), nd}, {QStringLiteral("SRC"), source}});
        }
        // every copied row its own identifier
        const auto keys = InventoryQuery(
            dm->Opis, QStringLiteral("SELECT %2, %3, %4 FROM %0 WHERE %1 = :ND"),
            {QStringLiteral("ND"), QStringLiteral("TLIST"), QStringLiteral("typ"), QStringLiteral("Npp")},
            {{QStringLiteral("ND"), nd}});
        // The copies still carry the identifiers of their source rows. Each is addressed by
        // declaration, inventory, section and number, which together have to single out one row:
        // rows sharing all four would end with the same identifier.
        for (keys->First(); !keys->Eof(); keys->Next())
            OpisExec(dm->Opis,
                     QStringLiteral(
                         "UPDATE %0 SET %5 = :ID WHERE %1 = :ND AND %2 = :TLIST AND %3 = :TYP AND %4 = :NPP"),
                     {QStringLiteral("ND"), QStringLiteral("TLIST"), QStringLiteral("typ"),
                      QStringLiteral("Npp"), QStringLiteral("InvLineId")},
                     {{QStringLiteral("ID"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {QStringLiteral("ND"), nd},
                      {QStringLiteral("TLIST"), keys->Fields(0)->AsVariant()},
                      {QStringLiteral("TYP"), keys->Fields(1)->AsVariant()},
                      {QStringLiteral("NPP"), keys->Fields(2)->AsVariant()}});
        transaction.Commit();
    }
    // The statements went past the client tables, so both are read again, the headers first,
    // before the commands and totals are worked out from them.
    dm->opis_h->Refresh();
    dm->opis_h->First();
    dm->Opis->Refresh();
    dm->Opis->First();
    applyHeaderState();
    UpdateSummary();
}

void TfmOpis::LinkAll()
{
    // The script reads the database, so an unsaved edit has to be there first.
    PostIfEditing(dm->Opis);
    const TPyObject inventory =
        GtdCall(QStringLiteral("gtd.docs.inventory.inventory"), QStringLiteral("inventory"),
                {OpisNd(), OpisText(dm->opis_h, "TLIST")});
    const TPyObject linked = GtdCallMethod(inventory, QStringLiteral("gtd.docs.inventory.inventory"),
                                           QStringLiteral("linkdocuments"));
    // The script answers how many documents it linked; with none the rows have not changed and
    // need no reading. The link object gets the results in either case.
    if (linked.toVariant().toInt() > 0)
        dm->Opis->Refresh();
    m_link->SetValue(PyLinkResults(inventory));
}

// A null text and an empty one both clear the field. With no field selected or no row marked
// nothing happens, the current row included.
void TfmOpis::writeSelected(const QString *text)
{
    TcdsTable *rows = dm->Opis;
    TField *field = m_grid->SelectedField();
    const QList<int> marked = m_grid->SelectedRecNos();
    if (!field || marked.isEmpty())
        return;
    // Closes the cell editor before the row is posted, as the loop below changes the record under
    // it.
    m_grid->CloseEditor(true);
    PostIfEditing(rows);
    const QString id = OpisText(rows, "InvLineId");
    const QString name = field->FieldName();
    for (int recNo : marked) {
        rows->SetRecNo(recNo);
        // rowDataChange stays active here: a new number pasted into G442 clears DOCID and
        // DOCIDTYPE of each row, just as typing it would.
        rows->Edit();
        TField *f = rows->FieldByName(name);
        if (text && !text->isEmpty())
            f->SetAsString(*text);
        else
            f->Clear();
        rows->Post();
    }
    rows->Locate(QStringLiteral("InvLineId"), id);
}

void TfmOpis::UpdateSelectionCommands()
{
    const bool selected = !m_grid->SelectedRecNos().isEmpty() && m_grid->SelectedField();
    setCommand("ClearSelAction", selected, true);
    setCommand("InsertAction",
               selected && !QGuiApplication::clipboard()->text().isEmpty() && QApplication::focusWidget(),
               true);
}

void TfmOpis::PasteIntoSelected(const QString &text)
{
    writeSelected(&text);
}

void TfmOpis::ClearSelected()
{
    writeSelected(nullptr);
}

QString TfmOpis::focusedField(bool &inGrid) const
{
    // While a cell is being edited the focus is on the editor inside the grid and not on the grid,
    // hence the second test.
    inGrid = m_grid->hasFocus() || m_grid->isAncestorOf(QApplication::focusWidget());
    if (inGrid) {
        TField *field = m_grid->SelectedField();
        return field ? field->FieldName() : QString();
    }
    const auto *control = dynamic_cast<const TDBControl *>(QApplication::focusWidget());
    // A focused control not bound to data gives an empty name, on which SelectForField does
    // nothing.
    return control ? control->DataField() : QString();
}

bool TfmOpis::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonDblClick)
        if (const auto *control = dynamic_cast<const TDBControl *>(watched)) {
            const QString field = control->DataField();
            RunTransportCommand([this, field] { SelectForField(field, false); });
            // The double click ends here, so the editor does not also select a word.
            return true;
        }
    return TfrMDIFrame::eventFilter(watched, e);
}

void TfmOpis::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    TfrMDIFrame::FormKeyDown(key, shift);
    // F3 and F4 do the same. Ctrl and Alt are excluded because Ctrl+F4 is the shortcut that closes
    // the window.
    if ((key == Qt::Key_F3 || key == Qt::Key_F4) && !(shift & (Qt::ControlModifier | Qt::AltModifier))) {
        bool inGrid = false;
        const QString field = focusedField(inGrid);
        // Marks the key as handled, so that it is not processed further.
        key = 0;
        RunTransportCommand([this, field, inGrid] { SelectForField(field, inGrid); });
    }
}

void TfmOpis::SelectForField(const QString &field, bool inGrid)
{
    TcdsTable *rows = dm->Opis;
    TcdsTable *headers = dm->opis_h;
    // The order of the tests matters: row fields with a picker of their own come first, then any
    // other grid column takes the document phrases, and only what is left is looked for among the
    // header fields.
    const QString name = field.toUpper();
    const auto write = [](TDataSet *table, const char *to, const QString &text) {
        UpdateFieldString(table->FieldByName(QLatin1String(to)), text);
    };
    if (name.isEmpty() || name == u"DGOODS")
        return;
    if (name == u"G441") {
        QString code;
        if (BoxEditorServices().SelectG44DocCode(QStringLiteral("Вид документа гр. 44"),
                                                 OpisText(rows, "G441"), code))
            write(rows, "G441", code);
        return;
    }
    if (name == u"REASON") {
        const QHash<QString, QString> chosen =
            OpisPhrase(OpisReasonKey(), s_opisReasonTitle, {QStringLiteral("F1=Фраза")});
        if (!chosen.isEmpty())
            write(rows, "REASON", chosen.value(QStringLiteral("F1")));
        return;
    }
    if (name == u"ARCHID" || name == u"ARCHDOCID" || name == u"ARCHINVDOCID") {
        QString arch = OpisText(rows, "ArchId"), doc = OpisText(rows, "ArchDocId"),
                inv = OpisText(rows, "ArchInvDocId");
        // The three values point at one archive document together, so they are written together or
        // not at all.
        if (SelectArchiveDocument(arch, doc, inv)) {
            write(rows, "ArchId", arch);
            write(rows, "ArchDocId", doc);
            write(rows, "ArchInvDocId", inv);
        }
        return;
    }
    if (inGrid) {
        const QHash<QString, QString> chosen =
            OpisPhrase(s_opisDocsKey, QStringLiteral("Список документов"), OpisDocColumns());
        if (chosen.isEmpty())
            return;
        // A chosen phrase overwrites the row, blanks included: a part missing in the phrase
        // empties its field. LKOL and G40 are the exceptions, written only when the phrase has
        // what they need.
        EditIfBrowsing(rows);
        write(rows, "Docs", chosen.value(QStringLiteral("F1")));
        write(rows, "G441", chosen.value(QStringLiteral("F3")));
        write(rows, "LSTATDOC", chosen.value(QStringLiteral("F4")));
        write(rows, "G442", chosen.value(QStringLiteral("F5")));
        const QDate date = OpisPhraseDate(chosen.value(QStringLiteral("D1")));
        UpdateFieldDateTime(rows->FieldByName(QStringLiteral("G443")),
                            date.isValid() ? QDateToDateTime(date) : 0);
        const QString sheets = chosen.value(QStringLiteral("F8"));
        // "5/2" gives 5 sheets and 2 copies; "5" gives 5 sheets and leaves LKOL as it was.
        write(rows, "Nums", sheets.section(u'/', 0, 0).trimmed());
        if (sheets.contains(u'/'))
            write(rows, "LKOL", sheets.section(u'/', 1).trimmed());
        write(rows, "LPRIM", chosen.value(QStringLiteral("F2")));
        const QString office = chosen.value(QStringLiteral("F6")), tail = chosen.value(QStringLiteral("F7"));
        const QDate declared = OpisPhraseDate(chosen.value(QStringLiteral("D2")));
        // The number is put together from office, date and tail. Without a valid date, or with
        // both other parts blank, the old value stays.
        if ((!office.isEmpty() || !tail.isEmpty()) && declared.isValid())
            write(rows, "G40", MakeDocNumber(office, tail, declared));
        return;
    }
    // Any field of the person or of the authority document opens the same picker, which fills them
    // all in the header.
    if (InKL54InfoList(name, KL54OpisPersonMap()) || InKL54InfoList(name, KL54OpisAuthorityMap()) ||
        name.startsWith(u"L5") || name.startsWith(u"L4")) {
        SelectG54Declarant(GetDeclType(), OpisText(headers, "L41"), {headers}, KL54OpisAuthorityMap(),
                           KL54OpisPersonMap(), nullptr);
        return;
    }
    if (name == u"G142" || name == u"G142A" || name == u"G140" || name == u"G141" || name == u"G147" ||
        name == u"G143" || name == u"G143A") {
        QHash<QString, QString> chosen;
        // The current INN is handed to the picker. A cancel returns before any field is written,
        // so the organisation is never half replaced.
        if (!TfmTransportDoc::PickParticipant(16, QStringLiteral("Выбор организации"),
                                              OpisText(headers, "G141"), chosen))
            return;
        const auto v = [&chosen](const char *key) { return chosen.value(QLatin1String(key)); };
        write(headers, "G142", v("ZAYV"));
        write(headers, "G142A", v("ZAYV_A"));
        write(headers, "G140", v("OGRN"));
        write(headers, "G141", v("INN"));
        write(headers, "G143",
              ComposeDeclarantAddress(QStringLiteral("RU"), v("POST"), v("SUBD"), v("CITY"), v("STREET"),
                                      false));
        write(headers, "G143A",
              ComposeDeclarantAddress(QStringLiteral("RU"), v("POST_A"), v("SUBD_A"), v("CITY_A"),
                                      v("STREET_A"), true));
        // With a head organisation given its KPP is taken, otherwise the organisation's own.
        write(headers, "G147", v("ZAYV_A").isEmpty() ? v("KPP") : v("KPP_A"));
    }
}

void TfmOpis::AppendToPhrases(const QString &field, bool inGrid)
{
    TcdsTable *rows = dm->Opis;
    TcdsTable *headers = dm->opis_h;
    const QString name = field.toUpper();
    // The declarant's fields of the header go to the declarant list. Everything else is stored as
    // a phrase built from the current row, even when the call came from outside the grid.
    if (!inGrid && (name.startsWith(u"L5") || name.startsWith(u"L4"))) {
        AppendKL54Declarant(OpisText(headers, "L41"), {headers}, KL54OpisAuthorityMap(), KL54OpisPersonMap(),
                            nullptr);
        return;
    }
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    if (!phrases)
        return;
    const auto values = MakeCom<TZRNStringList>();
    if (name == u"REASON") {
        // A blank reason is not offered for storing.
        if (OpisText(rows, "REASON").isEmpty())
            return;
        values->SetValue(QStringLiteral("F1"), OpisText(rows, "REASON"));
        phrases->ShowWithValues(OpisReasonKey(), values.get());
        return;
    }
    const QString g40 = OpisText(rows, "G40");
    const auto date = [](const QDate &d) {
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    };
    // The reverse of the writing in SelectForField and bound to the same names: G40 is split into
    // F6, F7 and D2, from which it is put together again there. Dates go out as dd.MM.yyyy, which
    // OpisPhraseDate reads. F8 always has its slash, so a row with 5 sheets and no copies gives
    // "5/", and choosing that phrase later clears LKOL.
    const std::pair<const char *, QString> lines[] = {
        {"F1", OpisText(rows, "Docs")},
        {"F2", OpisText(rows, "LPRIM")},
        {"F3", OpisText(rows, "G441")},
        {"F4", OpisText(rows, "LSTATDOC")},
        {"F5", OpisText(rows, "G442")},
        {"F6", DocNumberCustomsCode(g40)},
        {"F7", DocNumberTail(g40, false)},
        {"F8", QStringLiteral("%1/%2").arg(OpisText(rows, "Nums"), OpisText(rows, "LKOL"))},
        {"D1", date(TransportFieldDate(rows->FieldByName(QStringLiteral("G443"))))},
        {"D2", date(DocNumberDate(g40))}};
    for (const auto &[key, text] : lines)
        values->SetValue(QLatin1String(key), text);
    phrases->ShowWithValues(s_opisDocsKey, values.get());
}

void TfmOpis::Print()
{
    if (!dm->opis_h->Active() || dm->opis_h->IsEmpty())
        throw EZRNError(QStringLiteral("Опись не найдена!"));
    DeclWindowServices().PrintReport(OpisReport, OpisNd());
}

// --- the install ---------------------------------------------------------------------------

void InstallInventoryDocuments()
{
    // Called once at installation; from then on other modules reach the window by its class name
    // and the inventory through the hooks set below, without knowing this code.
    RegisterWindowClass(QStringLiteral("TfmOpis"), [](int) {
        ComPtr<TfmOpis> window(new TfmOpis(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    InventoryCreator() = [] {
        // Stays false unless EnsureInventory runs to its end and answers true, so an interrupted
        // run does not count as an inventory made.
        bool ok = false;
        RunTransportCommand([&ok] { ok = EnsureInventory(false, false, false, true); });
        return ok;
    };
    UnloadNeighbours().unloadInventory = [] { WriteInventoryDbf(); };
}
