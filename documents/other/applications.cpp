// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/applications.h"

#include "data/client/cdstable.h"
#include "data/drivers/zrn_strings.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/windows/windowservices.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/docnumber.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "services/config/neighbourservices.h"
#include "services/config/programsettings.h"
#include "services/dialogs/textdialog.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDate>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {

// A null or closed table, an unknown field and a null value all give an empty string, so callers
// can read dd and dm data without checks of their own but cannot tell these cases apart.
QString AppText(TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Reads the ND field from the current record of dm->Decl; without dm or with Decl closed the
// result is empty.
QString AppNd()
{
    return dm ? AppText(dm->Decl, "ND") : QString();
}

// Post belongs to a record in edit or insert state, so a null, closed or merely browsed table is
// left alone and callers may call this at any time.
void AppPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

void AppOpen(TDataSet *table)
{
    if (table && !table->Active())
        table->Open();
}

// Writes a picked value, the record put into edit first.
void AppWrite(TDataSet *table, const char *name, const QString &value)
{
    // FindField returns null for an unknown name, so a value whose column does not exist is
    // skipped without an error.
    TField *f = table->FindField(QLatin1String(name));
    if (!f)
        return;
    // A field accepts a value only while its record is in edit or insert state. Several writes in
    // a row share one edit, because the second call finds the state already set.
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    // The value stays in the open edit. Posting is left to the later steps that need stored data:
    // printing, unloading or closing the window.
    f->SetAsString(value);
}

void AppGuarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// The item is reachable by its object name through the commands hash. Names must differ within a
// window, since a second insert under the same key would replace the first; hence tbDelete on the
// toolbar and miDelete in the menu for one action.
TTBCustomItem *AppCommand(QHash<QString, TTBCustomItem *> &commands, TTBCustomItem *parent, const char *name,
                          const QString &caption, const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    // The click is captured by value because the parameter is a reference that is gone by the time
    // the user presses the item.
    item->OnClick = [click](QObject *) { AppGuarded(click); };
    parent->Add(item);
    commands.insert(item->objectName(), item);
    return item;
}

// A labelled control of the header in the grid's next row.
QWidget *AppEdit(QWidget *page, QGridLayout *grid, TDataSource *source, const char *control,
                 const char *field, const char *caption, TDBFieldControlKind kind)
{
    QWidget *c = CreateDBFieldControl(page, source, QLatin1String(field), kind);
    c->setObjectName(QLatin1String(control));
    // The row is taken once, before anything is added: adding the label raises rowCount, so asking
    // again would put the control one row below its caption.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
    grid->addWidget(c, row, 1);
    return c;
}

// The sources of the application and its rows, and the splitter of the
// window's client area that takes the header and the rows.
QSplitter *AppSetUp(TMDIChildForm *window, TDataSet *head, TDataSet *rows, TDataSource *&header,
                    TDataSource *&lines)
{
    // Both sources are children of the window and are freed with it. The tables may be null when
    // dd is absent; AppOpen then does nothing and the sources are left without data.
    header = new TDataSource(window);
    lines = new TDataSource(window);
    AppOpen(head);
    AppOpen(rows);
    header->SetDataSet(head);
    lines->SetDataSet(rows);
    return AddClientSplitter(window->ClientArea());
}

// The report receives just its type and the declaration's ND, not the values on screen, so the
// pending edit has to be posted before the call.
void AppPrint(const char *reportType, TDataSet *table)
{
    AppPostIfEditing(table);
    DeclWindowServices().PrintReport(QLatin1String(reportType), AppNd());
}

} // namespace

// ---- the closing application -----------------------------------------------------------------

TfmZayv::TfmZayv(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    // The object name is also the key under which the grid size is read below and written in the
    // destructor, so it must be set before the first read and stay the same between runs.
    setObjectName(QStringLiteral("fmZayv"));
    setWindowTitle(DocumentName());
    m_splitter = AppSetUp(this, dd ? dd->Zayv : nullptr, dd ? dd->Zayv_D : nullptr, m_header, m_rows);
    auto *page = new QWidget(m_splitter);
    page->setObjectName(QStringLiteral("pnHeader"));
    auto *grid = new QGridLayout(page);
    AppEdit(page, grid, m_header, "ctG084c", "G084C", "Заявитель (ИНН)", dfcLine);
    AppEdit(page, grid, m_header, "ctG082", "G082", "Заявитель", dfcMemo);
    AppEdit(page, grid, m_header, "ctG083", "G083", "Адрес", dfcMemo);
    AppEdit(page, grid, m_header, "ctG084T", "G084T", "Телефон", dfcLine);
    AppEdit(page, grid, m_header, "ctG081", "G081", "Код ОКПО", dfcLine);
    AppEdit(page, grid, m_header, "ctG292name", "G292name", "Таможенный пост", dfcLine);
    AppEdit(page, grid, m_header, "ctG29", "G29", "Код таможни", dfcLine);
    AppEdit(page, grid, m_header, "ctG291", "G291", "Таможня", dfcLine);
    AppEdit(page, grid, m_header, "ctG39", "G39", "Ж/д станция", dfcLine);
    AppEdit(page, grid, m_header, "ctG39name", "G39NAME", "Станция", dfcLine);
    AppEdit(page, grid, m_header, "ctG542", "G542", "Дата оформления", dfcDate);
    AppEdit(page, grid, m_header, "ctG5441", "G5441", "Директор", dfcLine);
    // The twelve controls occupy rows 1 to 12, because an empty grid layout already counts one
    // row. rowCount is then 13, and giving that unused row the stretch keeps the controls packed
    // at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    m_grid = new TZRNGrid(m_splitter);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_rows);
    m_grid->ClearColumns();
    // Only the first entry names std::pair; the element type of the list is deduced from it, so
    // that entry has to keep the explicit type when the columns are reordered.
    for (const auto &[field, title] : {std::pair{"NTRANS", "Номер тр. ср-ва"},
                                       {"G442", "Номер тр. документа"},
                                       {"NTRANSK", "Номер контейнера"},
                                       {"OTGR_NAKL", "Дата"}})
        m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 120);
    m_splitter->setStretchFactor(0, 1);
    // The sizes follow the order in which the children were created: the header page first, the
    // grid second. Creating them in another order would swap the two values.
    m_splitter->setSizes({400, ReadData3Integer(objectName(), m_grid->objectName(), 20)});

    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Заявление"));
    // One action is offered in two places, the toolbar and the menu; both handlers lead to
    // DeleteClick, so its checks and its question hold for either.
    AppCommand(m_commands, ToolbarItems(), "tbDelete", QStringLiteral("Удалить заявление"), [this] {
        DeleteClick();
    })->SetHint(QStringLiteral("Удалить заявление"));
    AppCommand(m_commands, menu, "miDelete", QStringLiteral("Удалить заявление"), [this] { DeleteClick(); });
    OnPrint = [this](QObject *) { AppGuarded([this] { PrintClick(); }); };
    OnOutput = [this](QObject *) { AppGuarded([this] { UnloadDkdKnt(); }); };
    AfterConstruction();
}

// dd can already be gone here, hence the check. An exception leaving a destructor ends the
// program, so a failed post is shown as a message instead of being passed on.
TfmZayv::~TfmZayv()
{
    WriteData3Integer(objectName(), m_grid->objectName(), ClientArea()->height() / 2);
    if (dd)
        try {
            AppPostIfEditing(dd->Zayv_D);
            AppPostIfEditing(dd->Zayv);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
}

void TfmZayv::DeleteClick()
{
    // The conditions are tested from left to right, so the question is asked only when there is a
    // record to delete.
    TcdsTable *zayv = dd ? dd->Zayv : nullptr;
    if (!zayv || !zayv->Active() || zayv->IsEmpty() ||
        !AskYesNo(QStringLiteral("Вы действительно хотите удалить заявление")))
        return;
    // Unposted input is discarded rather than saved, as the record is about to go.
    if (zayv->State() == dsEdit || zayv->State() == dsInsert)
        zayv->Cancel();
    zayv->Delete();
    // The window stays open while another application record remains and closes once the table is
    // empty.
    if (zayv->IsEmpty())
        close();
}

void TfmZayv::PrintClick()
{
    AppPrint("{0FD6D28C-3E98-4441-B9C1-1E8C5B0AE6D1}", dd ? dd->Zayv : nullptr);
}

// The control's name decides which choice opens: participant, railway station or customs office.
// Names are upper-cased first, so ctG084c is compared as CTG084C and new literals here must be in
// capitals. A control outside the three groups, or a window without dd, falls through to the base
// class.
void TfmZayv::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = control ? control->objectName().toUpper() : QString();
    TcdsTable *zayv = dd ? dd->Zayv : nullptr;
    // Asked separately for each target control, so one choice may fill some fields and leave alone
    // those for which automatic filling is turned off.
    const auto may = [](const char *control) {
        return IsFieldAutoFill(ClosingApplicationDocumentType, QLatin1String(control));
    };
    if (zayv && (name == u"CTG081" || name == u"CTG084C" || name == u"CTG082" || name == u"CTG083")) {
        const ComPtr<IZRNParticipantRegister> participants = HostService<IZRNParticipantRegister>();
        if (!participants)
            return;
        // The current INN goes in as the parameter of the choice; the answer comes back in a
        // separate list, which is read only after S_OK, so a cancelled choice changes nothing.
        const auto params = MakeCom<TZRNStringList>();
        params->SetValue(QStringLiteral("INN"), AppText(zayv, "G084C"));
        const auto record = MakeCom<TZRNStringList>();
        if (participants->ChooseParticipant(16, QStringLiteral("Выбор заявителя"), params.get(),
                                            record.get()) != S_OK)
            return;
        // Each entry holds the target field, the control whose setting is asked, and the key in
        // the chosen record. For example, NOMR3 goes to G081 if ctG081 may be filled. G084T is
        // filled as well, although its own control does not open this choice.
        for (const auto &[target, control, from] : {std::tuple{"G084C", "ctG084c", "INN"},
                                                    {"G082", "ctG082", "ZAYV"},
                                                    {"G083", "ctG083", "ADRESS"},
                                                    {"G081", "ctG081", "NOMR3"},
                                                    {"G084T", "ctG084T", "TEL"}})
            if (may(control))
                AppWrite(zayv, target, record->GetValue(QLatin1String(from)));
        return;
    }
    if (zayv && (name == u"CTG39" || name == u"CTG39NAME")) {
        // The present G39 is handed to the selector, and code and title return together, so either
        // control of the pair can update both fields.
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        QString code, title;
        if (!selector || selector->Select(5017, AppText(zayv, "G39"), &code, &title, QString()) != S_OK)
            return;
        if (may("ctG39"))
            AppWrite(zayv, "G39", code);
        if (may("ctG39name"))
            AppWrite(zayv, "G39NAME", title);
        return;
    }
    if (zayv && (name == u"CTG29" || name == u"CTG291")) {
        QString code, title;
        if (!SelectKtam(QStringLiteral("Выбор таможни на границе"), AppText(zayv, "G29"),
                        QDate::currentDate(), &code, &title))
            return;
        AppWrite(zayv, "G29", code);
        if (may("ctG291"))
            AppWrite(zayv, "G291", title);
        return;
    }
    TMDIChildForm::SelectDictValue(control, field);
}

// Writes the application's rows to DKD.KNT in a folder the user picks: pending edits are posted,
// this declaration's earlier records are removed from the file, then one record per row is
// appended. Running it again therefore replaces the records instead of doubling them.
void TfmZayv::UnloadDkdKnt()
{
    if (!dd || !dd->Zayv->Active() || dd->Zayv->IsEmpty())
        return;
    // The loop below reads the tables, so edits still open in the grid or header are posted first
    // and reach the file too.
    AppPostIfEditing(dd->Zayv_D);
    AppPostIfEditing(dd->Zayv);
    // The last folder used is the starting point, with the work directory as the default. The new
    // choice is stored further down, after the dialog has been accepted, so cancelling keeps the
    // old one.
    const QString start =
        ReadUserSettingText(QStringLiteral("OutPath"), QStringLiteral("DKD.KNT"), SettingsWorkDirectory());
    QString folder;
    if (!SelectFolderDlgFrom(start, folder, QStringLiteral("Выберите путь для выгрузки документа")))
        return;
    {
        // This block bounds the guards. On leaving it they run in reverse order: grid updates
        // resume, the files are closed and the cursor is restored, all before the closing message
        // appears. An early return or an exception runs those already set up and skips the
        // message.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        const QString number = GetDeclarationNumber();
        WriteUserSettingText(QStringLiteral("OutPath"), QStringLiteral("DKD.KNT"), folder);
        // Set before the file is opened, so the files are closed on each way out, including a
        // failure halfway through the rows.
        const auto closeFiles = qScopeGuard([] { CloseUnloadFiles(); });
        int mode = ucmAsk;
        // a missing layout or a file that cannot be made is said there and
        // raises; Cancel at the question about the file there aborts silently
        TUnloadDbf *dbf = nullptr;
        // Handlers are tried in order. A cancel is passed on to the caller, while an error already
        // shown to the user ends the export here without a second message.
        try {
            dbf = OpenUnloadFile(5, 1, QStringLiteral("DKD.KNT"), QString(), true, mode, folder);
        } catch (const EAbort &) {
            throw;
        } catch (const EZRNError &) {
            return; // said by the file set; nothing is written
        }
        if (!dbf || !dbf->Table())
            return;
        // This comes before the appending loop; done after it, the new records would match the
        // same number and be deleted too. If the application has no rows, the old records are
        // still removed and none are added.
        DeleteMatchingRecords(*dbf, [dbf, &number](const TDbfRecord &record) {
            return RecordMatchesDeclNumber(*dbf->Table(), record, number);
        });
        // A column the file layout does not have gives a negative index and is skipped, so the
        // rows table may hold more fields than the file.
        const auto set = [dbf](const QString &field, const QVariant &value) {
            const int i = dbf->FieldIndex(field);
            if (i >= 0)
                dbf->EditRecord().SetValue(i, value);
        };
        TcdsTable *rows = dd->Zayv_D;
        const QString station = AppText(dd->Zayv, "G39");
        // Keeps the bound controls from following the cursor through the rows. Disable and enable
        // must balance, so the guard restores them even when a write throws.
        rows->DisableControls();
        const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
        for (rows->First(); !rows->Eof(); rows->Next()) {
            dbf->Append();
            for (int i = 0; i < rows->FieldCount(); ++i) {
                const TField *f = rows->Fields(i);
                // Calculated and lookup fields are not stored data and are left out; a null field
                // is not written, so the file's column keeps what Append gave it.
                if (f->FieldKind() == fkData && !f->IsNull())
                    set(f->FieldName(), f->AsVariant());
            }
            set(QStringLiteral("G071"), DocNumberCustomsCode(number));
            set(QStringLiteral("G072"), DocNumberDate(number));
            set(QStringLiteral("G073"), DocNumberTail(number, false));
            set(QStringLiteral("G39"), station);
            // The declaration number's parts and the station are set after the copied fields, so
            // they win over a row column of the same name. The station comes from the header and
            // is repeated in each record, because the file has no header of its own.
            dbf->Post();
        }
        dbf->Close(); // a failed write is said, never reported as done
    }
    ShowInfoMsg(QStringLiteral("Выгрузка завершена"));
}

// ---- the packing application -----------------------------------------------------------------

TfmUpZayv::TfmUpZayv(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmUpZayv"));
    setWindowTitle(DocumentName());
    m_splitter = AppSetUp(this, dd ? dd->UpMain : nullptr, dd ? dd->UpDobl : nullptr, m_header, m_rows);
    auto *page = new QWidget(m_splitter);
    page->setObjectName(QStringLiteral("Panel1"));
    auto *grid = new QGridLayout(page);
    auto *heading =
        new QLabel(QStringLiteral("Заявление об упаковке декларируемых товаров с использованием ДТ"), page);
    // The heading fills row 0 across both columns, so rowCount is 1 and the first AppEdit lands in
    // row 1, the next in row 2.
    grid->addWidget(heading, 0, 0, 1, 2);
    AppEdit(page, grid, m_header, "ctTamBoss", "TamBoss", "Начальнику:", dfcLine);
    AppEdit(page, grid, m_header, "ctTamName1", "TamName1", "Таможенный орган:", dfcLine);
    AppEdit(page, grid, m_header, "ctDat", "Dat", "Дата:", dfcDate);
    AppEdit(page, grid, m_header, "ctNum", "Num", "№", dfcLine);
    AppEdit(page, grid, m_header, "ctTamName2", "TamName2", "", dfcLine);
    AppEdit(page, grid, m_header, "ctDeclarant", "Declarant", "декларант:", dfcLine);
    AppEdit(page, grid, m_header, "ctSVH", "SVH", "Наименование СВХ:", dfcLine);
    AppEdit(page, grid, m_header, "ctSVH_REGN", "SVH_REGN", "№ по книге учета СВХ (ТС):", dfcLine);
    AppEdit(page, grid, m_header, "ctG06", "G06", "Количество грузовых мест:", dfcLine);
    AppEdit(page, grid, m_header, "ctBOSS", "BOSS", "Руководитель организации:", dfcLine);
    AppEdit(page, grid, m_header, "ctKLERK", "KLERK", "Ответственный:", dfcLine);
    grid->setRowStretch(grid->rowCount(), 1);
    // The grid gets a panel of its own; Panel1 and Panel2 are the names under which the splitter
    // sizes are stored and by which Panel() finds them.
    auto *goods = new QWidget(m_splitter);
    goods->setObjectName(QStringLiteral("Panel2"));
    auto *goodsLayout = new QVBoxLayout(goods);
    goodsLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new TZRNGrid(goods);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_rows);
    m_grid->ClearColumns();
    for (const auto &[field, title] : {std::pair{"G32", "№ тов."},
                                       {"NrPlace", "№ места"},
                                       {"MARK", "Маркировка"},
                                       {"G312", "Наименование товара"},
                                       {"Kol", "Кол-во"},
                                       {"EDIZM", "Ед.изм"}})
        m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 100);
    goodsLayout->addWidget(m_grid);
    // the goods name's ellipsis: the name column's double-click
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        // There may be no selected field, hence the null test. The name is compared without regard
        // to case, and a double-click on another column does nothing here.
        const TField *f = m_grid->SelectedField();
        if (f && f->FieldName().compare(u"G312", Qt::CaseInsensitive) == 0)
            AppGuarded([this] { EditGoodsNameClick(); });
    });
    // The order matches the splitter's children, header then goods. On a first run, with nothing
    // stored, 330 and 200 are used.
    m_splitter->setSizes({ReadData3Integer(objectName(), page->objectName(), 330),
                          ReadData3Integer(objectName(), goods->objectName(), 200)});

    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Заявление об упаковке"));
    AppCommand(m_commands, ToolbarItems(), "tbDelete", QStringLiteral("Удалить заявление"), [this] {
        DeleteClick();
    })->SetHint(QStringLiteral("Удалить заявление"));
    AppCommand(m_commands, menu, "miDelete", QStringLiteral("Удалить заявление"), [this] { DeleteClick(); });
    OnPrint = [this](QObject *) { AppGuarded([this] { PrintClick(); }); };
    SetGridLayoutsEnabled(true);
    AfterConstruction();
}

TfmUpZayv::~TfmUpZayv()
{
    // Saves each panel's size under its object name, the same keys the constructor reads. This
    // must happen while the splitter and its children still exist, which holds in the destructor
    // body.
    const QList<int> sizes = m_splitter->sizes();
    for (int i = 0; i < m_splitter->count() && i < sizes.size(); ++i)
        WriteData3Integer(objectName(), m_splitter->widget(i)->objectName(), sizes[i]);
    if (dd)
        try {
            // During destruction a virtual call resolves to this class's own version, which posts
            // both tables. Errors are shown here because they must not leave the destructor.
            PostChanges();
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
}

QWidget *TfmUpZayv::Panel(const QString &name) const
{
    // The search includes nested children and gives null for an unknown name, so callers have to
    // check the result.
    return m_splitter->findChild<QWidget *>(name);
}

void TfmUpZayv::PostChanges()
{
    // The base class step runs even without dd; after it the rows are posted before the header.
    TMDIChildForm::PostChanges();
    if (!dd)
        return;
    AppPostIfEditing(dd->UpDobl);
    AppPostIfEditing(dd->UpMain);
}

void TfmUpZayv::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base class goes first so that the entries it adds are present when the submenu is looked
    // up by name.
    TMDIChildForm::UpdateContextMenu(popup, control, field);
    if (!popup)
        return;
    for (QMenu *menu : popup->findChildren<QMenu *>())
        if (menu->objectName() == u"MDICopyItems")
            menu->setEnabled(control == m_grid);
}

void TfmUpZayv::DeleteClick()
{
    TcdsTable *head = dd ? dd->UpMain : nullptr;
    if (!head || !head->Active() || head->IsEmpty() || !AskYesNo(QStringLiteral("Удалить заявление")))
        return;
    if (head->State() == dsEdit || head->State() == dsInsert)
        head->Cancel();
    // Unlike the closing application, this window closes after a deletion without checking whether
    // records remain.
    head->Delete();
    close();
}

void TfmUpZayv::PrintClick()
{
    // Posts the goods rows as well as the header; AppPrint alone would post only the table it is
    // given, and here it finds nothing left to post.
    PostChanges();
    AppPrint("{0CDFD2E1-9B64-43E6-9836-B3BC03EAA29C}", dd ? dd->UpMain : nullptr);
}

void TfmUpZayv::EditGoodsNameClick()
{
    TcdsTable *rows = dd ? dd->UpDobl : nullptr;
    if (!rows || !rows->Active() || rows->IsEmpty())
        return;
    // FieldByName raises an error for an unknown name instead of returning null, so the field can
    // be used below without a test.
    TField *name = rows->FieldByName(QStringLiteral("G312"));
    const QString caption = windowTitle();
    // the window shows the name being edited, and its own caption again afterwards
    setWindowTitle(name->AsString());
    // The caption is copied into the guard and put back on confirm, cancel or exception alike.
    const auto restore = qScopeGuard([this, caption] { setWindowTitle(caption); });
    // The record is posted only when the dialog is confirmed.
    if (EditFieldText(QStringLiteral("Редактирование"), name))
        AppPostIfEditing(rows);
}

// Binds each class name to a function that builds the window on demand, so nothing is created at
// registration. The integer argument is ignored, and windows start with neither owner nor context.
void InstallApplicationWindows()
{
    RegisterWindowClass(QStringLiteral("TfmZayv"), [](int) {
        // The local pointer holds the window until the returned interface pointer has its own
        // reference; the cast selects the IZRNWindow base, whose address may differ from the
        // object's.
        ComPtr<TfmZayv> window(new TfmZayv(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    RegisterWindowClass(QStringLiteral("TfmUpZayv"), [](int) {
        ComPtr<TfmUpZayv> window(new TfmUpZayv(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
