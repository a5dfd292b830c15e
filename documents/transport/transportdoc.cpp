// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/transportdoc.h"

#include "data/client/cdstable.h"
#include "data/drivers/zrn_strings.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/editors/frase.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QEvent>

#include <algorithm>
#include <cmath>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

// --- TDocChoiceGroup --------------------------------------------------------------------------

TDocChoiceGroup::TDocChoiceGroup(QObject *owner, TDataSource *source, const QString &field,
                                 const QList<QPair<QCheckBox *, QVariant>> &boxes)
    : QObject(owner), m_link(std::make_unique<TFieldDataLink>())
{
    m_link->SetDataSource(source);
    m_link->SetFieldName(field);
    // Called when the table moves or its data change, so the ticks follow the current record.
    m_link->OnDataChange = [this] { show(); };
    for (const auto &[box, value] : boxes) {
        m_boxes.append({box, value});
        // The clicked signal comes from a click and not from setChecked, so redrawing the ticks in
        // show() stores nothing.
        connect(box, &QCheckBox::clicked, this, [this, value = value] {
            if (m_showing)
                return;
            try {
                Store(value);
            } catch (const std::exception &e) {
                // Qt has already flipped the clicked box by now; the ticks go back to what the
                // field holds before the message appears.
                show();
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
    }
    show();
}

TDocChoiceGroup::~TDocChoiceGroup() = default;

void TDocChoiceGroup::Store(const QVariant &value)
{
    TField *field = m_link->Field();
    if (!field)
        return;
    TDataSet *table = field->DataSet();
    // A click on the ticked box finds its value already held, so nothing is written and show()
    // ticks it again: clicking cannot empty the group. With "1" held, a click on the box of "2"
    // writes "2" and moves the tick there.
    if (!holds(value)) {
        if (!IsEditState(table->State()))
            table->Edit();
        if (field->DataType() == ftBoolean)
            field->SetAsBoolean(value.toBool());
        else
            field->SetAsString(value.toString());
    }
    // Posts the whole record, so changes pending in other fields are stored along with the choice.
    if (IsEditState(table->State()))
        table->Post();
    show();
}

bool TDocChoiceGroup::holds(const QVariant &value) const
{
    const TField *field = m_link->Field();
    // Null matches no box, not even one that stands for false, so an unanswered Boolean shows
    // without a tick.
    if (!field || field->IsNull())
        return false;
    if (field->DataType() == ftBoolean)
        return field->AsBoolean() == value.toBool();
    // Only the field is trimmed: a padded "1 " matches the value "1", but a value given with outer
    // spaces would match nothing.
    return field->AsString().trimmed() == value.toString();
}

void TDocChoiceGroup::show()
{
    m_showing = true;
    for (const auto &[box, value] : std::as_const(m_boxes))
        if (box)
            box->setChecked(holds(value));
    m_showing = false;
}

// --- helpers ----------------------------------------------------------------------------------

QDate TransportDeclDate()
{
    const TField *f = dm && dm->Decl->Active() && !dm->Decl->IsEmpty()
                          ? dm->Decl->FindField(QStringLiteral("G542"))
                          : nullptr;
    // An invalid date stands for no date; PickCountryName tests for it.
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

QDate TransportFieldDate(const TField *field)
{
    if (!field || field->IsNull())
        return {};
    const QVariant v = field->AsVariant();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Numbers are taken as TDateTime day counts: 367 gives 1 January 1901.
        return DateTimeToQDate(v.toDouble());
    default:
        break;
    }
    const QString text = v.toString().trimmed();
    // ISO is tried on the first ten characters so that a time may follow: "2024-03-05 10:15" gives
    // 5 March 2024. The second form must match the whole text, so "05.03.2024" is read, but with a
    // time after it the result is invalid.
    const QDate iso = QDate::fromString(text.left(10), Qt::ISODate);
    return iso.isValid() ? iso : QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
}

double TransportFieldNumber(const TField *field)
{
    if (!field || field->IsNull())
        return 0;
    bool ok = false;
    // A decimal comma is accepted: "12,5" gives 12.5. Text with an inner space, such as "1 200",
    // fails and ends as 0, which a caller cannot tell from a stored zero.
    const double v = field->AsVariant().toString().trimmed().replace(u',', u'.').toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

QString TransportText(TDataSet *table, const QString &field)
{
    // While a first record is being inserted, the table may still count as empty though its fields
    // already hold values; the dsInsert test keeps them readable.
    if (!table || !table->Active() || (table->IsEmpty() && table->State() != dsInsert))
        return {};
    const TField *f = table->FindField(field);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// --- TfmTransportDoc --------------------------------------------------------------------------

TfmTransportDoc::TfmTransportDoc(QWidget *owner, IUnknown *context, TcdsTable *table,
                                 const TTransportDocSpec &spec)
    : TMDIChildForm(owner, context), m_spec(spec), m_table(table)
{
    setObjectName(QLatin1String(spec.formName));
    setWindowTitle(spec.title);
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("DataSource1"));
    if (m_table && !m_table->Active())
        m_table->Open();
    m_source->SetDataSet(m_table);
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_scroll = new QScrollArea(ClientArea());
    m_scroll->setObjectName(QStringLiteral("ScrollBox1"));
    m_scroll->setWidgetResizable(true);
    auto *page = new QWidget(m_scroll);
    m_grid = new QGridLayout(page);
    // Four grid columns make two visible ones: labels stand in 0 and 2, boxes in 1 and 3, and only
    // the boxes take up spare width.
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(3, 1);
    m_scroll->setWidget(page);
    ClientArea()->layout()->addWidget(m_scroll);
    SetScrollTarget(m_scroll);
    if (!m_spec.reportType.isEmpty())
        OnPrint = [this](QObject *) { Guarded([this] { PrintDocument(); }); };
    if (m_spec.sheets)
        buildNavigator();
}

TfmTransportDoc::~TfmTransportDoc()
{
    // The source is a child object, deleted after the members of this class. With its hooks
    // cleared it cannot call back into a half-destroyed window.
    m_source->OnStateChange = {};
    m_source->OnDataChange = {};
}

void TfmTransportDoc::buildNavigator()
{
    const struct
    {
        const char *name;
        const char *caption;
        void (TfmTransportDoc::*click)();
    } buttons[] = {
        {"nbFirst", "Первый лист", &TfmTransportDoc::FirstSheet},
        {"nbPrior", "Предыдущий лист", &TfmTransportDoc::PriorSheet},
        {"nbNext", "Следующий лист", &TfmTransportDoc::NextSheet},
        {"nbLast", "Последний лист", &TfmTransportDoc::LastSheet},
        {"nbInsert", "Добавить лист", &TfmTransportDoc::InsertSheet},
        {"nbDelete", "Удалить лист", &TfmTransportDoc::DeleteSheet},
    };
    for (const auto &b : buttons)
        AddToolItem(QLatin1String(b.name), QString::fromUtf8(b.caption),
                    [this, click = b.click] { (this->*click)(); });
    // An item without a click serves as the label for the sheet number and count.
    m_counter = AddToolItem(QStringLiteral("lbSheet"), QString(), {});
    m_counter->SetEnabled(false);
    m_source->OnStateChange = [this](TDataSource *) { RefreshSheetCounter(); };
    // A null field reports a move or reload of the record. A change in a single field is passed
    // over, since it leaves the count as it was.
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            RefreshSheetCounter();
    };
    RefreshSheetCounter();
}

TTBItem *TfmTransportDoc::AddToolItem(const QString &name, const QString &caption,
                                      const std::function<void()> &click)
{
    auto *item = new TTBItem(ToolbarItems(), caption);
    item->setObjectName(name);
    item->SetHint(caption);
    // An empty function must not be wrapped: the item would then have a handler that throws when
    // called.
    if (click)
        item->OnClick = [this, click](QObject *) { Guarded(click); };
    ToolbarItems()->Add(item);
    m_items.insert(name, item);
    return item;
}

void TfmTransportDoc::Guarded(const std::function<void()> &work)
{
    RunTransportCommand(work);
}

void RunTransportCommand(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

TTBItem *AddListAction(TTBCustomItem *toolbar, TTBCustomItem *menu, const QString &name,
                       const QString &caption, const std::function<void()> &click)
{
    auto *item = new TTBItem(toolbar, caption);
    item->setObjectName(name);
    item->SetHint(caption);
    item->OnClick = [click](QObject *) { RunTransportCommand(click); };
    toolbar->Add(item);
    auto *entry = new TTBItem(menu, caption);
    // Two characters are cut, so the name needs a prefix of that length: "tbNew" gives the menu
    // entry "miNew".
    entry->setObjectName(QStringLiteral("mi") + name.mid(2));
    entry->OnClick = item->OnClick;
    menu->Add(entry);
    return item;
}

QString TfmTransportDoc::BoxFieldName(const QWidget *control, const TField *field)
{
    // The field wins over the control. Without it the name comes from the control, less the prefix
    // given in MakeBox: "ctNum" gives "NUM". The result is in upper case, so callers must compare
    // with upper-case literals.
    if (field)
        return field->FieldName().toUpper();
    const QString name = control ? control->objectName().toUpper() : QString();
    return name.startsWith(u"CT") ? name.mid(2) : name;
}

QWidget *TfmTransportDoc::MakeBox(const char *field, TBoxKind kind, QWidget *page)
{
    QWidget *control = nullptr;
    if (kind == bkMemo) {
        auto *memo = new TDBMemo(page);
        memo->SetDataSource(m_source);
        memo->SetDataField(QLatin1String(field));
        memo->setMaximumHeight(56);
        memo->setTabChangesFocus(true);
        control = memo;
    } else if (kind == bkDate) {
        auto *date = new TDBDateEdit(page);
        date->SetDataSource(m_source);
        date->SetDataField(QLatin1String(field));
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        control = date;
    } else {
        auto *edit = new TDBEdit(page);
        edit->SetDataSource(m_source);
        edit->SetDataField(QLatin1String(field));
        control = edit;
    }
    // Box() and BoxFieldName() rely on this "ct" prefix to get from field to control and back.
    control->setObjectName(QStringLiteral("ct") + QLatin1String(field));
    // Lets eventFilter see double clicks on the box.
    control->installEventFilter(this);
    return control;
}

QWidget *TfmTransportDoc::AddBox(const char *field, const QString &caption, TBoxKind kind)
{
    QWidget *page = m_scroll->widget();
    QWidget *control = MakeBox(field, kind, page);
    int &row = m_rows[m_column];
    auto *label = new QLabel(caption, page);
    label->setBuddy(control);
    // Visible column 0 uses grid columns 0 and 1, and column 1 uses 2 and 3. Each visible column
    // counts its own rows, so the two may differ in length.
    m_grid->addWidget(label, row, m_column * 2, Qt::AlignTop);
    m_grid->addWidget(control, row, m_column * 2 + 1);
    ++row;
    return control;
}

void TfmTransportDoc::AddRow(const QString &caption, QWidget *widget)
{
    QWidget *page = m_scroll->widget();
    widget->setParent(page);
    int &row = m_rows[m_column];
    m_grid->addWidget(new QLabel(caption, page), row, m_column * 2);
    m_grid->addWidget(widget, row++, m_column * 2 + 1);
}

void TfmTransportDoc::AddLine(const QString &caption, const QList<QByteArray> &fields)
{
    auto *holder = new QWidget(m_scroll->widget());
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    for (const QByteArray &field : fields)
        line->addWidget(MakeBox(field.constData(), bkEdit, holder));
    AddRow(caption, holder);
}

void TfmTransportDoc::AddWide(QWidget *widget)
{
    widget->setParent(m_scroll->widget());
    int &row = m_rows[0];
    // Starts below the longer column and then levels both: with 5 and 3 rows filled, the widget
    // takes row 5 across all four grid columns and both columns go on at row 6.
    row = std::max(m_rows[0], m_rows[1]);
    m_grid->addWidget(widget, row++, 0, 1, 4);
    m_rows[1] = row;
}

QWidget *TfmTransportDoc::Page() const
{
    return m_scroll->widget();
}

void TfmTransportDoc::AddSection(const QString &caption)
{
    // The label is rich text, so the caption is escaped; otherwise a "<" or "&" in it would be
    // read as markup.
    auto *label = new QLabel(QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped()), m_scroll->widget());
    int &row = m_rows[m_column];
    m_grid->addWidget(label, row++, m_column * 2, 1, 2);
}

TDocChoiceGroup *TfmTransportDoc::AddChoice(const char *field, const QString &caption,
                                            const QList<QPair<QString, QVariant>> &values)
{
    QWidget *page = m_scroll->widget();
    auto *holder = new QWidget(page);
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QCheckBox *, QVariant>> boxes;
    int i = 0;
    for (const auto &[text, value] : values) {
        auto *box = new QCheckBox(text, holder);
        // Boxes are numbered from 1 in the order of the values, so reordering the values renames
        // them.
        box->setObjectName(QStringLiteral("cb%1_%2").arg(QLatin1String(field)).arg(++i));
        line->addWidget(box);
        boxes.append({box, value});
    }
    line->addStretch();
    int &row = m_rows[m_column];
    m_grid->addWidget(new QLabel(caption, page), row, m_column * 2);
    m_grid->addWidget(holder, row++, m_column * 2 + 1);
    auto *group = new TDocChoiceGroup(this, m_source, QLatin1String(field), boxes);
    m_choices.insert(QString::fromLatin1(field).toUpper(), group);
    return group;
}

void TfmTransportDoc::SetColumn(int column)
{
    // Anything but 0 means the right column, which keeps m_column a valid index into m_rows.
    m_column = column == 0 ? 0 : 1;
}

QWidget *TfmTransportDoc::Box(const QString &field) const
{
    // The search ignores case and reaches nested widgets, so boxes made by AddLine are found as
    // well. A field without a box gives null.
    const QString name = (QStringLiteral("ct") + field).toUpper();
    for (QWidget *w : findChildren<QWidget *>())
        if (w->objectName().toUpper() == name)
            return w;
    return nullptr;
}

bool TfmTransportDoc::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto *control = qobject_cast<QWidget *>(watched);
            control && dynamic_cast<TDBControl *>(control)) {
            // A double click on a data-bound box starts the dictionary pick; returning true keeps
            // the box from handling the click itself.
            MDISelDictClick(control);
            return true;
        }
    }
    return TMDIChildForm::eventFilter(watched, event);
}

void TfmTransportDoc::PostChanges()
{
    // The focused box hands over its text first. This may put the table into edit state, so the
    // state is tested only afterwards.
    if (auto *control = dynamic_cast<TDBControl *>(focusWidget()))
        control->DataLink()->UpdateDataNow();
    if (m_table && m_table->Active() && IsEditState(m_table->State()))
        m_table->Post();
}

bool TfmTransportDoc::CanClose()
{
    PostChanges();
    return true;
}

void TfmTransportDoc::closeEvent(QCloseEvent *event)
{
    bool close = true;
    try {
        // A failed Post arrives here as an exception. It is shown and keeps the window open, so
        // the typed data are not lost, and it does not escape into the Qt event loop.
        close = CanClose();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        close = false;
    }
    if (!close) {
        event->ignore();
        return;
    }
    TMDIChildForm::closeEvent(event);
}

// --- sheets -------------------------------------------------------------------------------------

QString TfmTransportDoc::SheetCounterText() const
{
    if (!m_table || !m_table->Active())
        return {};
    const bool inserting = m_table->State() == dsInsert;
    // A record being inserted is not yet in RecordCount: with three stored sheets and a new one
    // pending, the caption says 4.
    const int count = m_table->RecordCount() + (inserting ? 1 : 0);
    return QStringLiteral(" Лист  %1 из %2%3")
        .arg(TransportText(m_table, SheetNumberField()))
        .arg(count)
        .arg(SheetCounterSuffix());
}

void TfmTransportDoc::RefreshSheetCounter()
{
    if (m_counter)
        m_counter->SetCaption(SheetCounterText());
}

void TfmTransportDoc::FirstSheet()
{
    // Posting comes before the move in all four sheet commands, so an error in Post leaves the
    // cursor on the sheet that caused it.
    PostChanges();
    m_table->First();
    RefreshSheetCounter();
}

void TfmTransportDoc::PriorSheet()
{
    PostChanges();
    m_table->Prior();
    RefreshSheetCounter();
}

void TfmTransportDoc::NextSheet()
{
    PostChanges();
    m_table->Next();
    RefreshSheetCounter();
}

void TfmTransportDoc::LastSheet()
{
    PostChanges();
    m_table->Last();
    RefreshSheetCounter();
}

void TfmTransportDoc::InsertSheet()
{
    if (IsDeclBlocked() || (dm && dm->IsDeclBlocked()))
        throw EZRNError(QStringLiteral("Декларация заблокирована."));
    PostChanges();
    // The question comes last in the test, so it is skipped for windows that do not offer a copy
    // and for an empty table. A copied sheet gets neither the defaults nor FillNewSheet.
    if (AsksCopyOnInsert() && !m_table->IsEmpty() && AskYesNo(QStringLiteral("Скопировать текущий лист?"))) {
        AppendRecordCopy(m_table, false, m_table);
        m_table->Post();
        RefreshSheetCounter();
        return;
    }
    m_table->Append();
    PrepareNewRecord();
    RefreshSheetCounter();
    try {
        // The defaults go in before FillNewSheet, so that a derived window can build on them or
        // replace them.
        ApplyFieldDefaults(GetDocumentType(), {m_table}, false, false);
        FillNewSheet();
        m_table->Post();
    } catch (...) {
        // A half-filled sheet is cancelled and the counter goes back to the stored count; the
        // error then travels on to the caller.
        if (IsEditState(m_table->State()))
            m_table->Cancel();
        RefreshSheetCounter();
        throw;
    }
    RefreshSheetCounter();
}

void TfmTransportDoc::DeleteSheet()
{
    if (!m_table->Active() || m_table->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить текущий лист?")))
        return;
    // Pending changes are dropped only after the user has agreed, so a refusal leaves them as they
    // were.
    if (IsEditState(m_table->State()))
        m_table->Cancel();
    m_table->Delete();
    // The window does not stay open without a sheet. After close() the method returns at once and
    // leaves the counter alone.
    if (m_table->IsEmpty()) {
        close();
        return;
    }
    RefreshSheetCounter();
}

void TfmTransportDoc::PrintDocument()
{
    // Text still in a box and pending changes are stored before the report is asked for.
    PostChanges();
    DeclWindowServices().PrintReport(m_spec.reportType,
                                     TransportText(dm ? dm->Decl : nullptr, QStringLiteral("ND")));
}

// --- fields and picks ---------------------------------------------------------------------------

QString TfmTransportDoc::Text(const QString &field) const
{
    return TransportText(m_table, field);
}

void TfmTransportDoc::WriteField(TField *field, const QString &text)
{
    // An equal text starts no edit, so picking the same value again leaves the record unchanged.
    if (!field || field->AsString() == text)
        return;
    TDataSet *table = field->DataSet();
    // The edit is started here but not posted; that is left to PostChanges or the closing of the
    // window.
    if (!IsEditState(table->State()))
        table->Edit();
    UpdateFieldString(field, text);
}

void TfmTransportDoc::Write(const QString &field, const QString &text)
{
    // A missing table or field passes on as null, and the write is then silently skipped.
    WriteField(m_table ? m_table->FindField(field) : nullptr, text);
}

QString TfmTransportDoc::JoinLines(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    // Empty parts are left out, so no separator stands alone: "Orion", "" and "Main street" joined
    // with ", " give "Orion, Main street".
    for (const QString &part : parts)
        if (const QString t = part.trimmed(); !t.isEmpty())
            kept << t;
    return kept.join(separator).trimmed();
}

bool TfmTransportDoc::PickParticipant(int kind, const QString &caption, const QString &inn,
                                      QHash<QString, QString> &chosen)
{
    const ComPtr<IZRNParticipantRegister> participants = HostService<IZRNParticipantRegister>();
    if (!participants)
        return false;
    const auto params = MakeCom<TZRNStringList>();
    if (!inn.isEmpty())
        params->SetValue(QStringLiteral("INN"), inn);
    const auto record = MakeCom<TZRNStringList>();
    if (participants->ChooseParticipant(kind, caption, params.get(), record.get()) != S_OK)
        return false;
    chosen.clear();
    // Keys are stored in upper case, so callers must ask for "INN", not "Inn". The map is cleared
    // only after a successful pick; otherwise the caller's values stay.
    for (int i = 0; i < record->GetCount(); ++i)
        chosen.insert(record->GetName(i).toUpper(), record->GetValueFromIndex(i));
    return true;
}

bool TfmTransportDoc::PickStation(const QString &start, QString &code, QString &name)
{
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (!selector)
        return false;
    // Only S_OK counts as a choice; S_FALSE, though a success code in COM, does not.
    return selector->Select(5017, start, &code, &name, QString()) == S_OK;
}

bool TfmTransportDoc::PickPhraseRow(const QString &group, const QString &title, const QStringList &columns,
                                    QStringList &values)
{
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    const auto list = MakeCom<TZRNStringList>(columns);
    const auto record = MakeCom<TZRNStringList>();
    if (!phrases || phrases->ShowPhrases(group, title, list.get(), record.get()) != S_OK)
        return false;
    values.clear();
    // Values are read by position and not by the names in columns, so these must run F1, F2 and on
    // without gaps. Two columns give F1 at index 0 and F2 at index 1.
    for (int i = 1; i <= columns.size(); ++i)
        values << record->GetValue(QStringLiteral("F%1").arg(i));
    return true;
}

void TfmTransportDoc::OfferPhrase(const QString &group, const QStringList &values)
{
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    if (!phrases)
        return;
    const auto list = MakeCom<TZRNStringList>();
    // The reverse of PickPhraseRow: index 0 goes to F1, index 1 to F2.
    for (int i = 0; i < values.size(); ++i)
        list->SetValue(QStringLiteral("F%1").arg(i + 1), values[i]);
    phrases->ShowWithValues(group, list.get());
}

bool TfmTransportDoc::PickCountryName(const QString &start, QString &shortName)
{
    const QDate date = TransportDeclDate();
    // The declaration's date goes with the request, or 0 when there is none.
    if (!SelectCountry(start, QStringLiteral("Выбор страны"), date.isValid() ? QDateToDateTime(date) : 0))
        return false;
    // SelectCountry does not hand the name back through its arguments, so it is read from
    // OksmtSelectedName straight after the successful call, before another pick can change it.
    shortName = OksmtSelectedName;
    return true;
}
