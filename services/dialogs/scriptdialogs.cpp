// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/dialogs/scriptdialogs.h"

#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"

#include <QtCore/QVariantMap>

#include <functional>

namespace {

// Runs the dialogs and cost or weight distribution written in Python and turns their results into
// C++ values. The selection functions call a script module, treat None as no result, and copy the
// returned items into the caller's list or structure. The distribution functions choose a script
// function and pass the call to runSplitCall, which asks the returned object for its result and
// rewords errors for the user. Some selections add to the list they are given while others replace
// it, so check this before reusing a list.
const QString kNdSelect = QStringLiteral("gtd.dialogs.nd_select");

// The module name completes the path: "g32_copy" calls select in gtd.dialogs.g32_copy unless
// another function is named.
TPyObject callDialog(const char *module, const QVariantList &args,
                     const QString &function = QStringLiteral("select"))
{
    return CallScriptFunction(QStringLiteral("gtd.dialogs.") + QLatin1String(module), function, args);
}

// Every item of the sequence, as its text.
void appendItemTexts(const TPyObject &sequence, TSelectionList &list)
{
    const qsizetype n = sequence.size();
    for (qsizetype i = 0; i < n; ++i)
        list.append({sequence.item(i).str(), 0});
}

bool isDict(const TPyObject &o)
{
    // The second test also accepts objects whose type has another name but which convert to a map.
    return o.typeName() == QStringLiteral("dict") || o.toVariant().typeId() == QMetaType::QVariantMap;
}

// Lines "ND" with the objects "G32" from the dict items of the sequence.
void appendNdG32(const TPyObject &sequence, TSelectionList &list)
{
    const qsizetype n = sequence.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TPyObject item = sequence.item(i);
        // Other items are skipped without an error, so fewer rows may be added than the sequence
        // holds. In a dict, a missing "ND" gives empty text and a missing "G32" gives 0.
        if (!isDict(item))
            continue;
        const QVariantMap m = item.toVariant().toMap();
        list.append({m.value(QStringLiteral("ND")).toString(), m.value(QStringLiteral("G32")).toInt()});
    }
}

// Runs a distribution call: the module's function, then select_result() on
// what it returned. Errors come back wrapped in `message`.
bool runSplitCall(const QString &message, bool truth, const std::function<TPyObject()> &call)
{
    try {
        // Both the script function and select_result run inside the try, so an error in either
        // gets the same wording.
        const TPyObject result = call().callMethod(QStringLiteral("select_result"));
        // With truth set the result must be true in Python's sense; otherwise anything but None
        // will do. A result of 0 or False is therefore a failure in the first mode and a success
        // in the second.
        return truth ? result.isTrue() : !result.isNone();
    } catch (const EZRNError &e) {
        // The error text takes the place of the "%s%s" marker, on a new line after the colon. The
        // copy is needed because replace changes the string and message is const.
        throw EZRNError(
            QString(message).replace(QStringLiteral("%s%s"), QStringLiteral("\r\n") + e.message()));
    } catch (const std::exception &e) {
        throw EZRNError(QString(message).replace(QStringLiteral("%s%s"),
                                                 QStringLiteral("\r\n") + QString::fromUtf8(e.what())));
    }
}

// Each of these three messages must keep its "%s%s": without the marker nothing is replaced and
// the cause of the error is lost.
const QString kSplitWeightMessage = QStringLiteral("Ошибка при вызове функции раскидывания веса:%s%s");
const QString kSplitValueMessage = QStringLiteral("Ошибка при вызове функции раскидывания стоимости:%s%s");
const QString kSplitCostsMessage = QStringLiteral("Ошибка при вызове функции раскидывания расходов:%s%s");
const QString kNoSplitForMethod =
    QStringLiteral("Функция \"Раскидать расходы\" не предусмотрена для данного метода ДТС");

TPyObject splitCall(const char *module, const QString &function, const QVariantList &args)
{
    return CallScriptFunction(QStringLiteral("gtd.modules.split.") + QLatin1String(module), function, args);
}

} // namespace

// ---- selection dialogs ----

bool SelectDeclarations(const QString &text, TSelectionList *list)
{
    // Checked before the call, so no dialog opens when there is nowhere to put the answer.
    if (!list)
        return false;
    const TPyObject result = CallScriptFunction(kNdSelect, QStringLiteral("select"), {text});
    if (result.isNone())
        return false;
    // Items are added after those already in the list. True means the dialog returned something
    // other than None, even if it held no items.
    appendItemTexts(result, *list);
    return true;
}

bool SelectDeletedDeclarations(TSelectionList *list)
{
    if (!list)
        return false;
    const TPyObject result = CallScriptFunction(kNdSelect, QStringLiteral("select_deleted"), {});
    if (result.isNone())
        return false;
    appendItemTexts(result, *list);
    // Looks at the whole list, earlier entries included. Pass an empty list if the answer has to
    // tell whether this dialog added anything.
    return !list->isEmpty();
}

bool SelectGoodsItems(const QString &text, int value, TSelectionList *list)
{
    if (!list)
        return false;
    const TPyObject result = callDialog("g32_select", {text, value});
    if (result.isNone())
        return false;
    appendItemTexts(result, *list);
    return true;
}

bool GoodsItemsMaster(TSelectionList *list)
{
    if (!list)
        return false;
    const TPyObject result = callDialog("g32_master", {false});
    if (result.isNone())
        return false;
    // Cleared only after the None check, so a dialog that returns None leaves the previous
    // selection in place.
    list->clear();
    appendNdG32(result, *list);
    return !list->isEmpty();
}

void TG44DocList::Add(const QString &nd, int g32, int uniq)
{
    m_items.append({nd, g32, uniq});
}

bool TG44DocList::Get(int index, TG44Doc &record) const
{
    // A bad index leaves record unchanged.
    if (index < 0 || index >= m_items.size())
        return false;
    record = m_items.at(index);
    return true;
}

bool TG44DocList::Load()
{
    const TPyObject result = callDialog("g44_select", {false});
    if (result.isNone())
        return false;
    // The old documents are dropped only once there is a result to replace them.
    Clear();
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TPyObject item = result.item(i);
        // Both item forms are accepted: a dict fills all three fields, with 0 for a missing
        // number, and anything else becomes the document's text with two zeros.
        if (isDict(item)) {
            const QVariantMap m = item.toVariant().toMap();
            Add(m.value(QStringLiteral("ND")).toString(), m.value(QStringLiteral("G32"), 0).toInt(),
                m.value(QStringLiteral("UNIQ"), 0).toInt());
        } else
            Add(item.str(), 0, 0);
    }
    return Count() > 0;
}

bool SelectGoodsItemsToCopy(TSelectionList *list, qint64 &documents)
{
    if (!list)
        return false;
    const TPyObject result = callDialog("g32_copy", {false});
    if (result.isNone() || !isDict(result))
        return false;
    const QVariantMap m = result.toVariant().toMap();
    // Set before the rows are checked, so documents may have changed even when the function
    // returns false. For example, docs = 5 with one row "A", 2 sets it to 5 and appends that row.
    documents = m.value(QStringLiteral("docs")).toLongLong();
    const QVariant data = m.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant &item : data.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap row = item.toMap();
        list->append({row.value(QStringLiteral("ND")).toString(), row.value(QStringLiteral("G32")).toInt()});
    }
    return !list->isEmpty();
}

int RunSearchDialog(const QString &text, TSelectionList *list, bool flag)
{
    // Unlike the other selections, this dialog runs even without a list. The result is 2 for None,
    // 7 when there is no list or it is empty, and 1 when the list holds rows.
    const TPyObject result = callDialog("search", {text, flag});
    if (result.isNone())
        return 2;
    if (!list)
        return 7;
    appendNdG32(result, *list);
    return list->isEmpty() ? 7 : 1;
}

std::unique_ptr<TDTSParams> EditDTSParams(const QString &text, bool flag1, bool flag2, bool flag3)
{
    const TPyObject result = callDialog("dts_params", {text, flag1, flag2, flag3});
    if (result.isNone())
        return nullptr;
    auto params = std::make_unique<TDTSParams>();
    const QVariantMap m = result.toVariant().toMap();
    // Each field is set only if its key is present, so a missing key keeps the default of
    // TDTSParams. A result that doesn't convert to a map leaves them all at their defaults.
    if (m.contains(QStringLiteral("form")))
        params->Form = m.value(QStringLiteral("form")).toInt();
    if (m.contains(QStringLiteral("method")))
        params->Method = m.value(QStringLiteral("method")).toInt();
    if (m.contains(QStringLiteral("eq")))
        params->Eq = m.value(QStringLiteral("eq")).toBool();
    if (m.contains(QStringLiteral("aggr")))
        params->Aggr = m.value(QStringLiteral("aggr")).toBool();
    if (m.contains(QStringLiteral("save_costs")))
        params->SaveCosts = m.value(QStringLiteral("save_costs")).toBool();
    const QVariant goods = m.value(QStringLiteral("goods"));
    // If "goods" isn't a list, Goods stays as constructed. An entry that can't be read as a number
    // is added as 0.
    if (goods.typeId() == QMetaType::QVariantList)
        for (const QVariant &g : goods.toList())
            params->Goods.append(g.toInt());
    return params;
}

void ShowWhatsNew()
{
    try {
        CallScriptFunction(QStringLiteral("gtd.modules.whatsnew.whatsnew"), QStringLiteral("show_whatsnew"),
                           {true});
    } catch (const std::exception &) {
        // The caller gets this fixed text only; the script's own error message isn't carried over.
        throw EZRNError(QStringLiteral("Ошибка при вызове окна \"Что нового\""));
    }
}

// ---- distribution calls ----

bool CallSplitWeightModule(const QString &nd)
{
    // Any result except None counts as done.
    return runSplitCall(kSplitWeightMessage, false,
                        [&] { return splitCall("split_dt", QStringLiteral("split_weight"), {nd}); });
}

bool CallSplitValueModule(const QString &nd, int &value)
{
    return runSplitCall(kSplitValueMessage, false, [&] {
        return splitCall("split_dt", QStringLiteral("split_costs_invoice"), {nd, value});
    });
}

bool CallSplitWeightInvoiceModule(const QString &nd, int &value)
{
    return runSplitCall(kSplitWeightMessage, false, [&] {
        return splitCall("split_dt", QStringLiteral("split_weight_invoice"), {nd, value});
    });
}

bool CallSplitCostsModule(const QString &nd, int method)
{
    return runSplitCall(kSplitCostsMessage, true, [&] {
        // Method 12 is served by split_dt; all the others go to split_dts below.
        if (method == 12)
            return splitCall("split_dt", QStringLiteral("split_costs"), {nd});
        QString function;
        switch (method) {
        case 1:
            function = QStringLiteral("split_costs_dts_2_2");
            break;
        case 2:
            function = QStringLiteral("split_costs_dts_2_4");
            break;
        case 3:
            function = QStringLiteral("split_costs_dts_2_5");
            break;
        case 4:
        case 11:
            // Thrown inside the wrapped call, so the user sees this text after the heading of
            // kSplitCostsMessage, like an error from a script.
            throw EZRNError(kNoSplitForMethod);
        case 6:
        case 7:
        case 8:
            function = QStringLiteral("split_costs_dts_3");
            break;
        case 9:
            function = QStringLiteral("split_costs_dts_4_2");
            break;
        case 10:
            function = QStringLiteral("split_costs_dts_4_5");
            break;
        // Takes every method not listed above, 0 and 5 among them. Method 7, by contrast, shares
        // split_costs_dts_3 with 6 and 8.
        default:
            function = QStringLiteral("split_costs_dts_1");
            break;
        }
        return splitCall("split_dts", function, {nd});
    });
}

bool CallSplitKdtCostsModule(const QString &nd, int value, int method)
{
    // Tested outside runSplitCall, so this message reaches the caller as it stands, without the
    // heading.
    if (method == 12)
        throw EZRNError(QStringLiteral("ДТС отсутствует"));
    return runSplitCall(kSplitCostsMessage, true, [&] {
        // Only 0 and 5 are accepted, two of the methods for which CallSplitCostsModule also uses
        // split_costs_dts_1.
        if (method != 0 && method != 5)
            throw EZRNError(kNoSplitForMethod);
        return splitCall("split_kdt", QStringLiteral("split_costs_dts_1"), {nd, value});
    });
}

bool CallSplitKdtWeightModule(const QString &nd, int value)
{
    // Here the result must be true, not merely other than None, unlike in CallSplitWeightModule.
    return runSplitCall(kSplitWeightMessage, true, [&] {
        return splitCall("split_kdt", QStringLiteral("split_weight_kdt"), {nd, value});
    });
}

// ---- hooks ----

void BeginDataChange() {}
// The bodies of these hooks are empty, so calls to them need no pairing and may be nested.
void EndDataChange() {}
void BeginTextChange() {}
void EndTextChange() {}
