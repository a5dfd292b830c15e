// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/editst.h"

#include "data/intf/zrn_recordintf.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <set>

namespace {

// Runs the dialog in which the duty, excise and VAT rates of one goods item are edited by hand.
// BuildRateTree() binds cells to record fields and keeps them in m_rows; the grid's items only
// display what CellText() reads from there. The delegate chooses an editor for a cell and writes
// through it, while MoveFocus() and startEdit() carry the open editor from cell to cell. The base
// rates or the archive's answer can replace the goods' values: any open editor is cancelled first,
// and the grid's texts are read again afterwards.
constexpr int s_editStRowHeight = 22;
// Marks the cells that cannot be edited; the constructor also puts it into the style sheet for the
// headers and the selection.
const QColor s_editStHeader(236, 233, 216);
const QColor s_editStNavy(0, 0, 128);

// One grid column. The strings are UTF-8 literals and go through QString::fromUtf8 before display;
// Width is a minimum, which BuildRateTree() raises when the texts need more room.
struct TEditStColumn
{
    const char *Caption;
    const char *Hint;
    int Width;
};

// A column's index here is the column number passed to AddCell() and tested in CellText(), so
// inserting or moving an entry means renumbering those calls. Column 0 holds the row names.
constexpr TEditStColumn s_editStColumns[] = {
    {"", "", 150},
    {"Ставка 1", "Основная ставка", 100},
    {"Тип 1", "Тип основной ставки", 100},
    {"Знак 1", "Знак", 50},
    {"Ставка 2", "Дополнительная ставка", 100},
    {"Тип 2", "Тип дополнительной ставки", 100},
    {"Знак 2", "Знак", 50},
    {"Ставка 3", "Альтернативная ставка", 100},
    {"Тип 3", "Тип альтернативной ставки", 100},
    {"Код", "Код вида таможенного платежа", 50},
    {"Преференция", "Преференция", 50},
};
constexpr int s_editStColumnCount = int(std::size(s_editStColumns));
// The room of a cell's text beside the text itself.
constexpr int s_editStPadding = 12;

// The fields restored for a foreign country. homeBaseFields() also cuts this list by position:
// entries 0 to 8 run from IMP to IMPPREF, entries 9 to 18 from IMPTMP to IMPDEMPSIGN. A name added
// or moved within the first 19 shifts those slices.
const QStringList s_editStForeignBase{
    "IMP",      "IMPEDI",      "IMP2",        "IMPEDI2", "IMPSIGN",    "IMP3",       "IMPEDI3", "IMPSIGN2",
    "IMPPREF",  "IMPTMP",      "IMPTMPEDI",   "IMPTMP2", "IMPTMPEDI2", "IMPTMPSIGN", "IMPDEMP", "IMPDEMPEDI",
    "IMPDEMP2", "IMPDEMPEDI2", "IMPDEMPSIGN", "AKC",     "AKCEDI",     "AKC2",       "AKCEDI2", "AKCSIGN",
    "AKC3",     "AKCEDI3",     "AKCSIGN2",    "NDS",     "NDSEDI"};

// Gives an empty string for a null record and for a missing field as well as for an empty value;
// use EditStHasField() where the difference matters.
QString EditStText(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    QString text;
    if (record && record->FindField(name, field.put()) == S_OK && field)
        field->GetAsString(&text);
    return text;
}

// Lets BuildRateTree() leave out the cells of fields that a goods record may lack, such as EXPCODE
// and STUFF1.
bool EditStHasField(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    return record && record->FindField(name, field.put()) == S_OK && field;
}

// Every listed name the target has, from the source as text (empty when the
// source lacks it).
void EditStCopyFields(IZRNDataRecord *target, IZRNDataRecord *source, const QStringList &names)
{
    // Only puts the record into edit state; posting is left to the caller, which may change more
    // fields first, as RestoreBaseRates() does with EXPCODE.
    SafeCallCheck(target->Edit());
    for (const QString &name : names) {
        ComPtr<IZRNDataField> field;
        if (target->FindField(name, field.put()) != S_OK || !field)
            continue;
        SafeCallCheck(field->SetAsString(EditStText(source, name)));
    }
}

// A null or inactive record counts as having no rows. Eof() is asked only when the record does not
// offer IZRNDataRecord3, since it depends on where the cursor stands.
bool EditStHasRows(IZRNDataRecord *record)
{
    if (!record || !record->IsActive())
        return false;
    ComPtr<IZRNDataRecord3> r3;
    if (Supports(record, r3))
        return !r3->IsEmpty();
    return !record->Eof();
}

} // namespace

// Dispatches a cell to the text or the drop-down editor and takes the keys
// that move between cells from the open editor.
class TEditStavkaDelegate final : public QStyledItemDelegate
{
public:
    // m_form has to be declared before the two editors: lookup() captures this delegate, and its
    // function reaches the form's cells through m_form.
    explicit TEditStavkaDelegate(TfmEditStavka *form)
        : QStyledItemDelegate(form), m_form(form), m_text(lookup(), this), m_combo(lookup(), this)
    {}

    TCustomDBEditor::TCellLookup lookup()
    {
        return [this](const QModelIndex &index) { return m_form->Cell(index.row(), index.column()); };
    }
    // Cells with a choice list get the drop-down, the others the text editor. Creating, filling,
    // storing and placing an editor all ask here, so a cell's Choices must not change while its
    // editor is open.
    const TCustomDBEditor &editorOf(const QModelIndex &index) const
    {
        const TCellEditData *cell = m_form->Cell(index.row(), index.column());
        return cell && cell->Choices ? static_cast<const TCustomDBEditor &>(m_combo) : m_text;
    }
    // Besides making the editor, notes it in m_open, so that the form can commit or cancel it
    // without asking the view, and filters its keys through this delegate.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = editorOf(index).createEditor(parent, option, index);
        editor->installEventFilter(const_cast<TEditStavkaDelegate *>(this));
        m_open = editor;
        return editor;
    }
    // Forgets the editor only if it is still the noted one; the destruction of an earlier editor
    // must not hide a newer one from commit() and cancel().
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (m_open == editor)
            m_open = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        editorOf(index).setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The view calls this from Qt's event handling, which exceptions must not cross, so a
        // refused value becomes a message here.
        try {
            editorOf(index).setModelData(editor, model, index);
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        editorOf(index).updateEditorGeometry(editor, option, index);
    }
    QWidget *openEditor() const { return m_open; }
    // The view answers commitData by calling setModelData(), and closeEditor by taking the editor
    // away. The order matters: once the editor is closed there is nothing left to read the value
    // from.
    void commit()
    {
        if (QWidget *e = m_open) {
            Q_EMIT commitData(e);
            Q_EMIT closeEditor(e, QAbstractItemDelegate::NoHint);
        }
    }
    // Closes without commitData, so what was typed never reaches the field.
    void cancel()
    {
        if (QWidget *e = m_open)
            Q_EMIT closeEditor(e, QAbstractItemDelegate::RevertModelCache);
    }

protected:
    // Returning true keeps the key from the editor and from Qt's own handling, which would
    // otherwise close the editor or move on by its own rules. MoveFocus() takes 0 for forwards and
    // 1 for backwards.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_form->MoveFocus(key->modifiers() & Qt::ShiftModifier ? 1 : 0);
                return true;
            case Qt::Key_Backtab:
                m_form->MoveFocus(1);
                return true;
            case Qt::Key_Escape:
                m_form->CancelCellEdit();
                // Reopens the editor on the stored value. It is put off to the event loop because
                // the editor being closed is still the receiver of this key event; with the form
                // as context, the call is dropped if the form goes first.
                QTimer::singleShot(0, m_form, [form = m_form] { form->startEdit(); });
                return true;
            default:
                break;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    TfmEditStavka *m_form;
    TDBTextEditor m_text;
    TDBComboEditor m_combo;
    // Mutable because Qt declares createEditor() and destroyEditor() const. Null when no editor is
    // open.
    mutable QWidget *m_open = nullptr;
};

TfmEditStavka::TfmEditStavka(IZRNDataRecord *goods, IZRNDataRecord *goodsCountries, IZRNDataRecord *base,
                             IZRNDataRecord *baseCountries, const QString &country, bool import,
                             QWidget *owner)
    : TDForm(owner), m_goods(goods), m_goodsCountries(goodsCountries), m_base(base),
      m_baseCountries(baseCountries), m_country(country), m_home(IsRussiaOrEmpty(country)), m_import(import)
{
    setObjectName(QStringLiteral("fmEditStavka"));
    setWindowTitle(QStringLiteral("Редактирование ставок"));
    // For a foreign country the title names it by its ABC2 value from OKSMT, or by the given code
    // when the lookup leaves that value null.
    if (!m_home) {
        QVariant abc2;
        ServerLookup(QStringLiteral("OKSMT"), QStringLiteral("ABC2"), QStringLiteral("KOD"), abc2, country,
                     {TVarRec(country)});
        setWindowTitle(QStringLiteral("%1 (имп. пошлина, акциз и НДС по стране %2)")
                           .arg(windowTitle(), abc2.isNull() ? country : abc2.toString()));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lst = new QTableWidget(this);
    lst->setObjectName(QStringLiteral("lst"));
    lst->verticalHeader()->setVisible(false);
    lst->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editors are opened by startEdit() alone, and Tab is left to eventFilter(); Qt's own triggers
    // and Tab navigation would stop on cells that cannot be edited.
    lst->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst->setTabKeyNavigation(false);
    lst->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no horizontal scroll bar, columns beyond the window's width could not be reached, so
    // FitWindow() has to make the window as wide as all of them.
    lst->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lst->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: blue; selection-background-color: %1; "
                                      "selection-color: black; } QHeaderView::section { color: navy; "
                                      "font-weight: bold; background: %1; }")
                           .arg(s_editStHeader.name()));
    lst->horizontalHeader()->setSectionsMovable(false);
    lst->installEventFilter(this);
    m_delegate = new TEditStavkaDelegate(this);
    lst->setItemDelegate(m_delegate);
    layout->addWidget(lst, 1);
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnBottom"));
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(6, 4, 6, 4);
    lblState = new QLabel(bottom);
    lblState->setObjectName(QStringLiteral("lblState"));
    buttons->addWidget(lblState, 1);
    btnArchive = new QPushButton(QStringLiteral("Архив ставок"), bottom);
    btnArchive->setObjectName(QStringLiteral("btnArchive"));
    BitBtn2 = new QPushButton(QStringLiteral("Базовые ставки"), bottom);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1 = new QPushButton(QStringLiteral("ОК"), bottom);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    for (QPushButton *b : {btnArchive, BitBtn2, BitBtn1}) {
        // Keeps Enter from pressing a button as the dialog's automatic default, since in the grid
        // Enter means the next cell.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addWidget(bottom);
    // Turns a member command into a slot that reports EZRNError as a message, because an exception
    // must not pass through Qt's signal delivery.
    const auto guarded = [this](void (TfmEditStavka::*command)()) {
        return [this, command] {
            try {
                (this->*command)();
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
        };
    };
    connect(BitBtn1, &QPushButton::clicked, this, guarded(&TfmEditStavka::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guarded(&TfmEditStavka::BitBtn2Click));
    connect(btnArchive, &QPushButton::clicked, this, guarded(&TfmEditStavka::btnArchiveClick));
    // Shows the column's hint and opens the new cell's editor. The opening waits for the event
    // loop so that the view has finished changing its current cell.
    connect(lst, &QTableWidget::currentCellChanged, this, [this](int, int column, int, int) {
        lblState->setText(column >= 0 && column < s_editStColumnCount
                              ? QString::fromUtf8(s_editStColumns[column].Hint)
                              : QString());
        QTimer::singleShot(0, this, [this] { startEdit(); });
    });
    // The window is measured from the finished rows and column widths, so FitWindow() must come
    // after this.
    BuildRateTree();
    FitWindow();
    btnArchive->setVisible(bool(HostService<IZRNTnvedArchive>()));
    Construct();
}

// The child widgets outlive this class's members, as QWidget's destructor deletes them later. The
// delegate reaches into m_rows through the form, so the grid lets go of it while the rows still
// exist.
TfmEditStavka::~TfmEditStavka()
{
    lst->setItemDelegate(nullptr);
    storeState();
}

bool TfmEditStavka::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile = QStringLiteral("melkora.hlp");
    command = 1;
    data = 4950;
    return true;
}

// Gives "CODE=NAME" lines for a unit list, sorted by code. SignForCountry() may turn the sign into
// another one for a foreign country. An empty list, as when Tnvlook is closed, makes AddCell() set
// no choices, and the cell becomes a plain text one.
QStringList TfmEditStavka::LoadRateTypes(int sign) const
{
    QStringList lines;
    TDataSet *look = dm_tnved ? dm_tnved->Tnvlook : nullptr;
    if (!look || !look->Active())
        return lines;
    const int wanted = SignForCountry(sign, m_country);
    std::vector<std::pair<QString, QString>> rows;
    // Tnvlook is shared through dm_tnved, so the scan hides its cursor moves from attached
    // controls and afterwards returns to the row where it started.
    const TBookmark at = look->GetBookmark();
    look->DisableControls();
    for (look->First(); !look->Eof(); look->Next()) {
        if (look->FieldByName(QStringLiteral("PRIZNAK"))->AsInteger() != wanted)
            continue;
        const QString code = look->FieldByName(QStringLiteral("CODE"))->AsString();
        if (code.isEmpty())
            continue;
        // For signs 24 to 26 a row may name a country in CU: it is kept when CU is empty or equals
        // this dialog's country. With country 398, a row with CU 398 stays and one with CU 112 is
        // skipped.
        if (wanted >= 24 && wanted <= 26) {
            const TField *cu = look->FindField(QStringLiteral("CU"));
            if (cu && !cu->AsString().isEmpty() && cu->AsString() != m_country)
                continue;
        }
        rows.emplace_back(code, look->FieldByName(QStringLiteral("NAME"))->AsString());
    }
    if (look->BookmarkValid(at))
        look->GotoBookmark(at);
    look->EnableControls();
    // Rows with equal codes are all kept, and the stable sort leaves them in table order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[code, name] : rows)
        lines.append(code + u'=' + name);
    return lines;
}

// Unlike LoadRateTypes(), matches the sign as given, without regard to the country. The set sorts
// the codes and drops duplicates; code and name are the same text, giving lines such as "A=A".
QStringList TfmEditStavka::LoadServiceCodes(int sign)
{
    QStringList lines;
    TDataSet *look = dm_tnved ? dm_tnved->Tnvlook : nullptr;
    if (!look || !look->Active())
        return lines;
    std::set<QString> codes;
    const TBookmark at = look->GetBookmark();
    look->DisableControls();
    for (look->First(); !look->Eof(); look->Next())
        if (look->FieldByName(QStringLiteral("PRIZNAK"))->AsInteger() == sign)
            if (const QString code = look->FieldByName(QStringLiteral("CODE"))->AsString(); !code.isEmpty())
                codes.insert(code);
    if (look->BookmarkValid(at))
        look->GotoBookmark(at);
    look->EnableControls();
    for (const QString &code : codes)
        lines.append(code + u'=' + code);
    return lines;
}

QStringList TfmEditStavka::LoadPreferenceCodes()
{
    QStringList lines;
    TDataSet *prefs = dm_nsi ? dm_nsi->Table(QStringLiteral("Kod_pref")) : nullptr;
    if (!prefs || !prefs->Active())
        return lines;
    const TBookmark at = prefs->GetBookmark();
    prefs->DisableControls();
    for (prefs->First(); !prefs->Eof(); prefs->Next()) {
        // Only rows whose TYPE, trimmed, is "2" are offered; if the table has no TYPE field, every
        // row with a code is. The codes stay in table order.
        const TField *type = prefs->FindField(QStringLiteral("TYPE"));
        if (type && type->AsString().trimmed() != QStringLiteral("2"))
            continue;
        if (const QString code = prefs->FieldByName(QStringLiteral("CODE"))->AsString(); !code.isEmpty())
            lines.append(code + u'=' + code);
    }
    if (prefs->BookmarkValid(at))
        prefs->GotoBookmark(at);
    prefs->EnableControls();
    return lines;
}

QStringList TfmEditStavka::LoadSigns()
{
    QStringList list;
    FillSignList(list, true);
    // An empty entry is taken out before the list is offered as choices.
    list.removeAll(QString());
    return list;
}

// Starts a row whose first cell has a text and no field. m_rows and m_captions grow together and
// are read by the same index, so rows must be added only here.
void TfmEditStavka::AddRow(const QString &caption, IZRNDataRecord *record)
{
    TCellEditRow row;
    TCellEditData own;
    own.Record = ComPtr<IZRNDataRecord>(record);
    own.Text = caption;
    row.push_back(std::move(own));
    m_rows.push_back(std::move(row));
    m_captions.push_back(caption);
}

// Adds to the row begun last, so AddRow() must come first. A field name the record does not know
// leaves the cell without a field, and CellText() then shows its fixed text. An empty choice list
// leaves Choices unset, which selects the text editor.
void TfmEditStavka::AddCell(int column, IZRNDataRecord *record, const QString &field,
                            const QStringList &choices, const QString &text, int position, int width)
{
    TCellEditData cell;
    cell.Column = column;
    cell.Record = ComPtr<IZRNDataRecord>(record);
    if (!field.isEmpty() && record) {
        ComPtr<IZRNDataField> f;
        if (record->FindField(field, f.put()) == S_OK && f)
            cell.Field = f;
    }
    if (!choices.isEmpty())
        cell.Choices = choices;
    cell.Text = text;
    cell.Position = position;
    cell.Width = width;
    m_rows.back().push_back(std::move(cell));
}

// Rebuilds every row, so pointers obtained from Cell() before the call are no longer valid. A
// foreign country gets three rows (import duty, excise, VAT). Otherwise there are ten, or eleven
// when the goods have a record for other countries' duties.
void TfmEditStavka::BuildRateTree()
{
    m_rows.clear();
    m_captions.clear();
    IZRNDataRecord *g = m_goods.get();
    const QStringList signs = LoadSigns();
    const bool home = m_home;
    // a rate with its unit and sign, the second rate with its unit, then the third
    const auto rates = [&](const char *prefix, int sign, bool second, bool third) {
        // With "AKC" the cells are bound to AKC, AKCEDI, AKCSIGN, AKC2 and AKCEDI2, then to
        // AKCSIGN2 if second is set, and to AKC3 and AKCEDI3 if third is set. All the unit cells
        // of a row offer the same list.
        const QString p = QLatin1String(prefix);
        const QStringList types = LoadRateTypes(sign);
        AddCell(1, g, p);
        AddCell(2, g, p + QStringLiteral("EDI"), types);
        AddCell(3, g, p + QStringLiteral("SIGN"), signs);
        AddCell(4, g, p + u'2');
        AddCell(5, g, p + QStringLiteral("EDI2"), types);
        if (second)
            AddCell(6, g, p + QStringLiteral("SIGN2"), signs);
        if (third) {
            AddCell(7, g, p + u'3');
            AddCell(8, g, p + QStringLiteral("EDI3"), types);
        }
    };
    if (home) {
        AddRow(QStringLiteral("Экспортная пошлина"), g);
        rates("EXP", 0, true, true);
        if (EditStHasField(g, QStringLiteral("EXPCODE")))
            AddCell(9, g, QStringLiteral("EXPCODE"), LoadServiceCodes(50));
    }
    AddRow(QStringLiteral("Импортная пошлина"), g);
    rates("IMP", 1, true, true);
    AddCell(10, g, QStringLiteral("IMPPREF"), LoadPreferenceCodes());
    AddRow(QStringLiteral("Акциз"), g);
    rates("AKC", 2, true, true);
    if (home)
        AddCell(9, g, QStringLiteral("AKCCODE"), LoadServiceCodes(53));
    AddRow(QStringLiteral("НДС"), g);
    AddCell(1, g, QStringLiteral("NDS"));
    // The unit is a fixed "%" without a field. NDSEDI is edited in column 10 instead, which on the
    // other rows holds the preference.
    AddCell(2, g, QString(), {}, QStringLiteral("%"));
    AddCell(10, g, QStringLiteral("NDSEDI"), LoadRateTypes(3));
    if (home) {
        const bool stuff1 = EditStHasField(g, QStringLiteral("STUFF1"));
        const QStringList kinds99 = LoadRateTypes(99);
        AddRow(QStringLiteral("Обеспечение"), g);
        AddCell(1, g, QStringLiteral("DEPOSIT"));
        AddCell(2, g, QStringLiteral("DEPOSITEDI"), LoadRateTypes(4));
        AddRow(QStringLiteral("Дополнительная пошлина"), g);
        AddCell(1, g, QStringLiteral("IMPDOP"));
        AddCell(2, g, QString(), {}, QStringLiteral("%"));
        const struct
        {
            const char *Caption, *Prefix;
            int Sign;
        } duties[] = {{"Временная пошлина", "IMPTMP", 16},
                      {"Антидемпинговая пошлина", "IMPDEMP", 19},
                      {"Компенсационная пошлина", "IMPCOMP", 20}};
        // The three duties share the single field STUFF1. Each row is given a width of 1 and its
        // own position in it: 1 for IMPTMP, 2 for IMPDEMP, 3 for IMPCOMP. Reordering the duties
        // would therefore swap the meaning of stored values.
        int slot = 1;
        for (const auto &d : duties) {
            AddRow(QString::fromUtf8(d.Caption), g);
            rates(d.Prefix, d.Sign, false, false);
            if (stuff1)
                AddCell(9, g, QStringLiteral("STUFF1"), kinds99, QString(), slot, 1);
            ++slot;
        }
        // These cells are bound to the countries' record, not to the goods, so an edit here goes
        // into a different record from the rest of the grid.
        if (IZRNDataRecord *cc = m_goodsCountries.get()) {
            const QStringList types = LoadRateTypes(1);
            AddRow(QStringLiteral("Пошлина др. стран"), cc);
            AddCell(1, cc, QStringLiteral("MIN"));
            AddCell(2, cc, QStringLiteral("TYPEMIN"), types);
            AddCell(3, cc, QStringLiteral("SIGN"), signs);
            AddCell(4, cc, QStringLiteral("MAX"));
            AddCell(5, cc, QStringLiteral("TYPEMAX"), types);
            AddCell(6, cc, QStringLiteral("SIGN2"), signs);
            AddCell(7, cc, QStringLiteral("MIN2"));
            AddCell(8, cc, QStringLiteral("TYPEMIN2"), types);
        }
        AddRow(QStringLiteral("Сборы ПП 710"), g);
        AddCell(1, g, QStringLiteral("FEES"));
        AddCell(2, g, QStringLiteral("FEESEDI"), LoadRateTypes(22));
    }

    // Also drops the old items and headers, so the header labels are set again below.
    lst->clear();
    lst->setColumnCount(s_editStColumnCount);
    lst->setRowCount(RowCount());
    QStringList captions;
    for (int c = 0; c < s_editStColumnCount; ++c) {
        captions.append(QString::fromUtf8(s_editStColumns[c].Caption));
        lst->setColumnWidth(c, s_editStColumns[c].Width);
    }
    lst->setHorizontalHeaderLabels(captions);
    for (int c = 0; c < s_editStColumnCount; ++c)
        if (QTableWidgetItem *h = lst->horizontalHeaderItem(c))
            h->setToolTip(QString::fromUtf8(s_editStColumns[c].Hint));
    for (int r = 0; r < RowCount(); ++r) {
        lst->setRowHeight(r, s_editStRowHeight);
        for (int c = 0; c < s_editStColumnCount; ++c) {
            auto *item = new QTableWidgetItem;
            const bool editable = IsCellEditable(m_rows[r], c);
            // startEdit() relies on this flag as well as on IsCellEditable(), since the view
            // refuses to open an editor on an item without it.
            item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                    : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setBackground(editable ? QColor(Qt::white) : s_editStHeader);
            if (!editable) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setForeground(s_editStNavy);
            }
            lst->setItem(r, c, item);
        }
    }
    // no narrower than the rows' bold names and the columns' captions: the
    // widths were set for a smaller font than the one the grid draws with
    QFont bold = lst->font();
    // The row names are drawn bold, as cells that cannot be edited, so they must be measured in
    // bold too.
    bold.setBold(true);
    const QFontMetrics names(bold);
    const QFontMetrics heads(lst->horizontalHeader()->font());
    for (int c = 0; c < s_editStColumnCount; ++c) {
        // A column only ever grows here. A row name 170 pixels wide needs 170 + 12 = 182, so
        // column 0 goes from 150 to 182; one of 120 needs 132 and leaves it at 150.
        int wanted = heads.horizontalAdvance(captions[c]) + s_editStPadding;
        if (c == 0)
            for (const QString &caption : std::as_const(m_captions))
                wanted = std::max(wanted, names.horizontalAdvance(caption) + s_editStPadding);
        if (wanted > lst->columnWidth(c))
            lst->setColumnWidth(c, wanted);
    }
    lst->horizontalHeader()->setStretchLastSection(true);
    refreshCells();
}

// Rereads the whole grid rather than one cell, because a unit's text can depend on the rate to its
// left. Blocking the widget's signals keeps setText() from being reported as a change; the model
// still tells the view to repaint.
void TfmEditStavka::refreshCells()
{
    const QSignalBlocker block(lst);
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < s_editStColumnCount; ++c)
            if (QTableWidgetItem *item = lst->item(r, c))
                item->setText(CellText(r, c));
}

// Sizes the window to show all rows and columns without scrolling. It counts on each row being
// s_editStRowHeight high, as BuildRateTree() sets it: eleven rows take 11 * 22 = 242 pixels, three
// take 66, plus header, frame and button bar.
void TfmEditStavka::FitWindow()
{
    int width = 0;
    for (int c = 0; c < s_editStColumnCount; ++c)
        width += lst->columnWidth(c);
    const int border = lst->frameWidth();
    const QWidget *bottom = BitBtn1->parentWidget();
    const int height = RowCount() * s_editStRowHeight + lst->horizontalHeader()->sizeHint().height() +
                       2 * border + bottom->sizeHint().height() + 8; // the grid lines of the rows
    resize(width + 2 * border, height);
    lblState->clear();
}

// Gives an empty string for a row out of range, so -1 for "no current row" may be passed.
QString TfmEditStavka::RowCaption(int row) const
{
    return row >= 0 && row < RowCount() ? m_captions[row] : QString();
}

int TfmEditStavka::FindRow(const QString &caption) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (m_captions[r] == caption)
            return r;
    return -1;
}

// Null for a row out of range or a column the row has no cell for. The pointer leads into m_rows
// and holds until the next BuildRateTree().
TCellEditData *TfmEditStavka::Cell(int row, int column)
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return GetCellData(m_rows[row], column);
}

// The text the grid displays: a cell with a field shows the field's value, one without shows its
// fixed text. Where there is a choice list, the text is passed through CellChoiceText() unless it
// is empty.
QString TfmEditStavka::CellText(int row, int column)
{
    const TCellEditData *cell = Cell(row, column);
    if (!cell)
        return QString();
    if (!cell->Field) {
        // a unit after an empty rate is not shown
        if (column == 2 || column == 5 || column == 8)
            if (const TCellEditData *before = Cell(row, column - 1);
                before && before->Field && before->Field->IsNull())
                return QString();
        if (cell->Choices && !cell->Text.isEmpty())
            return CellChoiceText(*cell->Choices, cell->Text);
        return cell->Text;
    }
    const QString text = GetCellText(*cell);
    if (cell->Choices && !text.trimmed().isEmpty())
        return CellChoiceText(*cell->Choices, text);
    return text;
}

int TfmEditStavka::CurrentRow() const
{
    return lst->currentRow();
}

int TfmEditStavka::CurrentColumn() const
{
    return lst->currentColumn();
}

void TfmEditStavka::SetCurrentCell(int row, int column)
{
    lst->setCurrentCell(row, column);
}

// Does nothing without a current cell, on a cell that cannot be edited or while an editor is open.
// Deferred calls may therefore pile up: the first one opens the editor and the others return.
void TfmEditStavka::startEdit()
{
    const int r = CurrentRow(), c = CurrentColumn();
    if (r < 0 || c < 0 || !IsCellEditable(m_rows[r], c) || m_delegate->openEditor())
        return;
    lst->edit(lst->model()->index(r, c));
}

// Stores what the open editor holds, if there is one, then refreshes, because a new rate may bring
// its unit into view.
void TfmEditStavka::EndCellEdit()
{
    m_delegate->commit();
    refreshCells();
}

// Focus goes back to the grid, where eventFilter() handles the keys while no editor is open.
void TfmEditStavka::CancelCellEdit()
{
    m_delegate->cancel();
    lst->setFocus();
}

// Searches from the given column, itself included, to the edge of the row. A start beyond the
// edge, such as column 11, finds nothing, so callers may pass column + 1 or column - 1 unchecked;
// foundColumn is then left as it was.
bool TfmEditStavka::FindEditableCell(int row, int column, bool rightwards, int &foundColumn)
{
    for (int c = column; c >= 0 && c < s_editStColumnCount; c += rightwards ? 1 : -1)
        if (IsCellEditable(m_rows[row], c)) {
            foundColumn = c;
            return true;
        }
    return false;
}

// Directions: 0 forwards, 1 backwards, 2 down, 3 up. When no target is found the current cell and
// its open editor stay as they are.
void TfmEditStavka::MoveFocus(int direction)
{
    const int rows = RowCount();
    if (!rows)
        return;
    // With no current cell the view reports -1; the search then starts from the first row and
    // column.
    int row = std::max(CurrentRow(), 0);
    const int column = std::max(CurrentColumn(), 0);
    int found = -1;
    bool ok = false;
    switch (direction) {
    case 0:
        ok = FindEditableCell(row, column + 1, true, found);
        // Goes on through the following rows, wrapping from last to first. With three rows, going
        // forwards from row 2, column 10 tries column 11, finds nothing, and continues at row 0,
        // column 1. The last round comes back to the starting row, so editable cells to the left
        // of the start are reached too.
        for (int i = 0; !ok && i < rows; ++i) {
            row = (row + 1) % rows;
            ok = FindEditableCell(row, 1, true, found);
        }
        break;
    case 1:
        ok = FindEditableCell(row, column - 1, false, found);
        for (int i = 0; !ok && i < rows; ++i) {
            // Adding rows before taking the remainder keeps the index from going negative: from
            // row 0 of 3, (0 + 3 - 1) % 3 = 2.
            row = (row + rows - 1) % rows;
            ok = FindEditableCell(row, s_editStColumnCount - 1, false, found);
        }
        break;
    case 2:
        // Up and down look at the neighbouring row only, starting in the same column and then
        // trying both sides: down searches to the right first, up to the left first.
        row = (row + 1) % rows;
        ok = FindEditableCell(row, column, true, found) || FindEditableCell(row, column, false, found);
        break;
    case 3:
        row = (row + rows - 1) % rows;
        ok = FindEditableCell(row, column, false, found) || FindEditableCell(row, column, true, found);
        break;
    default:
        break;
    }
    if (!ok)
        return;
    // The value is stored while its cell is still the current one. Changing the current cell then
    // opens the next editor through currentCellChanged.
    EndCellEdit();
    SetCurrentCell(row, found);
}

// Handles the keys while the grid itself has the focus; those typed into an open editor pass
// through the delegate's filter. Left and Right act as backwards and forwards here, skipping cells
// that cannot be edited.
bool TfmEditStavka::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lst && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Right:
            MoveFocus(shift && key->key() == Qt::Key_Tab ? 1 : 0);
            return true;
        case Qt::Key_Backtab:
        case Qt::Key_Left:
            MoveFocus(1);
            return true;
        case Qt::Key_Down:
            MoveFocus(2);
            return true;
        case Qt::Key_Up:
            MoveFocus(3);
            return true;
        case Qt::Key_Escape:
            return true; // the tree keeps the dialog open
        default:
            break;
        }
    }
    return TDForm::eventFilter(watched, event);
}

void TfmEditStavka::BitBtn1Click()
{
    // A value still in the open editor has not reached its field yet, so it is stored before the
    // dialog closes.
    EndCellEdit();
    accept();
}

void TfmEditStavka::BitBtn2Click()
{
    // Cancelled, not committed: otherwise the editor would later write its old text over the
    // restored rate.
    CancelCellEdit();
    RestoreBaseRates();
    refreshCells();
    lst->setFocus();
    startEdit();
}

// The goods fields that RestoreBaseRates() copies for the home country and the only ones
// ApplyArchiveRates() will write. EXPCODE, FEES and FEESEDI are shown in the grid but are not in
// this list.
QStringList TfmEditStavka::homeBaseFields() const
{
    QStringList names{"EXP", "EXPEDI", "EXP2", "EXPEDI2", "EXPSIGN", "EXP3", "EXPEDI3", "EXPSIGN2"};
    names += s_editStForeignBase.mid(0, 9);  // IMP .. IMPPREF
    names += s_editStForeignBase.mid(9, 10); // the temporary and anti-dumping duties
    names += QStringList{
        "AKC",     "AKCEDI",     "AKC2",   "AKCEDI2", "AKCSIGN",    "AKC3",     "AKCEDI3",     "AKCSIGN2",
        "AKCCODE", "NDS",        "NDSEDI", "IMPCOMP", "IMPCOMPEDI", "IMPCOMP2", "IMPCOMPEDI2", "IMPCOMPSIGN",
        "DEPOSIT", "DEPOSITEDI", "STUFF1", "IMPDOP",  "LICEXP",     "LICIMP",   "KVOTAEXP",    "KVOTAIMP",
        "REG",     "STRATEG",    "DOUBLE", "NOPREF",  "PREF92",     "SAFETY",   "KLASS"};
    return names;
}

// Overwrites the goods' rates with the base ones. For a foreign country only the import, excise
// and VAT group of s_editStForeignBase is touched; otherwise the wider list is copied and the
// record of other countries' duties is rebuilt as well.
void TfmEditStavka::RestoreBaseRates()
{
    IZRNDataRecord *g = m_goods.get();
    if (!m_home) {
        EditStCopyFields(g, m_base.get(), s_editStForeignBase);
        g->SafePost();
        return;
    }
    EditStCopyFields(g, m_base.get(), homeBaseFields());
    // EXPCODE is not among the copied fields, so it is cleared; a code chosen for the previous
    // export duty would otherwise remain beside the restored one.
    ComPtr<IZRNDataField> code;
    if (g->FindField(QStringLiteral("EXPCODE"), code.put()) == S_OK && code)
        SafeCallCheck(code->Clear());
    SafeCallCheck(g->Post());
    IZRNDataRecord *cc = m_goodsCountries.get();
    if (!cc)
        return;
    // The old rows go even when the base has none to put in their place. Otherwise one new row is
    // filled from the row on which the base record stands.
    SafeCallCheck(cc->DeleteAll());
    if (!EditStHasRows(m_baseCountries.get()))
        return;
    SafeCallCheck(cc->Append());
    EditStCopyFields(cc, m_baseCountries.get(),
                     {"MIN", "TYPEMIN", "MAX", "TYPEMAX", "SIGN", "SIGN2", "MIN2", "TYPEMIN2"});
    cc->SafePost();
}

// Hands the goods' G33 to the archive service and applies the rates it returns. Any result other
// than S_OK leaves the goods and the open editor untouched.
void TfmEditStavka::btnArchiveClick()
{
    const ComPtr<IZRNTnvedArchive> archive = HostService<IZRNTnvedArchive>();
    if (!archive)
        return;
    QString text;
    if (archive->ShowArchive(EditStText(m_goods.get(), QStringLiteral("G33")),
                             m_import ? QStringLiteral("0") : QStringLiteral("1"), &text) != S_OK)
        return;
    CancelCellEdit();
    if (const QString error = ApplyArchiveRates(text); !error.isEmpty())
        ShowErrorMsg(error);
    refreshCells();
    lst->setFocus();
    startEdit();
}

// Takes a JSON object of field names and values. Returns an empty string on success, also when
// there was nothing to write, and otherwise the message to show. For {"imp": "5,5", "FEES": 1}, a
// numeric IMP becomes 5.5 and FEES is ignored, since homeBaseFields() does not list it.
QString TfmEditStavka::ApplyArchiveRates(const QString &text)
{
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("Архив ставок вернул не набор ставок; ставки товара не изменены.");
    const QStringList allowed = homeBaseFields();
    IZRNDataRecord *g = m_goods.get();
    // every value checked first: a bad one changes nothing
    std::vector<std::pair<ComPtr<IZRNDataField>, std::optional<QString>>> writes;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key().toUpper();
        if (!allowed.contains(name))
            continue;
        ComPtr<IZRNDataField> field;
        if (g->FindField(name, field.put()) != S_OK || !field)
            continue;
        const QJsonValue v = it.value();
        if (v.isNull()) {
            writes.emplace_back(field, std::nullopt);
            continue;
        }
        QString value;
        // Fifteen significant digits give back a decimal as it was written: 0.1 stays "0.1", where
        // seventeen would give 0.10000000000000001. A boolean, an array or an object is refused.
        if (v.isDouble())
            value = QString::number(v.toDouble(), 'g', 15);
        else if (v.isString())
            value = v.toString();
        else
            return QStringLiteral("Архив ставок: неверное значение поля %1; ставки товара не изменены.")
                .arg(name);
        if (field->IsNumeric()) {
            QString number = value.trimmed();
            number.replace(u',', u'.');
            bool ok = false;
            number.toDouble(&ok);
            if (!number.isEmpty() && !ok)
                return QStringLiteral("Архив ставок: поле %1 не число (%2); ставки товара не изменены.")
                    .arg(name, value);
            if (number.isEmpty()) {
                writes.emplace_back(field, std::nullopt);
                continue;
            }
            value = number;
        }
        writes.emplace_back(field, value);
    }
    // Without this return the record would be put into edit state and posted with nothing changed.
    if (writes.empty())
        return QString();
    SafeCallCheck(g->Edit());
    for (auto &[field, value] : writes) {
        if (value)
            SafeCallCheck(field->SetAsString(*value));
        else
            SafeCallCheck(field->Clear());
    }
    SafeCallCheck(g->Post());
    return QString();
}

// Returns true only when the dialog was accepted, and false at once without a goods record.
// goodsCountries may be null: its row is then left out and RestoreBaseRates() skips that part.
bool EditRatesManually(IZRNDataRecord *goods, IZRNDataRecord *goodsCountries, IZRNDataRecord *base,
                       IZRNDataRecord *baseCountries, const QString &country, bool import)
{
    if (!goods)
        return false;
    TfmEditStavka dialog(goods, goodsCountries, base, baseCountries, country, import);
    return RunReferenceDialog(&dialog) == QDialog::Accepted;
}
