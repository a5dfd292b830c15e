// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalcsteps.h"

#include "data/modules/zrn_datamodule.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/goodsratescall.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/taskdialog.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QDebug>

#include <cmath>

namespace {

// Holds the one replaceable source, created on first use. The reference lets
// SetTariffVersionSource swap it in place.
TTariffVersionSource &DeclStepsTariffSource()
{
    // The lambda is stored here, not run, so GetTnvedVersion is asked again at each call of the
    // source.
    static TTariffVersionSource source = [] {
        try {
            const QString version = GetTnvedVersion(QStringLiteral("ТН ВЭД"));
            // a tariff database without its version row says so in words
            return version == u"Версия не установлена" ? QString() : version;
        } catch (const std::exception &e) {
            // A failed read ends as an empty version, so the rates question is asked instead of
            // the calculation breaking off.
            qWarning() << "tariff database version unknown:" << e.what();
            return QString();
        }
    };
    return source;
}

// Null for a missing or closed table as well as for an unknown field, so callers need to test just
// the pointer.
TField *DeclStepsField(TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QString::fromLatin1(name)) : nullptr;
}

// A missing field and a blank one both give an empty text.
QString DeclStepsText(TDataSet *table, const char *name)
{
    const TField *f = DeclStepsField(table, name);
    return f ? f->AsString().trimmed() : QString();
}

// Edit is called from browse state alone; a row already being edited or inserted keeps its pending
// changes.
void DeclStepsEdit(TDataSet *table)
{
    if (table->State() == dsBrowse)
        table->Edit();
}

// An invalid date stands for a missing or null field; callers test isValid to fall back to another
// date.
QDate DeclStepsDate(TDataSet *table, const char *name)
{
    const TField *f = DeclStepsField(table, name);
    return f && !f->IsNull() ? DateTimeToQDateTime(f->AsDateTime()).date() : QDate();
}

} // namespace

int AskDeclRatesQuestion(const QString &version, const QString &tariffVersion, const QDate &on)
{
    // the general VAT rate of 22 % is in force from 2026 on
    const QString vat22 =
        !on.isValid() || on >= QDate(2026, 1, 1)
            ? QStringLiteral("\r\nВ том числе, это необходимо для расчета НДС в размере 22%.")
            : QString();
    // An unknown tariff version never counts as equal: two empty strings still lead to the
    // question.
    if (!tariffVersion.isEmpty() && version == tariffVersion)
        return 7;
    // Three marker values of the version have their own text. Any other value, an empty one
    // included, is treated as a copy or an older tariff version. The VAT line goes with the last
    // two texts, where the rates may have changed with time.
    QString text;
    if (version == u"XMLLOAD")
        text = QStringLiteral("Внимание! Данная декларация была загружена из XML.\r\nНеобходимо просмотреть "
                              "ставки/признаки по каждому товару.");
    else if (version == u"-1")
        text = QStringLiteral("Внимание! Товары в данную декларацию были занесены списком.\r\nНеобходимо "
                              "просмотреть ставки/признаки по каждому товару.");
    else if (version == u"DATECHANGE")
        text = QStringLiteral(
                   "Внимание! Изменилась дата заполнения декларации!\r\nЗа это время действующие "
                   "ставки могли измениться.\r\nТребуется уточнить ставки пошлин, сборов, акцизов, НДС "
                   "и других признаков.") +
               vat22;
    else
        text =
            QStringLiteral("Внимание! Данная декларация скопирована или создана в предыдущей версии ТН "
                           "ВЭД!\r\nЗа это время действующие ставки могли измениться.\r\nТребуется уточнить "
                           "ставки пошлин, сборов, акцизов, НДС и других признаков.") +
            vat22;
    const ComPtr<IZRNTaskDialogs> service = GetTaskDialogs();
    ComPtr<IZRNTaskDialog> dialog;
    if (!service || service->CreateTaskDialog(dialog.put()) != S_OK || !dialog)
        return 2;
    dialog->SetWindowTitle(QStringLiteral("Расчет декларации"));
    dialog->AddButton(QStringLiteral("Изменить все ставки на базовые"), 8);
    dialog->AddButton(QStringLiteral("Просмотр ставок"), 6);
    dialog->AddButton(QStringLiteral("Продолжить"), 7);
    dialog->AddButton(QStringLiteral("Выход"), 2);
    dialog->SetDefaultButton(6);
    if (dialog->Execute(mtWarning, text, 0, QStringLiteral("Ставки товаров")) != S_OK)
        return 2;
    const int answer = dialog->GetPressedButton();
    // Any code other than the three listed becomes 2, so callers have four answers to handle.
    return answer == 6 || answer == 7 || answer == 8 ? answer : 2;
}

// Returns the source it replaces so that the caller can put it back afterwards. An empty source is
// accepted and makes CurrentTariffVersion return an empty text.
TTariffVersionSource SetTariffVersionSource(TTariffVersionSource source)
{
    TTariffVersionSource previous = std::move(DeclStepsTariffSource());
    DeclStepsTariffSource() = std::move(source);
    return previous;
}

QString CurrentTariffVersion()
{
    return DeclStepsTariffSource() ? DeclStepsTariffSource()() : QString();
}

void ShowDeclRatesCheck()
{
    ShowDeclGoodsRatesCheck();
}

void ChangeAllRatesToBase()
{
    ReplaceDeclRatesWithBase();
}

// Works as a chain of guards: without the field, the currency, the type's permission or a rate,
// box 23 keeps what it has.
void FillDeclG23()
{
    TDataSet *decl = dm->Decl;
    TField *g23 = DeclStepsField(decl, "G23");
    const QString currency = DeclStepsText(decl, "G221");
    if (!g23 || currency.isEmpty() || !IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG23")))
        return;
    // CrossRate is a replaceable function that may be unset, so it is tested before the call.
    if (!DeclRefData().CrossRate)
        return;
    const std::optional<double> rate =
        DeclRefData().CrossRate(currency, QStringLiteral("643"), GetDeclCalcDate());
    if (!rate)
        return;
    const double value = RoundToDecimals(*rate, 4);
    // The comparison uses the rounded value: a rate of 92.123456 becomes 92.1235, and a box
    // already holding that leaves the declaration out of edit state.
    if (!g23->IsNull() && g23->AsFloat() == value)
        return;
    DeclStepsEdit(decl);
    g23->SetAsFloat(value);
}

// Runs for types with condition 24 and without condition 42. The new code is first worked out in
// `wanted` and written once at the end, leaving the goods row in edit state for the caller to
// post.
void CheckDeclG364()
{
    if (!DeclTypeHasCond(24) || DeclTypeHasCond(42) ||
        !IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG364")))
        return;
    TDataSet *goods = dm->Doblist;
    TField *g364 = DeclStepsField(goods, "G364");
    if (!g364)
        return;
    const QString code = g364->AsString().trimmed();
    const QString ordinary = G36OrdinaryCode(4);
    const TField *ekuInB = DeclStepsField(dm->Decl, "_EkuInB");
    // A missing or null _EkuInB counts as VAT not paid in box B.
    const bool vatInB = ekuInB && !ekuInB->IsNull() && ekuInB->AsBoolean();
    QString wanted = code;
    // Bit 0x2 of the code's preference sign selects the codes to replace. An empty code, or one
    // without that bit, stays as it is.
    if (vatInB && !code.isEmpty() && (G36PrefSign(4, code) & 0x2))
        wanted = ordinary;
    else if (!vatInB && code == ordinary)
        wanted = GetG36Default(4, 0);
    if (wanted == code)
        return;
    DeclStepsEdit(goods);
    g364->SetAsString(wanted);
}

// Returns true wherever there is nothing to compare: box 42 blank, no target box for the type, or
// no rate. The loop in CheckCustomsValueAllItems then goes on to the next item.
bool CheckItemCustomsValue(int &answer, bool currencyRule)
{
    TDataSet *goods = dm->Doblist;
    const TField *g42 = DeclStepsField(goods, "G42");
    if (!g42 || g42->IsNull() || g42->AsString().trimmed().isEmpty())
        return true;
    const int type = GetDeclType();
    const char *target = nullptr;
    QString currency, caption, question;
    // Box 45 comes first; box 46 is the target just when box 45 is not filled automatically and
    // the type has condition 7.
    if (IsFieldAutoFill(type, QStringLiteral("ctG45"))) {
        target = "G45";
        currency = QStringLiteral("643");
        caption = QStringLiteral("Графа 45");
        question = QStringLiteral("Внимание! Таможенная стоимость стоимость не соответствует фактурной.\r\n"
                                  "Рассчитать таможенную стоимость заново");
    } else if (DeclTypeHasCond(7) && IsFieldAutoFill(type, QStringLiteral("ctG46"))) {
        target = "G46";
        currency = QStringLiteral("840");
        caption = QStringLiteral("Графа 46");
        question =
            QStringLiteral("Внимание! Статистическая стоимость стоимость не соответствует фактурной.\r\n"
                           "Рассчитать статистическую стоимость заново");
    } else {
        return true;
    }
    TField *field = DeclStepsField(goods, target);
    if (!field || !DeclRefData().CrossRate)
        return true;
    // The item's own currency wins, then the declaration's G221, then 643.
    QString from = DeclStepsText(goods, "G420");
    if (from.isEmpty())
        from = DeclStepsText(dm->Decl, "G221");
    if (from.isEmpty())
        from = QStringLiteral("643");
    // The item's invoice date wins over the declaration's G542. If both are missing, the invalid
    // date is passed on to CrossRate.
    QDate date = DeclStepsDate(goods, "G42DATE");
    if (!date.isValid())
        date = DeclStepsDate(dm->Decl, "G542");
    const std::optional<double> rate = DeclRefData().CrossRate(from, currency, date);
    if (!rate)
        return true; // the rate services said what is missing
    // The precision set for box 42 applies to either target. With two decimals, 1000 at a rate of
    // 92.1235 gives 92123.50.
    const double value = RoundToDecimals(g42->AsFloat() * *rate, CfgRoundPrecision42());
    // A null box counts as different even when the computed value is 0.
    if (!field->IsNull() && std::abs(field->AsFloat() - value) < 1e-9)
        return true;
    // An answer given earlier is kept, so a 2 from a previous item holds even under
    // `currencyRule`.
    if (answer == 0)
        answer = currencyRule ? 1 : (AskYesNo(question, caption) ? 1 : 2);
    if (answer == 1) {
        DeclStepsEdit(goods);
        field->SetAsFloat(value);
    }
    return answer != 2;
}

// CheckCustomsValueAllItems uses its own local answer, so that question and this one do not answer
// each other.
int &StatisticalValueAnswer()
{
    static int s_answer = 0;
    return s_answer;
}

void CheckStatisticalValue(TField *field, bool always, const QString &currency, const QString &word, bool ask,
                           double value)
{
    if (!field || !DeclRefData().CrossRate)
        return;
    int &answer = StatisticalValueAnswer();
    // The answer is stored before the rate is known and stays for later calls, not just for this
    // one.
    if (always)
        answer = 1;
    QDate date = DeclStepsDate(dm->Doblist, "G42DATE");
    if (!date.isValid())
        date = DeclStepsDate(dm->Decl, "G542");
    const std::optional<double> rate = DeclRefData().CrossRate(currency, QStringLiteral("840"), date);
    if (!rate)
        return;
    const double computed = RoundToDecimals(value * *rate, 2);
    const bool differs = field->IsNull() || std::abs(field->AsFloat() - computed) >= 1e-9;
    if (ask && answer == 0 && differs)
        answer =
            AskYesNo(QStringLiteral("Внимание! Статистическая стоимость не соответствует %1. Пересчитать "
                                    "статистическую стоимость")
                         .arg(word),
                     QStringLiteral("Графа 46"))
                ? 1
                : 2;
    // Without `ask` a difference is written even if the stored answer is 2.
    if ((!ask || answer == 1) && differs) {
        // The field may belong to another table than the goods list, so its own dataset is put
        // into edit state.
        TDataSet *table = field->DataSet();
        if (table && table->State() == dsBrowse)
            table->Edit();
        field->SetAsFloat(computed);
    }
}

bool CheckCustomsValueAllItems(bool currencyRule)
{
    TDataSet *goods = dm->Doblist;
    const ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
    // A bracket opened by a caller is left alone; ending it here would end the caller's busy state
    // too early.
    const bool bracket = updatable && updatable->IsUpdating() != S_OK;
    if (bracket)
        updatable->BeginUpdate();
    int answer = 0;
    bool result = true;
    try {
        // The first refusal ends the loop, so the items after it are not compared.
        for (goods->First(); !goods->Eof() && result; goods->Next()) {
            result = CheckItemCustomsValue(answer, currencyRule);
            // The changed row is posted before Next moves off it.
            if (goods->State() == dsEdit)
                goods->Post();
            if (!result)
                break;
        }
        goods->First();
    } catch (...) {
        // The bracket must be closed on an exception too; the table then stays on the row where it
        // happened.
        if (bracket)
            updatable->EndUpdate();
        throw;
    }
    if (bracket)
        updatable->EndUpdate();
    return result;
}
