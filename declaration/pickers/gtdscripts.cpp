// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/gtdscripts.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "reference/classifiers/nsipython.h"
#include "services/python/pyunload.h"

namespace {

// The dotted name is used only in error texts: "gtd.calc" and "get_calc_object" give
// "gtd.calc.get_calc_object".
QString GtdName(const QString &module, const QString &function)
{
    return module + u'.' + function;
}

// An isinstance test, so a subclass of dict passes too, unlike the exact type-name comparisons
// made elsewhere in this file. A null handle is false before builtins is imported.
bool GtdIsDict(const TPyObject &o)
{
    return !o.isNull() &&
           o.isInstance(TPyObject::import(QStringLiteral("builtins")).attr(QStringLiteral("dict")));
}

// Keeps error texts buildable for a handle that holds no object; that case reads "NULL" and so
// stays distinct from Python's None, which has a type name of its own.
QString GtdTypeOf(const TPyObject &o)
{
    return o.isNull() ? QStringLiteral("NULL") : o.typeName();
}

} // namespace

// The three values are substituted in one arg() call, so a percent sign inside one of them is not
// taken for a placeholder. The function name is also kept apart from the message.
EGtdAnswerError::EGtdAnswerError(const QString &function, const QString &answerType, const QString &expected)
    : EZRNError(QStringLiteral("%1: ответ вида %2, ожидается %3.").arg(function, answerType, expected)),
      m_function(function)
{}

// Common path of the wrappers that call a module-level function. Import and attribute lookup run
// on each call, with no cache here, and the answer goes back unchecked: judging its type is up to
// the caller.
TPyObject GtdCall(const QString &module, const QString &function, const QVariantList &args)
{
    const TPyObject f = TPyObject::import(module).attr(function);
    if (!f.isCallable())
        throw EGtdAnswerError(GtdName(module, function), GtdTypeOf(f), QStringLiteral("функция"));
    return f.call(args);
}

// Any object other than None counts as success, so a Python False, 0 or empty dict also gives
// true. Only a null handle or None gives false.
bool GtdCallTrueUnlessNone(const QString &module, const QString &function, const QVariantList &args)
{
    const TPyObject answer = GtdCall(module, function, args);
    return !answer.isNull() && !answer.isNone();
}

// Keeps two cases apart that callers must not mix: None gives nullopt, while an empty dict gives
// an engaged optional holding an empty map. An answer of another type throws.
std::optional<QVariantMap> GtdCallDictOrNone(const QString &module, const QString &function,
                                             const QVariantList &args)
{
    const TPyObject answer = GtdCall(module, function, args);
    if (answer.isNone())
        return std::nullopt;
    if (!GtdIsDict(answer))
        throw EGtdAnswerError(GtdName(module, function), GtdTypeOf(answer), QStringLiteral("dict или None"));
    return answer.toVariant().toMap();
}

// Checks that the answer has each listed attribute before a caller relies on it. The error lists
// all the required names, not just the absent one. With an empty list the loop never runs and even
// None is returned.
TPyObject GtdCallObject(const QString &module, const QString &function, const QVariantList &args,
                        const QStringList &attributes)
{
    const TPyObject answer = GtdCall(module, function, args);
    for (const QString &a : attributes)
        if (answer.isNull() || answer.isNone() || !answer.hasAttr(a))
            throw EGtdAnswerError(GtdName(module, function), GtdTypeOf(answer),
                                  QStringLiteral("объект с %1").arg(attributes.join(QStringLiteral(", "))));
    return answer;
}

// The counterpart of GtdCall for a method of an object already held. The name parameter serves the
// error text only; the lookup goes by object and method. The null test must stay first, as the
// tests after it use the object.
TPyObject GtdCallMethod(const TPyObject &object, const QString &name, const QString &method,
                        const QVariantList &args)
{
    if (object.isNull() || !object.hasAttr(method) || !object.attr(method).isCallable())
        throw EGtdAnswerError(GtdName(name, method), GtdTypeOf(object),
                              QStringLiteral("метод %1").arg(method));
    return object.callMethod(method, args);
}

// --- the entry points ------------------------------------------------------------------

TPyObject GtdGetCalcObject(int kind, const QString &nd, const QVariant &data)
{
    // These four are checked at creation, so an unsuitable object fails here and not halfway
    // through a calculation. calc_all_goods is not among them; its absence shows only when
    // GtdCalcAllGoods is called.
    return GtdCallObject(QStringLiteral("gtd.calc"), QStringLiteral("get_calc_object"), {kind, nd, data},
                         {QStringLiteral("pre_calc"), QStringLiteral("calc_g32"), QStringLiteral("post_calc"),
                          QStringLiteral("get_log_object")});
}

void GtdPreCalc(const TPyObject &calc)
{
    GtdCallMethod(calc, QStringLiteral("gtd.calc"), QStringLiteral("pre_calc"));
}

bool GtdCalcG32(const TPyObject &calc, const QVariant &item)
{
    const TPyObject answer =
        GtdCallMethod(calc, QStringLiteral("gtd.calc"), QStringLiteral("calc_g32"), {item});
    // Two stages: the answer must carry a result attribute, and then that attribute must be a
    // bool.
    if (answer.isNull() || answer.isNone() || !answer.hasAttr(QStringLiteral("result")))
        throw EGtdAnswerError(QStringLiteral("gtd.calc.calc_g32"), GtdTypeOf(answer),
                              QStringLiteral("ответ с result"));
    const TPyObject result = answer.attr(QStringLiteral("result"));
    // Truthiness is not enough: a result of 1 or None throws instead of being read as true or
    // false.
    if (result.typeName() != u"bool")
        throw EGtdAnswerError(QStringLiteral("gtd.calc.calc_g32"),
                              QStringLiteral("result: ") + GtdTypeOf(result), QStringLiteral("bool"));
    return result.isTrue();
}

void GtdPostCalc(const TPyObject &calc)
{
    GtdCallMethod(calc, QStringLiteral("gtd.calc"), QStringLiteral("post_calc"));
}

void GtdCalcAllGoods(const TPyObject &calc)
{
    GtdCallMethod(calc, QStringLiteral("gtd.calc"), QStringLiteral("calc_all_goods"));
}

TPyObject GtdGetLogObject(const TPyObject &calc)
{
    const TPyObject log = GtdCallMethod(calc, QStringLiteral("gtd.calc"), QStringLiteral("get_log_object"));
    // Presence alone is tested, not whether each attribute can be called; GtdCallMethod tests that
    // when a method is used through it.
    for (const char *a : {"keyscount", "getkey", "calc_title", "linescount", "getline"})
        if (log.isNull() || log.isNone() || !log.hasAttr(QLatin1String(a)))
            throw EGtdAnswerError(QStringLiteral("gtd.calc.get_log_object"), GtdTypeOf(log),
                                  QStringLiteral("объект протокола"));
    return log;
}

bool GtdSplitCostsInvoice(const QString &nd, const QVariant &documentId)
{
    return GtdCallTrueUnlessNone(QStringLiteral("gtd.modules.split.split_dt"),
                                 QStringLiteral("split_costs_invoice"), {nd, documentId});
}

bool GtdSplitWeight(const QString &nd)
{
    return GtdCallTrueUnlessNone(QStringLiteral("gtd.modules.split.split_dt"), QStringLiteral("split_weight"),
                                 {nd});
}

bool GtdSplitCosts(const QString &nd)
{
    return GtdCallTrueUnlessNone(QStringLiteral("gtd.modules.split.split_dt"), QStringLiteral("split_costs"),
                                 {nd});
}

// The suffix completes the Python function name: "abc" would call split_costs_dts_abc. It must
// therefore match a function that the module defines.
bool GtdSplitCostsDts(const QString &suffix, const QString &nd)
{
    return GtdCallTrueUnlessNone(QStringLiteral("gtd.modules.split.split_dts"),
                                 QStringLiteral("split_costs_dts_") + suffix, {nd});
}

// The answer is handed over as it came, so the caller has to deal with None or an unexpected type.
TPyObject GtdCheckIpoDt(const QVariantList &args)
{
    return GtdCall(QStringLiteral("gtd.modules.inpro.check_ipos"), QStringLiteral("check_ipo_dt"), args);
}

int GtdIpoCount(const QVariantList &args)
{
    const TPyObject answer =
        GtdCall(QStringLiteral("gtd.modules.inpro.check_ipos"), QStringLiteral("get_count"), args);
    // The type name is compared exactly, so True is refused although bool is a subclass of int in
    // Python.
    if (answer.typeName() != u"int")
        throw EGtdAnswerError(QStringLiteral("gtd.modules.inpro.check_ipos.get_count"), GtdTypeOf(answer),
                              QStringLiteral("int"));
    return answer.toVariant().toInt();
}

TPyObject GtdCheckTrademark(const QVariantList &args)
{
    return GtdCall(QStringLiteral("gtd.modules.inpro.check_ipos"), QStringLiteral("check_trademark"), args);
}

std::optional<QVariantMap> GtdIpoSelect(const QVariantList &args)
{
    return GtdCallDictOrNone(QStringLiteral("gtd.modules.inpro.check_ipos"), QStringLiteral("select"), args);
}

TPyObject GtdGetUtilFees(const QVariant &card, const QDateTime &date)
{
    return GtdCall(QStringLiteral("gtd.modules.utilfees.utilfees"), QStringLiteral("get_utilfees"),
                   {card, date});
}

bool GtdIsLessYears(const QDateTime &first, const QDateTime &second, int years)
{
    const TPyObject answer =
        GtdCall(QStringLiteral("zrn.dateutils"), QStringLiteral("is_less_years"), {first, second, years});
    if (answer.typeName() != u"bool")
        throw EGtdAnswerError(QStringLiteral("zrn.dateutils.is_less_years"), GtdTypeOf(answer),
                              QStringLiteral("bool"));
    return answer.isTrue();
}

TPyObject GtdExportContract(const QString &nd)
{
    return GtdCall(QStringLiteral("gtd.modules.contract.contracts"), QStringLiteral("export_contract"), {nd});
}

TPyObject GtdDeleteContract(const QVariantList &args)
{
    return GtdCall(QStringLiteral("gtd.modules.contract.contracts"), QStringLiteral("delete_contract"), args);
}

void GtdShowXmlDocument(const QString &id)
{
    GtdCall(QStringLiteral("gtd.modules.xmldocs.show"), QStringLiteral("show_document"), {id});
}

// Three outcomes: nullopt when the script answers None, an exception for a dict without VIS or for
// another type, and otherwise the two flags.
std::optional<TPrefDocsAnswer> GtdPrefDocsCheckRecord(const QVariantList &args)
{
    const std::optional<QVariantMap> answer =
        GtdCallDictOrNone(QStringLiteral("gtd.nsi.pref_docs"), QStringLiteral("check_record"), args);
    if (!answer)
        return std::nullopt;
    if (!answer->contains(QStringLiteral("VIS")))
        throw EGtdAnswerError(QStringLiteral("gtd.nsi.pref_docs.check_record"),
                              QStringLiteral("dict без VIS"), QStringLiteral("dict с VIS и DEF"));
    TPrefDocsAnswer a;
    // The value goes back into a Python object so that TPyObject judges its truth.
    // QVariant::toBool has rules of its own, such as reading the text "0" as false.
    a.Visible = TPyObject::fromVariant(answer->value(QStringLiteral("VIS"))).isTrue();
    a.Default = TPyObject::fromVariant(answer->value(QStringLiteral("DEF"))).isTrue();
    return a;
}

QString GtdGetTamplat(const QString &paymentKind)
{
    const TPyObject answer =
        GtdCall(QStringLiteral("zrncalc.tamplat"), QStringLiteral("gettamplat"), {paymentKind});
    // None becomes a null QString, not an error.
    if (answer.isNone())
        return QString();
    const QString type = answer.typeName();
    // An int is accepted beside str because str() below turns it into text, 7 into "7".
    if (type != u"str" && type != u"int")
        throw EGtdAnswerError(QStringLiteral("zrncalc.tamplat.gettamplat"), type, QStringLiteral("str"));
    return answer.str();
}

// Unlike the wrappers above, which throw on an unsuitable answer, this one shows the problem to
// the user and returns false.
bool RunNsiSelectDialog(TZRNNSIPython &dialog, const QString &startValue, const QString &title,
                        const QStringList *parameters, bool choosing, const QDateTime &date)
{
    const QString module = dialog.GetModuleName();
    // Imported outside the try block, so a failure here reaches the caller, while a Python error
    // from looking up or running the select function is caught and shown.
    const TPyObject imported = TPyObject::import(module); // a missing module raises
    const QVariantMap keywords = TZRNNSIPython::SelectKeywords(startValue, title, parameters, choosing, date);
    TPyObject answer;
    try {
        answer = dialog.GetSelectFunction(imported).callKeywords(keywords);
    } catch (const EPythonError &e) {
        ShowPythonTraceback(e.message(), e);
        return false;
    }
    // Without choosing, the answer is not examined: true means only that the call ended without a
    // Python error.
    if (!choosing)
        return true;
    // No choice is an ordinary outcome, so false is returned without a message.
    if (answer.isNull() || answer.isNone())
        return false;
    if (!GtdIsDict(answer)) {
        // The exception object is built only for its message text and is not thrown.
        ShowErrorMsg(EGtdAnswerError(module + QStringLiteral(".select"), GtdTypeOf(answer),
                                     QStringLiteral("dict или None"))
                         .message());
        return false;
    }
    // The dialog object reads the dict itself, and its verdict becomes the result.
    return dialog.ReadResult(answer);
}
