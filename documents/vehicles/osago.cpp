// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/osago.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/usersettings.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/waitcursor.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/neighbourservices.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

// The window kind EditPolicy passes to open the policy form.
constexpr int OsagoFormKind = 15;

} // namespace

// Writes the current policy, and no other, into AIP.DBF in a folder the user picks. Both the list
// and the policy form use it as their output command. A closed or empty table ends it silently.
void ExportOsagoPolicy()
{
    TcdsTable *policies = dd->OSAGO;
    if (!policies->Active() || policies->IsEmpty())
        return;
    // Pending input is posted so that the file gets what the user sees. This comes before the
    // question, so the record stays posted even if the answer is no.
    if (IsEditState(policies->State()))
        policies->Post();
    if (!AskYesNo(QStringLiteral("Выгрузить текущую запись?")))
        return;
    // The dialog starts in the folder of the last export, or in the work directory when none has
    // been stored.
    QVariant start;
    ReadUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("AIP.DBF"), start,
                       SettingsWorkDirectory());
    QString folder;
    if (!SelectFolderDlgFrom(start.toString(), folder,
                             QStringLiteral("Выберите путь для выгрузки документа")))
        return;
    // Created after the dialogs, so the wait cursor covers just the writing and goes away when the
    // function ends.
    TWaitCursor wait;
    if (!folder.isEmpty())
        WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("AIP.DBF"),
                            folder);
    // Closes the set on every way out, including an exception between opening the files and the
    // explicit closes below.
    const auto closeAll = qScopeGuard([] { CloseUnloadFiles(); });
    int mode = ucmRecreate;
    TUnloadDbf *aip = OpenUnloadFile(8, 1, QStringLiteral("AIP.DBF"), QString(), true, mode, folder);
    // AIP.DOP is opened along with the main file and closed again without a record being added.
    TUnloadDbf *dop = OpenUnloadFile(8, 1, QStringLiteral("AIP.DOP"), QString(), true, mode, folder);
    aip->Append();
    // Has to stay between Append and Post, while the new record is open for its values.
    AppendUnloadFieldValues(*aip, policies);
    aip->Post();
    aip->Close();
    dop->Close();
    ShowInfoMsg(QStringLiteral("Выгрузка завершена успешно!"));
}

// --- the list ---------------------------------------------------------------------------------

TfmLstOsago::TfmLstOsago(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmLstOsago"));
    setWindowTitle(QStringLiteral("Список полисов ОСАГО"));
    // Without dd the window still opens, with a list that has no data set behind it.
    TcdsTable *policies = dd ? dd->OSAGO : nullptr;
    if (policies && !policies->Active())
        policies->Open();
    m_source = new TDataSource(this);
    m_source->SetDataSet(policies);
    // Adds a layout only if the client area has none yet, as a widget can hold just one.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_source);
    // Clears whatever columns the grid has after getting its source, so that the five added below
    // are the ones shown.
    m_grid->ClearColumns();
    m_grid->AddColumn(QStringLiteral("SINSURE"), QStringLiteral("Серия полиса"), 80);
    m_grid->AddColumn(QStringLiteral("NINSURE"), QStringLiteral("Номер полиса"), 100);
    m_grid->AddColumn(QStringLiteral("INSUREDATE"), QStringLiteral("Дата выдачи полиса"), 110);
    m_grid->AddColumn(QStringLiteral("NAMINSURER"), QStringLiteral("Наименование страховщика"), 260);
    m_grid->AddColumn(QStringLiteral("INNINSURER"), QStringLiteral("ИНН страховщика"), 110);
    // The list is not edited in place; a double click or Enter opens the policy form instead.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = m_grid->palette();
    palette.setColor(QPalette::Base, GetLightYellowShade());
    m_grid->setPalette(palette);
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { RunTransportCommand([this] { EditPolicy(); }); });
    ClientArea()->layout()->addWidget(m_grid);
    auto *menu = new TTBSubmenuItem(MainMenuRootItem(), QStringLiteral("Полисы ОСАГО"));
    menu->setObjectName(QStringLiteral("miOsago"));
    MainMenuRootItem()->Add(menu);
    // One table drives the toolbar and the menu: a new command needs a row here and a method
    // without parameters. The names are also the keys under which m_items keeps the created items.
    const struct
    {
        const char *name;
        const char *caption;
        void (TfmLstOsago::*click)();
    } actions[] = {{"acAdd", "Добавить полис", &TfmLstOsago::AddPolicy},
                   {"acDelete", "Удалить полис", &TfmLstOsago::DeletePolicy},
                   {"acEdit", "Редактировать полис", &TfmLstOsago::EditPolicy},
                   {"acCopy", "Копировать полис", &TfmLstOsago::CopyPolicy}};
    // The lambda copies the method pointer because the table is local and gone once the
    // constructor returns.
    for (const auto &a : actions)
        m_items.insert(QLatin1String(a.name), AddListAction(ToolbarItems(), menu, QLatin1String(a.name),
                                                            QString::fromUtf8(a.caption),
                                                            [this, click = a.click] { (this->*click)(); }));
    OnOutput = [this](QObject *) { RunTransportCommand([] { ExportOsagoPolicy(); }); };
}

// Takes Enter of the main keyboard and of the keypad. Returning true keeps the key from the grid,
// which would otherwise handle it as well.
bool TfmLstOsago::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunTransportCommand([this] { EditPolicy(); });
            return true;
        }
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

// The form opens only if a policy was really made; the grid is brought in line with the table in
// both cases.
void TfmLstOsago::AddPolicy()
{
    if (dd->NewOsagoPolicy())
        EditPolicy();
    m_grid->SyncToDataSet();
}

// An empty list returns before the question is asked.
void TfmLstOsago::DeletePolicy()
{
    TcdsTable *policies = dd->OSAGO;
    if (policies->IsEmpty() || !AskYesNo(QStringLiteral("Удалить текущую запись")))
        return;
    if (IsEditState(policies->State()))
        policies->Cancel();
    policies->Delete();
}

void TfmLstOsago::EditPolicy()
{
    ShowWindowDeferred(this, OsagoFormKind);
}

// The copy is made from the policy's ID, not from the record on screen, so pending input is posted
// first. The form opens only when a new ID came back and its record was found; otherwise the list
// stays where it was.
void TfmLstOsago::CopyPolicy()
{
    TcdsTable *policies = dd->OSAGO;
    if (policies->IsEmpty())
        return;
    if (IsEditState(policies->State()))
        policies->Post();
    QString newId;
    dd->CopyOsagoPolicy(policies->FieldByName(QStringLiteral("ID"))->AsString(), newId);
    if (!newId.isEmpty() && policies->Locate(QStringLiteral("ID"), newId)) {
        m_grid->SyncToDataSet();
        EditPolicy();
    }
}

// --- the policy -------------------------------------------------------------------------------

TfmOSAGO::TfmOSAGO(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->OSAGO : nullptr,
                      {"fmOSAGO", QStringLiteral("Полис ОСАГО"), 3009, QString(), false}),
      m_blank(QStringLiteral(":/bmp/BMP_OSAGO")), m_blankLight(QStringLiteral(":/bmp/BMP_OSAGO_LIGHT"))
{
    // Adds one captioned box to a frame. The cast holds because addFrame gives every frame a
    // QFormLayout; a frame built another way must not be passed here.
    const auto line = [this](QFrame *frame, const char *field, const QString &caption,
                             TBoxKind kind = bkEdit) {
        static_cast<QFormLayout *>(frame->layout())->addRow(caption, MakeBox(field, kind, frame));
    };
    // The heading has to be the first frame added, since paintBlank leaves out the first entry of
    // m_frames.
    QFrame *head = addFrame(QStringLiteral("СТРАХОВОЙ ПОЛИС"));
    head->layout()->addWidget(
        new QLabel(QStringLiteral("ОБЯЗАТЕЛЬНОГО СТРАХОВАНИЯ ГРАЖДАНСКОЙ ОТВЕТСТВЕННОСТИ\n"
                                  "ВЛАДЕЛЬЦЕВ ТРАНСПОРТНЫХ СРЕДСТВ"),
                   head));
    line(head, "SINSURE", QStringLiteral("Серия полиса"));
    line(head, "NINSURE", QStringLiteral("№"));
    line(head, "INSUREDATE", QStringLiteral("Дата выдачи полиса"), bkDate);
    QFrame *period = addFrame(QStringLiteral("Срок страхования"));
    line(period, "DBEGIN", QStringLiteral("с"), bkDate);
    line(period, "TBEGIN", QStringLiteral("час. мин."));
    line(period, "DEND", QStringLiteral("по (24:00)"), bkDate);
    addFrame(QStringLiteral("1. Страхователь"));
    QFrame *vehicle = addFrame(QStringLiteral("2. Транспортное средство"));
    line(vehicle, "REGNUMCAR", QStringLiteral("Гос. рег. знак"));
    line(vehicle, "IDENTNCAR", QStringLiteral("Идентификационный номер ТС"));
    QFrame *bonus = addFrame(QStringLiteral("3. Сумма премии"));
    line(bonus, "SUMMBONUS", QStringLiteral("руб."));
    QFrame *marks = addFrame(QStringLiteral("4. Особые отметки"));
    line(marks, "KODT_O_TPR", QStringLiteral("Код таможенного органа"));
    line(marks, "POINT_NAME", QStringLiteral("Наименоавние ППП"));
    QFrame *insurer = addFrame(QStringLiteral("Страховщик"));
    line(insurer, "NAMINSURER", QStringLiteral("Наименование страховщика"));
    line(insurer, "INNINSURER", QStringLiteral("ИНН страховщика"));
    // The filter lets paintBlank draw the background of the page, which is a separate widget.
    Page()->installEventFilter(this);
    OnOutput = [this](QObject *) { Guarded([] { ExportOsagoPolicy(); }); };
    // Called last, when all frames and boxes exist.
    AfterConstruction();
}

// The filter goes first, so no paint event reaches paintBlank once the pictures are released.
// Unsaved input is then posted; its error is shown here because an exception leaving a destructor
// ends the program.
TfmOSAGO::~TfmOSAGO()
{
    Page()->removeEventFilter(this);
    m_blank = QPixmap();
    m_blankLight = QPixmap();
    try {
        PostChanges();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// Frames are named by their place in the list, so the heading is "frame1" and the next "frame2".
// The title is escaped because the label shows it as rich text inside bold tags.
QFrame *TfmOSAGO::addFrame(const QString &title)
{
    auto *frame = new QFrame(Page());
    frame->setObjectName(QStringLiteral("frame%1").arg(m_frames.size() + 1));
    auto *form = new QFormLayout(frame);
    form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), frame));
    AddWide(frame);
    m_frames.append(frame);
    return frame;
}

// An event filter runs before the page's own handler, so the blank lies beneath whatever the page
// paints.
bool TfmOSAGO::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Page() && event->type() == QEvent::Paint) {
        paintBlank();
        return false; // the page draws its children over the blank
    }
    return TfmTransportDoc::eventFilter(watched, event);
}

void TfmOSAGO::paintBlank()
{
    QPainter painter(Page());
    const QRect outer = Page()->rect();
    painter.fillRect(outer, GetLightYellowShade());
    // A brush made from a pixmap repeats the picture instead of stretching it. The 7 pixel margin
    // stays yellow: on a page of 800 by 600 the pattern covers 786 by 586.
    painter.fillRect(outer.adjusted(7, 7, -7, -7), QBrush(m_blank));
    // the other seven boxes of the blank
    for (QFrame *frame : std::as_const(m_frames).mid(1))
        painter.fillRect(frame->geometry(), QBrush(m_blankLight));
}

// Chooses the picker by the field behind the control and passes fields it does not know to the
// base class. A cancelled choice writes nothing.
void TfmOSAGO::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    if (name == u"REGNUMCAR" || name == u"IDENTNCAR") {
        QStringList values;
        // One chosen row fills both fields, so plate and VIN come from the same vehicle whichever
        // box was used. A value missing from the row is written as empty.
        if (PickPhraseRow(QStringLiteral("OSAGO_CAR"), QStringLiteral("Выберите транспортное средство"),
                          {QStringLiteral("F1=Рег. знак"), QStringLiteral("F2=Ид. номер (VIN)")}, values)) {
            Write(QStringLiteral("REGNUMCAR"), values.value(0));
            Write(QStringLiteral("IDENTNCAR"), values.value(1));
        }
        return;
    }
    if (name == u"KODT_O_TPR") {
        // Only the code is stored; the office name is fetched but not used.
        QString code, office;
        if (SelectKtam(QStringLiteral("Выберите код таможенного органа"), Text(name), QDate::currentDate(),
                       &code, &office))
            Write(name, code);
        return;
    }
    // Without the selector service the two choices below do nothing, and they do not fall back to
    // the base class.
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (name == u"POINT_NAME") {
        QString code, point;
        // The field keeps the name of the point, not its code.
        if (selector && selector->Select(5018, Text(name), &code, &point, QString()) == S_OK)
            Write(name, point);
        return;
    }
    if (name == u"NAMINSURER" || name == u"INNINSURER") {
        QString inn, insurer;
        // The search starts from the INN even when called from the name box, and both fields are
        // written together so that they describe one insurer.
        if (selector &&
            selector->Select(5020, Text(QStringLiteral("INNINSURER")), &inn, &insurer, QString()) == S_OK) {
            Write(QStringLiteral("INNINSURER"), inn);
            Write(QStringLiteral("NAMINSURER"), insurer);
        }
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}
