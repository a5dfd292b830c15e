// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/alksprwindows.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_variants.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/windowservices.h"
#include "documents/other/alkspr.h"
#include "documents/other/otherdocsupport.h"
#include "framework/core/hostserver.h"
#include "framework/controls/cald.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

// Two windows over the alcohol certificates: a form for the certificate of the current goods
// characteristic and a grid with those of the whole declaration. The form is bound to dd->AlkSpr
// and follows moves through two data sources, one for the certificate and one for the goods item.
// The grid works on its own subset, m_list, which RefreshList rebuilds. Both keep their toolbar
// and menu commands in m_commands under "tb" and "mi" names and post pending edits before
// exporting or closing. InstallAlkSprWindows registers both classes.
bool AlkWinEmpty(TDataSet *table)
{
    return !table || !table->Active() || table->IsEmpty();
}

// The certificate's fields with their captions, in the order of the table.
struct TAlkSprColumn
{
    const char *Field;
    const char *Caption;
};

// The order is more than looks: RefreshList creates the grid columns in this order, and
// ShowFieldNames pairs columns and entries by index. Captions are UTF-8, field names plain Latin.
const TAlkSprColumn s_alkSprColumns[] = {
    {"G32", "Товар"},
    {"G32G", "Группа"},
    {"UNIQ", "Характеристика"},
    {"G312", "Наименование группы"},
    {"G315", "Количество товара"},
    {"MARKI", "Маркировка"},
    {"IZG", "Производитель"},
    {"SERT6", "Сведения о документах..."},
    {"G291", "Таможенный орган"},
    {"G29TP", "Код ТО"},
    {"G542", "Дата"},
    {"G444", "Номер договора"},
    {"G092", "Российская сторона: наименование"},
    {"G093", "Российская сторона: адрес"},
    {"G090", "Российская сторона: ОГРН"},
    {"G091", "Российская сторона: ИНН"},
    {"G097", "Российская сторона: КПП"},
    {"G022", "Контрагент: наименование"},
    {"G023", "Контрагент: адрес"},
    {"G082_7", "Собственник: наименование"},
    {"G083_7", "Собственник: адрес"},
    {"G080_7", "Собственник: ОГРН"},
    {"G081_7", "Собственник: ИНН"},
    {"G087_7", "Собственник: КПП"},
    {"G082", "Получатель: наименование"},
    {"G083", "Получатель: адрес"},
    {"G080", "Получатель: ОГРН"},
    {"G081", "Получатель: ИНН"},
    {"G087", "Получатель: КПП"},
    {"G29", "Таможенный орган"},
    {"G29TPCODE", "Код таможенного органа"},
    {"CNTRCODE", "Страна происхождения: код"},
    {"CNTRNAME", "Страна происхождения"},
    {"G442_7", "Лицензия собственника: номер"},
    {"G443_7", "Лицензия собственника: дата"},
    {"G445_7", "Лицензия собственника: кем выдана"},
    {"G446_7", "Лицензия собственника: действует с"},
    {"G447_7", "Лицензия собственника: действует по"},
    {"G442", "Лицензия получателя: номер"},
    {"G443", "Лицензия получателя: дата"},
    {"G445", "Лицензия получателя: кем выдана"},
    {"G446", "Лицензия получателя: действует с"},
    {"G447", "Лицензия получателя: действует по"},
    {"GD1", "Дата выпуска"},
    {"G541FIO", "Декларант: фамилия"},
    {"G541NM", "Декларант: имя"},
    {"G541MDNM", "Декларант: отчество"},
    {"G0831", "Страна получателя: код"},
    {"G0831N", "Страна получателя"},
    {"G08_ADDR", "Адрес поставки получателя"},
    {"G08_ADDR_7", "Адрес поставки собственника"},
    {"G08_N_7", "Номер подтв. фиксации"},
    {"G08_D_7", "Дата подтв. фиксации"},
    {"VOL", "Объем одной бутылки в Л"},
    {"G47_D", "Дата ввоза продукции"},
};

// One section of the form: its caption and its fields with their labels.
struct TAlkSprSection
{
    const char *Caption;
    // The list refers to an array that lives as long as the namespace-scope table initialised with
    // it. A section assembled at run time from temporary braces and kept would point to an array
    // that is gone.
    std::initializer_list<std::pair<const char *, const char *>> Fields;
};

// The order of the fields is the order of the rows in each box. An empty label marks a field that
// continues the one above or needs no label beside the section's caption; its tooltip then shows
// that caption.
const TAlkSprSection s_alkSprSections[] = {
    {"1. Наименование товара:", {{"G312", ""}}},
    {"2. Количество товара (л/шт.бут./шт.упак./шт.пачек)", {{"G315", ""}, {"VOL", "Объем одной бутылки, л"}}},
    {"3.Отметка о наличии маркировки товаров акцизными марками", {{"MARKI", ""}}},
    {"4.Производитель товара", {{"IZG", ""}, {"CNTRCODE", "Страна"}, {"CNTRNAME", ""}}},
    {"5.Сведения о документах, свидетельствующих о подтверждении соответствия продукции требованиям "
     "технических регламентов",
     {{"SERT6", ""}}},
    {"6.Сведения о лицах, заключивших внешнеторговый договор",
     {{"G444", "Дата и номер договора"},
      {"G092", "Российская сторона договора"},
      {"G090", "ОГРН"},
      {"G091", "ИНН"},
      {"G097", "КПП"},
      {"G093", "Адрес"},
      {"G022", "Контрагент"},
      {"G023", "Адрес"}}},
    {"7.Собственник товара",
     {{"G082_7", "Наименование"},
      {"G080_7", "ОГРН"},
      {"G081_7", "ИНН"},
      {"G087_7", "КПП"},
      {"G083_7", "Адрес"},
      {"G08_N_7", "№ и дата подтв. фиксации..."},
      {"G08_D_7", ""},
      {"G08_ADDR_7", "Адрес поставки"},
      {"G442_7", "Лицензия номер, срок действия и кем выдана"},
      {"G443_7", ""},
      {"G446_7", "с"},
      {"G447_7", "по"},
      {"G445_7", ""}}},
    {"8.Получатель товара",
     {{"G082", "Наименование"},
      {"G080", "ОГРН"},
      {"G081", "ИНН"},
      {"G087", "КПП"},
      {"G083", "Адрес"},
      {"G442", "Лицензия номер, срок действия и кем выдана"},
      {"G443", ""},
      {"G446", "с"},
      {"G447", "по"},
      {"G445", ""},
      {"G08_ADDR", "Адрес поставки"},
      {"G0831", "Страна"},
      {"G0831N", ""}}},
    {"9.Наименование таможенного органа",
     {{"G291", "на границе"},
      {"G29", ""},
      {"G29TP", "Таможенный орган, осуществивший выпуск товара"},
      {"G29TPCODE", ""},
      {"GD1", "Дата выпуска"}}},
    {"10. Декларант (собственник товара)",
     {{"G541FIO", "Фамилия"}, {"G541NM", "Имя"}, {"G541MDNM", "Отчество"}, {"G542", "Дата составления"}}},
};

// A null field gives false, so a box whose field was not found gets a plain line editor instead of
// a date one.
bool AlkWinIsDate(const TField *field)
{
    return field && (field->DataType() == ftDate || field->DataType() == ftDateTime);
}

} // namespace

// ---- the certificate sheet --------------------------------------------------------------------

TfmAlkSprSheet::TfmAlkSprSheet(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmAlkSprSheet"));
    setWindowTitle(DocumentName());
    // Asked once for the life of the window, so a converter installed meanwhile is noticed only
    // after the window is opened again.
    m_excel = IsExcelAvailable();
    TcdsTable *certificates = dd ? dd->AlkSpr : nullptr;
    if (certificates && !certificates->Active())
        certificates->Open();
    m_source = new TDataSource(this);
    m_source->SetDataSet(certificates);
    // A null field reports a change of the record as a whole. Typing into one box passes that
    // box's field and needs no new command states.
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            certificateChanged();
    };
    // A second source on the goods table lets the form follow its moves, whether they come from
    // the navigator below or from elsewhere.
    m_goods = new TDataSource(this);
    m_goods->SetDataSet(dm ? dm->Doblist : nullptr);
    m_goods->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            goodsChanged();
    };

    QWidget *page = nullptr;
    m_scroll = OtherDocScrollBox(ClientArea(), &page);
    auto *pageLayout = new QVBoxLayout(page);
    auto *heading = new QLabel(QStringLiteral("Справка на алкогольные напитки к ДТ %1")
                                   .arg(OtherDocText(dm ? dm->Decl : nullptr, "G07")),
                               page);
    heading->setObjectName(QStringLiteral("lbHeading"));
    pageLayout->addWidget(heading);
    for (const TAlkSprSection &section : s_alkSprSections) {
        auto *box = new QGroupBox(QString::fromUtf8(section.Caption), page);
        auto *grid = new QGridLayout(box);
        for (const auto &[field, caption] : section.Fields) {
            // G312 and SERT6 take long texts, the second being a joined list of documents, so they
            // get multi-line boxes.
            const bool memo = qstrcmp(field, "G312") == 0 || qstrcmp(field, "SERT6") == 0;
            const TField *f = certificates ? certificates->FindField(QLatin1String(field)) : nullptr;
            QWidget *c = CreateDBFieldControl(box, m_source, QLatin1String(field),
                                              memo ? dfcMemo : (AlkWinIsDate(f) ? dfcDate : dfcLine));
            c->setObjectName(QStringLiteral("ct") + QLatin1String(field));
            c->setToolTip(QString::fromUtf8(*caption ? caption : section.Caption));
            m_controls.insert(QString::fromLatin1(field), c);
            // An empty QGridLayout already reports one row, so the first field lands in row 1,
            // which makes the count 2, the next in row 2, and so on. Reading the count once per
            // field keeps label and box on the same row.
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QString::fromUtf8(caption), box), row, 0);
            grid->addWidget(c, row, 1);
        }
        pageLayout->addWidget(box);
    }
    pageLayout->addStretch(1);
    SetScrollTarget(m_scroll);

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Режимы работы"));
    OtherDocNavigator(m_commands, bar, [] { return dm->Doblist; });
    // A command that does nothing and stays disabled: it serves as a text label on the toolbar,
    // and goodsChanged writes the item number into it.
    OtherDocCommand(m_commands, bar, "lbGoods", QString(), [] {})->SetEnabled(false);
    m_characteristics = new TTBSubmenuItem(bar, QStringLiteral("Характеристики"));
    m_characteristics->setObjectName(QStringLiteral("smChars"));
    bar->Add(m_characteristics);
    // Each command is made twice, as "tbAdd" on the toolbar and "miAdd" in the menu, for example.
    // certificateChanged finds them again by these names, so a renamed command must be renamed
    // there as well.
    for (TTBCustomItem *parent : {bar, menu}) {
        const QString suffix = parent == bar ? QStringLiteral("tb") : QStringLiteral("mi");
        OtherDocCommand(m_commands, parent, (suffix + QStringLiteral("Table")).toLatin1().constData(),
                        QStringLiteral("Табличный режим"),
                        [this] { ShowWindowDeferred(this, wkAlkSprTable); });
        OtherDocCommand(m_commands, parent, (suffix + QStringLiteral("Excel")).toLatin1().constData(),
                        QStringLiteral("Выгрузить в Excel"), [this] { ExportClick(); });
        OtherDocCommand(m_commands, parent, (suffix + QStringLiteral("Add")).toLatin1().constData(),
                        QStringLiteral("Добавить"), [this] { AddAlkSpr(); })
            ->SetHint(QStringLiteral("Добавить данные для товара"));
        OtherDocCommand(m_commands, parent, (suffix + QStringLiteral("Delete")).toLatin1().constData(),
                        QStringLiteral("Удалить"), [this] { DeleteAlkSpr(); })
            ->SetHint(QStringLiteral("Удалить справку"));
    }
    // PrintClick may throw, from the post or from the report, so it is run through the wrapper
    // that shows errors.
    OnPrint = [this](QObject *) { RunShowingErrors([this] { PrintClick(); }); };
    AfterConstruction();
    // The first states are set by hand and at the very end, because both methods use the scroll
    // box, the submenu and the commands without testing them for null.
    goodsChanged();
    certificateChanged();
}

TfmAlkSprSheet::~TfmAlkSprSheet()
{
    // A destructor must not let an exception out, or the program would terminate, so a failed post
    // of the last edits is shown as a message instead.
    try {
        OtherDocPost(dd ? dd->AlkSpr : nullptr);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmAlkSprSheet::ApplyControlState(QWidget *control, bool readOnly, bool)
{
    // the certificate has no field settings of its own: every box may be typed in unless locked
    TMDIChildForm::ApplyControlState(control, readOnly, true);
}

void TfmAlkSprSheet::DeferredUpdate()
{
    // Rereads the certificates, since another window may have created or deleted some. The row may
    // be gone afterwards, so the visibility and the commands are worked out again.
    if (dd && dd->AlkSpr->Active())
        dd->AlkSpr->Refresh();
    certificateChanged();
}

void TfmAlkSprSheet::certificateChanged()
{
    // Add and Delete exclude each other: a characteristic with a certificate cannot get a second
    // one from here. Export needs both a certificate and the office converter.
    const bool exists = !AlkWinEmpty(dd ? dd->AlkSpr : nullptr);
    m_scroll->setVisible(exists);
    // The commands are used without a null test, so all six names must have been registered by the
    // constructor before this runs.
    for (const char *prefix : {"tb", "mi"}) {
        const QString p = QLatin1String(prefix);
        m_commands.value(p + QStringLiteral("Add"))->SetEnabled(!exists);
        m_commands.value(p + QStringLiteral("Delete"))->SetEnabled(exists);
        m_commands.value(p + QStringLiteral("Excel"))->SetEnabled(exists && m_excel);
    }
}

void TfmAlkSprSheet::goodsChanged()
{
    if (!dm)
        return;
    // Reads like "Товар: 2 из 5": the current item's G32, then the count of items from the
    // declaration's G05.
    m_commands.value(QStringLiteral("lbGoods"))
        ->SetCaption(QStringLiteral("Товар: %1 из %2")
                         .arg(OtherDocInt(dm->Doblist, "G32"))
                         .arg(OtherDocText(dm->Decl, "G05")));
    ClearSubmenu(m_characteristics);
    TcdsTable *tovg = dm->TOVG;
    // Goods without characteristics have nothing to choose from, so the submenu is hidden; it is
    // shown again below for the next item that has some.
    if (AlkWinEmpty(tovg)) {
        m_characteristics->SetVisible(false);
        return;
    }
    const QString nd = OtherDocText(dm->Doblist, "ND");
    const int g32 = OtherDocInt(dm->Doblist, "G32");
    // The walk moves the shared TOVG table itself, and with it the certificate that the form
    // shows. That is why it ends with First(), which agrees with the caption taken from the first
    // menu entry.
    for (tovg->First(); !tovg->Eof(); tovg->Next()) {
        const int g32g = OtherDocInt(tovg, "G32G");
        // The entry shows TEXT1 of the group's additional information, a shorter text than the one
        // GetAlkSprGoodsName builds. While DCLDINFO is closed or has no such row, the entry stays
        // without a caption.
        const QVariant text = dm->DCLDINFO->Active()
                                  ? dm->DCLDINFO->Lookup(QStringLiteral("ND;G32;NGR;TYP_NGR;G32G"),
                                                         QVariantList{nd, g32, QStringLiteral("31"),
                                                                      QStringLiteral("G1"), g32g},
                                                         QStringLiteral("TEXT1"))
                                  : QVariant();
        auto *item = new TTBItem(m_characteristics, text.toString());
        // Count() is taken before the entry is added, hence the + 1: the first is named "miChar1".
        item->setObjectName(QStringLiteral("miChar%1").arg(m_characteristics->Count() + 1));
        item->SetGroupIndex(1);
        item->SetImageIndex(6);
        // The tag carries the group number, and ChooseCharacteristic uses it to find the row
        // again.
        item->SetTag(g32g);
        item->SetChecked(g32g == 1);
        item->OnClick = [this, item](QObject *) {
            RunShowingErrors([this, item] { ChooseCharacteristic(item); });
        };
        m_characteristics->Add(item);
    }
    tovg->First();
    m_characteristics->SetCaption(m_characteristics->Count() ? m_characteristics->Item(0)->Caption()
                                                             : QString());
    m_characteristics->SetVisible(true);
}

void TfmAlkSprSheet::ChooseCharacteristic(TTBCustomItem *item)
{
    TcdsTable *tovg = dm->TOVG;
    // Posted before the move: Locate changes the current characteristic and so the certificate
    // behind the form, and what was typed belongs to the old one.
    OtherDocPost(dd->AlkSpr);
    // If the row is no longer there, the caption and the check marks stay on the previous choice.
    if (!tovg->Locate(QStringLiteral("G32G"), item->Tag()))
        return;
    m_characteristics->SetCaption(item->Caption());
    // The marks are set by hand over the whole submenu so that exactly the chosen entry remains
    // checked.
    for (int i = 0; i < m_characteristics->Count(); ++i)
        m_characteristics->Item(i)->SetChecked(m_characteristics->Item(i) == item);
}

void TfmAlkSprSheet::AddAlkSpr()
{
    // Tested before Append, so a blocked declaration does not leave a half-made record behind.
    if (dm->IsDeclBlocked(OtherDocText(dm->Decl, "ND")))
        throw EZRNError(QStringLiteral("Невозможно создать Справку: декларация заблокирована."));
    if (AlkWinEmpty(dm->TOVG))
        return; // a certificate belongs to a characteristic
    TcdsTable *certificates = dd->AlkSpr;
    certificates->Append();
    // FillAlkSpr runs queries and writes many fields, any of which may fail. The unfinished record
    // is then cancelled, so the table does not stay in insert mode, and the error goes on to the
    // caller. The state is tested because the record may no longer be in editing by then.
    try {
        FillAlkSpr();
        certificates->Post();
    } catch (...) {
        if (IsEditState(certificates->State()))
            certificates->Cancel();
        throw;
    }
}

void TfmAlkSprSheet::DeleteAlkSpr()
{
    TcdsTable *certificates = dd->AlkSpr;
    // The empty test stands first, so the question is not asked when there is nothing to delete.
    if (AlkWinEmpty(certificates) || !AskYesNo(QStringLiteral("Удалить данные по товару")))
        return;
    // Pending edits are dropped rather than posted: saving them could fail on a value that is
    // about to be deleted anyway.
    if (IsEditState(certificates->State()))
        certificates->Cancel();
    certificates->Delete();
}

void TfmAlkSprSheet::ExportClick()
{
    TcdsTable *certificates = dd->AlkSpr;
    if (AlkWinEmpty(certificates))
        return;
    // Posted first, so the file name and the workbook are made from the saved record, including
    // the box still being edited.
    OtherDocPost(certificates);
    QString file = MakeAlkSprFileName(OtherDocText(certificates, "ND"), OtherDocInt(certificates, "G32"),
                                      OtherDocInt(certificates, "G32G"), OtherDocInt(certificates, "UNIQ"));
    // `file` goes in as the suggested name and comes back as the chosen path. A false result means
    // the dialog was cancelled.
    if (!SelectFileDlg(file, QStringLiteral("Файлы Excel (*.xls)|*.xls|Все файлы (*.*)|*.*"),
                       QStringLiteral("xls"), QStringLiteral("Выберите имя файла для экспорта справки"),
                       QString(), true))
        return;
    // The user's consent covers this one file; a refusal ends the command and leaves the old
    // workbook as it was.
    if (QFileInfo::exists(file)) {
        if (!AskYesNo(QStringLiteral("Внимание! Файл %1 уже существует. Перезаписать")
                          .arg(QFileInfo(file).fileName())))
            return;
        if (!QFile::remove(file))
            throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(file)));
    }
    ExportAlkSprToExcel(file, certificates, false);
}

void TfmAlkSprSheet::PrintClick()
{
    // The report is given the declaration's ND and no certificate, so it cannot see values that
    // are still in the edit buffer; they have to be posted before the call.
    OtherDocPost(dd->AlkSpr);
    DeclWindowServices().PrintReport(QStringLiteral("{C1F96AB0-EEF9-4D55-8ACF-A4F294656D05}"),
                                     OtherDocText(dm->Decl, "ND"));
}

void TfmAlkSprSheet::SelectDictValue(QWidget *control, TField *field)
{
    TcdsTable *certificates = dd->AlkSpr;
    if (!field || AlkWinEmpty(certificates))
        return;
    const QString name = field->FieldName().toUpper();
    // Switches the record to edit mode only when it is not in it already, so a choice made in the
    // middle of typing joins the same edit. Nothing is posted here.
    const auto write = [certificates](const char *target, const QString &value) {
        if (!IsEditState(certificates->State()))
            certificates->Edit();
        certificates->FieldByName(QLatin1String(target))->SetAsString(value);
    };
    QString code, title;
    if (name == u"G291" || name == u"G29") {
        if (SelectKtam(QStringLiteral("Выбор пункта пропуска на границе"), OtherDocText(certificates, "G29"),
                       QDate::currentDate(), &code, &title))
            write("G29", code);
    } else if (name == u"G29TP" || name == u"G29TPCODE") {
        if (SelectKtam(QStringLiteral("Выбор места таможенного оформления"),
                       OtherDocText(certificates, "G29TPCODE"), QDate::currentDate(), &code, &title))
            write("G29TPCODE", code);
    } else if (name == u"CNTRCODE" || name == u"CNTRNAME" || name == u"G0831" || name == u"G0831N") {
        // The prefix tells the two country pairs apart: CNTRCODE and CNTRNAME mean the country of
        // origin, G0831 and G0831N that of the recipient. A click on either the code or the name
        // writes the code field.
        const bool origin = name.startsWith(u"CNTR");
        // The country list is opened for the declaration's calculation date, unlike the customs
        // office pickers above, which take today's. The call returns whether a choice was made;
        // the code itself is read from OksmtSelectedAbc2.
        if (::SelectCountry(OtherDocText(certificates, origin ? "CNTRCODE" : "G0831"),
                            origin ? QStringLiteral("Выбор страны происхождения товара")
                                   : QStringLiteral("Выбор страны получения товара"),
                            QDateToDateTime(GetDeclCalcDate())))
            write(origin ? "CNTRCODE" : "G0831", OksmtSelectedAbc2);
    } else if (AlkWinIsDate(field)) {
        // Only the result 1 accepts the date; the value is then fetched with SelectedDate(). It is
        // stored as a date, so the text-writing helper above is not used.
        if (SelectDateDlg(field->AsDateTime()) != 1)
            return;
        if (!IsEditState(certificates->State()))
            certificates->Edit();
        field->SetAsDateTime(SelectedDate());
    } else {
        // Every field without a picker of its own offers the phrase list.
        SelectPhrase(control, field);
    }
}

// ---- the certificates' list -------------------------------------------------------------------

TfmAlkSprTable::TfmAlkSprTable(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmAlkSprTable"));
    setWindowTitle(DocumentName());
    m_excel = IsExcelAvailable();
    m_source = new TDataSource(this);
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            updateCommands();
    };
    // The grid is added through the client area's layout, so one is created when the base window
    // has not set any.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    // With several rows marked, export, deletion and paste work on the marked rows; with none
    // marked, on the current one.
    m_grid->SetMultiSelect(true);
    ClientArea()->layout()->addWidget(m_grid);
    // Needs m_source and m_grid, which exist by now, but runs before the commands are made. That
    // is why updateCommands tests each command for null here and is called again at the end of the
    // constructor.
    RefreshList();

    m_gridMenu = new QMenu(m_grid);
    m_gridMenu->setObjectName(QStringLiteral("pmGrid"));
    QAction *copy = m_gridMenu->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("actCopy"));
    QAction *paste = m_gridMenu->addAction(QStringLiteral("Вставить"));
    paste->setObjectName(QStringLiteral("actPaste"));
    QAction *all = m_gridMenu->addAction(QStringLiteral("Выделить все"));
    all->setObjectName(QStringLiteral("actSelectAll"));
    m_gridMenu->addSeparator();
    QAction *names = m_gridMenu->addAction(QStringLiteral("Отображать имена полей"));
    names->setObjectName(QStringLiteral("actFieldNames"));
    names->setCheckable(true);
    connect(copy, &QAction::triggered, this, [this] { RunShowingErrors([this] { CopyClick(); }); });
    connect(paste, &QAction::triggered, this, [this] { RunShowingErrors([this] { PasteClick(); }); });
    connect(all, &QAction::triggered, this, [this] { m_grid->SelectAllRows(); });
    connect(names, &QAction::toggled, this, [this](bool on) { ShowFieldNames(on); });
    // The states are worked out each time the menu opens. Paste looks at the remembered field
    // name, not at the text, so an empty value that was copied can be pasted to clear other rows.
    connect(m_gridMenu, &QMenu::aboutToShow, this, [this, copy, paste] {
        copy->setEnabled(m_grid->SelectedField() != nullptr);
        paste->setEnabled(!m_copiedField.isEmpty());
    });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_gridMenu->popup(m_grid->mapToGlobal(at)); });

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Режимы работы"));
    for (TTBCustomItem *parent : {bar, menu}) {
        const QString prefix = parent == bar ? QStringLiteral("tb") : QStringLiteral("mi");
        OtherDocCommand(m_commands, parent, (prefix + QStringLiteral("Sheet")).toLatin1().constData(),
                        QStringLiteral("Режим справки"), [this] { ShowWindowDeferred(this, wkAlkSprSheet); });
        OtherDocCommand(m_commands, parent, (prefix + QStringLiteral("Create")).toLatin1().constData(),
                        QStringLiteral("Создать справки по ДТ"), [this] { CreateClick(); });
        OtherDocCommand(m_commands, parent, (prefix + QStringLiteral("Excel")).toLatin1().constData(),
                        QStringLiteral("Выгрузить в Excel"), [this] { ExportClick(); });
        OtherDocCommand(m_commands, parent, (prefix + QStringLiteral("Delete")).toLatin1().constData(),
                        QStringLiteral("Удалить"), [this] { DeleteClick(); })
            ->SetHint(QStringLiteral("Удалить справку"));
    }
    if (EditItems())
        EditItems()->SetVisible(false);
    AfterConstruction();
    updateCommands();
}

TfmAlkSprTable::~TfmAlkSprTable()
{
    try {
        // Edits still open in the list are saved on closing. As in the form, an error becomes a
        // message because it must not leave the destructor.
        OtherDocPost(m_list.get());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    // The source is a child object of the window and is destroyed after the window's own members,
    // m_list among them. Detaching it here keeps it from pointing to a list that no longer exists.
    m_source->SetDataSet(nullptr);
}

void TfmAlkSprTable::RefreshList()
{
    if (!dm || !dd)
        return;
    // The order counts: first save the edits of the old list, then detach it from the source, then
    // replace it. The assignment below destroys the old list, which the grid must not be showing
    // at that moment.
    OtherDocPost(m_list.get());
    m_source->SetDataSet(nullptr);
    if (!dd->AlkSpr->Active())
        dd->AlkSpr->Open();
    // The subset is selected by the declaration's ND alone, so the grid shows the certificates of
    // all goods items and characteristics together, with a current row separate from the one in
    // dd->AlkSpr.
    m_list = dd->AlkSpr->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(OtherDocText(dm->Decl, "ND")))},
                                      true, false, -1, false, true);
    // Without a list the source stays detached and the grid has no data.
    if (!m_list)
        return;
    // The handler sits on the field of this particular list, so it has to be set again after each
    // rebuild.
    if (TField *volume = m_list->FindField(QStringLiteral("VOL")))
        volume->OnChange = [this](TField *field) { volumeChanged(field); };
    m_source->SetDataSet(m_list.get());
    m_grid->SetDataSource(m_source);
    // The columns are made anew at each refresh, otherwise they would be added a second time
    // behind the old ones.
    m_grid->ClearColumns();
    for (const TAlkSprColumn &column : s_alkSprColumns)
        m_grid->AddColumn(QLatin1String(column.Field), QString::fromUtf8(column.Caption), 110);
    // The new columns carry plain captions, so the stored choice of showing field names is applied
    // to them again.
    ShowFieldNames(m_fieldNames);
    updateCommands();
}

void TfmAlkSprTable::DeferredUpdate()
{
    RefreshList();
}

void TfmAlkSprTable::ShowFieldNames(bool on)
{
    m_fieldNames = on;
    const QList<TColumnEh *> columns = m_grid->ColumnsByCreation();
    // Bounded by both sizes, as the columns and the table of captions are matched by index. With
    // the switch on, the first title reads "Товар (G32)".
    for (int i = 0; i < columns.size() && i < int(std::size(s_alkSprColumns)); ++i) {
        const QString caption = QString::fromUtf8(s_alkSprColumns[i].Caption);
        columns[i]->SetTitleCaption(
            on ? QStringLiteral("%1 (%2)").arg(caption, QLatin1String(s_alkSprColumns[i].Field)) : caption);
    }
}

void TfmAlkSprTable::updateCommands()
{
    const bool rows = !AlkWinEmpty(m_list.get());
    for (const char *prefix : {"tb", "mi"}) {
        const QString p = QLatin1String(prefix);
        // May be null: RefreshList calls this from the constructor before the commands have been
        // created.
        if (TTBCustomItem *item = m_commands.value(p + QStringLiteral("Delete")))
            item->SetEnabled(rows);
        if (TTBCustomItem *item = m_commands.value(p + QStringLiteral("Excel")))
            item->SetEnabled(rows && m_excel);
    }
}

void TfmAlkSprTable::volumeChanged(TField *field)
{
    TDataSet *row = field->DataSet();
    // The goods item is located first, because TOVG is searched for the characteristic within the
    // current item. Both shared tables stay on the rows found. If either search fails, the
    // quantity text is left as it was.
    if (!dm->Doblist->Locate(QStringLiteral("G32"), OtherDocInt(row, "G32")))
        return;
    TcdsTable *tovg = dm->TOVG;
    if (!tovg->Locate(QStringLiteral("ND;G32;G32G;UNIQ"),
                      QVariantList{OtherDocText(row, "ND"), OtherDocInt(row, "G32"), OtherDocInt(row, "G32G"),
                                   OtherDocInt(row, "UNIQ")}))
        return;
    // Written into the record that is being edited and saved together with the volume. With KOLVO
    // 100 and a volume of 0.7 the total is 0.7 * 100 * 0.1 = 7, so the text ends in "7,00/ДАЛ"
    // under a Russian locale.
    row->FieldByName(QStringLiteral("G315"))
        ->SetAsString(FormatAlkSprQuantity(field, tovg->FindField(QStringLiteral("KOLVO")),
                                           tovg->FindField(QStringLiteral("NAME_EDI"))));
}

QList<int> TfmAlkSprTable::selectedRows() const
{
    // Sorted ascending, whatever order the rows were marked in. DeleteClick depends on it when it
    // walks the list from its end.
    QList<int> rows = m_grid->SelectedRecNos();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfmAlkSprTable::CreateClick()
{
    if (dm->IsDeclBlocked(OtherDocText(dm->Decl, "ND")))
        throw EZRNError(QStringLiteral("Невозможно создать Справку: декларация заблокирована."));
    // Saves the list's edits first, because RefreshList discards this list. The new certificates
    // are made through dd->AlkSpr, so the subset has to be rebuilt before the grid is certain to
    // show them.
    OtherDocPost(m_list.get());
    CreateAlkSprForDecl();
    RefreshList();
}

void TfmAlkSprTable::ExportClick()
{
    TcdsTable *list = m_list.get();
    if (AlkWinEmpty(list))
        return;
    OtherDocPost(list);
    QString folder;
    if (!SelectFolderDlg(folder, QStringLiteral("Выберите каталог")))
        return;
    // Writes the row on which the list stands at the time of the call, so the loop below moves the
    // list before each one. The name comes from ND, G32, G32G and UNIQ, and a file of that name in
    // the folder is replaced without a question.
    const auto write = [list, &folder] {
        ExportAlkSprToExcel(
            QDir(folder).filePath(MakeAlkSprFileName(OtherDocText(list, "ND"), OtherDocInt(list, "G32"),
                                                     OtherDocInt(list, "G32G"), OtherDocInt(list, "UNIQ"))),
            list, false);
    };
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        write();
        return;
    }
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    if (progress)
        progress->InitProgress(QStringLiteral("Экспорт в Excel"), int(rows.size()));
    // The row is remembered and restored by the guard, also when one export throws; the files
    // written before the error remain.
    const int current = list->RecNo();
    const auto back = qScopeGuard([&] {
        list->SetRecNo(current);
        if (progress)
            progress->DeinitProgress();
    });
    for (int row : rows) {
        list->SetRecNo(row);
        write();
        if (progress)
            progress->StepProgress();
    }
}

void TfmAlkSprTable::DeleteClick()
{
    TcdsTable *list = m_list.get();
    if (AlkWinEmpty(list))
        return;
    // An edit under way is cancelled, not saved, before any row is removed or the list is moved.
    if (IsEditState(list->State()))
        list->Cancel();
    // The row numbers are collected before the first deletion. For rows 2 and 5, deleting 2 first
    // would turn 5 into 4, so the loop starts with 5.
    QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        list->Delete();
    } else {
        // from the last, so the numbers of the rows still to go stay as they were
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            list->SetRecNo(*it);
            list->Delete();
        }
        // The marks refer to rows that are gone, so they are dropped.
        m_grid->ResetSelection();
    }
    updateCommands();
}

void TfmAlkSprTable::CopyClick()
{
    const TField *field = m_grid->SelectedField();
    if (!field)
        return;
    // The field is remembered along with the text: a paste goes into the same field of the other
    // rows, whichever column is current then. Both are kept in the window, not on the system
    // clipboard, and a null is kept as an empty text.
    m_copiedField = field->FieldName();
    m_copiedText = field->IsNull() ? QString() : field->AsString();
}

void TfmAlkSprTable::PasteClick()
{
    TcdsTable *list = m_list.get();
    if (m_copiedField.isEmpty() || AlkWinEmpty(list))
        return;
    const auto paste = [this, list] {
        TField *f = list->FieldByName(m_copiedField);
        // A row that already has the value is passed over without an edit or a post. Null and
        // empty text count as equal here.
        if ((f->IsNull() ? QString() : f->AsString()) == m_copiedText)
            return;
        if (!IsEditState(list->State()))
            list->Edit();
        f->SetAsString(m_copiedText);
        // Each row is posted by itself, so an error in one leaves the rows before it pasted.
        list->Post();
    };
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        paste();
        return;
    }
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    if (progress)
        progress->InitProgress(QStringLiteral("Вставка"), int(rows.size()));
    const int current = list->RecNo();
    // Returns to the starting row and clears the marks on every way out, an error included. The
    // guard holds references to locals, so it has to stay in this scope.
    const auto back = qScopeGuard([&] {
        list->SetRecNo(current);
        m_grid->ResetSelection();
        if (progress)
            progress->DeinitProgress();
    });
    for (int row : rows) {
        list->SetRecNo(row);
        paste();
        if (progress)
            progress->StepProgress();
    }
}

void InstallAlkSprWindows()
{
    RegisterWindowClass(QStringLiteral("TfmAlkSprSheet"), [](int) {
        // The local pointer keeps the window alive while it is cast. The returned one holds a
        // reference of its own, so the window outlives the local when the function ends.
        ComPtr<TfmAlkSprSheet> window(new TfmAlkSprSheet(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    RegisterWindowClass(QStringLiteral("TfmAlkSprTable"), [](int) {
        ComPtr<TfmAlkSprTable> window(new TfmAlkSprTable(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
