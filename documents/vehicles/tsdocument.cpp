// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/tsdocument.h"

#include "calc/fees/utilfees.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/phrases.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "documents/other/scheta.h"
#include "documents/transport/transportdoc.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/nsiintf.h"
#include "reference/currency/fmvaluta.h"
#include "reference/registers/reg_tiintf.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Serves the lookups of the vehicle card: a request on a field opens the matching picker, and the
// chosen value is written into the current row of the card table that dd holds.
// TfmTSDocument::SelectDictValue sorts the requests by field name and leaves the rest to its base
// class. The fee fields go on to FillRatesByCategory or PickRate, which both need the fee date
// from the declaration's header and share TsApplyRate. The colour list runs through EditColorList,
// which splits the text into codes, lets the user change them in the modal TfmColors window and
// joins them again.
TcdsTable *TsCards()
{
    return dd ? dd->CardTs : nullptr;
}

QString TsText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Gives null instead of raising when the table is missing or closed or lacks the field, so callers
// have to test the result.
TField *TsField(TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
}

// The fee date of the declaration's header (invalid when none).
QDate TsFeesDate()
{
    TcdsTable *head = dd ? dd->utilhead : nullptr;
    // The header table is opened on demand and stays open afterwards.
    if (head && !head->Active())
        head->Open();
    const TField *f = TsField(head, "FEESDATE");
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

double TsRateNumber(const QString &text)
{
    return QString(text).replace(u',', u'.').trimmed().toDouble();
}

// The rate row's fields into the card: base, code and the coefficient by the vehicle's age.
void TsApplyRate(IZRNDataRecord *row, bool withCategory)
{
    TcdsTable *cards = TsCards();
    EditIfBrowsing(cards);
    const QString code = RegisterRecordText(row, "CODE");
    // FillRatesByCategory has already written the category and passes false. PickRate passes true,
    // and the code of the chosen row then serves as the category too.
    if (withCategory)
        UpdateFieldString(cards->FieldByName(QStringLiteral("FEESCATEG")), code);
    cards->FieldByName(QStringLiteral("FEESBASE"))->SetAsFloat(TsRateNumber(RegisterRecordText(row, "BASE")));
    UpdateFieldString(cards->FieldByName(QStringLiteral("FEESCODE")), code);
    // The answer 0 stands for a missing release date: base and code are written by then, and the
    // coefficient keeps its old value. The answer 1 takes K2, any other takes K1.
    switch (IsReleaseLessYears(3)) {
    case 0:
        ShowWarningMsg(QStringLiteral("Не указана дата выпуска ТС"));
        break;
    case 1:
        cards->FieldByName(QStringLiteral("FEESCOEF"))
            ->SetAsFloat(TsRateNumber(RegisterRecordText(row, "K2")));
        break;
    default:
        cards->FieldByName(QStringLiteral("FEESCOEF"))
            ->SetAsFloat(TsRateNumber(RegisterRecordText(row, "K1")));
        break;
    }
}

bool TsIsDateField(const TField *field)
{
    return field && (field->DataType() == ftDate || field->DataType() == ftDateTime);
}

} // namespace

int IsReleaseLessYears(int years)
{
    return CardFeeAgeClass(years);
}

// False covers a missing host service as well as a selection that did not end with S_OK, so
// callers need one test. The name pointer may be null and is filled only on success.
bool PickVehicleClassifier(int number, const QString &start, QString &code, QString *name,
                           const QString &caption)
{
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    QString chosenName;
    if (!selector || selector->Select(number, start, &code, &chosenName, caption) != S_OK)
        return false;
    if (name)
        *name = chosenName;
    return true;
}

TfmTSDocument::TfmTSDocument(QWidget *owner, IUnknown *context) : TfmGtdDocument(owner, context) {}

void TfmTSDocument::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base class goes first, so that MDISelDict is read below in the state the base leaves it
    // in.
    TfmGtdDocument::UpdateContextMenu(popup, control, field);
    QAction *select = ContextAction(QStringLiteral("MDISelDict"));
    // With no record or a single one in Doblist both copy commands are disabled, even where a
    // dictionary choice is possible.
    const bool several = dm && dm->Doblist && dm->Doblist->Active() && dm->Doblist->RecordCount() > 1;
    const bool on = select && select->isEnabled() && several;
    for (const char *name : {"MDICopyAll", "MDICopySelected"})
        if (QAction *a = ContextAction(QLatin1String(name)))
            a->setEnabled(on);
}

void TfmTSDocument::FillRatesByCategory(const QString &category)
{
    TcdsTable *cards = TsCards();
    EditIfBrowsing(cards);
    // Written before the date check, so the category stays in the card even when a missing date
    // raises the error below.
    UpdateFieldString(cards->FieldByName(QStringLiteral("FEESCATEG")), category);
    const QDate date = TsFeesDate();
    if (!date.isValid())
        throw EZRNError(QStringLiteral("Чтобы заполнить ставки утилизационного сбора укажите дату расчета!"));
    // From here on each way out posts the card: no rate found, a refused question, or the rates
    // filled in.
    const auto post = qScopeGuard([cards] { PostIfEditing(cards); });
    const ComPtr<IZRNUtilFees> rates = HostService<IZRNUtilFees>();
    ComPtr<IUnknown> found;
    if (!rates || rates->FindUtilFee(category, date, found.put()) != S_OK || !found)
        return;
    const ComPtr<IZRNDataRecord> row = found.As<IZRNDataRecord>();
    if (!row || !AskYesNoRemembered(QStringLiteral("Заполнить ставки утилизационного сбора?"),
                                    QStringLiteral("{C559A594-A4E4-4DA9-B641-F0B2278A2164}")))
        return;
    TsApplyRate(row.get(), false);
}

// Lets the user choose the whole rate row, and so replaces category, base and code together.
// Unlike FillRatesByCategory it does not post the card.
void TfmTSDocument::PickRate()
{
    const QDate date = TsFeesDate();
    if (!date.isValid())
        throw EZRNError(QStringLiteral("Не указана дата расчета утилизационного сбора!"));
    const ComPtr<IZRNUtilFees> rates = HostService<IZRNUtilFees>();
    ComPtr<IUnknown> chosen;
    if (!rates || rates->SelectUtilFee(TsText(TsCards(), "FEESCODE"), date, chosen.put()) != S_OK || !chosen)
        return;
    if (const ComPtr<IZRNDataRecord> row = chosen.As<IZRNDataRecord>())
        TsApplyRate(row.get(), true);
}

// The branches are tested from top to bottom, so a date field reaches the base class only if no
// earlier branch claims its name. A field that needs just a classifier number and its own text as
// the start fits into s_plain; the separate branches fill other fields or need another picker.
void TfmTSDocument::SelectDictValue(QWidget *control, TField *field)
{
    TcdsTable *cards = TsCards();
    // The names below are meant for the card table; a field of the same name in another dataset
    // must not be caught here.
    if (!field || field->DataSet() != cards) {
        TfmGtdDocument::SelectDictValue(control, field);
        return;
    }
    const QString name = field->FieldName().toUpper();
    const QString text = field->IsNull() ? QString() : field->AsString();
    // The card is put into edit only after a successful choice, so a cancelled picker does not
    // start an edit.
    const auto pickInto = [&](int number, TField *target, const QString &start) {
        QString code;
        if (PickVehicleClassifier(number, start, code)) {
            EditIfBrowsing(cards);
            UpdateFieldString(target, code);
        }
    };
    // The keys are in upper case because they are looked up by the upper-cased name.
    static const QHash<QString, int> s_plain = {
        {QStringLiteral("TIPTS"), 5033},   {QStringLiteral("TIPTS_S"), 2024},
        {QStringLiteral("KATEGTS"), 2032}, {QStringLiteral("ZVET"), 5015},
        {QStringLiteral("SOATO"), 5039},   {QStringLiteral("COD_DOC"), 2053},
        {QStringLiteral("VIDDVIG"), 5032}};
    // the engine types are told apart by the exact name
    const QString exact = field->FieldName();
    // A field spelled "TipDv" matches neither this test nor the table below and ends in the base
    // class, unless its spelling is exactly one of these three.
    if (exact == u"TIPDV" || exact == u"TIPDV2" || exact == u"TIPDV3") {
        pickInto(5029, field, text);
    } else if (s_plain.contains(name)) {
        pickInto(s_plain.value(name), field, text);
    } else if (name == u"LISTCOL") {
        // The colour list opens only while ZVET holds 905; otherwise the request ends without a
        // message.
        if (TsText(cards, "ZVET") != u"905")
            return;
        QString list = text;
        if (EditColorList(list, QStringLiteral("Выбор списка цветов кузова"), true, u',')) {
            EditIfBrowsing(cards);
            UpdateFieldString(field, list);
        }
    } else if (name == u"KODIZGOT" || name == u"IZGOTOV") {
        // Either field opens the choice, but the code goes into KODIZGOT in both cases.
        pickInto(5019, cards->FieldByName(QStringLiteral("KODIZGOT")), TsText(cards, "KODIZGOT"));
    } else if (name == u"STRIZG" || name == u"STRVYVOZ" || name == u"STR" || name == u"IZGSTR") {
        const QDate date = GetDeclCalcDate();
        // The date argument is 0 when the declaration has no valid calculation date. The result
        // comes back through the shared OksmtSelectedAbc2, so it is read right after the
        // selection, before another one can replace it.
        if (SelectCountry(text, QStringLiteral("Выбор страны"), date.isValid() ? QDateToDateTime(date) : 0)) {
            EditIfBrowsing(cards);
            UpdateFieldString(field, OksmtSelectedAbc2);
        }
    } else if (TsIsDateField(field)) {
        TfmGtdDocument::SelectDictValue(control, field);
    } else if (name == u"CODT_TO" || name == u"LNP_CUST") {
        QString code, office;
        if (SelectKtam(QStringLiteral("Выбор таможни на границе"), text, QDate::currentDate(), &code,
                       &office)) {
            EditIfBrowsing(cards);
            SetFieldString(field, code);
        }
    } else if (name == u"KOD_VAL" || name == u"D17AKV" || name == u"D17BKV" || name == u"D17B1KV" ||
               name == u"D17CKV" || name == u"D17C1KV") {
        QString code;
        if (ValueChoicePickers().SelectValutaLetterCode(text, QDate::currentDate(), code)) {
            EditIfBrowsing(cards);
            UpdateFieldString(field, code);
        }
    } else if (name == u"KODMRK" || name == u"NAMEMRKCAR") {
        QString code, mark;
        if (!PickVehicleClassifier(2025, TsText(cards, "KODMRK"), code, &mark))
            return;
        // Both fields change under one lock, taken after the dialog has closed. The guard releases
        // it even if an update raises.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        EditIfBrowsing(cards);
        UpdateFieldString(cards->FieldByName(QStringLiteral("KODMRK")), code);
        UpdateFieldString(cards->FieldByName(QStringLiteral("NAMEMRKCAR")), mark);
    } else if (name == u"NUMODOB" || name == u"ORGODOB") {
        // An answer other than 1 leaves the card as it is. D3 stands before D2 so that the start
        // date is shown ahead of the end date.
        if (ValueChoicePickers().ShowPhrases(
                QStringLiteral("Одобрения"), QStringLiteral("CTNUMODOB"),
                {QStringLiteral("F1"), QStringLiteral("D1"), QStringLiteral("F2"), QStringLiteral("D3"),
                 QStringLiteral("D2")},
                {QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Кем выдан"),
                 QStringLiteral("Дата начала"), QStringLiteral("Дата окончания")}) != 1)
            return;
        const TLastPhrase &p = LastChosenPhrase();
        // Phrase dates are numbered from 1 but stored from 0: date(3) reads element 2. A missing
        // element gives an invalid date rather than an error.
        const auto date = [&p](int i) { return p.dates.value(i - 1); };
        EditIfBrowsing(cards);
        UpdateFieldString(cards->FieldByName(QStringLiteral("NUMODOB")), p.Text(1));
        UpdateFieldString(cards->FieldByName(QStringLiteral("ORGODOB")), p.Text(2));
        // DATODOB1 takes date 3, the start, and DATODOB2 takes date 2, the end, in line with the
        // headings of D3 and D2 above. A target the card lacks is skipped.
        for (const auto &[target, index] :
             {std::pair{"DATODOB", 1}, std::pair{"DATODOB1", 3}, std::pair{"DATODOB2", 2}})
            if (TField *f = TsField(cards, target)) {
                // An absent date clears the field, so that no date of an earlier approval remains
                // beside the new number.
                if (date(index).isValid())
                    f->SetAsDateTime(QDateToDateTime(date(index)));
                else
                    f->Clear();
            }
    } else if (name == u"FEESCATEG") {
        QString code;
        if (PickVehicleClassifier(5027, TsText(cards, "FEESCATEG"), code))
            FillRatesByCategory(code);
    } else if (name == u"FEESBASE" || name == u"FEESCOEF") {
        PickRate();
    } else if (name == u"NAMESOB" || name == u"INN" || name == u"KPP" || name == u"OGRN") {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> record;
        // The search starts from the card's INN, whichever of the four fields asked for it.
        if (!reg ||
            reg->SelectOrganisation(TsText(cards, "INN"), QString(), 0, record.put(),
                                    QStringLiteral("Справочник юридических лиц")) != S_OK ||
            !record)
            return;
        EditIfBrowsing(cards);
        // All four fields come from one register row, so the name and the numbers belong to the
        // same organisation; the card is then posted at once.
        for (const auto &[target, from] : {std::pair{"NAMESOB", "ZAYV"}, std::pair{"INN", "INN"},
                                           std::pair{"KPP", "KPP"}, std::pair{"OGRN", "OGRN"}})
            UpdateFieldString(cards->FieldByName(QLatin1String(target)),
                              RegisterRecordText(record.get(), from));
        PostIfEditing(cards);
    } else {
        TfmGtdDocument::SelectDictValue(control, field);
    }
}

// --- the colour list --------------------------------------------------------------------------

namespace {

QString ColorName(const QString &code)
{
    const TRefValue v = RefLookup(QStringLiteral("Zvet"), QStringLiteral("CODE"), code);
    return v.found() ? v.text("NAME") : QStringLiteral("???");
}

} // namespace

// The bar is attached through the layout, so a dialog without one gets a vertical layout first.
// TfmColors relies on that when it adds its table.
QMenuBar *AddDialogMenuBar(QDialog *dialog)
{
    QLayout *layout = dialog->layout() ? dialog->layout() : new QVBoxLayout(dialog);
    auto *bar = new QMenuBar(dialog);
    layout->setMenuBar(bar);
    return bar;
}

TfmColors::TfmColors(QWidget *owner, const QString &caption, const QStringList &codes) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmColors"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Список кодов цветов") : caption);
    QMenuBar *bar = AddDialogMenuBar(this);
    QMenu *actions = bar->addMenu(QStringLiteral("Действия"));
    QMenu *color = bar->addMenu(QStringLiteral("Цвет"));
    m_list = new QTableWidget(0, 2, this);
    m_list->setObjectName(QStringLiteral("vleColors"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Цвет")});
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table builds its context menu from its own actions, which the loop below adds.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    this->layout()->addWidget(m_list);
    const auto make = [this](QMenu *menu, const char *name, const QString &text, const QKeySequence &key,
                             const std::function<void()> &work) {
        auto *a = new QAction(text, this);
        // Action() finds a command by this name, so acEdit and acDelete must match the names used
        // in updateActions.
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, [work] { RunTransportCommand(work); });
        menu->addAction(a);
        // Adding the action to the window as well ties its shortcut to the window, not just to the
        // menu.
        addAction(a);
        return a;
    };
    make(actions, "acApply", QStringLiteral("Применить"), QKeySequence(Qt::Key_Return), [this] { accept(); });
    make(actions, "acExit", QStringLiteral("Выход"), QKeySequence(Qt::Key_Escape), [this] { reject(); });
    for (QAction *a : {make(color, "acAdd", QStringLiteral("Добавить"), QKeySequence(Qt::Key_Insert),
                            [this] { AddColor(); }),
                       make(color, "acEdit", QStringLiteral("Изменить"), QKeySequence(Qt::Key_F4),
                            [this] { ChangeColor(); }),
                       make(color, "acDelete", QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete),
                            [this] { DeleteColor(); })})
        m_list->addAction(a);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    // Empty parts, as in "101,,205", are dropped here. Duplicates already in the text are kept;
    // AddColor and ChangeColor just refuse to create new ones.
    for (const QString &code : codes)
        if (!code.isEmpty())
            setRow(m_list->rowCount(), code);
    // Makes the first row current, so that changing and deleting have a row to work on at once.
    if (m_list->rowCount() > 0)
        m_list->setCurrentCell(0, 0);
    updateActions();
}

QAction *TfmColors::Action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QStringList TfmColors::Codes() const
{
    QStringList codes;
    // The items are always there, because setRow fills both cells of a row. The codes come in the
    // order shown.
    for (int row = 0; row < m_list->rowCount(); ++row)
        codes << m_list->item(row, 0)->text();
    return codes;
}

int TfmColors::rowOf(const QString &code) const
{
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (m_list->item(row, 0)->text() == code)
            return row;
    return -1;
}

// A row equal to the row count is appended, a smaller one is overwritten: with three rows, 3 adds
// a fourth and 1 replaces the second. The table owns the items and deletes those it replaces.
void TfmColors::setRow(int row, const QString &code)
{
    if (row >= m_list->rowCount())
        m_list->insertRow(row);
    m_list->setItem(row, 0, new QTableWidgetItem(code));
    m_list->setItem(row, 1, new QTableWidgetItem(ColorName(code)));
}

// Has to run after the number of rows changes, since an empty list leaves nothing to edit or
// delete.
void TfmColors::updateActions()
{
    const bool rows = m_list->rowCount() > 0;
    Action(QStringLiteral("acEdit"))->setEnabled(rows);
    Action(QStringLiteral("acDelete"))->setEnabled(rows);
}

void TfmColors::AddColor()
{
    QString code;
    if (!PickVehicleClassifier(5015, QString(), code, nullptr, QStringLiteral("Выбор цвета")) ||
        code.isEmpty())
        return;
    // A code that is already listed is not added twice; the cursor moves to its row instead.
    const int at = rowOf(code);
    if (at >= 0) {
        m_list->setCurrentCell(at, 0);
        return;
    }
    setRow(m_list->rowCount(), code);
    m_list->setCurrentCell(m_list->rowCount() - 1, 0);
    updateActions();
}

void TfmColors::ChangeColor()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    QString code;
    // rowOf also finds the row being changed, so choosing the same code again has no effect, just
    // like choosing one from another row.
    if (!PickVehicleClassifier(5015, m_list->item(row, 0)->text(), code, nullptr,
                               QStringLiteral("Выбор цвета")) ||
        code.isEmpty() || rowOf(code) >= 0)
        return;
    setRow(row, code);
    updateActions();
}

void TfmColors::DeleteColor()
{
    // currentRow is -1 when no row is current, as in an empty table.
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    m_list->removeRow(row);
    updateActions();
}

// The text is replaced only after the window was accepted. With sorting on and a comma as
// separator, "205, 101" comes back as "101,205"; a list the user emptied gives an empty string and
// still true.
bool EditColorList(QString &listText, const QString &caption, bool sorted, QChar separator)
{
    QStringList codes;
    SplitToStrings(listText, separator, codes);
    // Without the trim, " 101" and "101" would count as different codes in rowOf.
    for (QString &code : codes)
        code = code.trimmed();
    TfmColors window(nullptr, caption, codes);
    if (window.exec() != QDialog::Accepted)
        return false;
    QStringList result = window.Codes();
    // The order is that of text, not of numbers: "1000" comes before "205".
    if (sorted)
        result.sort();
    listText = result.join(separator);
    return true;
}
