// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtwindows.h"

#include "calc/decl/paymentwindows.h"
#include "calc/payorders/fmpp_edit.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/goods/g312edit.h"
#include "declaration/editors/kl54.h"
#include "declaration/editors/regexchange.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/gtdwindow.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdttransfer.h"
#include "documents/adjustment/kdtxmlload.h"
#include "framework/controls/gpanel.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/gtdtypes.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

// The supplement point codes of the sheets' box panels.
void KdtSetPointCodes(TfmDCLDocument &window, bool mainSheet)
{
    // Pairs a box panel's name with the number stored in its Tag property. SelectDictValue in
    // TfmKdt reads the same property to recognise box 54, so the value is more than decoration.
    const std::pair<const char *, int> codes[] = {
        {"G18", 172},   {"G21", 173},   {"G29", 174},   {"G31_2", 70}, {"G31_3", 162},
        {"G31_4", 163}, {"G31_5", 169}, {"G31_9", 164}, {"G40", 178},  {"G44", 180}};
    for (const auto &[name, code] : codes) {
        // These three codes go on the main sheet only. With mainSheet false, G18 with 172 is
        // passed over while G31_2 with 70 is still tagged.
        if (!mainSheet && (code == 172 || code == 173 || code == 174))
            continue;
        // A panel the loaded sheet does not have is skipped, so one table serves both sheets.
        if (TGPanel *panel = window.Panel(QLatin1String(name)))
            panel->setProperty("Tag", code);
    }
}

// The sheet's heading, and box 1 from the declaration itself.
void KdtSheetHeading(QWidget &window)
{
    if (auto *label = window.findChild<QLabel *>(QStringLiteral("label2")))
        label->setText(QStringLiteral("Корректировка декларации на товары"));
    // Box 1 is bound to dm->dsDecl rather than to the adjustment and made read-only, so it shows
    // the declaration's own value and cannot be typed over from here. Without the data module the
    // edits stay as the sheet loaded them.
    for (const char *name : {"ctG011", "ctG012", "ctG0131"})
        if (auto *edit = window.findChild<TDBEdit *>(QLatin1String(name)); edit && dm) {
            edit->SetDataSource(dm->dsDecl);
            edit->setReadOnly(true);
        }
}

// The box 54 fields of the box 54 directory's person, contract and authority document.
bool KdtIsBox54DirectoryField(const QString &name)
{
    // These are the same three maps SelectDictValue hands to SelectG54Declarant, so a field opens
    // the directory exactly when the directory can fill it. A field added to a map needs no change
    // here.
    return InKL54InfoList(name, KL54DeclContractMap()) || InKL54InfoList(name, KL54DeclPersonMap()) ||
           InKL54InfoList(name, KL54DeclAuthorityMap());
}

// The box 54 fields without phrases (their values come from the directory).
bool KdtIsBox54PhraselessField(const QString &name)
{
    // Built once and compared without regard to case. The list has two uses: UpdateContextMenu
    // disables the phrase commands for these fields, and KdtIsBox54DirectoryEntry takes them as
    // part of its own wider set.
    static const QStringList names = {
        QStringLiteral("G541FIO"), QStringLiteral("G5441NM"),     QStringLiteral("G5441MDNM"),
        QStringLiteral("G5443"),   QStringLiteral("G5444"),       QStringLiteral("G5445"),
        QStringLiteral("G5446"),   QStringLiteral("G5451"),       QStringLiteral("G54521"),
        QStringLiteral("G5452"),   QStringLiteral("G54523"),      QStringLiteral("G5453"),
        QStringLiteral("G5410"),   QStringLiteral("G541DOCNAME"), QStringLiteral("G541_INN"),
        QStringLiteral("G541_KPP")};
    return names.contains(name, Qt::CaseInsensitive);
}

// The box 54 fields whose person goes to the box 54 directory.
bool KdtIsBox54DirectoryEntry(const QString &name)
{
    // Fields that lead to the directory as well but keep their phrase commands. They are kept
    // apart from the phraseless list, because adding one there would also disable its phrase items
    // in the menu.
    static const QStringList more = {
        QStringLiteral("G5442"),          QStringLiteral("G5447"),           QStringLiteral("G54MAILTO"),
        QStringLiteral("G5411"),          QStringLiteral("G5411DOCNAME"),    QStringLiteral("G5411D"),
        QStringLiteral("G54461"),         QStringLiteral("G54ISSUERCODE_P"), QStringLiteral("G541RE_B"),
        QStringLiteral("G541KINDCODE_B"), QStringLiteral("G541_OGRN"),       QStringLiteral("G546_B"),
        QStringLiteral("G547_B")};
    return KdtIsBox54PhraselessField(name) || more.contains(name, Qt::CaseInsensitive);
}

bool KdtIsContractField(const QString &name)
{
    // The three contract fields are handled as one group: SelectPhrase and AppendToPhrases pass
    // the box 54 tables as a whole, not the single field the user stands on.
    return name.compare(u"G5411DOCNAME", Qt::CaseInsensitive) == 0 ||
           name.compare(u"G5411", Qt::CaseInsensitive) == 0 ||
           name.compare(u"G5411D", Qt::CaseInsensitive) == 0;
}

// The participant register's kind of boxes 2, 8, 9 and 14; 0 for other fields.
int KdtParticipantRegisterKind(const QString &name)
{
    const QString n = name.toUpper();
    // Boxes 2 and 8 depend on the declaration type: G02 gives 16 when condition 2 holds and 32
    // otherwise, G08 does the same with condition 1.
    if (n == u"G02")
        return DeclTypeHasCond(2) ? 16 : 32;
    if (n == u"G08")
        return DeclTypeHasCond(1) ? 16 : 32;
    // G09 and G14 give 16 for each declaration type. Zero means "not a participant box", and
    // callers test the result as a boolean, so a real kind must stay non-zero.
    return n == u"G09" || n == u"G14" ? 16 : 0;
}

TField *KdtControlField(QWidget *control)
{
    // Null comes back both for a null control and for a control without a field, so callers need a
    // single check.
    TField *field = nullptr;
    return control && TryGetControlField(control, field) ? field : nullptr;
}

// The main sheet's boxes over the adjustment's own fields: boxes 2, 8, 9 and
// 14 show the adjustment's whole participant text (G02, G08, G09, G14 of
// KDT), box 54's identity document its kind code and name beside the person.
void KdtBindOwnBoxes(TfmKDTDocument &window)
{
    if (!window.dsKdt)
        return;
    const std::pair<const char *, const char *> boxes[] = {
        {"ctG022", "G02"}, {"ctG082", "G08"}, {"ctG092", "G09"}, {"ctG142", "G14"}};
    // LoadSheet has already bound these memos through the sheet's own description; here they are
    // pointed at the adjustment's record instead. A memo the sheet lacks is skipped.
    for (const auto &[control, field] : boxes)
        if (auto *memo = window.findChild<TDBMemo *>(QLatin1String(control))) {
            memo->SetDataSource(window.dsKdt);
            memo->SetDataField(QLatin1String(field));
        }
    TGPanel *person = window.Panel(QStringLiteral("G54_2"));
    auto *surname = person ? person->findChild<TDBEdit *>(QStringLiteral("ctG541FIO")) : nullptr;
    // The second test keeps this from running twice on one window: once ctG5451 exists the surname
    // edit has already been halved, and another pass would shrink it again and add duplicate
    // edits.
    if (!surname || window.findChild<TDBEdit *>(QStringLiteral("ctG5451")))
        return;
    const QRect area = surname->geometry();
    // The surname keeps the upper half and the new edits take the rest. Integer division may lose
    // a pixel, so the lower row uses the height minus half: a height of 21 splits into 10 and 11.
    const int half = area.height() / 2;
    surname->setGeometry(area.x(), area.y(), area.width(), half);
    const struct
    {
        // Offsets are relative to the surname's left edge. The code is 60 wide, a gap of 2
        // follows, and the name fills up to the old right edge: for a width of 300 it starts at 62
        // and is 238 wide.
        const char *field;
        int x, width;
    } kind[] = {{"G5451", 0, 60}, {"G5451NAME", 62, area.width() - 62}};
    for (const auto &k : kind) {
        // The panel is the parent, so Qt deletes the edit with it. A child created under a parent
        // that is already visible stays hidden until show() is called, hence the call at the end
        // of the loop.
        auto *edit = new TDBEdit(person);
        // The name follows the sheet's "ct" plus field pattern. The guard above finds ctG5451 by
        // it, so the pattern cannot change here alone.
        edit->setObjectName(QStringLiteral("ct%1").arg(QLatin1String(k.field)));
        edit->SetDataSource(window.dsKdt);
        edit->SetDataField(QLatin1String(k.field));
        edit->setGeometry(area.x() + k.x, area.y() + half, k.width, area.height() - half);
        edit->show();
    }
}

// The adjustment's payment grids: the values before beside the values after.
void KdtPaymentGridLayout(TDBGridEh *grid, bool g47)
{
    struct TColumn
    {
        const char *field, *title;
        int width;
    };
    // Column order, titles and widths before the user's own layout is applied. G474_OLD stands
    // next to G474 so that the two amounts can be compared in a row; GB2_OLD does the same for GB2
    // below.
    static const TColumn columnsG47[] = {{"G471", "Вид", 40},
                                         {"G472", "Основа", 90},
                                         {"G473", "Ставка", 60},
                                         {"G474", "Сумма", 90},
                                         {"G474_OLD", "Пред. сумма", 90},
                                         {"G475", "СП", 32},
                                         {"Letter", "Признак плат.", 50},
                                         {"NPP_REC", "Пор. №", 40},
                                         {"G4731", "Вид ставки", 60},
                                         {"G4733", "Валюта ставки", 60}};
    static const TColumn columnsGB[] = {
        {"GB1", "Вид", 40},           {"GB2", "Сумма", 90},  {"GB2_OLD", "Пред. сумма", 90},
        {"SUMDIFF", "Изменение", 90}, {"GB3", "Валюта", 50}, {"INN", "ИНН", 90},
        {"GB4", "Курс", 60},          {"GB5", "СП", 32},     {"LETTER", "Признак плат.", 50},
        {"GB1_1", "Пор.№", 40}};
    // The columns are replaced as a whole between BeginLayout and EndLayout. The constructor loads
    // the saved layout after this call, so what is set here serves as the default.
    grid->BeginLayout();
    grid->ClearColumns();
    if (g47)
        for (const TColumn &c : columnsG47)
            grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    else
        for (const TColumn &c : columnsGB)
            grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    grid->EndLayout();
}

bool KdtGoodsAt(int g32)
{
    // Moves the goods cursor as well as answering: on success the found item is current. The
    // values must follow the order of the key fields, ND, NPP, G32. False means the current
    // adjustment has no such item.
    return dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"),
                               QVariantList{KdtCurrentNd(), KdtCurrentNpp(), g32});
}

// The script module's answer of a distribution: its select_result.
bool KdtSplitScript(const QString &function)
{
    // Runs a function of the split module for the current declaration and adjustment. Callers
    // reload and recompute only on true, so a false answer leaves the screen's data alone.
    try {
        const TPyObject result = CallScriptFunction(QStringLiteral("gtd.modules.split.split_kdt"), function,
                                                    {KdtCurrentNd(), KdtCurrentNpp()});
        // select_result may be a plain value or something callable; a callable is called first and
        // its result is tested. Testing the callable itself would say nothing about the answer.
        const TPyObject selected = result.attr(QStringLiteral("select_result"));
        return (selected.isCallable() ? selected.call() : selected).isTrue();
    } catch (const std::exception &e) {
        // Failures leave as EZRNError with this fixed text in front. SplitKdtCosts compares the
        // beginning of the message with the same text to avoid adding it twice, so both places
        // must change together.
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания расходов:%1%2")
                            .arg(QStringLiteral("\r\n"), QString::fromUtf8(e.what())));
    }
}

} // namespace

// --- the main sheet ------------------------------------------------------------------------------------

TfmKdt::TfmKdt(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmKdt"));
    // the official form's sheet, over the adjustment's tables
    LoadSheet(QStringLiteral("TfmGTD"));
    setWindowTitle(QStringLiteral("КДТ1 - основной лист"));
    // These steps look panels and edits up by name, so they have to come after LoadSheet has
    // created them.
    KdtSetPointCodes(*this, true);
    KdtSheetHeading(*this);
    KdtBindOwnBoxes(*this);
    connectRatesButton();
    for (const char *name : {"ctG47", "ctGB"})
        if (auto *grid = findChild<TDBGridEh *>(QLatin1String(name))) {
            // The default columns go in first and the saved layout is laid over them; the other
            // way round ClearColumns would wipe what was loaded. The key, such as fmKdt_ctG47,
            // uses the object name set at the top and must match the one in BeforeHide.
            KdtPaymentGridLayout(grid, qstrcmp(name, "ctG47") == 0);
            LoadGridLayout(objectName() + u'_' + grid->objectName(), grid, glfDocumentWindow);
        }
    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *root = MainMenuRootItem();
    // Shared by the toolbar button and the menu entry. Pending edits are posted before the
    // transfer reads the tables, and the window is refreshed only when the command reports
    // success.
    const auto correct = [this] {
        PostChanges();
        if (RunCorrectDeclarationCommand(KdtCurrentNpp()))
            refresh();
    };
    addCommand(bar, "mCorrectDT", QStringLiteral("Корректировать ДТ"), correct)
        ->SetHint(QStringLiteral("Перенести изменения в ДТ"));
    addCommand(root, "mmCorrect", QStringLiteral("Корректировать ДТ"), correct);
    addCommand(root, "miDeclChangeRequest", QStringLiteral("Обращение"), [] {
        CallScriptFunction(QStringLiteral("gtd.xmlmap.edsdocs"), QStringLiteral("create_DeclChangeRequest"),
                           {});
    });
    addCommand(bar, "TBItem4", QStringLiteral("Расчет обеспечения"), [this] { openKind(75); });
    addCommand(root, "TBItem5", QStringLiteral("Платежные поручения"), [this] {
        PaymentOrdersClick();
    })->SetShortCut(TextToShortCut(u"Ctrl+G"));
    Item(QStringLiteral("TBItem5"))->SetEnabled(false);
    addCommand(bar, "btnPP", QStringLiteral("Платежные поручения"), [this] { PaymentOrdersClick(); });
    auto *exchange = new TTBSubmenuItem(root, QStringLiteral("Загрузка / выгрузка"));
    exchange->setObjectName(QStringLiteral("mExchange"));
    root->Add(exchange);
    addCommand(exchange, "mXmlLoad", QStringLiteral("Загрузить из XML"), [this] { XmlLoadClick(); });
    addCommand(bar, "btnG47_repay", QStringLiteral("Отсрочка/рассрочка платежей"),
               [this] { ShowG47Repay(IsReadOnly()); });
    addCommand(bar, "btnG3117", QStringLiteral("Лекарственные материалы"), [] {
        // The item and adjustment numbers are read at the moment of the click, so the command
        // follows the goods cursor instead of keeping the item that was current when the window
        // was built.
        EditGoodsDescription(KdtInt(dm->kdt_dob, "G32"), KdtCurrentNpp(), -1, QStringLiteral("G3117"));
    });
    addCommand(bar, "btnAvt", QStringLiteral("Заполнить информацию по автомобилям"),
               [] { MainServices().EditOutsidePoint(199); });
    addCommand(root, "miIPORegNums", QStringLiteral("Номера объектов интеллектуальной собственности"),
               [this] {
                   if (IsReadOnly())
                       return;
                   // The objects are edited in dm->IPOKDT, not in G332 itself, so the handler for
                   // G332 is called explicitly afterwards, provided the goods table has that
                   // field.
                   EditIPORegNums(dm->IPOKDT);
                   if (TField *field = dm->kdt_dob->FindField(QStringLiteral("G332")))
                       OnFieldCleared(field);
               });
    AfterConstruction();
    // The main sheet starts from the first goods record, while the additional sheets' constructor
    // moves on to item 2 when there is one.
    if (dm && dm->kdt_dob->Active())
        dm->kdt_dob->First();
}

TfmKdt::~TfmKdt() = default;

void TfmKdt::DeferredUpdate()
{
    FillG54DocList();
    // The button is enabled only when the setting is exactly "Да"; a different or empty value
    // disables it. The check is repeated on each deferred update, so a changed setting shows
    // without reopening the window.
    if (TTBCustomItem *pp = Item(QStringLiteral("btnPP")))
        pp->SetEnabled(ListValue(ProgramSettings(), QStringLiteral("PP_ENABLED")) == u"Да");
    TfrKdt::DeferredUpdate();
}

void TfmKdt::BeforeHide()
{
    TfrKdt::BeforeHide();
    // Stores both payment grids under the keys the constructor loads from, window name plus grid
    // name.
    for (const char *name : {"ctG47", "ctGB"})
        if (auto *grid = findChild<TDBGridEh *>(QLatin1String(name)))
            SaveGridLayout(objectName() + u'_' + grid->objectName(), grid);
}

void TfmKdt::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    // Asked after the base class has switched to the adjustment, because whether the window is
    // read-only can differ from one adjustment to the next. The rates button and the vehicles
    // command are both optional.
    if (QAbstractButton *rates = RatesButton())
        rates->setEnabled(!IsReadOnly());
    if (TTBCustomItem *vehicles = Item(QStringLiteral("btnAvt")))
        vehicles->SetEnabled(!IsReadOnly());
}

void TfmKdt::SelectDictValue(QWidget *control, TField *field)
{
    // a box 54 panel chooses the adjustment's person, never the declaration's
    if (auto *panel = qobject_cast<TGPanel *>(control); panel && dm && panel->property("Tag").toInt() == 54)
        field = dm->kdt->FindField(QStringLiteral("G541FIO"));
    // Only an editable field of the box 54 tables is handled below. Read-only windows, a missing
    // field or data module, and fields of other tables go to the base class unchanged.
    if (IsReadOnly() || !field || !dm) {
        TfrKdt::SelectDictValue(control, field);
        return;
    }
    const QString name = field->FieldName().toUpper();
    const QList<TDataSet *> tables = Box54Tables();
    if (!tables.contains(field->DataSet())) {
        TfrKdt::SelectDictValue(control, field);
        return;
    }
    // Returns the field from the first box 54 table that has it, so the order of Box54Tables
    // decides when two tables carry the same name. Null means that none of them has it.
    const auto box54 = [&tables](const char *fieldName) -> TField * {
        for (TDataSet *t : tables)
            if (TField *f = t->FindField(QLatin1String(fieldName)))
                return f;
        return nullptr;
    };
    // The document's code and name are chosen together from either field, so that they cannot
    // drift apart. Without a selector, or when the choice does not return S_OK, neither is
    // touched.
    if (name == u"G5451" || name == u"G5451NAME") {
        TField *kind = box54("G5451");
        TField *kindName = box54("G5451NAME");
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        QString code = kind ? kind->AsString() : QString();
        QString chosen = kindName ? kindName->AsString() : QString();
        if (!selector || selector->Select(2053, code, &code, &chosen, QString()) != S_OK)
            return;
        // Code and name may sit in different tables, so each dataset is put into edit mode on its
        // own and a missing field is skipped.
        if (kind) {
            EditIfBrowsing(kind->DataSet());
            kind->SetAsString(code);
        }
        if (kindName) {
            EditIfBrowsing(kindName->DataSet());
            kindName->SetAsString(chosen);
        }
        return;
    }
    if (KdtIsBox54DirectoryField(name)) {
        // Unsaved typing is posted first, then the surname serves as the starting point of the
        // directory. The document list is rebuilt only if a person was actually chosen.
        PostChanges();
        const TField *surname = box54("G541FIO");
        if (SelectG54Declarant(GetDocumentType(), surname ? surname->AsString() : QString(), tables,
                               KL54DeclAuthorityMap(), KL54DeclPersonMap(), &KL54DeclContractMap()))
            FillG54DocList();
        return;
    }
    TfrKdt::SelectDictValue(control, field);
}

void TfmKdt::SelectPhrase(QWidget *control, TField *field)
{
    if (field && KdtIsContractField(field->FieldName())) {
        // For the contract fields the base class is never asked: in a read-only window the command
        // simply does nothing.
        if (!IsReadOnly() && SelectG5411Phrase(Box54Tables()))
            FillG54DocList();
        return;
    }
    TfrKdt::SelectPhrase(control, field);
}

void TfmKdt::AppendToPhrases(QWidget *control, TField *field)
{
    if (field && KdtIsContractField(field->FieldName())) {
        PostChanges();
        // Unlike SelectPhrase, this goes on to the base class when AppendG5411Phrase returns
        // false, so the single field can still be added as an ordinary phrase.
        if (AppendG5411Phrase(Box54Tables()))
            return;
    }
    TfrKdt::AppendToPhrases(control, field);
}

void TfmKdt::AppendToDict(QWidget *control)
{
    TField *field = KdtControlField(control);
    if (!field) {
        ShowErrorMsg(QStringLiteral("Поле БД не задано"));
        return;
    }
    const QString name = field->FieldName();
    // Both tests matter: the name gives the register kind, and the table must be the adjustment
    // itself. A field called G02 in another table is not taken for the participant and continues
    // to the checks below.
    if (const int kind = KdtParticipantRegisterKind(name); kind && field->DataSet() == dm->kdt) {
        PostChanges();
        // The kind was found without regard to case, so the name is passed on in upper case to
        // give one spelling.
        AppendKdtParticipantToRegister(name.toUpper(), kind);
        return;
    }
    const QList<TDataSet *> tables = Box54Tables();
    if (tables.contains(field->DataSet()) && KdtIsBox54DirectoryEntry(name)) {
        PostChanges();
        const TField *surname = nullptr;
        // The first table with a surname field wins; later ones are passed over once it is found.
        // If none has it, the directory entry is started with an empty surname.
        for (const TDataSet *t : tables)
            if (!surname)
                surname = t->FindField(QStringLiteral("G541FIO"));
        AppendKL54Declarant(surname ? surname->AsString() : QString(), tables, KL54DeclAuthorityMap(),
                            KL54DeclPersonMap(), &KL54DeclContractMap());
        return;
    }
    TfrKdt::AppendToDict(control);
}

bool TfmKdt::CanAppendToDict(QWidget *control)
{
    // Uses the same two conditions as AppendToDict, in the same order. Change both together, or
    // the command will be offered for a field that AppendToDict hands to the base class, or be
    // missing where it would work.
    if (const TField *field = KdtControlField(control)) {
        if (KdtParticipantRegisterKind(field->FieldName()) && field->DataSet() == dm->kdt)
            return true;
        if (Box54Tables().contains(field->DataSet()) && KdtIsBox54DirectoryEntry(field->FieldName()))
            return true;
    }
    return TfrKdt::CanAppendToDict(control);
}

void TfmKdt::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base class goes first, so that the phrase items are disabled after its own decisions and
    // not enabled again by them.
    TfrKdt::UpdateContextMenu(popup, control, field);
    // box 54's person and documents come from the directory, not from phrases
    if (field && Box54Tables().contains(field->DataSet()) && KdtIsBox54PhraselessField(field->FieldName()))
        for (const char *name : {"MDISelPhrase", "MDIAppPhrase"})
            if (QAction *item = ContextAction(QLatin1String(name)))
                item->setEnabled(false);
}

void TfmKdt::updateGBColumns(bool allFields)
{
    if (auto *grid = findChild<TDBGridEh *>(QStringLiteral("ctGB")))
        for (int i = 0; i < grid->ColumnCount(); ++i) {
            TColumnEh *column = grid->Column(i);
            // Each column has its own entry in the field settings, named like "ctGB:GB2". In the
            // all-fields mode the settings are not consulted and the whole grid is shown.
            column->SetVisible(allFields || IsFieldEditable(GetDocumentType(), QStringLiteral("ctGB:%1").arg(
                                                                                   column->FieldName())));
        }
}

void TfmKdt::UpdateControlStates(bool blocked, bool allFields)
{
    TfrKdt::UpdateControlStates(blocked, allFields);
    updateGBColumns(allFields);
}

void TfmKdt::EditFieldSettings(QWidget *control, TField *field)
{
    TfrKdt::EditFieldSettings(control, field);
    // Editing the grid's settings can change which columns are allowed, so they are reapplied at
    // once in the current mode. Settings of other controls do not concern the columns.
    if (control && control->objectName() == u"ctGB")
        updateGBColumns(IsAllFieldsMode());
}

void TfmKdt::PaymentOrdersClick()
{
    if (IsReadOnly())
        return;
    PostChanges();
    EditPaymentOrders(dm->kdt_gb, dm->kdt, -1, GetDeclCalcDate(), QString());
    refresh();
}

void TfmKdt::XmlLoadClick()
{
    PostChanges();
    LoadKdtFromXml();
    if (!dm->kdt->IsEmpty()) {
        // After a load the last adjustment in the table is shown. With no adjustment there is
        // nothing to show, and only the refresh follows.
        dm->kdt->Last();
        ShowKdt(KdtCurrentNpp());
    }
    refresh();
}

void TfmKdt::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The modifiers are compared as a whole, so Ctrl+Shift+PageUp is not taken here. Setting the
    // key to zero marks it as used before the other window opens, and the base class is not
    // called.
    if (key == Qt::Key_PageUp && shift == Qt::ShiftModifier) {
        key = 0;
        openKind(81);
        return;
    }
    if (key == Qt::Key_Right && shift == Qt::ControlModifier) {
        key = 0;
        PostIfEditing(dm->kdt_dob);
        const int before = KdtInt(dm->kdt_dob, "G32");
        dm->kdt_dob->Next();
        // The item is compared before and after because Next does not move past the last record.
        // Going from 1 to 2 opens the additional sheets; with a single item the number stays 1 and
        // nothing opens.
        if (KdtInt(dm->kdt_dob, "G32") != before && KdtInt(dm->kdt_dob, "G32") == 2)
            openKind(81);
        return;
    }
    TfrKdt::FormKeyDown(key, shift);
}

// --- the additional sheets -----------------------------------------------------------------------------

TfmKdt_dob::TfmKdt_dob(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmKdt_dob"));
    LoadSheet(QStringLiteral("TfmGtd_Dob"));
    setWindowTitle(QStringLiteral("КДТ2 - добавочные листы"));
    KdtSetPointCodes(*this, false);
    KdtSheetHeading(*this);
    connectRatesButton();
    // The command that deletes an adjustment is not offered on the additional sheets.
    if (TTBCustomItem *del = Item(QStringLiteral("tbDelKdt")))
        del->SetVisible(false);
    TTBCustomItem *bar = ToolbarItems();
    const struct
    {
        // The order of the rows is the contract with NavigatorClick: the index 0 to 3 is passed as
        // the button number, for first, prior, next and last. Reordering the table changes what
        // the buttons do.
        const char *name, *caption, *hint;
    } buttons[] = {{"nbFirst", "|<", "Второй товар"},
                   {"nbPrior", "<", "Предыдущий товар (Ctrl+стрелка влево)"},
                   {"nbNext", ">", "Следующий товар (Ctrl+стрелка вправо)"},
                   {"nbLast", ">|", "Последний товар"}};
    for (int i = 0; i < 4; ++i)
        addCommand(bar, buttons[i].name, QString::fromUtf8(buttons[i].caption), [this, i] {
            NavigatorClick(i);
        })->SetHint(QString::fromUtf8(buttons[i].hint));
    addCommand(bar, "btnG47_repay", QStringLiteral("Отсрочка/рассрочка платежей"),
               [this] { ShowG47Repay(IsReadOnly()); });
    addCommand(bar, "btnAvt", QStringLiteral("Заполнить информацию по автомобилям"),
               [] { MainServices().EditOutsidePoint(199); });
    AfterConstruction();
    if (!dm)
        return;
    OpenKDTTables();
    // Starts on the item current in the goods list, except that item 1 is replaced by 2 when there
    // is one. With three items, a list on 1 opens on 2 and a list on 3 opens on 3; with one item
    // it stays on 1.
    const int current = KdtInt(dm->Doblist, "G32");
    if (dm->Doblist->RecordCount() < 2 || current != 1)
        KdtGoodsAt(current);
    else if (KdtGoodsAt(2))
        IsGoodsItemPresent(2);
}

TfmKdt_dob::~TfmKdt_dob() = default;

void TfmKdt_dob::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    if (QAbstractButton *rates = RatesButton())
        rates->setEnabled(!IsReadOnly());
    if (TTBCustomItem *vehicles = Item(QStringLiteral("btnAvt")))
        vehicles->SetEnabled(!IsReadOnly());
}

void TfmKdt_dob::NavigatorClick(int button)
{
    TDataSet *goods = dm->kdt_dob;
    // An edited record is posted before the cursor moves, so the change belongs to the item it was
    // typed for.
    PostIfEditing(goods);
    switch (button) {
    case 0:
        // never back to goods item 1: that is the main sheet's
        if (goods->RecordCount() > 1)
            KdtGoodsAt(2);
        break;
    case 1:
        goods->Prior();
        break;
    case 2:
        goods->Next();
        break;
    default:
        goods->Last();
        break;
    }
    // The number is read after the move, since Prior from item 2 lands on 1. Item 1 belongs to the
    // main sheet, so that window is opened instead of refreshing this one; the same happens when
    // there is only one item.
    const int g32 = KdtInt(goods, "G32");
    IsGoodsItemPresent(g32);
    if (g32 == 1)
        openKind(80);
    else
        refresh();
}

void TfmKdt_dob::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Both arrows go through NavigatorClick, so the keys post, move and change sheets just as the
    // buttons do. Right maps to 2, left to 1.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && shift == Qt::ControlModifier) {
        const int button = key == Qt::Key_Left ? 1 : 2;
        key = 0;
        NavigatorClick(button);
        return;
    }
    TfrKdt::FormKeyDown(key, shift);
}

// --- the goods list -------------------------------------------------------------------------------------

TfmListKdtGoods::TfmListKdtGoods(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmListKdtGoods"));
    setWindowTitle(QStringLiteral("КДТ - список товаров"));
    // Falls back to the client area when the base window has no client panel, and creates a layout
    // only if there is none, because a widget can have just one.
    QWidget *client = ClientPanel() ? ClientPanel() : ClientArea();
    if (!client->layout())
        new QVBoxLayout(client);
    m_grid = new TZRNGrid(client);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->SetDataSource(dsKdt_dob);
    // Lets eventFilter see the grid's keys before the grid does, which the space bar on the flag
    // column needs.
    m_grid->installEventFilter(this);
    m_grid->BeginLayout();
    m_grid->ClearColumns();
    for (const auto &[field, title, width] :
         {std::tuple{"G32", "№", 40}, std::tuple{"isKTS", "Корр.", 45}, std::tuple{"G33", "Код ТНВЭД", 90},
          std::tuple{"G312", "Наименование", 260}, std::tuple{"G311", "Мест", 50},
          std::tuple{"G35", "Вес брутто", 80}, std::tuple{"G38", "Вес нетто", 80},
          std::tuple{"G42", "Факт.стоимость", 105}, std::tuple{"G45D", "Тамож.стоимость до", 135},
          std::tuple{"G45", "Тамож.стоимость", 115}, std::tuple{"G46", "Стат.стоимость", 110}}) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        // qstrcmp gives zero on a match, so only the two weights, G35 and G38, remain editable
        // columns. Even they accept no typing until EnableEditingClick lifts the read-only state
        // of the whole grid.
        column->SetReadOnly(qstrcmp(field, "G35") != 0 && qstrcmp(field, "G38") != 0);
        if (qstrcmp(field, "isKTS") == 0)
            column->SetCheckboxes(true);
    }
    m_grid->EndLayout();
    m_grid->SetGridReadOnly(true);
    client->layout()->addWidget(m_grid);
    auto *totals = new QWidget(client);
    totals->setObjectName(QStringLiteral("pnlTotals"));
    auto *form = new QFormLayout(totals);
    form->addRow(new QLabel(QStringLiteral("Итого:"), totals));
    for (const char *caption : {"Всего товаров", "Из них в КТС", "Изменение ТС", "Изменение платежей (руб.)",
                                "Вес брутто", "Вес нетто"}) {
        auto *value = new QLabel(totals);
        // The labels are found later by this caption text. UpdateKdtGoodsTotals and
        // ToggleKdtGoodsItem use the same strings, so a caption reworded here has to be reworded
        // there too.
        m_totals.insert(QString::fromUtf8(caption), value);
        form->addRow(QString::fromUtf8(caption) + u':', value);
    }
    client->layout()->addWidget(totals);
    // A single click acts only on the flag column. Qt also sends this signal for the first half of
    // a double click, which is why CorrCellClicked keeps a time limit.
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const TColumnEh *column = m_grid->Column(index.column());
        if (column && column->FieldName() == u"isKTS")
            run([this] { CorrCellClicked(); });
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const TColumnEh *column = m_grid->Column(index.column());
        run([this, column] { DoubleClickRow(column ? column->FieldName() : QString()); });
    });

    TTBCustomItem *root = MainMenuRootItem();
    auto *split = new TTBSubmenuItem(root, QStringLiteral("Раскидать расходы/вес"));
    split->setObjectName(QStringLiteral("mSplit"));
    root->Add(split);
    addCommand(split, "miSplitCosts", QStringLiteral("Раскидать расходы"), [this] { SplitKdtCosts(); });
    addCommand(split, "miSplitWeight", QStringLiteral("Раскидать вес"), [this] { SplitKdtWeight(); });
    addCommand(root, "mClearCorrect", QStringLiteral("Убрать корректировку у всех товаров"),
               [this] { SetAllCorrected(false); });
    addCommand(root, "mSetCorrect", QStringLiteral("Установить корректировку у всех товаров"),
               [this] { SetAllCorrected(true); });
    addCommand(ToolbarItems(), "btnEnableEditing", QStringLiteral("Разрешить изменения"),
               [this] { EnableEditingClick(); });
    addCommand(root, "miEnableEditing", QStringLiteral("Разрешить изменения"),
               [this] { EnableEditingClick(); });
    AfterConstruction();
    if (dm) {
        // The tables must be open before the cursor can be placed on the item that is current in
        // the declaration's goods list.
        OpenKDTTables();
        KdtGoodsAt(KdtInt(dm->Doblist, "G32"));
    }
}

TfmListKdtGoods::~TfmListKdtGoods() = default;

QLabel *TfmListKdtGoods::Total(const QString &name) const
{
    // An unknown caption gives null, the default value of the map's pointer type.
    return m_totals.value(name);
}

void TfmListKdtGoods::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    UpdateKdtGoodsTotals();
    // Setting or clearing the flag on all items is offered only in service mode, and only while
    // the window can be edited.
    const bool service = ServiceMode() && !IsReadOnly();
    for (const char *name : {"mClearCorrect", "mSetCorrect"})
        Item(QLatin1String(name))->SetVisible(service);
    // Distributing costs needs an open customs value declaration with a record in it; distributing
    // weight needs just an editable adjustment.
    const bool dts = dm->dts->Active() && !dm->dts->IsEmpty();
    Item(QStringLiteral("miSplitCosts"))->SetEnabled(!IsKdtReadOnly() && dts);
    Item(QStringLiteral("miSplitWeight"))->SetEnabled(!IsKdtReadOnly());
}

void TfmListKdtGoods::DeclBlockChanged(bool blocked)
{
    TfrKdt::DeclBlockChanged(blocked);
    for (const char *name : {"mSetCorrect", "btnEnableEditing", "miEnableEditing"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!blocked);
}

void TfmListKdtGoods::ToggleKdtGoodsItem()
{
    if (!dm || dm->kdt->IsEmpty() || dm->kdt_dob->IsEmpty())
        return;
    TField *flag = dm->kdt_dob->FieldByName(QStringLiteral("ISKTS"));
    // The new state is worked out before the edit begins and also decides the direction of the
    // counter below.
    const bool on = !flag->AsBoolean();
    EditIfBrowsing(dm->kdt_dob);
    flag->SetAsBoolean(on);
    PostIfEditing(dm->kdt_dob); // the flag's rule may have posted it already
    // The counter is moved by one on the label itself rather than recounted: "3" becomes "4" when
    // the flag is set and "2" when cleared, and an empty label counts as 0. UpdateKdtGoodsTotals
    // later overwrites it from the adjustment's G05.
    if (QLabel *count = Total(QStringLiteral("Из них в КТС")))
        count->setText(QString::number(count->text().toInt() + (on ? 1 : -1)));
}

void TfmListKdtGoods::CorrCellClicked()
{
    // a double click's second half toggles nothing
    if (m_toggling || IsKdtReadOnly() || (m_lastToggle.isValid() && m_lastToggle.elapsed() < 500))
        return;
    // Blocks a second toggle while this one is still running, for example if posting lets another
    // click through. The guard resets the flag even when the toggle throws; otherwise the column
    // would stop responding.
    m_toggling = true;
    const auto done = qScopeGuard([this] { m_toggling = false; });
    ToggleKdtGoodsItem();
    // The clock starts after the toggle has finished, so a slow post does not use up the half
    // second in which the second click is ignored. A toggle that throws does not start it.
    m_lastToggle.start();
}

void TfmListKdtGoods::DoubleClickRow(const QString &field)
{
    // On the flag column the call ends in CorrCellClicked, which drops it if the first click
    // toggled less than 500 ms ago. On other columns the row opens in its sheet: 80 for item 1, 81
    // for the rest.
    if (field == u"isKTS") {
        CorrCellClicked();
        return;
    }
    openKind(KdtInt(dm->kdt_dob, "G32") == 1 ? 80 : 81);
}

bool TfmListKdtGoods::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const TColumnEh *column = m_grid->Column(m_grid->currentIndex().column());
        if (column && column->FieldName() == u"isKTS") {
            // The key calls the toggle directly, so the 500 ms limit for mouse clicks does not
            // apply. The event is consumed even when the adjustment is read-only, so the grid does
            // not act on the space bar itself.
            if (!IsKdtReadOnly())
                run([this] { ToggleKdtGoodsItem(); });
            return true;
        }
    }
    return TfrKdt::eventFilter(watched, event);
}

void TfmListKdtGoods::SetAllCorrected(bool compute)
{
    // The flags are recomputed first, then the goods table is reread so the grid shows them, and
    // the totals come last because they depend on both.
    RecomputeItemCorrectedFlags(compute);
    dm->kdt_dob->Refresh();
    UpdateKdtGoodsTotals();
}

void TfmListKdtGoods::EnableEditingClick()
{
    if (!m_editing && !AskYesNo(QStringLiteral("Вы уверены, что хотите разрешить редактирование полей "
                                               "\"Вес брутто\" и \"Вес нетто\" в списка товаров КДТ?")))
        return;
    // The question is asked only when editing is being switched on; switching it off needs no
    // consent. Button and menu entry get the same check mark, and the grid's read-only state is
    // the reverse of it.
    m_editing = !m_editing;
    for (const char *name : {"btnEnableEditing", "miEnableEditing"})
        Item(QLatin1String(name))->SetChecked(m_editing);
    m_grid->SetGridReadOnly(!m_editing);
}

void TfmListKdtGoods::UpdateKdtGoodsTotals()
{
    if (!dm)
        return;
    double payments = 0;
    KdtOpen(dm->kdt_gb);
    // Adds up the amount after minus the amount before over the rows of the payment table. Rows of
    // 1000 after 800 and 300 after 350 give 200 - 50, shown as 150.00.
    for (dm->kdt_gb->First(); !dm->kdt_gb->Eof(); dm->kdt_gb->Next())
        payments += dm->kdt_gb->FieldByName(QStringLiteral("GB2"))->AsFloat() -
                    dm->kdt_gb->FieldByName(QStringLiteral("GB2_OLD"))->AsFloat();
    Total(QStringLiteral("Изменение платежей (руб.)"))->setText(QString::number(payments, 'f', 2));
    Total(QStringLiteral("Всего товаров"))->setText(KdtText(dm->Decl, "G05"));
    Total(QStringLiteral("Из них в КТС"))->setText(KdtText(dm->kdt, "G05"));
    // A field the table does not have counts as zero instead of raising an error.
    const auto number = [](TDataSet *ds, const char *name) {
        const TField *f = ds->FindField(QLatin1String(name));
        return f ? f->AsFloat() : 0.0;
    };
    // With a single goods item the change is taken from the item, G45 minus G45D; otherwise from
    // the adjustment's totals, G12 minus G12D. An item going from 5000 to 5600 shows 600.00
    // followed by the currency letters.
    const double change = dm->kdt_dob->RecordCount() == 1
                              ? number(dm->kdt_dob, "G45") - number(dm->kdt_dob, "G45D")
                              : number(dm->kdt, "G12") - number(dm->kdt, "G12D");
    Total(QStringLiteral("Изменение ТС"))
        ->setText(QStringLiteral("%1 %2").arg(QString::number(change, 'f', 2),
                                              RefCurrencyLetter(QStringLiteral("643"))));
    // The weights are summed by the database, so the goods cursor does not move and the grid keeps
    // its row. %1 to %4 stand for the listed field names in order; the values are bound as
    // parameters.
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(
        dm->kdt_dob, QStringLiteral("SELECT SUM(%1), SUM(%2) FROM %0 WHERE %3 = :ND AND %4 = :NPP"),
        {"G35", "G38", "ND", "NPP"},
        {{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), KdtCurrentNpp()}});
    // Zero is shown as an empty label. Three decimals are normal, and weights below 0.001 get six
    // so that they do not round away: 12.5 becomes 12.500, 0.0004 becomes 0.000400.
    const auto weight = [](double v) {
        if (v == 0)
            return QString();
        return QString::number(v, 'f', std::abs(v) < 0.001 ? 6 : 3);
    };
    Total(QStringLiteral("Вес брутто"))->setText(weight(q->Fields(0)->AsFloat()));
    Total(QStringLiteral("Вес нетто"))->setText(weight(q->Fields(1)->AsFloat()));
}

void TfmListKdtGoods::SplitKdtCosts()
{
    const int kind = GetCurDtsKind();
    // Kind 12 stands for a missing customs value declaration and is reported without the prefix,
    // outside the try block. Of the other kinds only 0 and 5 can be distributed.
    if (kind == 12)
        throw EZRNError(QStringLiteral("ДТС отсутствует"));
    bool done = false;
    try {
        if (kind != 0 && kind != 5)
            throw EZRNError(
                QStringLiteral("Функция \"Раскидать расходы\" не предусмотрена для данного метода ДТС"));
        done = KdtSplitScript(QStringLiteral("split_costs_dts_1"));
    } catch (const EZRNError &e) {
        // KdtSplitScript has already put the prefix on its own errors, so those pass unchanged.
        // The message about an unsupported method is thrown inside the try block and gets the
        // prefix here.
        const QString text = QString::fromUtf8(e.what());
        if (text.startsWith(QStringLiteral("Ошибка при вызове функции раскидывания расходов:")))
            throw;
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания расходов:%1%2")
                            .arg(QStringLiteral("\r\n"), text));
    }
    if (!done)
        return;
    // The table is reread after the script has run, before the costs are recalculated, and the
    // query comes last so that it reads the recalculated values.
    KdtOpen(dm->dts_dob);
    dm->dts_dob->Refresh();
    CalcDistributeDTSCosts();
    const std::unique_ptr<TcdsQuery> q =
        KdtSqlOpen(dm->dts_dob, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND ORDER BY %1"),
                   {"D32", "D23A", "ND"}, {{QStringLiteral("ND"), KdtCurrentNd()}});
    for (q->First(); !q->Eof(); q->Next()) {
        // D32 holds the goods number and D23A the value for box 45: a row of 3 and 1500.50 writes
        // 1500.50 into G45 of item 3. Rows whose item is not in the adjustment are skipped.
        if (!KdtGoodsAt(q->Fields(0)->AsInteger()))
            continue;
        EditIfBrowsing(dm->kdt_dob);
        dm->kdt_dob->FieldByName(QStringLiteral("G45"))->SetAsFloat(q->Fields(1)->AsFloat());
        PostIfEditing(dm->kdt_dob);
        // The corrections are registered after the record is posted. G46 is registered along with
        // G45, although this loop itself sets only G45.
        for (const char *name : {"G45", "G46"})
            if (TField *f = dm->kdt_dob->FindField(QLatin1String(name)))
                RegisterKdtFieldCorrection(f);
    }
    UpdateKdtGoodsTotals();
}

void TfmListKdtGoods::SplitKdtWeight()
{
    if (!KdtSplitScript(QStringLiteral("split_weight_kdt")))
        return;
    // Remembered because the loop below walks through all goods; KdtGoodsAt puts the cursor back
    // on this item before the controls are enabled again.
    const int g32 = KdtInt(dm->kdt_dob, "G32");
    {
        const TKdtCopyingScope loading; // the data module's rules stay silent
        dm->kdt_dob->DisableControls();
        // Declared after the copying scope and therefore destroyed before it: the controls come
        // back while the data module's rules are still silent. Both are undone on an exception as
        // well.
        const auto enable = qScopeGuard([] { dm->kdt_dob->EnableControls(); });
        dm->kdt_dob->Refresh();
        // The pass writes no weights; it only registers G35 as corrected for each item, reading
        // what the refresh brought in.
        for (dm->kdt_dob->First(); !dm->kdt_dob->Eof(); dm->kdt_dob->Next())
            if (TField *f = dm->kdt_dob->FindField(QStringLiteral("G35")))
                RegisterKdtFieldCorrection(f);
        KdtGoodsAt(g32);
    }
    UpdateKdtGoodsTotals();
}

// --- the factory
// --------------------------------------------------------------------------------------------

ComPtr<IZRNWindow> CreateKdtWindow(int kind)
{
    // Kind 80 is the main sheet and 81 the additional sheets; each other value gives the goods
    // list. The casts are needed because the branches of a conditional expression must share one
    // type.
    TfrKdt *window = kind == 80   ? static_cast<TfrKdt *>(new TfmKdt(nullptr, nullptr))
                     : kind == 81 ? static_cast<TfrKdt *>(new TfmKdt_dob(nullptr, nullptr))
                                  : static_cast<TfrKdt *>(new TfmListKdtGoods(nullptr, nullptr));
    // Holds a reference while the interface pointer is made. The returned pointer takes its own
    // reference before this one is released, so the window outlives the function.
    ComPtr<TfrKdt> held(window);
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(held.get()));
}
