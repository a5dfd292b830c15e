// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/currency/fmvaluta.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/controls/cald.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxtemplate.h"
#include "reference/currency/dm_val.h"
#include "reference/currency/ratechart.h"
#include "services/tools/zrn_internet.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Holds the replaceable printing hook in a function-local static. It is empty until
// SetCurrencyReportPrinter fills it, and Print tests it before each call. Handing out a reference
// lets the setter exchange the stored value in place.
TCurrencyReportPrinter &ValutaReportPrinter()
{
    static TCurrencyReportPrinter printer;
    return printer;
}

// Today at local midnight, so the value carries no time of day. The date picker's handler converts
// its date the same way, which keeps the two comparable.
TDateTime ValutaToday()
{
    return QDateTimeToDateTime(QDate::currentDate().startOfDay());
}

// Drops the time of day, so later comparisons and day counts work on whole calendar days.
QDate ValutaDay(TDateTime date)
{
    return DateTimeToQDateTime(date).date();
}

// A date column of a query, whatever type the engine answers it with (a
// date, a date-time, its ISO text or a day number).
QDate ValutaFieldDate(const TField *field)
{
    const QVariant v = field->Value();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    case QMetaType::QString:
        // The first ten characters are the ISO date itself, so "2024-03-15T10:30:00" is cut to
        // "2024-03-15" before parsing. Text in another layout yields an invalid QDate.
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    case QMetaType::Double:
        return DateTimeToQDateTime(v.toDouble()).date();
    default:
        // Any other type gives an invalid QDate rather than an exception, so the caller has to be
        // ready for one.
        return {};
    }
}

// Tells a numeric code from a letter code: "840" gives true, "USD" gives false. Prepare uses the
// answer to choose between the KOD and BUK fields. An empty code counts as not numeric, because
// the loop alone would accept it.
bool ValutaDigits(const QString &code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code)
        if (!c.isDigit())
            return false;
    return true;
}

// The shared wait cursor of one command.
class TValutaWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to the object's lifetime restores the cursor on a throw too, and lets these objects nest.
    TValutaWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TValutaWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The pictures of the drawn columns: the flag, the change arrow, the outdated mark.
class TValutaCellDelegate final : public QStyledItemDelegate
{
public:
    // The form is the Qt parent and deletes the delegate, since a view does not take ownership of
    // the delegate it is given.
    explicit TValutaCellDelegate(TfmValuta *form) : QStyledItemDelegate(form), m_form(form) {}

    // Draws over the three picture columns and leaves the others, and rows beyond the record
    // count, to the base class. The field names don't match the drawings: column SMALL shows the
    // image stored in field BIG, while column BIG shows an arrow taken from field SIGN.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TDBGridEh *grid = m_form->Grid();
        TColumnEh *column = grid->Column(index.column());
        TDataSet *ds = grid->DataSet();
        const QString name = column ? column->FieldName() : QString();
        if (!ds || !ds->Active() || index.row() >= ds->RecordCount() ||
            (name != u"SMALL" && name != u"BIG" && name != u"MARKED")) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style first draws the cell with its text removed, which keeps the selection and
        // focus look. The picture then goes on top; without clearing the text the raw field value
        // would show beneath it.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, painter);
        // View rows count from 0 and records from 1, hence the + 1. The fields are looked up
        // inside the callback because that is where they belong to the painted row rather than to
        // the grid's current one.
        ds->ReadRecordAt(index.row() + 1, [&] {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRect r = option.rect;
            if (name == u"SMALL") {
                TField *flag = ds->FindField(QStringLiteral("BIG"));
                QImage image;
                // A missing field, a field that is not a blob or bytes Qt can't decode as an image
                // all leave the cell blank.
                if (flag && flag->DataType() == ftBlob && image.loadFromData(flag->AsBytes())) {
                    // The image is stretched to 20 by 16 pixels around the cell's centre whatever
                    // its own proportions. With the centre at (100, 50) the target starts at (90,
                    // 42).
                    const QRect target(r.center().x() - 10, r.center().y() - 8, 20, 16);
                    painter->drawImage(target, image);
                }
            } else if (name == u"BIG") {
                TField *sign = ds->FindField(QStringLiteral("SIGN"));
                // Only the sign counts, not the size of the number: above zero gives a green arrow
                // up, below zero a red arrow down. Zero and null draw nothing.
                if (sign && !sign->IsNull() && sign->AsInteger() != 0) {
                    const bool up = sign->AsInteger() > 0;
                    const QPoint c = r.center();
                    QPolygon arrow;
                    // Screen y grows downwards, so the arrow pointing up has its tip at c.y() - 4
                    // and its base at c.y() + 3. The other branch mirrors this.
                    if (up)
                        arrow << QPoint(c.x() - 5, c.y() + 3) << QPoint(c.x() + 5, c.y() + 3)
                              << QPoint(c.x(), c.y() - 4);
                    else
                        arrow << QPoint(c.x() - 5, c.y() - 3) << QPoint(c.x() + 5, c.y() - 3)
                              << QPoint(c.x(), c.y() + 4);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(up ? QColor(0, 150, 0) : QColor(200, 0, 0));
                    painter->drawPolygon(arrow);
                }
            } else {
                TField *kod = ds->FindField(QStringLiteral("KOD"));
                TField *marked = ds->FindField(QStringLiteral("MARKED"));
                TField *day = ds->FindField(QStringLiteral("Date"));
                // A null date is passed as 0, which IsRateOutdated takes as "no rate", so such a
                // row gets no mark.
                if (kod && marked && day &&
                    m_form->IsRateOutdated(kod->AsString(), marked->AsInteger(),
                                           day->IsNull() ? 0 : day->AsDateTime())) {
                    const QRect mark(r.center().x() - 6, r.center().y() - 6, 12, 12);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(QColor(230, 140, 0));
                    painter->drawEllipse(mark);
                    painter->setPen(Qt::white);
                    painter->drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
                }
            }
            painter->restore();
        });
    }

private:
    TfmValuta *m_form;
};

// Indexed by the filter number that SetFilter stores: 0 for all, 1 for the other rates, 2 for the
// daily ones. The order here has to follow that numbering.
const char *const s_valutaFilterTexts[] = {"Все валюты", "Прочие курсы валют", "Ежедневные курсы валют"};

} // namespace

// --- the print ----------------------------------------------------------------------------------

TCurrencyReport::TCurrencyReport(const QString &name, TDataSet *valname)
    : m_name(name), m_report(std::make_unique<TfrxReport>()),
      m_data(std::make_unique<TfrxDBDataset>(valname, QStringLiteral("VLNM")))
{
    // The template is compiled into the program's resources. If it can't be opened the constructor
    // throws, so no half-built report reaches a printer.
    QFile file(QStringLiteral(":/reference/currency/currencies.xml"));
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не найден шаблон отчета %1").arg(file.fileName()));
    LoadReportFromXml(*m_report, file.readAll(), name);
    // The report gets a plain pointer while m_data keeps the ownership, so the data wrapper must
    // stay alive for as long as the report is prepared.
    m_report->AddDataSet(m_data.get());
}

TCurrencyReport::~TCurrencyReport() = default;

int TCurrencyReport::Prepare()
{
    return PrepareReport(*m_report);
}

// Returns the printer that was set before, so a caller can put it back afterwards. Setting an
// empty one brings back the built-in preview.
TCurrencyReportPrinter SetCurrencyReportPrinter(TCurrencyReportPrinter printer)
{
    return std::exchange(ValutaReportPrinter(), std::move(printer));
}

namespace {

// The engine's own preview, modal, while no report manager shows reports.
void ValutaPreview(TCurrencyReport &report)
{
    // The pages have to be prepared before the preview is given a pointer to them.
    report.Prepare();
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(report.Name());
    auto *layout = new QVBoxLayout(&dialog);
    auto *preview = new TfrxPreviewWindow(&dialog);
    preview->setObjectName(QStringLiteral("Preview"));
    layout->addWidget(preview);
    // The pages belong to the report, so the shared pointer has a deleter that does nothing. This
    // holds because the dialog is modal and local: it is gone before the caller's report is
    // destroyed.
    auto pages = std::shared_ptr<const TfrxPreparedPages>(&report.Report().PreparedPages(), [](auto *) {});
    preview->AddDocument(report.Name(), pages);
    dialog.resize(900, 700);
    dialog.exec();
}

} // namespace

// --- the window -----------------------------------------------------------------------------

TfmValuta::TfmValuta(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmValuta"));
    setWindowTitle(QStringLiteral("Курсы валют"));
    buildControls();
}

TfmValuta::~TfmValuta() = default;

// Finds an action by the object name given in buildControls, or returns null. SetFilter and
// SetInternetEnabled use the result without a check, so renaming an action there means renaming it
// here in the callers as well.
QAction *TfmValuta::action(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name));
}

void TfmValuta::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    QMenu *actions = menuBar->addMenu(QStringLiteral("Действия"));
    actions->setObjectName(QStringLiteral("mnuActions"));
    // Makes one command with its name, shortcut and handler. The action is a child of the form
    // even when no menu is given, as for the toolbar buttons, so action() can find it either way.
    const auto add = [this](QMenu *menu, const char *name, const QString &text, std::function<void()> run,
                            const QKeySequence &key = {}) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, run] {
            // Commands such as Print let their exceptions out and rely on this catch. It turns
            // them into a message, since an exception must not travel through Qt's event loop.
            try {
                run();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        if (menu)
            menu->addAction(a);
        return a;
    };
    // A click toggles a checkable action by itself. SetFilter then sets all three check marks from
    // the filter number, so clicking the item that is already checked leaves it checked.
    add(actions, "miDaily", QStringLiteral("Ежедневные"), [this] { SetFilter(2); })->setCheckable(true);
    add(actions, "miOther", QStringLiteral("Прочие"), [this] { SetFilter(1); })->setCheckable(true);
    add(actions, "miAll", QStringLiteral("Полный список"), [this] { SetFilter(0); })->setCheckable(true);
    actions->addSeparator();
    add(
        actions, "miFind", QStringLiteral("Поиск"), [this] { Search(false); },
        QKeySequence(QStringLiteral("Ctrl+F")));
    add(actions, "miFindNext", QStringLiteral("Продолжить поиск..."), [this] { Search(true); });
    add(
        actions, "miPrint", QStringLiteral("Печать"), [this] { Print(); },
        QKeySequence(QStringLiteral("Ctrl+P")));
    add(actions, "miStat", QStringLiteral("Статистика"), [this] { ShowStatistics(); });
    add(actions, "miFromFile", QStringLiteral("Из файла"), [this] { LoadFromFile(); });
    m_internet = actions->addMenu(QStringLiteral("Из интернет"));
    m_internet->setObjectName(QStringLiteral("miInternet"));
    add(m_internet, "miForDate", QStringLiteral("На выбранную дату"), [this] { DownloadForDate(); });
    add(m_internet, "miYear", QStringLiteral("За год"), [this] { DownloadYear(); });
    add(actions, "miEdit", QStringLiteral("Редактировать"), [this] { EditRate(); });
    add(actions, "miDelete", QStringLiteral("Удалить"), [this] { DeleteRates(); });
    actions->addSeparator();
    add(actions, "miClose", QStringLiteral("Закрыть"), [this] { close(); });

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar"));
    // The toolbar twins of menu commands get no shortcut. Two enabled actions with the same key
    // would make it ambiguous in Qt, and neither would be triggered.
    tools->addAction(add(nullptr, "tbPrint", QStringLiteral("Печать"), [this] { Print(); }));
    tools->addAction(
        add(nullptr, "tbYear", QStringLiteral("Загрузить курсы за год"), [this] { DownloadYear(); }));
    tools->addAction(add(nullptr, "tbFromFile", QStringLiteral("Из файла"), [this] { LoadFromFile(); }));
    tools->addAction(add(nullptr, "tbStat", QStringLiteral("Статистика"), [this] { ShowStatistics(); }));
    tools->addAction(add(nullptr, "tbEdit", QStringLiteral("Редактировать"), [this] { EditRate(); }));
    tools->addAction(add(nullptr, "tbExcel", QStringLiteral("Экспорт в Excel"), [this] { ExportToExcel(); }));
    tools->addAction(add(nullptr, "tbDelete", QStringLiteral("Удалить"), [this] { DeleteRates(); }));
    layout->addWidget(tools);
    // the search and the viewing date on a row of their own, so neither hides behind the other
    tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar2"));
    tools->addWidget(new QLabel(QStringLiteral("Поиск:"), this));
    m_search = new QComboBox(this);
    m_search->setObjectName(QStringLiteral("ComboSearch"));
    m_search->setEditable(true);
    m_search->setMinimumWidth(140);
    // The same eventFilter serves this box and the grid, and tells them apart by the watched
    // object.
    m_search->installEventFilter(this);
    tools->addWidget(m_search);
    tools->addAction(
        add(nullptr, "tbFindFirst", QStringLiteral("Искать с начала"), [this] { Search(false); }));
    tools->addAction(add(nullptr, "tbFindNext", QStringLiteral("Искать далее"), [this] { Search(true); }));
    tools->addSeparator();
    tools->addWidget(new QLabel(QStringLiteral("Дата просмотра"), this));
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("DateEdit"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    tools->addWidget(m_date);
    tools->addAction(
        add(nullptr, "tbToday", QStringLiteral("За текущую дату"), [this] { DownloadForDate(); }));
    layout->addWidget(tools);

    m_source = new TDataSource(this);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->SetRowSelect(true);
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowHeight(20);
    m_grid->setItemDelegate(new TValutaCellDelegate(this));
    m_grid->installEventFilter(this);
    layout->addWidget(m_grid, 1);
    connect(m_grid, &QTableView::doubleClicked, this, [this] { gridActivated(); });
    // A click on a title sorts by that column, but MARKED stays the first key field because
    // SetFilter selects the rows by a range on its value. Clicking KRNAIM gives the index
    // "MARKED;KRNAIM". MARKED itself is skipped as it already leads, and BIG holds the flag image.
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        auto *t = qobject_cast<TcdsTable *>(m_grid->DataSet());
        TField *f = column ? column->Field() : nullptr;
        if (!t || !f || column->FieldName() == u"BIG" || column->FieldName() == u"MARKED")
            return;
        t->SetIndexFieldNames(QStringLiteral("MARKED;") + f->FieldName());
    };

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_choose = new QPushButton(QStringLiteral("Выбрать"), this);
    m_choose->setObjectName(QStringLiteral("btnChoose"));
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_choose, &QPushButton::clicked, this, [this] { Choose(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(m_choose);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    auto *status = new QStatusBar(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusPanel"));
    status->addWidget(m_status, 1);
    layout->addWidget(status);

    // With the ToolTip flag the label becomes a small window of its own that may reach outside the
    // form. It is therefore placed in global screen coordinates, while the form still owns it.
    m_balloon = new QLabel(this, Qt::ToolTip);
    m_balloon->setObjectName(QStringLiteral("BalloonHint"));
    m_balloon->setText(QStringLiteral("В справочнике отсутствуют курсы валют на текущую дату.\n"
                                      "Вы можете загрузить курсы из Интернет."));
    m_balloon->setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #808080; padding: 6px; }"));
    m_balloon->hide();

    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (m_date->calendarWidget() && m_date->calendarWidget()->isVisible())
            return; // still choosing
        ViewDate = QDateTimeToDateTime(d.startOfDay());
        // This slot is not run through the command wrapper above, so it needs its own catch.
        // SetViewDate blocks the signal, so changes made by the program don't arrive here.
        try {
            RefreshRates(ViewDate);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    });
    resize(860, 560);
}

// Handles key presses only; returning true consumes the key, and everything not handled goes on to
// the base class.
bool TfmValuta::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return TDForm::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_grid) {
        // Consuming Enter also keeps it from the dialog, which would otherwise answer it by
        // pressing its default button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            gridActivated();
            return true;
        }
        // Ctrl+Delete is swallowed here, so the grid doesn't get to act on it.
        if (key->key() == Qt::Key_Delete && key->modifiers() & Qt::ControlModifier)
            return true;
        const QString text = key->text();
        // Typing in the list starts a search. Characters up to the space (code 32) and Ctrl
        // combinations are left alone. The typed character replaces the old search text and the
        // cursor goes behind it, so after "U" a following "S" gives "US".
        if (!text.isEmpty() && text.at(0).unicode() > 32 && !(key->modifiers() & Qt::ControlModifier)) {
            m_search->setFocus();
            m_search->setEditText(text);
            m_search->lineEdit()->setCursorPosition(int(text.size()));
            return true;
        }
    } else if (watched == m_search) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Search(false);
            return true;
        }
        // Down leaves the search box for the list, except while the history is dropped down, where
        // the key is needed to move through its entries.
        if (key->key() == Qt::Key_Down && !m_search->view()->isVisible()) {
            m_grid->setFocus();
            return true;
        }
    }
    return TDForm::eventFilter(watched, event);
}

// Common end of Enter and double click. In mode 1 the window is a picker and the row is chosen;
// otherwise its rate is edited. Both arrive from event handlers, so exceptions are shown here.
void TfmValuta::gridActivated()
{
    try {
        if (m_mode == 1)
            Choose();
        else
            EditRate();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// Makes the window ready to show and can be called without showing it. The order matters: the
// dataset is opened and attached first, then the view date is set, because SetFilter at the end
// refreshes the rates for ViewDate.
void TfmValuta::Prepare(int mode, const QString &code, TDateTime date)
{
    // The other methods use dm_val without asking again, so its absence is reported here before
    // anything is changed.
    if (!dm_val)
        throw EZRNError(QStringLiteral("Модуль ведения курсов валют не подключен"));
    m_mode = mode;
    m_grid->SetRowSelect(true);
    TcdsTable *valname = dm_val->Valname;
    if (!valname->Active())
        dm_val->OpenValname();
    m_source->SetDataSet(valname);
    // The columns are built once, when the source is first attached. A second call keeps them as
    // they are.
    if (m_grid->DataSource() != m_source) {
        m_grid->SetDataSource(m_source);
        m_grid->ClearColumns();
        m_grid->AddColumn(QStringLiteral("SMALL"), QStringLiteral("Флаг"), 40);
        m_grid->AddColumn(QStringLiteral("KOD"), QStringLiteral("Код"), 50);
        m_grid->AddColumn(QStringLiteral("BUK"), QStringLiteral("Бук.код"), 60);
        m_grid->AddColumn(QStringLiteral("KRNAIM"), QStringLiteral("Наименование"), 260);
        m_grid->AddColumn(QStringLiteral("KOL"), QStringLiteral("За"), 60);
        m_grid->AddColumn(QStringLiteral("OKURS"), QStringLiteral("Курс"), 90);
        m_grid->AddColumn(QStringLiteral("BIG"), QStringLiteral("Изм."), 40);
        m_grid->AddColumn(QStringLiteral("MARKED"), QStringLiteral("Уст."), 40);
        m_grid->AddColumn(QStringLiteral("Date"), QStringLiteral("Дата"), 90);
    }
    // Any value below 1, above all 0, means that no date was given and stands for today.
    SetViewDate(date < 1 ? ValutaToday() : date);
    m_choose->setVisible(mode == 1);
    m_cancel->setVisible(mode == 1);
    ComPtr<IInternetSettings> internet = HostService<IInternetSettings>();
    // Without the host service the pointer is null and the download commands are switched off.
    SetInternetEnabled(internet && internet->IsAvailable());
    if (!code.isEmpty()) {
        // "840" is looked up in KOD and "USD" in BUK.
        if (valname->Active() &&
            valname->Locate(ValutaDigits(code) ? QStringLiteral("KOD") : QStringLiteral("BUK"), code)) {
            // The filter follows the found row so that it stays visible. The numbers cross over:
            // MARKED 1 belongs to filter 2 (daily), MARKED 2 to filter 1 (other), and a null needs
            // the full list.
            TField *marked = valname->FieldByName(QStringLiteral("MARKED"));
            if (marked->IsNull())
                SetFilter(0);
            else if (marked->AsInteger() == 1)
                SetFilter(2);
            else if (marked->AsInteger() == 2)
                SetFilter(1);
        }
    } else {
        SetFilter(2);
        // SetFilter goes back to the row that was current before, so moving to the first row has
        // to come after it.
        if (valname->Active())
            valname->First();
    }
    m_grid->SyncToDataSet();
}

int TfmValuta::Execute(int mode, const QString &code, TDateTime date)
{
    Prepare(mode, code, date);
    return exec();
}

void TfmValuta::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    const QString name = m_search->objectName();
    // The history is stored as a count and numbered items, for example ComboSearch_Count = 2 with
    // ComboSearch_Item0 and ComboSearch_Item1. LoadPlacement builds the same key names, so the two
    // must change together.
    ini.WriteInteger(section, name + QStringLiteral("_Count"), m_search->count());
    for (int i = 0; i < m_search->count(); ++i)
        ini.WriteString(section, QStringLiteral("%1_Item%2").arg(name).arg(i), m_search->itemText(i));
}

void TfmValuta::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    const QString name = m_search->objectName();
    // Limits the stored count to 0..20, the length Search allows, so a negative or huge number in
    // the settings can't drive the loop.
    const int count = qBound(0, ini.ReadInteger(section, name + QStringLiteral("_Count"), 0), 20);
    m_search->clear();
    for (int i = 0; i < count; ++i) {
        const QString text = ini.ReadString(section, QStringLiteral("%1_Item%2").arg(name).arg(i), QString());
        if (!text.isEmpty())
            m_search->addItem(text);
    }
    // Adding the first item to an empty combo box makes it current and copies it into the edit.
    // Clearing the text lets the window open with an empty search.
    m_search->setEditText(QString());
}

// A different date arms the warnings of EditRate again; setting the same date leaves them as they
// were. The picker's signal is blocked, so no refresh happens here: Prepare gets it from
// SetFilter.
void TfmValuta::SetViewDate(TDateTime date)
{
    if (date != ViewDate)
        WarnOnEdit = true;
    ViewDate = date;
    const QSignalBlocker block(m_date);
    m_date->setDate(ValutaDay(date));
}

void TfmValuta::SetFilter(int filter)
{
    Filter = filter;
    action("miDaily")->setChecked(filter == 2);
    action("miOther")->setChecked(filter == 1);
    action("miAll")->setChecked(filter == 0);
    auto *valname = qobject_cast<TcdsTable *>(m_source->DataSet());
    QVariant current;
    if (valname && valname->Active()) {
        // a range starts at its first row: the row the window was opened at stays current
        current = valname->FieldByName(QStringLiteral("KOD"))->Value();
        // The filter number and the key are not the same: filter 2 shows the rows with MARKED 1,
        // filter 1 those with MARKED 2, and 0 removes the range.
        if (filter == 2)
            valname->SetKeyRange({1});
        else if (filter == 1)
            valname->SetKeyRange({2});
        else
            valname->CancelRange();
    }
    // Goes back to the remembered currency by its code, since a row position means nothing once
    // the range has changed.
    if (valname && valname->Active() && !current.isNull())
        valname->Locate(QStringLiteral("KOD"), current);
    RefreshRates(ViewDate);
    m_status->setText(StatusText());
}

QString TfmValuta::StatusText() const
{
    // The bound keeps a filter number outside 0..2 from reading beyond the three texts.
    return QString::fromUtf8(s_valutaFilterTexts[qBound(0, Filter, 2)]);
}

void TfmValuta::SetInternetEnabled(bool on)
{
    InternetEnabled = on;
    m_internet->setEnabled(on);
    action("tbToday")->setEnabled(on);
}

void TfmValuta::RefreshRates(TDateTime date)
{
    TValutaWaitCursor wait;
    dm_val->RefreshCurrentRates(date);
}

// Decides whether a rate is too old for the date shown in the picker, not for today. Group 3
// counts as outdated whatever its date, and groups other than 1 and 3 never do. A date of 0 means
// there is no rate to judge.
bool TfmValuta::IsRateOutdated(const QString &code, int group, TDateTime rateDate) const
{
    if (rateDate == 0 || code == u"643" || code == u"810")
        return false;
    if (group == 3)
        return true;
    if (group != 1)
        return false;
    const QDate shown = m_date->date();
    // The allowed age in days is 1 on a Sunday, 2 on a Monday and 0 otherwise, so Saturday's rate
    // still serves on both. On Monday a Saturday rate is 2 days old and passes, while a Friday
    // rate is 3 days old and is marked. A rate later than the shown day gives a negative age and
    // passes.
    const int allowed = shown.dayOfWeek() == Qt::Sunday ? 1 : shown.dayOfWeek() == Qt::Monday ? 2 : 0;
    return ValutaDay(rateDate).daysTo(shown) > allowed;
}

void TfmValuta::showEvent(QShowEvent *event)
{
    TDForm::showEvent(event);
    // A zero timer runs the hint once control is back in the event loop, after the show event is
    // done, because its place is computed from the widgets' screen positions. With the form as
    // context the call is dropped if the form is destroyed first. A failure is only logged, as the
    // window works without the hint.
    QTimer::singleShot(0, this, [this] {
        try {
            ShowMissingRatesHint();
        } catch (const std::exception &e) {
            qWarning().noquote() << "rates hint:" << e.what();
        }
    });
}

void TfmValuta::ShowMissingRatesHint()
{
    const int day = QDate::currentDate().dayOfWeek();
    if (day == Qt::Friday || day == Qt::Saturday || !dm_val || dm_val->HasRatesForDate(ValutaToday()))
        return;
    const QPoint anchor = m_date->mapToGlobal(QPoint(m_date->width() + 10, 0));
    const int gridTop = m_grid->mapToGlobal(QPoint(0, 0)).y();
    // The size has to be settled before the move, because half of the height enters the position.
    m_balloon->adjustSize();
    // Puts the vertical middle of the hint about 5 pixels above the grid's top edge, to the right
    // of the date box. With the grid at y = 200 and a height of 40 the hint starts at 200 - 5 - 20
    // = 175.
    m_balloon->move(anchor.x(), gridTop - 5 - m_balloon->height() / 2);
    m_balloon->show();
    // The hint goes away by itself after 8 seconds. The label is the timer's context, so closing
    // the window earlier cancels the call.
    QTimer::singleShot(8000, m_balloon, &QWidget::hide);
}

// The code is taken before accept() ends the modal loop. Without an open dataset ChosenCode
// becomes empty, and the window still closes as accepted.
void TfmValuta::Choose()
{
    TDataSet *valname = m_source->DataSet();
    ChosenCode =
        valname && valname->Active() ? valname->FieldByName(QStringLiteral("KOD"))->AsString() : QString();
    accept();
}

void TfmValuta::Search(bool fromCurrent)
{
    // The text is copied because removing the history entry below can change what the edit shows.
    const QString text = m_search->currentText();
    if (text.isEmpty()) {
        m_search->setFocus();
        return;
    }
    // The flag chooses between going on from the current row and starting at the top. A text that
    // is not found doesn't enter the history.
    if (!FindInGrid(m_grid, text, fromCurrent)) {
        ShowWarningMsg(QStringLiteral("Строка не найдена."));
        return;
    }
    // Moves the text to the front instead of storing it twice: with USD, EUR in the history, a
    // search for EUR leaves EUR, USD. The oldest entries beyond 20 are dropped, and selecting
    // index 0 puts the text back into the edit.
    const int at = m_search->findText(text);
    if (at >= 0)
        m_search->removeItem(at);
    m_search->insertItem(0, text);
    while (m_search->count() > 20)
        m_search->removeItem(m_search->count() - 1);
    m_search->setCurrentIndex(0);
}

void TfmValuta::EditRate()
{
    TDataSet *valname = m_source->DataSet();
    if (!valname || !valname->Active() || valname->IsEmpty())
        return;
    // The questions come until the editor has been opened once for the date. Answering no returns
    // with WarnOnEdit still set, so the next attempt asks again. A Sunday or Monday gets its own
    // question, even when it also lies in the past.
    if (WarnOnEdit) {
        const int day = ValutaDay(ViewDate).dayOfWeek();
        if (day == Qt::Sunday || day == Qt::Monday) {
            if (!AskYesNo(
                    QStringLiteral("Внимание! На воскресенье и понедельник курсы валют обычно не должны "
                                   "вводиться! Продолжить редактирование?")))
                return;
        } else if (ValutaDay(ViewDate) < QDate::currentDate()) {
            if (!AskYesNo(QStringLiteral("Внимание! Вы изменяете курс на старую дату! Хотите продолжить?")))
                return;
        }
    }
    TfmValEdit editor(this, valname);
    const int result = editor.exec();
    // Cleared even when the editor was cancelled, since the user has already agreed to edit on
    // this date.
    WarnOnEdit = false;
    if (result != QDialog::Accepted)
        return;
    // ApplyValues puts the dataset into edit mode, so the date can be set next and Post ends the
    // edit. SetRate comes last and reads the values back from the posted row, which makes the list
    // and the rate it is given agree.
    editor.ApplyValues();
    valname->FieldByName(QStringLiteral("Date"))->SetAsDateTime(ViewDate);
    valname->Post();
    dm_val->SetRate(valname->FieldByName(QStringLiteral("KOD"))->AsString(),
                    valname->FieldByName(QStringLiteral("KOL"))->AsInteger(), ViewDate,
                    valname->FieldByName(QStringLiteral("OKURS"))->AsFloat());
}

void TfmValuta::DeleteRates()
{
    if (!AskYesNo(QStringLiteral("Внимание! Удалить все курсы на %1 из архива?")
                      .arg(ValutaDay(ViewDate).toString(QStringLiteral("dd.MM.yyyy")))))
        return;
    // Works on the whole day of ViewDate, regardless of the current row and the filter. The list
    // is refreshed afterwards because its rates may have come from that day.
    dm_val->DeleteRatesOfDay(ViewDate);
    RefreshRates(ViewDate);
}

void TfmValuta::LoadFromFiles(const QStringList &files)
{
    // each file on its own: one that fails stops neither the count nor the others
    int loaded = 0;
    QStringList failures;
    {
        // The block ends before the messages below, so the wait cursor is gone while a dialog
        // waits for the user.
        TValutaWaitCursor wait;
        for (const QString &file : files) {
            try {
                // Upper-casing the suffix makes .zip and .ZIP equal. Every other suffix is loaded
                // as a single rate file.
                if (QFileInfo(file).suffix().toUpper() == u"ZIP") {
                    QStringList names;
                    dm_val->LoadRateArchive(file, &names);
                    // An archive counts by its contents: one with 12 names adds 12 to the total.
                    // If loading it throws, nothing from it is counted.
                    loaded += int(names.size());
                } else {
                    dm_val->LoadRateFile(file);
                    ++loaded;
                }
            } catch (const std::exception &e) {
                failures.append(
                    QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), QString::fromUtf8(e.what())));
            }
        }
    }
    ShowInfoMsg(QStringLiteral("Загружено %1 файлов курсов валют").arg(loaded));
    // Remembers the folder of the last file as the starting point for the next LoadFromFile, even
    // when some files failed.
    if (!files.isEmpty())
        if (ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
            config->WriteString(QStringLiteral("Databases\\Обновление"), QStringLiteral("Валюта"),
                                QFileInfo(files.last()).absolutePath());
    // The refresh precedes the list of failures, so the window behind that message already shows
    // what was loaded.
    RefreshRates(ViewDate);
    if (!failures.isEmpty())
        ShowErrorMsg(QStringLiteral("Не загружены файлы курсов валют:\n") + failures.join(u'\n'));
}

void TfmValuta::LoadFromFile()
{
    QString folder;
    // The start folder is the one remembered by LoadFromFiles, else the general working folder,
    // else empty. Without a configuration service it stays empty as well.
    if (ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        folder = config->ReadString(QStringLiteral("Databases\\Обновление"), QStringLiteral("Валюта"),
                                    config->ReadString(QStringLiteral("Настройки\\Прочие"),
                                                       QStringLiteral("РабочийКаталог"), QString()));
    QString chosen;
    if (!SelectFileDlg(
            chosen,
            QStringLiteral("Файлы курсов валют (vl*.dbf)|vl*.dbf|Архив курсов валют (vl*.zip)|vl*.zip|"
                           "Все файлы (*.*)|*.*"),
            QString(), QString(), folder, false, true))
        return;
    // Several chosen files come back as one string separated by CR LF; a single file gives a list
    // of one.
    const QStringList files = chosen.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (files.isEmpty())
        return;
    LoadFromFiles(files);
}

void TfmValuta::Print()
{
    auto *valname = qobject_cast<TcdsTable *>(m_source->DataSet());
    if (!valname || !valname->Active())
        return;
    // The report runs over the same dataset that feeds the grid. The currency code is kept to find
    // the row again, and the controls are disabled so the grid doesn't follow the report from row
    // to row.
    const QVariant current = valname->FieldByName(QStringLiteral("KOD"))->Value();
    valname->DisableControls();
    const auto restore = [&] {
        valname->Locate(QStringLiteral("KOD"), current);
        valname->EnableControls();
    };
    // The report lives inside the try block, so it is destroyed before restore() runs on either
    // path. EnableControls has to follow each DisableControls, hence the catch that restores and
    // then passes the exception on to the command's handler.
    try {
        TCurrencyReport report(QStringLiteral("Курсы валют"), valname);
        if (ValutaReportPrinter())
            ValutaReportPrinter()(report);
        else
            ValutaPreview(report);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Hook for the Excel export, empty until another module assigns a function through this reference.
// ExportToExcel only shows a warning while it is empty.
TValutaExcelExport &ValutaExcelExport()
{
    static TValutaExcelExport s_export;
    return s_export;
}

void TfmValuta::ExportToExcel()
{
    if (!ValutaExcelExport()) {
        ShowWarningMsg(QStringLiteral("Выгрузка в Excel недоступна: модуль обмена не установлен."));
        return;
    }
    ValutaExcelExport()(m_source->DataSet(), m_grid, windowTitle());
}

void TfmValuta::ShowStatistics()
{
    // The history is opened for the current row's currency, so a closed or empty list has nothing
    // to offer.
    TDataSet *valname = m_source->DataSet();
    if (!valname || !valname->Active() || valname->IsEmpty())
        return;
    TfmValStat stat(this, valname->FieldByName(QStringLiteral("KOD"))->AsString(),
                    valname->FieldByName(QStringLiteral("KRNAIM"))->AsString());
    stat.exec();
}

void TfmValuta::DownloadForDate()
{
    const TDateTime date = ViewDate < 1 ? ValutaToday() : ViewDate;
    // The first argument chooses the extent: 0 here for the single date, 2 in DownloadYear for the
    // year.
    dm_val->DownloadRates(0, date);
    RefreshRates(date);
}

void TfmValuta::DownloadYear()
{
    if (!AskYesNo(QStringLiteral("Загрузка курсов за год может занять несколько минут. Продолжить?")))
        return;
    const TDateTime date = ViewDate < 1 ? ValutaToday() : ViewDate;
    dm_val->DownloadRates(2, date);
    RefreshRates(date);
}

// --- the rate editor ---------------------------------------------------------------------

TfmValEdit::TfmValEdit(QWidget *parent, TDataSet *valname) : TDForm(parent), m_valname(valname)
{
    setObjectName(QStringLiteral("fmValEdit"));
    setWindowTitle(valname->FieldByName(QStringLiteral("KRNAIM"))->AsString());
    auto *form = new QFormLayout(this);
    m_units = new QSpinBox(this);
    m_units->setObjectName(QStringLiteral("edtKol"));
    m_units->setRange(1, 1000000);
    const int units = valname->FieldByName(QStringLiteral("KOL"))->AsInteger();
    // The spin box accepts no less than 1, and a stored count of zero or below is shown as 1.
    // Pressing OK then writes that 1 back.
    m_units->setValue(units > 0 ? units : 1);
    m_rate = new QLineEdit(this);
    m_rate->setObjectName(QStringLiteral("edtKurs"));
    m_rate->setText(QString::number(valname->FieldByName(QStringLiteral("OKURS"))->AsFloat(), 'f', 4));
    form->addRow(QStringLiteral("Количество"), m_units);
    form->addRow(QStringLiteral("Курс"), m_rate);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    box->setObjectName(QStringLiteral("btnOk"));
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        bool ok = false;
        const double rate = QString(m_rate->text()).replace(u',', u'.').toDouble(&ok);
        // the archive keeps no rate that is not above 0: it would read as no rate at all
        if (!ok || !(rate > 0)) {
            ShowWarningMsg(QStringLiteral("Курс должен быть числом больше нуля."));
            return;
        }
        accept();
    });
    form->addRow(box);
}

// Writes the entered values into the current row but leaves Post to the caller, which still has to
// set the date. Call it only after the dialog was accepted, because the rate is parsed here
// without a check.
void TfmValEdit::ApplyValues()
{
    // A dataset that is already being edited or inserted must not be switched again, or the
    // pending values could be disturbed.
    if (m_valname->State() != dsEdit && m_valname->State() != dsInsert)
        m_valname->Edit();
    m_valname->FieldByName(QStringLiteral("KOL"))->SetAsInteger(m_units->value());
    m_valname->FieldByName(QStringLiteral("OKURS"))
        ->SetAsFloat(QString(m_rate->text()).replace(u',', u'.').toDouble());
}

// --- the rate history --------------------------------------------------------------------

struct TfmValStat::TStatPrivate
{
    // Null when the chart library can't be loaded. The window then works with the grid alone, so
    // each use of the library depends on this pointer or on chart.
    const TRateChartLibrary *charts = LoadRateChartLibrary();
    QWidget *chart = nullptr; // of `charts`; null without the library
    TDataSource source;
    std::unique_ptr<TcdsQuery> StatData;
    TDBGridEh *grid = nullptr;
};

TfmValStat::TfmValStat(QWidget *parent, const QString &code, const QString &name)
    : TDForm(parent), m_code(code), d(std::make_unique<TStatPrivate>())
{
    setObjectName(QStringLiteral("fmValStat"));
    setWindowTitle(name);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("За период:"), this));
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("cbPeriod"));
    m_period->addItems({QStringLiteral("За последний месяц"), QStringLiteral("За последнюю неделю"),
                        QStringLiteral("За последний год")});
    top->addWidget(m_period);
    // Adds a label, a date box and its button to the top row. The box is read-only, so its text
    // comes from the picker or from SetRange and keeps the dd.MM.yyyy form that reload parses.
    const auto dateBox = [this, top](const QString &label, const char *name, int tag) {
        top->addWidget(new QLabel(label, this));
        auto *box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setReadOnly(true);
        top->addWidget(box);
        auto *button = new QPushButton(QStringLiteral("..."), this);
        button->setProperty("Tag", tag);
        connect(button, &QPushButton::clicked, this, [this, box] {
            const QDate from = QDate::fromString(m_from->text(), QStringLiteral("dd.MM.yyyy"));
            if (SelectDateDlg(QDateTimeToDateTime(
                    (from.isValid() ? from : QDate::currentDate()).startOfDay())) == QDialog::Accepted)
                box->setText(ValutaDay(SelectedDate()).toString(QStringLiteral("dd.MM.yyyy")));
        });
        // A date chosen by the user reloads the history at once. SetRange blocks this signal while
        // it fills both boxes.
        connect(box, &QLineEdit::textChanged, this, [this] { reload(); });
        return box;
    };
    m_from = dateBox(QStringLiteral("c:"), "edtFrom", 1);
    m_to = dateBox(QStringLiteral("по:"), "edtTo", 2);
    layout->addLayout(top);
    auto *body = new QHBoxLayout;
    d->grid = new TDBGridEh(this);
    d->grid->setObjectName(QStringLiteral("StatGrid"));
    d->grid->SetGridReadOnly(true);
    body->addWidget(d->grid, 1);
    QWidget *view = nullptr;
    if (d->charts) {
        d->chart = d->charts->create(this);
        view = d->chart;
    } else {
        view = new QLabel(QStringLiteral("График не показан: библиотека графиков не загружена."), this);
        static_cast<QLabel *>(view)->setAlignment(Qt::AlignCenter);
    }
    view->setObjectName(QStringLiteral("Chart"));
    body->addWidget(view, 2);
    layout->addLayout(body, 1);
    // Connected only after the items were added and the boxes and the grid exist. Filling an empty
    // combo box changes its index, which would otherwise call SetPeriod too early.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this](int i) { SetPeriod(i); });
    resize(800, 450);
    SetPeriod(0);
}

TfmValStat::~TfmValStat()
{
    // The grid is a child widget and is destroyed by the base class after d is gone. Detaching it
    // first keeps it from holding a pointer to the data source inside d.
    d->grid->SetDataSource(nullptr);
}

void TfmValStat::SetPeriod(int period)
{
    const QDate today = QDate::currentDate();
    // The numbers follow the order of the combo box items: 1 is a week, 2 a year, and anything
    // else a month back from today.
    const QDate from = period == 1   ? today.addDays(-7)
                       : period == 2 ? today.addYears(-1)
                                     : today.addMonths(-1);
    // The range normally ends today, but reaches further when a rate with a later date is stored.
    // If tomorrow's rate is already there, the query finds it and the range ends tomorrow.
    QDate to = today;
    std::unique_ptr<TcdsQuery> q = ValutaQuery(dm_val->Valuta);
    q->SetSQLText(
        QStringLiteral("SELECT \"DATA\" AS MAX_DATE FROM \"VALUTA\" WHERE \"KOD\" = :KOD AND \"DATA\" > "
                       ":CUR_DATE ORDER BY \"DATA\" DESC"));
    q->ParamByName(QStringLiteral("KOD"))->SetAsString(m_code);
    q->ParamByName(QStringLiteral("CUR_DATE"))->SetAsDate(today);
    // The rows come newest first and only the latest date is needed, so one record is enough.
    q->SetPacketRecords(1);
    q->Open();
    if (!q->IsEmpty())
        to = ValutaFieldDate(q->Fields(0));
    SetRange(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy")));
}

void TfmValStat::SetRange(const QString &from, const QString &to)
{
    {
        // Without the blockers each setText would reload, the first time with the new start and
        // the old end. This way the query runs once, with both dates in place.
        const QSignalBlocker a(m_from), b(m_to);
        m_from->setText(from);
        m_to->setText(to);
    }
    reload();
}

void TfmValStat::reload()
{
    const auto day = [](const QLineEdit *box) {
        const QDate d = QDate::fromString(box->text(), QStringLiteral("dd.MM.yyyy"));
        // A box without a valid date stands for 30.12.1899, day zero of TDateTime. Both ends of
        // the BETWEEN below are inclusive.
        return d.isValid() ? d : QDate(1899, 12, 30);
    };
    // The next assignment destroys the previous query, so the grid is detached beforehand and
    // attached again once the new one is open.
    d->grid->SetDataSource(nullptr);
    d->StatData = ValutaQuery(dm_val->Valuta);
    d->StatData->SetSQLText(
        QStringLiteral("SELECT \"OKURS\", \"DATA\" FROM \"VALUTA\" WHERE \"KOD\" = :KOD AND "
                       "\"DATA\" BETWEEN :D1 and :D2 ORDER BY \"DATA\""));
    d->StatData->ParamByName(QStringLiteral("KOD"))->SetAsString(m_code);
    d->StatData->ParamByName(QStringLiteral("D1"))->SetAsDate(day(m_from));
    d->StatData->ParamByName(QStringLiteral("D2"))->SetAsDate(day(m_to));
    d->StatData->Open();
    d->source.SetDataSet(d->StatData.get());
    d->grid->SetDataSource(&d->source);
    d->grid->ClearColumns();
    d->grid->AddColumn(QStringLiteral("OKURS"), QStringLiteral("Курс"), 90);
    d->grid->AddColumn(QStringLiteral("DATA"), QStringLiteral("Дата"), 90);
    QList<QPointF> points;
    for (d->StatData->First(); !d->StatData->Eof(); d->StatData->Next()) {
        const double rate = d->StatData->FieldByName(QStringLiteral("OKURS"))->AsFloat();
        // The chart's x value is the day's local midnight in milliseconds since the epoch, which a
        // double holds exactly. The order by date makes the points run from left to right.
        const QDateTime at = ValutaFieldDate(d->StatData->FieldByName(QStringLiteral("DATA"))).startOfDay();
        points.append(QPointF(double(at.toMSecsSinceEpoch()), rate));
    }
    // The loop leaves the query at its end, so it goes back to the first row for the grid.
    d->StatData->First();
    if (d->chart)
        d->charts->setPoints(d->chart, points);
}

// Answers -1 when there is no chart, which keeps that case apart from a chart with 0 points.
int TfmValStat::PointCount() const
{
    return d->chart ? int(d->charts->pointCount(d->chart)) : -1;
}

// --- the entry functions -------------------------------------------------------------------

bool SelectValutaCode(const QString &startCode, QString &code, TDateTime date)
{
    TfmValuta form(QApplication::activeWindow());
    const int result = form.Execute(1, startCode, date);
    TDataSet *valname = dm_val ? dm_val->Valname : nullptr;
    // The code is read from the shared dataset's current row, so it is filled after a cancel as
    // well. Only the returned value tells whether the user really chose it.
    code = valname && valname->Active() ? valname->FieldByName(QStringLiteral("KOD"))->AsString() : QString();
    return result == QDialog::Accepted;
}

bool SelectValutaLetterCode(const QString &startCode, QString &letterCode, TDateTime date)
{
    TfmValuta form(QApplication::activeWindow());
    const int result = form.Execute(1, startCode, date);
    TDataSet *valname = dm_val ? dm_val->Valname : nullptr;
    // The same flow as SelectValutaCode but answering with BUK, so the start code can be numeric
    // and the result still a letter code.
    letterCode =
        valname && valname->Active() ? valname->FieldByName(QStringLiteral("BUK"))->AsString() : QString();
    return result == QDialog::Accepted;
}

void ShowValutaRates(const QString &code, const QDate &date)
{
    TfmValuta form(QApplication::activeWindow());
    // Mode 0 hides the choose and cancel buttons and makes Enter edit the rate. An invalid date is
    // passed as 0, which Prepare turns into today.
    form.Execute(0, code, date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0);
}
