// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dts1.h"

#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "framework/controls/gpanel.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

namespace {

// The questions' texts for exported goods (form 3).
QString Dts1Form3Text(const QString &question)
{
    if (question == u"7a")
        return QStringLiteral(
            "(а) Имеется ли ВЗАИМОСВЯЗЬ между продавцом и покупателем в значении, указанном в пп. 2  п. 1 "
            "ст. 5 "
            "Закона Российской Федерации \"О таможенном тарифе\"?*) - В случае ответа НЕТ, далее к графе 8");
    if (question == u"7b")
        return QStringLiteral(
            "(б) Оказала ли взаимосвязь между продавцом и покупателем влияние на цену вывозимого товара   ");
    if (question == u"7c")
        return QStringLiteral("(в) Стоимость сделки с вывозимыми товарами близка к одной из возможных "
                              "проверочных величин, указанных "
                              "в п. 12 Правил определения таможенной стоимости товаров, вывозимых с "
                              "таможенной территории Российской "
                              "Федерации, утвержденных Постановлением Правительства Российской Федерации от "
                              "13 августа 2006г. №500");
    if (question == u"8a")
        return QStringLiteral(
            "(а) Имеются ли прямо или косвенно установленные продавцом ОГРАНИЧЕНИЯ в отношении прав "
            "покупателя на "
            "пользование и распоряжение товарами, за исключением ограничений, которые:\r\n- ограничивают "
            "географический регион, в котором товары могут быть перепроданы;\r\n- существенно не влияют на "
            "стоимость товаров.");
    if (question == u"9b")
        return QStringLiteral(
            "(а) Предусмотрены ли ПЛАТЕЖИ за использование объектов ИНТЕЛЛЕКТУАЛЬНОЙ СОБСТВЕННОСТИ (за "
            "исключением платежей за право воспроизведения оцениваемых товаров вне таможенной территории "
            "Российской Федерации), которые относятся к оцениваемым товарам и которые покупатель прямо или "
            "косвенно должен уплатить в качестве условия продажи таких товаров?");
    if (question == u"note")
        return QStringLiteral(
            "<*> ЛИЦА ЯВЛЯЮТСЯ ВЗАИМОЗАВИСИМЫМИ ИСКЛЮЧИТЕЛЬНО В ТОМ СЛУЧАЕ, ЕСЛИ:\r\n"
            "(а) один из них является сотрудником или руководителем организации, созданной с участием "
            "другого;\r\n"
            "(б) они являются юридически признанными деловыми партнерами;\r\n"
            "(в) они являются работодателем и работником;\r\n"
            "(г) какое-либо лицо прямо или косвенно владеет, контролирует или является держателем пяти или "
            "более "
            "процентов выпущенных в обращение акций обоих из них;\r\n"
            "(д) один из них прямо или косвенно контролирует другого;\r\n"
            "(е) оба они прямо или косвенно контролируются третьим лицом;\r\n"
            "(ж) вместе они прямо или косвенно контролируют третье лицо;\r\n"
            "(з) они являются родственниками или членами одной семьи.\r\n"
            "Сам по себе факт взаимосвязи между продавцом и покупателем не является основанием для "
            "непризнания "
            "стоимости сделки в качестве таможенной стоимости вывозимых товаров (п. 11 Правил определения "
            "таможенной стоимости товаров, вывозимых с таможенной территории Российской Федерации, "
            "утвержденных "
            "Постановлением Правительства Российской Федерации от 13 августа 2006г. №500).");
    // Empty tells RefreshView that form 3 has no wording of its own for the key, and the saved
    // form 1 text is shown instead.
    return {};
}

// Ties a question key to the object name of its label. The constructor walks the table to save the
// loaded texts and RefreshView walks it to set them, so a new question needs a row here, plus a
// text in Dts1Form3Text if form 3 words it differently.
const struct
{
    const char *question;
    const char *label;
} Dts1QuestionLabels[] = {{"7a", "lbl7a"}, {"7b", "lbl7b"}, {"7c", "lbl7c"},
                          {"8a", "lbl8a"}, {"9b", "lbl9b"}, {"note", "lblRelated"}};

// The memos whose editability follows the answers (memo, fields of the answers).
const struct
{
    const char *memo;
    // The answers are summed, so one of them is enough: D08A = 0 and D08B = 1 give 1 and count as
    // answered for ctD08C.
    std::initializer_list<const char *> answers;
} Dts1MemoRules[] = {
    {"ctD08C", {"D08A", "D08B"}}, {"ctD09C", {"D09A0"}}, {"ctD09D", {"D09A"}}, {"ctD09E", {"D09B"}}};

} // namespace

// Loads the sheet before looking its controls up by object name. The lookups tolerate a missing
// control, so a sheet without one of the boxes or labels still opens, without the behaviour tied
// to it.
TfmDts1::TfmDts1(QWidget *owner, IUnknown *context) : TfmDtsMainSheet(owner, context)
{
    setObjectName(QStringLiteral("fmDts1"));
    LoadSheet(QStringLiteral("TfmDts1"));
    SheetLoaded();
    // The field name also forms the names of its two boxes: D07A looks for cbD07AYes and cbD07ANo,
    // and a pair is made if both are found. The flag is passed on as threeState, set for D07B and
    // D07C1.
    for (const auto &[field, threeState] :
         {std::pair{"D07A", false}, std::pair{"D07B", true}, std::pair{"D07C1", true},
          std::pair{"D08A", false}, std::pair{"D08B", false}, std::pair{"D09A0", false},
          std::pair{"D09A", false}, std::pair{"D09B", false}}) {
        auto *yes = findChild<QCheckBox *>(QStringLiteral("cb%1Yes").arg(QLatin1String(field)));
        auto *no = findChild<QCheckBox *>(QStringLiteral("cb%1No").arg(QLatin1String(field)));
        if (yes && no)
            m_pairs.append(new TDtsYesNoPair(this, dsDts, QLatin1String(field), yes, no, threeState));
    }
    for (const auto &[field, memo] : {std::pair{"D08C", "ctD08C"}, std::pair{"D09C", "ctD09C"},
                                      std::pair{"D09D", "ctD09D"}, std::pair{"D09E", "ctD09E"}})
        BindMemoTwin(QLatin1String(memo), QLatin1String(field));
    // Must come before the RefreshView call below, which may put form 3 texts on the same labels;
    // the form 1 wording is kept nowhere else in this class.
    for (const auto &entry : Dts1QuestionLabels)
        if (auto *label = findChild<QLabel *>(QLatin1String(entry.label)))
            m_form1Texts.insert(QLatin1String(entry.question), label->text());
    // Bound to clicked rather than toggled: Qt does not emit clicked when code sets the check
    // state, so showing a stored value starts no recalculation.
    if (auto *equal = findChild<QCheckBox *>(QStringLiteral("DBBitCheckBox3")))
        connect(equal, &QCheckBox::clicked, this, [this] { run([this] { DBBitCheckBox3Click(); }); });
    AfterConstruction();
    RefreshView();
}

TfmDts1::~TfmDts1() = default;

// Gives a text for form 3 alone. For form 1 the result is empty, because that wording comes from
// the loaded labels.
QString TfmDts1::QuestionText(int form, const QString &question)
{
    return form == 3 ? Dts1Form3Text(question) : QString();
}

// Compares the field name case-sensitively and returns null when the constructor made no pair for
// it, so callers must check the result.
TDtsYesNoPair *TfmDts1::Pair(const QString &field) const
{
    for (TDtsYesNoPair *pair : m_pairs)
        if (pair->FieldName() == field)
            return pair;
    return nullptr;
}

void TfmDts1::RefreshView()
{
    TfmDtsMainSheet::RefreshView();
    const int form = DtsForm();
    if (auto *simple = findChild<QLabel *>(QStringLiteral("lblSimpleDts")))
        simple->setVisible(IsSimpleDts(DtsRecord()));
    SetBoxPointCodes({{QStringLiteral("G3"), QStringLiteral("3")},
                      {QStringLiteral("G4"), QStringLiteral("4")},
                      {QStringLiteral("G5"), QStringLiteral("5")},
                      {QStringLiteral("G6"), QStringLiteral("6")}});
    for (const auto &entry : Dts1QuestionLabels)
        if (auto *label = findChild<QLabel *>(QLatin1String(entry.label))) {
            // Chosen anew on each refresh, so a window that goes from form 3 back to form 1
            // regains its old wording: "8a" gives the export text with form 3 and the saved label
            // text with form 1.
            const QString own = QuestionText(form, QLatin1String(entry.question));
            label->setText(own.isEmpty() ? m_form1Texts.value(QLatin1String(entry.question)) : own);
        }
    FillDtsDocLinks();
    ApplyMemoEditability();
}

void TfmDts1::DeferredUpdate()
{
    TfmDtsMainSheet::DeferredUpdate();
    // Installed once: a later deferred update finds the handler set and leaves it alone, as it
    // would one set by other code.
    if (dsDts && !dsDts->OnDataChange) {
        dsDts->OnDataChange = [this](TDataSource *, TField *field) {
            static const QStringList answers = {QStringLiteral("D08A"), QStringLiteral("D08B"),
                                                QStringLiteral("D09A0"), QStringLiteral("D09A"),
                                                QStringLiteral("D09B")};
            // A change reported without a field cannot be narrowed down, so the memos are
            // evaluated again. A change of another field, such as D07A, is passed over because no
            // memo rule depends on it.
            if (!field || answers.contains(field->FieldName(), Qt::CaseInsensitive))
                ApplyMemoEditability();
        };
    }
    ApplyMemoEditability();
}

// The memo rules run after the base class has set the general control states, so that the answers
// have the last word on the explanation memos.
void TfmDts1::UpdateControlStates(bool blocked, bool allFields)
{
    TfmDtsMainSheet::UpdateControlStates(blocked, allFields);
    const bool editable = !blocked && !IsViewerReadOnly();
    for (TDtsYesNoPair *pair : std::as_const(m_pairs))
        pair->SetEnabled(editable);
    ApplyMemoEditability();
}

void TfmDts1::ApplyMemoEditability()
{
    // With another setting value the memos keep the state the base class gave them.
    if (ListValue(ProgramSettings(), QStringLiteral("АвтоподсветкаПолей")) != u"Да")
        return;
    TDataSet *record = DtsRecord();
    if (!record || !record->Active())
        return;
    // Painting is held back while the memos change one by one. The loop skips a missing memo with
    // continue, so the matching call at the end is still reached; an early return added in between
    // would leave the window frozen.
    setUpdatesEnabled(false);
    const bool locked = IsDeclBlocked();
    const bool all = IsAllFieldsMode();
    for (const auto &rule : Dts1MemoRules) {
        QWidget *memo = findChild<QWidget *>(QLatin1String(rule.memo));
        if (!memo)
            continue;
        int answered = 0;
        // A field absent from the record adds nothing, which equals an answer of no.
        for (const char *name : rule.answers)
            if (const TField *field = record->FindField(QLatin1String(name)))
                answered += field->AsInteger();
        // The answers matter in all-fields mode only. There D09A0 = 0 closes ctD09C and D09A0 = 1
        // opens it; outside that mode both values leave it open. A blocked declaration closes it
        // in either mode.
        const bool editable = !locked && (!all || answered > 0);
        SetControlEditable(memo, !editable, editable);
    }
    setUpdatesEnabled(true);
}

// The edit is posted before the recalculation, which would otherwise work on a record that does
// not yet hold the new flag.
void TfmDts1::DBBitCheckBox3Click()
{
    CheckEditable();
    PostChanges();
    CalcRefreshDTSAfterChange();
}

// The first pointer keeps the window alive until the interface pointer to the same object has been
// made.
ComPtr<IZRNWindow> CreateDts1Window()
{
    ComPtr<TfmDts1> window(new TfmDts1(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
