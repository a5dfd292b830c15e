// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/windowservices.h"

#include "declaration/goods/iporegnums.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/phrases.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/tnaddinfo.h"

#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "report/manager/printcalls.h"
#include "reference/classifiers/calculator.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <utility>

#include <QtCore/QHash>

namespace {
// Holds the one services object the declaration windows call, together with the replaceable
// routines its default methods forward to. The object, the routines, the field picker and the
// sheet commands live in function-local statics, created on first use and shared by all callers.
// Setters for routines return the previous value, so a caller can put it back. Where a routine is
// missing, the default methods mostly tell the user that the feature is not in the program yet.
std::unique_ptr<TDeclWindowServices> &WindowServicesSlot()
{
    // Starts with a default object, so DeclWindowServices can dereference the slot before anything
    // has been installed.
    static std::unique_ptr<TDeclWindowServices> slot = std::make_unique<TDeclWindowServices>();
    return slot;
}
} // namespace

void TDeclWindowServices::NotBuiltYet(const QString &what)
{
    ShowInfoMsg(QStringLiteral("%1 пока не входит в программу.").arg(what));
}

int TDeclWindowServices::ShowPhrases(const QString &hint, const QString &key, QString &phrase)
{
    // the phrase dictionary of the key, with the short hint as its caption
    QStringList row;
    // Only the part of the hint before the first "|" reaches the caption: "Вес|Вес нетто" gives
    // "Фразы [Вес]".
    const int result = DictPhraseList().Show(QStringLiteral("Фразы [%1]").arg(hint.section(u'|', 0, 0)), key,
                                             {QStringLiteral("F1")}, {QStringLiteral("Фраза")}, row);
    // Answers 1 and 8 both count as a choice and are passed on unchanged, so the caller can tell
    // them apart. Any other answer becomes 0 and leaves the phrase as it was.
    if (result == 1 || result == 8)
        phrase = LastChosenPhrase().Text(1);
    return result == 1 || result == 8 ? result : 0;
}

void TDeclWindowServices::AddPhrase(const QString &key, const QString &text)
{
    DictPhraseList().Append(key, {text});
}

void TDeclWindowServices::EditFieldSettings(int, const QString &, const QString &, bool)
{
    NotBuiltYet(QStringLiteral("Окно свойств поля"));
}

bool TDeclWindowServices::ShowCalculator(double &value)
{
    // The leading :: selects the free function; without it the method would call itself without
    // end.
    return ::ShowCalculator(value);
}

namespace {
TDeclPaymentsRoutine &WindowServicesPaymentsRoutine()
{
    static TDeclPaymentsRoutine routine;
    return routine;
}
} // namespace

TDeclPaymentsRoutine SetDeclPaymentsRoutine(TDeclPaymentsRoutine routine)
{
    // Installs the new routine and hands back the old one in one step. An empty routine brings
    // back the "not in the program" message.
    return std::exchange(WindowServicesPaymentsRoutine(), std::move(routine));
}

namespace {
TBoxEditorRoutine &WindowServicesBoxEditorRoutine()
{
    static TBoxEditorRoutine routine;
    return routine;
}
} // namespace

TBoxEditorRoutine SetBoxEditorRoutine(TBoxEditorRoutine routine)
{
    return std::exchange(WindowServicesBoxEditorRoutine(), std::move(routine));
}

bool RunBoxEditorRoutine(TMDIChildForm &window, int tag, int docId)
{
    const TBoxEditorRoutine &routine = WindowServicesBoxEditorRoutine();
    // False when no routine is installed as well as when the routine itself answers false.
    return routine && routine(window, tag, docId);
}

namespace {
TBoxDirectories &WindowServicesBoxDirectories()
{
    static TBoxDirectories directories;
    return directories;
}
} // namespace

TBoxDirectories SetBoxDirectories(TBoxDirectories directories)
{
    return std::exchange(WindowServicesBoxDirectories(), std::move(directories));
}

const TBoxDirectories &BoxDirectories()
{
    return WindowServicesBoxDirectories();
}

void TDeclWindowServices::CalculateDeclarationPayments(bool showLog)
{
    if (const TDeclPaymentsRoutine &routine = WindowServicesPaymentsRoutine())
        routine(showLog);
    else
        NotBuiltYet(QStringLiteral("Расчет платежей"));
}

bool TDeclWindowServices::SelectGoodsItems(const QString &nd, const QString &current, QStringList &numbers)
{
    // the scripts' goods choice (gtd.dialogs.g32_select)
    TSelectionList items;
    // Text that is not a number, empty included, is passed as 0. On cancel the method returns
    // before clearing, so the caller's list survives.
    if (!::SelectGoodsItems(nd, current.toInt(), &items))
        return false;
    numbers.clear();
    for (const TSelectionItem &item : std::as_const(items))
        numbers << item.text;
    return true;
}

void TDeclWindowServices::OpenBoxEditor(int, int, const QString &)
{
    // a panel whose tag has no editor (the editors, the supplement's points
    // and the XML parts are the box editor routine's) opens nothing
}

void TDeclWindowServices::PrintReport(const QString &reportType, const QString &nd)
{
    const std::optional<GUID> type = GUIDFromString(reportType);
    // Text that does not parse as a GUID throws here, before the report manager is called.
    if (!type)
        throw EZRNError(QStringLiteral("Неверный идентификатор типа отчета: %1").arg(reportType));
    // Success is S_OK alone; another success code such as S_FALSE also ends in the error message.
    if (::PrintReport(*type, {QStringLiteral("ND")}, {nd}) != S_OK)
        ShowErrorMsg(QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
}

bool TDeclWindowServices::InputQuery(const QString &caption, const QString &prompt, QString &text)
{
    bool ok = false;
    // The text serves as both initial value and result. The ok flag separates a cancelled dialog
    // from an accepted empty string, and only acceptance overwrites the text.
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, text, &ok);
    if (ok)
        text = answer;
    return ok;
}

// Returns the slot itself by reference, so a picker is installed by assigning to the result.
TDeclFieldPicker &DeclFieldPicker()
{
    static TDeclFieldPicker picker;
    return picker;
}

bool TDeclWindowServices::PickValue(const TPick &pick, QString &code, QString &name)
{
    // The picker has three answers. True or false means it handled the pick and is returned as is,
    // so a cancelled choice shows no message; an empty optional means it does not handle this
    // pick, and control falls through to the message.
    if (DeclFieldPicker())
        if (const std::optional<bool> chosen = DeclFieldPicker()(pick, code, name))
            return *chosen;
    NotBuiltYet(pick.title.isEmpty() ? QStringLiteral("Выбор из справочника")
                                     : QStringLiteral("Выбор \"%1\"").arg(pick.title));
    return false;
}

bool TDeclWindowServices::SelectCountry(const QString &title, const QDate &date, QString &code)
{
    QString name;
    // Same three-way answer as in PickValue. The current code goes in as part of the pick and the
    // chosen one comes back through the same variable; the name is dropped.
    if (DeclFieldPicker())
        if (const std::optional<bool> chosen =
                DeclFieldPicker()({pkCountry, QString(), title, code, date}, code, name))
            return *chosen;
    NotBuiltYet(QStringLiteral("Выбор страны"));
    return false;
}

namespace {
TCommodityCodeRoutine &WindowServicesCodeRoutine()
{
    static TCommodityCodeRoutine routine;
    return routine;
}
} // namespace

TCommodityCodeRoutine SetCommodityCodeRoutine(TCommodityCodeRoutine routine)
{
    return std::exchange(WindowServicesCodeRoutine(), std::move(routine));
}

void TDeclWindowServices::ApplyCommodityCode(const QString &rateVersion, QWidget *control, int mode)
{
    if (const TCommodityCodeRoutine &routine = WindowServicesCodeRoutine())
        routine(rateVersion, control, mode);
    else
        NotBuiltYet(QStringLiteral("Применение кода товара"));
}

namespace {
TLicenceLettersRoutine &WindowServicesLettersRoutine()
{
    static TLicenceLettersRoutine routine;
    return routine;
}
} // namespace

TLicenceLettersRoutine SetLicenceLettersRoutine(TLicenceLettersRoutine routine)
{
    return std::exchange(WindowServicesLettersRoutine(), std::move(routine));
}

static TContractExportRoutine &WindowServicesContractExport()
{
    static TContractExportRoutine routine;
    return routine;
}

TContractExportRoutine SetContractExportRoutine(TContractExportRoutine routine)
{
    return std::exchange(WindowServicesContractExport(), std::move(routine));
}

void ExportDeclarationToContract(const QString &nd)
{
    if (const TContractExportRoutine &routine = WindowServicesContractExport())
        routine(nd);
    else
        ShowInfoMsg(QStringLiteral("Экспорт в расчет контракта пока не входит в программу."));
}

void TDeclWindowServices::SetLicenceLettersOfGoods(TDataSet *goods)
{
    if (const TLicenceLettersRoutine &routine = WindowServicesLettersRoutine())
        routine(goods);
    else
        NotBuiltYet(QStringLiteral("Изменение признака \"С\""));
}

void TDeclWindowServices::ExportReportToPDF(const QString &reportType, const QString &nd,
                                            const QString &fileName)
{
    // through the report manager, the file named after the declaration
    const std::optional<GUID> type = GUIDFromString(reportType);
    // The same check as in PrintReport: a malformed identifier throws before anything is exported.
    // Below, the declaration's file name is put in only where the given name holds "%1", since
    // QString::arg warns when there is no marker to replace. With "gtd_%1.pdf" and a declaration
    // file name of "A" the result is "gtd_A.pdf".
    if (!type)
        throw EZRNError(QStringLiteral("Неверный идентификатор типа отчета: %1").arg(reportType));
    ::ExportReportToPDF(*type, {QStringLiteral("ND")}, {nd},
                        fileName.contains(QLatin1String("%1")) ? fileName.arg(GetDeclFileName()) : fileName);
}

void TDeclWindowServices::OpenGoodsCommand(const QString &caption)
{
    // Asking first keeps the message worded as a command for an unregistered caption;
    // RunDeclSheetCommand would show the bare caption.
    if (HasDeclSheetCommand(caption))
        RunDeclSheetCommand(caption);
    else
        NotBuiltYet(QStringLiteral("Команда \"%1\"").arg(caption));
}

namespace {

// Keyed by the exact caption, case included, so the registering and the calling code must spell it
// identically.
QHash<QString, TDeclSheetCommand> &DeclSheetCommands()
{
    static QHash<QString, TDeclSheetCommand> commands;
    return commands;
}

} // namespace

void SetDeclSheetCommand(const QString &caption, TDeclSheetCommand command)
{
    // An empty command removes the entry and is never stored, so HasDeclSheetCommand is true only
    // for captions that can be run. Registering a caption again replaces its earlier command.
    if (command)
        DeclSheetCommands().insert(caption, std::move(command));
    else
        DeclSheetCommands().remove(caption);
}

bool HasDeclSheetCommand(const QString &caption)
{
    return DeclSheetCommands().contains(caption);
}

void RunDeclSheetCommand(const QString &caption)
{
    // Runs a copy taken out of the hash, so a command may replace or remove its own entry while it
    // runs. An unknown caption yields an empty command and the message.
    if (const TDeclSheetCommand command = DeclSheetCommands().value(caption))
        command();
    else
        ShowInfoMsg(QStringLiteral("%1 пока не входит в программу.").arg(caption));
}

void EditDeclIPORegNums()
{
    if (!dm || !dm->Doblist->Active())
        return;
    // Pending edits of the goods record are posted before the dialog opens on the other dataset.
    PostIfEditing(dm->Doblist);
    EditIPORegNums(dm->IPODT);
}

void SelectGoodsAddInfo(TField *g334)
{
    if (!dm || !g334)
        return;
    // The dataset comes from the field, so everything below reads and writes the current record of
    // the field's own dataset.
    TDataSet *goods = g334->DataSet();
    TTnAddInfChoice choice;
    const int answer = GoodsSelectTnAddInf(dm->GetRateDate().toInt(),
                                           goods->FieldByName(QStringLiteral("G33"))->AsString().trimmed(),
                                           g334->AsString(), choice);
    // Any other answer leaves before the record is put into edit state, so nothing is changed or
    // posted.
    if (answer != 1 && answer != 8)
        return;
    // Has to precede the assignments, which need the dataset in an editing state.
    EditIfBrowsing(goods);
    g334->SetAsString(choice.Signs);
    // This field is optional: a dataset without G33R just skips the reason.
    if (TField *number = goods->FindField(QStringLiteral("G33R")))
        number->SetAsString(choice.Reason);
    // Answer 8 does all that answer 1 does and also writes the full name, in upper case, to G312C.
    if (answer == 8)
        goods->FieldByName(QStringLiteral("G312C"))->SetAsString(choice.FullName.toUpper());
    // Posts the whole record, so edits that were already pending in it are stored too.
    goods->Post();
}

// The reference is good only while the installed object lives; fetch it again after
// SetDeclWindowServices instead of keeping it.
TDeclWindowServices &DeclWindowServices()
{
    return *WindowServicesSlot();
}

std::unique_ptr<TDeclWindowServices> SetDeclWindowServices(std::unique_ptr<TDeclWindowServices> services)
{
    // Null means "back to the defaults" and keeps the slot from ever becoming empty.
    if (!services)
        services = std::make_unique<TDeclWindowServices>();
    // After the swap the parameter holds the former object, whose ownership passes to the caller.
    // Ignoring the result destroys it.
    WindowServicesSlot().swap(services);
    return services;
}
