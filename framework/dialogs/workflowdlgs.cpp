// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/workflowdlgs.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/taskdialog.h"
#include "platform/registry/registry.h"

#include <QtCore/QDebug>

#include <initializer_list>

namespace {

// Asks fixed questions and shows notices of the declaration workflow, turning the pressed button
// into an answer for the caller. Each function builds one TWorkflowDialog, configures it, runs
// execute() and maps the id; flags, buttons and texts must be set before the run, check box and
// radio state read after it. A dialog that cannot be made or shown leads to a fixed fallback
// answer. Three functions also keep an answer in the registry under one shared section, where -1
// means that nothing is remembered.
constexpr int tdfVerificationFlagChecked = 0x100;

const QString &workflowSection()
{
    static const QString section = QStringLiteral("Вопросы");
    return section;
}

// A failed read gives the same -1 as a missing value, so the user is asked again instead of the
// operation failing.
int readWorkflowAnswer(const char *key)
{
    try {
        return TRegistryIniFile(GetProfileRegKey())
            .ReadInteger(workflowSection(), QString::fromLatin1(key), -1);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "remembered answer not read:" << e.message();
        return -1;
    }
}

// A failure is only logged: the current answer still counts, and the question simply returns next
// time.
void writeWorkflowAnswer(const char *key, int value)
{
    try {
        TRegistryIniFile(GetProfileRegKey()).WriteInteger(workflowSection(), QString::fromLatin1(key), value);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "remembered answer not stored:" << e.message();
    }
}

// One question: the dialog object (null when the service is missing or
// cannot make one) and the run that answers the pressed id, 0 when not shown.
class TWorkflowDialog
{
public:
    // A result other than S_OK drops the pointer, so testing the object covers both a missing
    // service and a failed creation.
    TWorkflowDialog()
    {
        if (ComPtr<IZRNTaskDialogs> service = GetTaskDialogs())
            if (service->CreateTaskDialog(m_dialog.put()) != S_OK)
                m_dialog = nullptr;
    }

    explicit operator bool() const { return static_cast<bool>(m_dialog); }
    IZRNTaskDialog *operator->() const { return m_dialog.get(); }

    // Uses m_dialog unchecked, as does execute(); callers test the object first.
    void buttons(std::initializer_list<TTaskButton> list)
    {
        for (const TTaskButton &b : list)
            m_dialog->AddButton(b.text, b.id);
    }

    // Turns a run that was not shown into id 0, so callers need to look at one number only.
    int execute(int type, const QString &text, int commonButtons, const QString &caption = QString())
    {
        if (m_dialog->Execute(type, text, commonButtons, caption) != S_OK)
            return 0;
        return m_dialog->GetPressedButton();
    }

private:
    ComPtr<IZRNTaskDialog> m_dialog;
};

} // namespace

// Returns the new unit, an empty string to clear the field, or the unchanged current value on
// cancel or when no dialog could be shown.
QString AskPowerUnit(const QString &current)
{
    TWorkflowDialog d;
    if (!d)
        return current;
    d->SetFlags(tdfSizeToContent | tdfUseCommandLinks);
    d.buttons({{QStringLiteral("Киловатт"), 3},
               {QStringLiteral("Лошадиные силы"), 4},
               {QStringLiteral("Очистить поле"), 5}});
    // Compared in upper case, so "л.с." also preselects horsepower.
    if (current.toUpper() == QStringLiteral("Л.С."))
        d->SetDefaultButton(4);
    switch (d.execute(mtConfirmation,
                      QStringLiteral("Выберите, в каких единицах измеряется мощность автомобиля:"),
                      tdbCancel)) {
    case 3:
        return QStringLiteral("КВТ");
    case 4:
        return QStringLiteral("Л.С.");
    case 5:
        return QString();
    default:
        return current;
    }
}

// Returns the id of the pressed button. "Выход" shares its id with idCancel, so that button, Esc
// and a dialog not shown all mean the same to the caller.
int AskRatesBeforeCalc(const QString &text)
{
    TWorkflowDialog d;
    if (!d)
        return idCancel;
    d->SetFlags(tdfSizeToContent);
    d.buttons({{QStringLiteral("Изменить все ставки на базовые"), 8},
               {QStringLiteral("Просмотр ставок"), 6},
               {QStringLiteral("Продолжить"), 7},
               {QStringLiteral("Выход"), 2}});
    d->SetDefaultButton(6);
    // No common buttons are requested; because custom ones exist, the built-in form does not add
    // its fallback OK.
    const int pressed = d.execute(mtWarning, text, 0, QStringLiteral("Расчет декларации"));
    return pressed != 0 ? pressed : idCancel;
}

namespace {

// A Yes/No/Cancel confirmation: 6, 7 or 2.
int askWorkflowYesNoCancel(const QString &text, const QString &caption)
{
    TWorkflowDialog d;
    if (!d)
        return idCancel;
    d->SetFlags(tdfSizeToContent);
    const int pressed = d.execute(mtConfirmation, text, tdbYes | tdbNo | tdbCancel, caption);
    // Anything but Yes or No, including 0 for a dialog not shown, counts as cancel.
    return pressed == idYes || pressed == idNo ? pressed : idCancel;
}

} // namespace

// Answers 6 to add the default documents for all preferences, 7 to choose only where a preference
// has several, and 2 to add none.
int AskPreferenceDocuments()
{
    return askWorkflowYesNoCancel(
        QStringLiteral(
            "Внимание!\r\nУсловиями таможенного режима предусмотрены льготы. Необходимо занести "
            "документы в гр.44 по преференциям для каждого товара.\r\n\r\nНажмите ДА, чтобы добавить "
            "документы по всем преференциям по умолчанию.\r\nНажмите НЕТ для выбора документов только "
            "по тем преференциям, у которых несколько документов.\r\nНажмите ОТМЕНА, чтобы не "
            "показывать и не заносить документы по преференциям."),
        QString());
}

int AskWriteTnvedExtraInfo(int goodsItem, const QString &code)
{
    return askWorkflowYesNoCancel(
        QStringLiteral("Для данного товара отсутствует дополнительная информация по коду ТН ВЭД.\r\nЗаписать "
                       "код дополнительной информации в гр. 33 ДТ?"),
        QStringLiteral("Внимание! Товар № %1. Код ТН ВЭД: %2").arg(goodsItem).arg(code));
}

int ShowDeclarationNotInList()
{
    TWorkflowDialog d;
    if (!d)
        return idOk;
    d->SetFlags(tdfSizeToContent);
    d.buttons({{QStringLiteral("Настройки программы"), 9}});
    d->SetDefaultButton(idOk);
    d->SetExpandedInformation(QStringLiteral(
        "Проверьте, какие ограничения наложены на список деклараций. При необходимости отключите ограничения "
        "по дате, номеру рабочего места или клиенту. Проверьте параметры фильтрации.\r\n\r\nОбратите "
        "внимание, "
        "что отключение ограничений может замедлить работу программы!"));
    const int pressed = d.execute(
        mtInformation,
        QStringLiteral("Искомая декларация найдена в БД, но отсутствует в текущем списке деклараций."), tdbOk,
        QStringLiteral("Результаты поиска"));
    // Only the settings button matters to the caller; Esc counts as OK, as does a dialog that was
    // not shown.
    return pressed == 9 ? 9 : idOk;
}

int NotifyListLimit(int count)
{
    // Any stored value silences the notice, and the caller then gets idCancel.
    if (readWorkflowAnswer(kListLimitQuestion) != -1)
        return idCancel;
    TWorkflowDialog d;
    if (!d)
        return idCancel;
    d->SetFlags(tdfSizeToContent);
    d.buttons({{QStringLiteral("Настройки программы"), 9}});
    d->SetDefaultButton(idOk);
    d->SetDefaultVerificationText();
    const int pressed = d.execute(
        mtInformation,
        QStringLiteral("Список содержит более %1 деклараций. Для ускорения работы рекомендуется ограничить "
                       "количество деклараций по дате или рабочему месту в настройках программы.")
            .arg(count),
        tdbOk, QStringLiteral("Список деклараций"));
    // Must precede the check box test, so that a notice nobody saw is not remembered as dismissed.
    // From here on Esc counts as OK, and idCancel means that nothing was shown.
    if (pressed == 0)
        return idCancel;
    // The tick is stored whichever button closed the notice.
    if (d->GetVerificationChecked())
        writeWorkflowAnswer(kListLimitQuestion, 1);
    return pressed == 9 ? 9 : idOk;
}

// Answers 6 to skip this declaration, 8 to skip all, and 2 for cancel, which Esc and a dialog not
// shown also give.
int AskLockedDeclaration(const QString &number, const QString &caption)
{
    TWorkflowDialog d;
    if (!d)
        return idCancel;
    d->SetFlags(tdfSizeToContent);
    d.buttons({{QStringLiteral("Пропустить"), 6},
               {QStringLiteral("Пропустить все"), 8},
               {QStringLiteral("Отмена"), 2}});
    const int pressed = d.execute(
        mtWarning,
        QStringLiteral("Невозможно выполнить операцию, поскольку декларация %1 заблокирована.").arg(number),
        0, caption);
    return pressed != 0 ? pressed : idCancel;
}

// True only for Yes; otherwise afterRelease keeps the value the caller gave it.
bool AskKdtReleaseStage(const QString &text, bool &afterRelease)
{
    TWorkflowDialog d;
    if (!d)
        return false;
    d->SetFlags(tdfSizeToContent);
    d->AddRadioButton(QStringLiteral("КДТ до выпуска"), 1);
    d->AddRadioButton(QStringLiteral("КДТ после выпуска"), 2);
    d->SetDefaultRadioButton(1);
    if (d.execute(mtConfirmation, text, tdbYes | tdbNo) != idYes)
        return false;
    // Radio id 2 is the "after release" choice; id 1 is preselected, so a plain Yes gives false.
    afterRelease = d->GetPressedRadioButton() == 2;
    return true;
}

// Unlike the notices here, a remembered answer does not skip the question; it only sets the
// initial tick.
bool AskLoadAllCharacteristics(const QString &text, bool &loadAll)
{
    const int remembered = readWorkflowAnswer(kCharacteristicsQuestion);
    TWorkflowDialog d;
    if (!d)
        return false;
    // Nothing stored (-1) and 1 both start ticked, while the stored 7 starts unticked.
    const bool ticked = remembered == 1 || remembered == -1;
    d->SetFlags(tdfSizeToContent | (ticked ? tdfVerificationFlagChecked : 0));
    d->SetVerificationText(QStringLiteral("Загружать все характеристики по группам"));
    if (d.execute(mtWarning, text, tdbYes | tdbNo) != idYes)
        return false;
    // Reached only after Yes, so No or Esc changes neither loadAll nor the remembered answer.
    loadAll = d->GetVerificationChecked() != 0;
    writeWorkflowAnswer(kCharacteristicsQuestion, loadAll ? 1 : 7);
    return true;
}

// Does not look at the system version itself; that decision lies with the caller.
void NotifyWindows7Support()
{
    if (readWorkflowAnswer(kWindows7Question) != -1)
        return;
    TWorkflowDialog d;
    if (!d)
        return;
    d->SetFlags(tdfSizeToContent);
    d->SetDefaultVerificationText();
    const int pressed = d.execute(
        mtWarning,
        QStringLiteral(
            "Для используемой вами версии операционной системы Windows 7 прекращена поддержка "
            "Microsoft.\r\nВам будут недоступны некоторые функции в программе.\r\nРекомендуем перейти "
            "на актуальные версии Windows 10 или 11."),
        tdbOk, QStringLiteral("Внимание"));
    // Without the check for 0, a notice that could not be shown might be silenced for good.
    if (pressed != 0 && d->GetVerificationChecked())
        writeWorkflowAnswer(kWindows7Question, 1);
}
