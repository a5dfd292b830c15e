// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312edit.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/windows/dcldocument.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/scripthostintf.h"
#include "data/intf/dbtools.h"
#include "declaration/model/fieldsettings.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/windows/goodsitems.h"
#include "declaration/windows/paymentgrids.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"
#include "framework/core/hostserver.h"
#include "framework/windows/zrn_locatorintf.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/tnvedversions.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/dbtypes.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {

// Places and part of places take digits and Backspace only.
class TDclDigitsFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press, and returning false lets the edit have it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Keys such as the arrows carry no text. Backspace does carry a character, so it is named
        // separately.
        if (text.isEmpty() || key->key() == Qt::Key_Backspace)
            return false; // navigation and Backspace pass
        // "7" goes through and "a" is stopped, as is a key press that yields more than one
        // character.
        return !(text.size() == 1 && text.at(0).isDigit());
    }
};

using TDclPick = TDeclWindowServices::TPick;

// Two choices in one value: whether the picker's code or its name is stored, and whether
// SetFieldString or UpdateFieldString stores it.
enum TDclEffect { deWriteCode, deUpdateCode, deWriteName, deUpdateName };

// One field group of the dictionary choice: the fields ("table.field", the
// correction declaration's counterparts beside the declaration's), the
// picker and what its choice writes.
struct TDclPickRow
{
    // Names are separated by single spaces and compared whole without regard to case, so
    // "Decl.G17" would not match "Decl.G17A".
    const char *fields;
    TDeclWindowServices::TPickerKind kind;
    // Handed to the picker as it is, and empty for the kinds that are told nothing more, such as
    // pkCountry.
    const char *key;
    const char *title;
    TDclEffect effect;
};

// Boxes that follow the plain pattern of one picker and one written field. Those that also fill a
// neighbour or keep part of the old text are handled in SelectDictValue before this table is
// searched. The titles are UTF-8 and the keys plain Latin, and they are converted accordingly.
const TDclPickRow DclPickRows[] = {
    {"Decl.G10 kdt.G10", TDeclWindowServices::pkCountry, "", "Выбор страны 1-го назначения", deWriteCode},
    {"Decl.G11", TDeclWindowServices::pkCountry, "", "Выбор торгующей страны", deWriteCode},
    {"Decl.G15A", TDeclWindowServices::pkCountry, "", "Выбор страны отправления", deWriteCode},
    {"Decl.G17A", TDeclWindowServices::pkCountry, "", "Выбор страны назначения", deWriteCode},
    {"Decl.G16", TDeclWindowServices::pkCountry, "", "Выбор страны происхождения", deWriteName},
    {"Decl.G251", TDeclWindowServices::pkCode, "2004", "Выбор вида транспорта на границе", deUpdateCode},
    {"Decl.G261", TDeclWindowServices::pkCode, "2004", "Выбор вида транспорта внутри страны", deUpdateCode},
    {"Decl.G182 kdt.G181", TDeclWindowServices::pkCountry, "",
     "Выбор страны транспортного средства при отправлении", deWriteCode},
    {"Decl.G202", TDeclWindowServices::pkCode, "5021", "", deWriteCode},
    {"Decl.G212", TDeclWindowServices::pkCountry, "", "Выбор страны транспортного средства на границе",
     deWriteCode},
    {"Decl.G221 decl_GB.GB3 Decl.G121 Doblist.G3911 kdt.G221 kdt_gb.GB3 kdt.G121 kdt_dob.G3911",
     TDeclWindowServices::pkCurrency, "", "", deWriteCode},
    {"Doblist.G32_2", TDeclWindowServices::pkBoxCode, "G322", "Гр.32 часть 2", deWriteCode},
    {"Doblist.G330", TDeclWindowServices::pkBoxCode, "G330", "Гр.33 часть 2", deWriteCode},
    {"Doblist.G331", TDeclWindowServices::pkBoxCode, "G331", "Гр.33 часть 3", deWriteCode},
    {"Doblist.G335", TDeclWindowServices::pkBoxCode, "G335", "Гр.33 часть 4", deWriteCode},
    {"Doblist.G336", TDeclWindowServices::pkBoxCode, "G336", "Гр.33 часть 6", deWriteCode},
    {"decl_G47.G471 decl_GB.GB1 kdt_g47.G471 kdt_gb.GB1", TDeclWindowServices::pkCode, "5016", "",
     deUpdateCode},
    {"decl_GB.GB5 decl_G47.G475 kdt_gb.GB5 kdt_g47.G475", TDeclWindowServices::pkPython, "5006", "",
     deWriteCode},
    {"Decl.G24", TDeclWindowServices::pkPython, "5035", "", deWriteCode},
    {"Doblist.G3912 Doblist.G31_FACT_EDI kdt_dob.G3912 kdt_dob.G31_FACT_EDI", TDeclWindowServices::pkCode,
     "2016", "", deUpdateCode},
    {"Doblist.G315CN", TDeclWindowServices::pkCode, "2016", "Выбор единицы измерения физического объема",
     deUpdateName},
    {"Doblist.G315CN2", TDeclWindowServices::pkPowerUnit, "", "", deUpdateCode},
    {"Doblist.G34 Doblist.G34B kdt_dob.G34 kdt_dob.G34B", TDeclWindowServices::pkCountry, "",
     "Выбор страны происхождения", deWriteCode},
    {"Doblist.G361", TDeclWindowServices::pkPreference, "1", "Преференции по оплате процедур", deWriteCode},
    {"Doblist.G362", TDeclWindowServices::pkPreference, "2", "Преференции по оплате пошлины", deWriteCode},
    {"Doblist.G363", TDeclWindowServices::pkPreference, "3", "Преференции по оплате акциза", deWriteCode},
    {"Doblist.G364", TDeclWindowServices::pkPreference, "4", "Преференции по оплате НДС", deWriteCode},
    {"Doblist.G37_1", TDeclWindowServices::pkCode, "2002", "Выбор основного таможенного режима",
     deUpdateCode},
    {"Doblist.G37_2", TDeclWindowServices::pkCode, "2002", "Выбор предшествующего таможенного режима",
     deUpdateCode},
    {"Doblist.G37_3", TDeclWindowServices::pkCode, "5037", "Выбор особенности таможенного режима",
     deUpdateCode},
    {"decl_reg.G504", TDeclWindowServices::pkCode, "5017", "", deWriteCode},
    {"Decl.G511", TDeclWindowServices::pkOffice, "", "Выбор таможни транзита", deWriteCode},
    {"Decl.G533", TDeclWindowServices::pkOffice, "", "Выбор таможни назначения", deWriteCode},
    {"Doblist.G451 Doblist.G43 kdt_dob.G43", TDeclWindowServices::pkCode, "5026", "", deUpdateCode},
    {"decl_reg.G240 kdt_reg.G240", TDeclWindowServices::pkCode, "5011", "", deUpdateCode},
    {"decl_reg.G070 kdt_reg.G070", TDeclWindowServices::pkCode, "2007", "", deUpdateCode},
    {"decl_reg.G54REGNUMTYPE_P decl_reg.G54REGNUMTYPE_D decl_reg.G54REGNUMTYPE_B kdt_reg.G54REGNUMTYPE_P "
     "kdt_reg.G54REGNUMTYPE_D kdt_reg.G54REGNUMTYPE_B",
     TDeclWindowServices::pkPython, "5049", "Выбор вида ранее представленного документа", deWriteCode},
    {"decl_reg.G54CC_P kdt_reg.G54CC_P", TDeclWindowServices::pkCountry, "",
     "Выбор страны иностранного паспорта", deWriteCode},
    {"decl_reg.G541CC kdt.G541CC", TDeclWindowServices::pkCountry, "", "Кодовое обозначение страны",
     deWriteCode},
};

// "table.field" of a field, as the rows name it.
QString DclFieldKey(const TField *field)
{
    // Relies on the dataset's object name, so renaming a dataset object would detach its fields
    // from the rows above and from the comparisons in SelectDictValue.
    return field->DataSet()->objectName() + u'.' + field->FieldName();
}

// The first matching row wins, so a field name should stand in one row. The pointer refers to the
// static table and stays valid.
const TDclPickRow *DclFindPickRow(const QString &key)
{
    for (const TDclPickRow &row : DclPickRows)
        for (const QString &name : QString::fromLatin1(row.fields).split(u' '))
            if (name.compare(key, Qt::CaseInsensitive) == 0)
                return &row;
    return nullptr;
}

void DclApply(TField *field, TDclEffect effect, const QString &code, const QString &name)
{
    const QString &value = effect == deWriteName || effect == deUpdateName ? name : code;
    if (effect == deWriteCode || effect == deWriteName)
        SetFieldString(field, value);
    else
        UpdateFieldString(field, value);
}

// Must stay the beginning of each sentence built in GoodsPlacesName. If the two drifted apart, a
// second run would put another sentence in front of the first.
const QString DclPlacesPrefix = QStringLiteral("ГРУЗ ЗАНИМАЕТ");
// The longest text SetGoodsNameWithOverflow leaves in G312C; the rest moves to G312OUTSIDE.
constexpr int DclNameLength = 250;

} // namespace

// Puts a sentence about the number of places in front of the name, or returns the name unchanged
// when there is nothing to say. It touches no record, and AddPlacesToGoodsNames stores the result.
QString GoodsPlacesName(const QString &places, const QString &partOfPlaces, const QString &name)
{
    if (name.startsWith(DclPlacesPrefix))
        return name; // the sentence is there from an earlier run
    const QString count = places.trimmed();
    // An empty or zero count falls back to the part of a place: a part of "1" gives the sentence
    // about part of a place, without the figure, while an empty or zero part leaves the name
    // alone.
    if (count.isEmpty() || count == u"0") {
        const QString part = partOfPlaces.trimmed();
        return part.isEmpty() || part == u"0" ? name
                                              : QStringLiteral("ГРУЗ ЗАНИМАЕТ ЧАСТЬ МЕСТА. %1").arg(name);
    }
    // A count that is no whole number is kept as typed with a fixed word form: "2,5" gives "ГРУЗ
    // ЗАНИМАЕТ 2,5 МЕСТ." and then the name.
    bool integer = false;
    const int n = count.toInt(&integer);
    if (!integer)
        return QStringLiteral("ГРУЗ ЗАНИМАЕТ %1 МЕСТ. %2").arg(count, name);
    // The number goes in first and the word and the name together in one call, so a percent sign
    // with a digit inside the name is not taken for a place marker.
    return QStringLiteral("ГРУЗ ЗАНИМАЕТ %1 %2. %3")
        .arg(n)
        .arg(PluralForm(n, QStringLiteral("МЕСТО"), QStringLiteral("МЕСТА"), QStringLiteral("МЕСТ")), name);
}

// Splits a long name between two fields: of 260 characters the first 250 stay in G312C, and the
// last 10 go, trimmed, in front of what G312OUTSIDE already holds. A shorter text leaves
// G312OUTSIDE as it is. The record may be left in edit state, and the caller posts it.
void SetGoodsNameWithOverflow(TDataSet *goods, const QString &text)
{
    TField *name = goods->FieldByName(QStringLiteral("G312C"));
    QString head = text;
    if (text.size() >= DclNameLength) {
        head = text.left(DclNameLength);
        const QString moved = text.mid(DclNameLength).trimmed();
        TField *outside = goods->FieldByName(QStringLiteral("G312OUTSIDE"));
        const QString old = outside->AsString();
        // At exactly 250 characters nothing is left to move, and the old text is kept without an
        // extra space.
        const QString joined = moved.isEmpty() ? old : old.isEmpty() ? moved : moved + u' ' + old;
        // Editing starts on a real difference alone, so an unchanged goods item is not put into
        // edit state and not posted again.
        if (joined != old) {
            goods->Edit();
            outside->SetAsString(joined);
        }
    }
    if (name->AsString() != head) {
        goods->Edit();
        name->SetAsString(head);
    }
}

// Runs the payment calculation first and in any case. The reminder about penalties follows when
// the setting is switched on and the declaration is open with a storage date.
void CalculateDeclaration(bool showLog)
{
    DeclWindowServices().CalculateDeclarationPayments(showLog);
    if (!dm || !dm->Decl || !dm->Decl->Active() ||
        ListValue(ProgramSettings(), QStringLiteral("РасчетПени")) != u"Да")
        return;
    TField *store = dm->Decl->FindField(QStringLiteral("SkladData"));
    if (!store || store->IsNull())
        return;
    const QDate date = DateTimeToQDate(store->AsDateTime());
    // More than 15 full days must have passed: goods stored on the 4th bring the message on the
    // 20th (16 days) but not on the 19th (15 days).
    if (date.daysTo(QDate::currentDate()) > 15)
        ShowInfoOnce(QStringLiteral("Внимание! Товар помещен на склад %1!\r\nНеобходимо сосчитать пени.")
                         .arg(date.toString(QStringLiteral("dd.MM.yyyy"))),
                     QStringLiteral("{992AC1D3-30BD-4E7A-8100-BE1B87B7DC93}"));
}

// Walks through all goods items, not just the current one, and writes the places sentence into
// each name. A second run finds the sentence in place and adds nothing.
void AddPlacesToGoodsNames()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    TcdsTable *goods = dm->Doblist;
    dm->PushChangeLock(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QVariant position = goods->BeginKeepPosition();
    goods->DisableControls();
    // Undoes the four steps above in reverse order, also when a post in the loop throws. Without
    // it the grids would stay frozen and the change lock held.
    const auto done = qScopeGuard([&] {
        goods->EnableControls();
        goods->EndKeepPosition(position);
        QApplication::restoreOverrideCursor();
        dm->PopChangeLock();
    });
    TField *places = goods->FieldByName(QStringLiteral("G311"));
    // This field is optional, unlike the others; when it is missing, the part of a place counts as
    // empty.
    TField *part = goods->FindField(QStringLiteral("G311_PART"));
    TField *name = goods->FieldByName(QStringLiteral("G312C"));
    TField *text = goods->FieldByName(QStringLiteral("G312"));
    goods->BeginBatchPost();
    // Declared after the first guard and therefore run before it: the batch ends while the
    // controls are still disabled and before the position is restored.
    const auto batch = qScopeGuard([goods] { goods->EndBatchPost(); });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        SetGoodsNameWithOverflow(
            goods,
            GoodsPlacesName(places->AsString(), part ? part->AsString() : QString(), name->AsString()));
        // the box-31 text follows the name until the goods description editor comes
        if (text->AsString() != name->AsString()) {
            goods->Edit();
            text->SetAsString(name->AsString());
        }
        // Items that needed no change were never put into edit state and are passed without a
        // post.
        if (IsEditState(goods->State()))
            goods->Post();
    }
}

// Creates the sources for the three tables that SheetSource does not take from dm, and adds the
// goods commands to the inherited menu. The sheet itself is built later, in LoadSheet.
TfmDCLDocument::TfmDCLDocument(QWidget *owner, IUnknown *context) : TfmGtdDocument(owner, context)
{
    m_dsDecl_reg = new TDataSource(this);
    m_dsDecl_reg->setObjectName(QStringLiteral("dsDecl_reg"));
    m_dsG47 = new TDataSource(this);
    m_dsG47->setObjectName(QStringLiteral("dsG47"));
    m_dsGB = new TDataSource(this);
    m_dsGB->setObjectName(QStringLiteral("dsGB"));
    // Without the data module the sources exist but have no table behind them.
    if (dm) {
        m_dsDecl_reg->SetDataSet(dm->decl_reg);
        m_dsG47->SetDataSet(dm->decl_G47);
        m_dsGB->SetDataSet(dm->decl_GB);
    }
    // The menu has to exist as a child of the MDI context by this point, since the commands are
    // added to it straight away.
    QMenu *inherited = MDIContext()->findChild<QMenu *>(QStringLiteral("InheritItems"));
    const auto add = [this, inherited](const char *name, const QString &caption, const QKeySequence &key,
                                       const std::function<void()> &click) {
        QAction *action = inherited->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [click] {
            // Qt does not support exceptions leaving a slot, so they end here. EAbort is caught
            // first and ends the command silently, while other errors are shown.
            try {
                click();
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        return action;
    };
    add("miCopy", QStringLiteral("Скопировать текущий товар"),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
        [this] { CopyCurrentGoods(); });
    add("miCopyG38", QStringLiteral("Копировать вес нетто"), {}, [this] { miCopyG38Click(); });
    add("miCopyMode", QStringLiteral("Режим копирования"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        // Being checkable, the action switches its own mark when triggered, and IsCopyMode reads
        // that mark.
        miCopyModeClick(focusWidget());
    })->setCheckable(true);
    add("miCopyToG312C", QStringLiteral("Добавить в традиционное наименование"), {},
        [this] { miCopyToG312CClick(); });
    add("miOutsideEdit", QStringLiteral("Редактирование дополнения к ГТД"), {},
        [] { DeclWindowServices().OpenGoodsCommand(QStringLiteral("Редактирование дополнения к ГТД")); });
}

void TfmDCLDocument::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmGtdDocument::UpdateContextMenu(popup, control, field);
    if (QAction *g38 = ContextAction(QStringLiteral("miCopyG38"))) {
        // Copying the net weight makes sense on the two weight fields of the goods table, and it
        // is shown just when G38 has a value to copy.
        const bool net = field && dm && field->DataSet() == dm->Doblist &&
                         (field->FieldName() == u"G38" || field->FieldName() == u"G38_2");
        g38->setVisible(net && !dm->Doblist->FieldByName(QStringLiteral("G38"))->IsNull());
    }
    // Away from a grid the command is disabled but keeps its check mark, which is why IsCopyMode
    // asks for both.
    if (QAction *mode = ContextAction(QStringLiteral("miCopyMode")))
        mode->setEnabled(qobject_cast<TDBGridEh *>(control) != nullptr);
}

void TfmDCLDocument::CopyCurrentGoods()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    // Posted first, so that unsaved edits of the current item are part of what gets copied.
    PostChanges();
    GoodsItemRoutines().AppendGoodsItem(dm->Doblist->FieldByName(QStringLiteral("ND"))->AsString(),
                                        dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                        GoodsCopyAllFlags);
}

// Copies G38 into G38_2 of the current goods item. The record is not posted here.
void TfmDCLDocument::miCopyG38Click()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    TcdsTable *goods = dm->Doblist;
    goods->SetFieldTextIfDiffers(QStringLiteral("G38_2"),
                                 goods->FieldByName(QStringLiteral("G38"))->AsString());
}

void TfmDCLDocument::miCopyModeClick(QWidget *control)
{
    QAction *mode = ContextAction(QStringLiteral("miCopyMode"));
    if (!mode || !mode->isEnabled())
        return;
    (void)control; // the payment grids take the template record themselves
}

// True while the command is both available and checked; a missing action counts as off.
bool TfmDCLDocument::IsCopyMode() const
{
    QAction *mode = ContextAction(QStringLiteral("miCopyMode"));
    return mode && mode->isEnabled() && mode->isChecked();
}

// Asks first, because the command changes every goods item. Open edits are posted before the run
// through the table starts.
void TfmDCLDocument::miCopyToG312CClick()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    if (!AskYesNo(QStringLiteral(
            "Добавить информацию о количестве грузовых мест в традиционное наименование товара?")))
        return;
    PostChanges();
    AddPlacesToGoodsNames();
}

// Finds the first rule that fits the field: the declarant's fields, then the boxes with their own
// handling, then the table of plain boxes, and last the inherited behaviour. A box that is
// recognised returns even when the user cancels, so a second picker does not open after the first.
void TfmDCLDocument::SelectDictValue(QWidget *control, TField *field)
{
    if (!field || !dm) {
        TfmGtdDocument::SelectDictValue(control, field);
        return;
    }
    // The hook is tested before it is called, since it may not be set. Declarant fields go to the
    // directory even if a later rule would also fit them.
    if ((field->DataSet() == dm->Decl || field->DataSet() == dm->decl_reg) &&
        BoxDirectories().IsDeclarantField && BoxDirectories().IsDeclarantField(field->FieldName())) {
        SelectG54Person();
        return;
    }
    TDeclWindowServices &services = DeclWindowServices();
    const QString key = DclFieldKey(field);
    // The date in box G542, used for currencies and customs offices; it is invalid while no
    // declaration is open.
    const QDate rateDate = dm->Decl && dm->Decl->Active()
                               ? DateTimeToQDate(dm->Decl->FieldByName(QStringLiteral("G542"))->AsDateTime())
                               : QDate();
    // Filled by pick through references and read by the branches once it has returned true.
    QString code, name;
    const auto pick = [&](TDeclWindowServices::TPickerKind kind, const QString &pickKey, const QString &title,
                          const QString &start, const QDate &date = {}) {
        return services.PickValue({kind, pickKey, title, start, date}, code, name);
    };
    // Asks the settings whether this document type may fill the named control by itself.
    const auto autoFill = [&](const char *control) {
        return IsFieldAutoFill(GetDocumentType(), QLatin1String(control));
    };
    // Looks in the same table as the field being edited and gives null if the neighbour is not
    // there.
    const auto sibling = [field](const char *other) {
        return field->DataSet()->FindField(QLatin1String(other));
    };
    if (key == u"Decl.G012") {
        // only the transit types have this box's classifier
        if (DeclTypeHasCond(7) &&
            pick(TDeclWindowServices::pkCode, QStringLiteral("5036"), QString(), field->AsString()))
            UpdateFieldString(field, code);
        return;
    }
    // The box itself takes the country's name. Its code goes to the neighbour, G15A or G17A,
    // provided that field exists and automatic filling is on for it.
    if (key == u"Decl.G15" || key == u"Decl.G17B") {
        const bool departure = key == u"Decl.G15";
        if (!pick(TDeclWindowServices::pkCountry, QString(),
                  departure ? QStringLiteral("Выбор страны отправления")
                            : QStringLiteral("Выбор страны назначения"),
                  field->AsString()))
            return;
        SetFieldString(field, name);
        if (TField *codeField = sibling(departure ? "G15A" : "G17A");
            codeField && autoFill(departure ? "ctG15A" : "ctG17A"))
            SetFieldString(codeField, code);
        return;
    }
    if (key == u"Decl.G07" || key.compare(u"kdt_reg.G07", Qt::CaseInsensitive) == 0) {
        // The first 8 characters are the office code. For "10702020/010224/0001234" the picker
        // starts at "10702020", and choosing 10005030 gives "10005030/010224/0001234". A text of 8
        // characters or fewer is replaced entirely.
        const QString text = field->AsString();
        if (pick(TDeclWindowServices::pkOffice, QString(), QStringLiteral("Выбор таможни на границе"),
                 text.left(8), rateDate))
            UpdateFieldString(field, code + text.mid(8)); // the date and number stay
        return;
    }
    if (key == u"Decl.G531") {
        if (!pick(TDeclWindowServices::pkOffice, QString(), QStringLiteral("Выбор таможни назначения"),
                  field->AsString(), rateDate))
            return;
        // As with the countries, the name goes into the box and the code into G533 if automatic
        // filling allows it.
        SetFieldString(field, name);
        if (TField *office = sibling("G533"); office && autoFill("ctG533"))
            SetFieldString(office, code);
        return;
    }
    if (key == u"Doblist.G41A") {
        if (!pick(TDeclWindowServices::pkCode, QStringLiteral("2016"),
                  QStringLiteral("Выбор дополнительной единицы измерения"), field->AsString()))
            return;
        // The other way round from the country boxes: the code stays in this box and the unit's
        // name goes to G315.
        SetFieldString(field, code);
        if (TField *unit = sibling("G315"); unit && autoFill("ctG315"))
            SetFieldString(unit, name);
        return;
    }
    // Kept out of the table because the rate date comes from the goods item through
    // GetGoodsG42Date and not from G542.
    if (key == u"Doblist.G420" || key.compare(u"kdt_dob.G420", Qt::CaseInsensitive) == 0) {
        if (pick(TDeclWindowServices::pkCurrency, QString(), QString(), field->AsString(),
                 dm->GetGoodsG42Date()))
            SetFieldString(field, code);
        return;
    }
    if (key == u"Doblist.G33" || key.compare(u"kdt_dob.G33", Qt::CaseInsensitive) == 0) {
        // the nomenclature picker opens at the item's code in the item's version
        int version = dm->GetRateDate().toInt();
        // A separate variable that hides the outer code; it carries the current code into the
        // picker and the chosen one back.
        QString code = field->AsString().trimmed();
        if (!SelectTnvedCodeInVersion(version, code))
            return;
        // Choosing the same code again writes nothing, but the code is still applied below.
        if (code != field->AsString().trimmed())
            SetFieldString(field, code);
        services.ApplyCommodityCode(dm->GetRateDate(), control, 6);
        return;
    }
    if (key == u"Doblist.G332") { // the goods item's intellectual-property registrations
        EditDeclIPORegNums();
        return;
    }
    if (key == u"Doblist.G334" || key.compare(u"kdt_dob.G334", Qt::CaseInsensitive) == 0) {
        SelectGoodsAddInfo(field);
        return;
    }
    if (key.compare(u"decl_GB.INN", Qt::CaseInsensitive) == 0 ||
        key.compare(u"kdt_gb.INN", Qt::CaseInsensitive) == 0) {
        // A "kdt" table means a line of an adjustment, which narrows the later update to that
        // adjustment.
        SelectPayerFromRegister(field, key.startsWith(u"kdt", Qt::CaseInsensitive));
        return;
    }
    if (const TDclPickRow *row = DclFindPickRow(key)) {
        // Currencies and offices are looked up at the G542 date, all other kinds at the
        // declaration's calculation date.
        const QDate date =
            row->kind == TDeclWindowServices::pkCurrency || row->kind == TDeclWindowServices::pkOffice
                ? rateDate
                : GetDeclCalcDate();
        if (!pick(row->kind, QLatin1String(row->key), QString::fromUtf8(row->title), field->AsString(), date))
            return;
        DclApply(field, row->effect, code, name);
        if (key == u"Doblist.G361") // the procedure's preference is one for all goods items
            SetG361ForAllGoods(field, code);
        return;
    }
    TfmGtdDocument::SelectDictValue(control, field);
}

// G46 is shown with up to two decimals, while G42 and G45 follow the configured precision. Other
// fields, and a null field, keep the inherited format.
void TfmDCLDocument::FormatCalcValue(TField *field, QString &text, double value)
{
    const QString name = field ? field->FieldName() : QString();
    if (name != u"G42" && name != u"G45" && name != u"G46") {
        TfmGtdDocument::FormatCalcValue(field, text, value);
        return;
    }
    text = FormatFloatUpTo(value, name == u"G46" ? 2 : CfgRoundPrecision42(), true);
}

HRESULT TfmDCLDocument::GetCaption(QString *text)
{
    const HRESULT result = TfmGtdDocument::GetCaption(text);
    if (FAILED(result))
        return result;
    // Without the host's declaration service the inherited caption stands alone. An empty type
    // name adds no stray comma.
    if (ComPtr<ICurrentDeclaration> current = HostService<ICurrentDeclaration>()) {
        QString typeName;
        current->GetDeclarationTypeName(&typeName);
        *text = JoinNonEmptyArray(QStringLiteral(", "), {*text, typeName});
    }
    return S_OK;
}

// Switches the block to the opposite of its current state. S_FALSE says that the context cannot
// block declarations at all; a user who declines still gets S_OK.
HRESULT TfmDCLDocument::Lock(QObject *)
{
    ComPtr<IZRNDeclBlock> block;
    if (!Supports(Context(), block))
        return S_FALSE;
    const bool locked = block->GetDeclBlocked(QString());
    if (!AskYesNoRemembered(locked ? QStringLiteral("Разблокировать декларацию?")
                                   : QStringLiteral("Заблокировать декларацию?"),
                            QStringLiteral("{2017783D-AEFD-4470-AE02-3DC6A3369794}")))
        return S_OK;
    // The new state is stored before the controls and the window are told of it, and all three
    // calls get the same new value.
    block->SetDeclBlocked(!locked, QString());
    UpdateControlStates(!locked, IsAllFieldsMode());
    DeclBlockChanged(!locked);
    return S_OK;
}

TfmDCLDocument::~TfmDCLDocument() = default;

void TfmDCLDocument::LoadSheet(const QString &className)
{
    // Kept aside and put back after loading, so the window keeps its own object name and not one
    // set by the form.
    const QString name = objectName();
    LoadFormResource(className);
    // the sheet fills the window's client area below the tool bar
    if (auto *sheet = findChild<QWidget *>(QStringLiteral("formClient"), Qt::FindDirectChildrenOnly))
        ClientPanel()->layout()->addWidget(sheet);
    setObjectName(name);
    // The order matters: the box 54 menus and captions look for panels that buildPanels creates,
    // and the layout is loaded last, when the final controls are in place.
    buildPanels();
    buildG54Popup();
    FillG54DocList();
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("ScrollBox1")))
        SetScrollTarget(scroll);
    LoadLayout(GetLayoutKey());
}

void TfmDCLDocument::ControlStateChanged(QWidget *control, bool editable)
{
    TfmGtdDocument::ControlStateChanged(control, editable);
    // The payment grids' columns depend on whether the grid may be edited, so they are adjusted at
    // each change of state.
    if (auto *grid = qobject_cast<TDBGridEh *>(control))
        UpdatePaymentGridColumns(grid, editable);
}

// Translates the source names stored in the form into live sources. An unknown name, or a missing
// data module, gives null, and the control is then left without data.
TDataSource *TfmDCLDocument::SheetSource(const QString &name)
{
    if (!dm)
        return nullptr;
    if (name == u"dsDecl")
        return dm->dsDecl;
    if (name == u"dsDoblist")
        return dm->dsDoblist;
    if (name.compare(u"dsDecl_reg", Qt::CaseInsensitive) == 0)
        return m_dsDecl_reg;
    if (name == u"dsG47")
        return m_dsG47;
    if (name == u"dsGB")
        return m_dsGB;
    return nullptr;
}

void TfmDCLDocument::buildPanels()
{
    // The form resource holds plain widgets: box panels and data controls are made in their places.
    QList<QWidget *> holders;
    // The holders are collected before any is replaced, because the new panels carry the same
    // boxPanel mark.
    for (QWidget *widget : findChildren<QWidget *>())
        if (widget->property("boxPanel").toBool())
            holders.append(widget);
    for (QWidget *holder : holders) {
        auto *panel = new TGPanel(holder->parentWidget());
        panel->setGeometry(holder->geometry());
        panel->SetCaption(holder->property("caption").toString());
        panel->setProperty("Tag", holder->property("Tag"));
        panel->SetDocID(holder->property("DocID").toInt());
        panel->setProperty("boxPanel", true);
        // Direct children are enough, since anything nested moves along with its parent.
        for (QWidget *child : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const QString field = child->property("dataField").toString();
            TDataSource *source = SheetSource(child->property("dataSource").toString());
            QWidget *control = nullptr;
            // A text control without a field name is no data control, so it falls through to the
            // last branch and is moved as it is. Grids need no field name.
            if (qobject_cast<QPlainTextEdit *>(child) && !field.isEmpty()) {
                auto *memo = new TDBMemo(panel);
                memo->SetDataSource(source);
                memo->SetDataField(field);
                control = memo;
            } else if (qobject_cast<QLineEdit *>(child) && !field.isEmpty()) {
                auto *edit = new TDBEdit(panel);
                edit->SetDataSource(source);
                edit->SetDataField(field);
                control = edit;
            } else if (qobject_cast<QTableView *>(child)) {
                auto *grid = new TZRNGrid(panel);
                grid->SetDataSource(source);
                SetPaymentGridLayout(grid);
                // isHidden reports the widget's own state. isVisible would also be false merely
                // because the window has not been shown yet.
                grid->setVisible(!child->isHidden());
                control = grid;
            } else {
                // labels and buttons move into the panel as they are
                child->setParent(panel);
                // setParent hides a widget, so it has to be shown again.
                child->show();
                continue;
            }
            control->setGeometry(child->geometry());
            // The new control takes over the old name, because later lookups such as the one for
            // ctG311 go by name.
            control->setObjectName(child->objectName());
            // The first data control created in a panel becomes its click control, and later ones
            // do not replace it.
            if (!panel->ClickControl())
                panel->SetClickControl(control);
        }
        // The name is read before the holder goes, and given to the panel afterwards, so two
        // widgets never share it. Deleting the holder also deletes the plain controls that were
        // replaced.
        const QString name = holder->objectName();
        delete holder;
        panel->setObjectName(name);
        connect(panel, &TGPanel::clicked, this, [this, panel] { GPanelClick(panel); });
        m_panels.append(panel);
        panel->show();
    }
    // Installed after the loop, since the filter must sit on the new edits and not on the plain
    // ones just deleted. One filter object serves both fields.
    auto *digits = new TDclDigitsFilter(this);
    for (const char *name : {"ctG311", "ctG311_PART"})
        if (auto *edit = findChild<QLineEdit *>(QLatin1String(name)))
            edit->installEventFilter(digits);
}

// Searches the panels made by buildPanels, so it finds nothing before the sheet is loaded.
TGPanel *TfmDCLDocument::Panel(const QString &name) const
{
    for (TGPanel *panel : m_panels)
        if (panel->objectName() == name)
            return panel;
    return nullptr;
}

void TfmDCLDocument::EditGraphPanel(QWidget *control)
{
    TGPanel *panel = nullptr;
    if (FindGPanel(control, panel))
        PanelClick(panel);
}

// Chooses the editor by the box number in the panel's Tag; zero means a panel without one. Boxes
// 54 and 31 are handled here, then RunBoxEditorRoutine may take the click, and what it declines
// goes to the window services.
void TfmDCLDocument::PanelClick(TGPanel *panel)
{
    const int tag = panel->property("Tag").toInt();
    if (tag == 0)
        return;
    // Each editor below starts with the sheet's pending edits already posted.
    PostChanges();
    if (tag == 54) { // the declarant directory, from any of the three panels
        // Passes the declarant's name field, so SelectDictValue follows the same path as for a
        // choice made in the field itself.
        SelectDictValue(panel, dm && dm->Decl ? dm->Decl->FindField(QStringLiteral("G541FIO")) : nullptr);
        return;
    }
    if (tag == 31) { // the goods description of the current goods item
        OpenGoodsDescription(QString());
        return;
    }
    if (RunBoxEditorRoutine(*this, tag, panel->DocID()))
        return;
    DeclWindowServices().OpenBoxEditor(tag, panel->DocID(), panel->objectName());
}

void TfmDCLDocument::SelectPayerFromRegister(TField *field, bool adjustment)
{
    // the participants register: the person responsible for the financial
    // settlement; silently nothing without it
    const ComPtr<IZRNParticipantRegister> reg = HostService<IZRNParticipantRegister>();
    if (!reg || !dm)
        return;
    const ComPtr<TZRNStringsAdapter> params = TZRNStringsAdapter::Create();
    // The current number goes along as the starting point of the choice.
    params->SetValue(QStringLiteral("INN"), field->AsString());
    const ComPtr<TZRNStringsAdapter> record = TZRNStringsAdapter::Create();
    // Any result other than S_OK counts as no choice and leaves the data unchanged.
    if (reg->ChooseParticipant(16, QStringLiteral("Лицо, ответственное за финансовое регулирование"),
                               params.get(), record.get()) != S_OK)
        return;
    const auto value = [&record](const char *name) { return record->GetValue(QLatin1String(name)); };
    // The transaction and the query are both made from the payment line's table, so another kind
    // of dataset ends the method here.
    auto *line = qobject_cast<TcdsTable *>(field->DataSet());
    if (!line)
        return;
    // the payment line and its payment documents change together
    TcdsTransaction transaction(line);
    UpdateFieldString(field, value("INN"));
    // Posted inside the transaction, so the line and its payment documents are committed by the
    // same call.
    PostIfEditing(line);
    // The statement is written with markers: %0 stands for the DECL_PP table and %1 onwards for
    // the listed fields in order, so %1 is INNPLAT and %5 is GB1.
    const TSchemaSqlNames names(QStringLiteral("DECL_PP"));
    std::unique_ptr<TcdsQuery> update = TcdsQuery::CreateFromTable(line);
    update->ConvertQuotes = false;
    QString sql = names.Text(
        QStringLiteral("UPDATE %0 SET %1 = :INN, %2 = :KPP, %3 = :OGRN WHERE %4 = :ND AND %5 = :GB1"),
        {QStringLiteral("INNPLAT"), QStringLiteral("KPPPLAT"), QStringLiteral("OGRNPLAT"),
         QStringLiteral("ND"), QStringLiteral("GB1")});
    // The numbering starts again with each Text call, so %1 here is KDT_NPP. The condition keeps
    // the change within the current adjustment.
    if (adjustment)
        sql += names.Text(QStringLiteral(" AND %1 = :NPP"), {QStringLiteral("KDT_NPP")});
    update->SetSQLText(sql);
    update->ParamByName(QStringLiteral("INN"))->SetAsString(value("INN"));
    update->ParamByName(QStringLiteral("KPP"))->SetAsString(value("KPP"));
    update->ParamByName(QStringLiteral("OGRN"))->SetAsString(value("OGRN"));
    update->ParamByName(QStringLiteral("ND"))
        ->SetAsString(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    update->ParamByName(QStringLiteral("GB1"))
        ->SetAsString(line->FieldByName(QStringLiteral("GB1"))->AsString());
    // The parameter exists just when the condition above was added, so both tests must stay the
    // same.
    if (adjustment)
        update->ParamByName(QStringLiteral("NPP"))
            ->SetAsInteger(dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger());
    update->ExecSQL();
    // An exception in the update skips this commit, so the payment line is not committed without
    // its documents.
    transaction.Commit();
    // The update went past the open dataset, which has to be read again to show the new values.
    if (dm->Decl_PP->Active())
        dm->Decl_PP->Refresh();
}

void TfmDCLDocument::OpenGoodsDescription(const QString &focusField)
{
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    // The adjustment's goods table is used in adjustment mode if it is open and has rows;
    // otherwise the declaration's own goods item is described.
    const bool adjustment = GetKdtMode() && dm->kdt_dob->Active() && !dm->kdt_dob->IsEmpty();
    TDataSet *goods =
        adjustment ? static_cast<TDataSet *>(dm->kdt_dob) : static_cast<TDataSet *>(dm->Doblist);
    // Zero tells the editor that no adjustment is meant.
    const int npp = adjustment ? goods->FieldByName(QStringLiteral("NPP"))->AsInteger() : 0;
    EditGoodsDescription(goods->FieldByName(QStringLiteral("G32"))->AsInteger(), npp, -1, focusField);
}

// Zero stands for no open declaration, so callers get a usable number without testing for the
// table themselves.
int TfmDCLDocument::GetDocumentType()
{
    return dm && dm->Decl && dm->Decl->Active() ? GetDeclType() : 0;
}

// Stores whatever is being edited, with the goods items and decl_reg before Decl. Tables that are
// missing, closed or not being edited are skipped, so it may be called at any time.
void TfmDCLDocument::PostChanges()
{
    if (!dm)
        return;
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                            static_cast<TDataSet *>(dm->Decl)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
}
