// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

#include <optional>

class TZRNNSIPython;

// The calls of the script package "gtd" that the declaration's windows,
// pickers and calculations make, each checking the shape of its answer. A
// Python exception passes on as EPythonError with the script's text; an
// answer of the wrong shape raises EGtdAnswerError naming the function.
// Main thread (the interpreter's).

class DECLARATION_EXPORT EGtdAnswerError : public EZRNError
{
public:
    // "<module>.<function>: ответ вида <type>, ожидается <expected>."
    EGtdAnswerError(const QString &function, const QString &answerType, const QString &expected);
    const QString &function() const { return m_function; }

private:
    QString m_function;
};

// --- the checks (module and function name the function in errors) ---------------------
// Any answer.
DECLARATION_EXPORT TPyObject GtdCall(const QString &module, const QString &function,
                                     const QVariantList &args = {});
// None is false; anything else true.
DECLARATION_EXPORT bool GtdCallTrueUnlessNone(const QString &module, const QString &function,
                                              const QVariantList &args);
// A dict (keys as given) or None (nullopt); anything else is an error.
DECLARATION_EXPORT std::optional<QVariantMap>
GtdCallDictOrNone(const QString &module, const QString &function, const QVariantList &args);
// An object with every named attribute.
DECLARATION_EXPORT TPyObject GtdCallObject(const QString &module, const QString &function,
                                           const QVariantList &args, const QStringList &attributes);
// A method of an object got from the package (`name` names it in errors).
DECLARATION_EXPORT TPyObject GtdCallMethod(const TPyObject &object, const QString &name,
                                           const QString &method, const QVariantList &args = {});

// --- the entry points ------------------------------------------------------------------
// gtd.calc.get_calc_object: an object with pre_calc, calc_g32, post_calc and get_log_object.
DECLARATION_EXPORT TPyObject GtdGetCalcObject(int kind, const QString &nd, const QVariant &data);
DECLARATION_EXPORT void GtdPreCalc(const TPyObject &calc);
// calc_g32(item): its answer's Boolean `result`.
DECLARATION_EXPORT bool GtdCalcG32(const TPyObject &calc, const QVariant &item);
DECLARATION_EXPORT void GtdPostCalc(const TPyObject &calc);
DECLARATION_EXPORT void GtdCalcAllGoods(const TPyObject &calc);
// The log object: keyscount, getkey, calc_title, linescount, getline.
DECLARATION_EXPORT TPyObject GtdGetLogObject(const TPyObject &calc);

// gtd.modules.split: each answer true unless None.
DECLARATION_EXPORT bool GtdSplitCostsInvoice(const QString &nd, const QVariant &documentId);
DECLARATION_EXPORT bool GtdSplitWeight(const QString &nd);
DECLARATION_EXPORT bool GtdSplitCosts(const QString &nd);
// gtd.modules.split.split_dts: "split_costs_dts_" + suffix (ND).
DECLARATION_EXPORT bool GtdSplitCostsDts(const QString &suffix, const QString &nd);

// gtd.modules.inpro.check_ipos.
DECLARATION_EXPORT TPyObject GtdCheckIpoDt(const QVariantList &args);
DECLARATION_EXPORT int GtdIpoCount(const QVariantList &args);
DECLARATION_EXPORT TPyObject GtdCheckTrademark(const QVariantList &args);
DECLARATION_EXPORT std::optional<QVariantMap> GtdIpoSelect(const QVariantList &args);

// gtd.modules.utilfees.utilfees.get_utilfees (card, date) and zrn.dateutils.is_less_years.
DECLARATION_EXPORT TPyObject GtdGetUtilFees(const QVariant &card, const QDateTime &date);
DECLARATION_EXPORT bool GtdIsLessYears(const QDateTime &first, const QDateTime &second, int years);

// gtd.modules.contract.contracts.
DECLARATION_EXPORT TPyObject GtdExportContract(const QString &nd);
DECLARATION_EXPORT TPyObject GtdDeleteContract(const QVariantList &args);

// gtd.modules.xmldocs.show.show_document (id).
DECLARATION_EXPORT void GtdShowXmlDocument(const QString &id);

// gtd.nsi.pref_docs.check_record: {"VIS": ..., "DEF": ...}; None leaves the record.
struct TPrefDocsAnswer
{
    bool Visible = true;
    bool Default = false;
};
DECLARATION_EXPORT std::optional<TPrefDocsAnswer> GtdPrefDocsCheckRecord(const QVariantList &args);

// zrncalc.tamplat.gettamplat: the payment type (text) of a payment kind.
DECLARATION_EXPORT QString GtdGetTamplat(const QString &paymentKind);

// A selection dialog of gtd.nsi ("select" with init, filter_date, title and
// select_result): the dialog's row handed to `dialog` (a dict; None: nothing
// chosen). An answer that is neither is an error naming the function, shown
// to the user, and nothing is chosen; so is an exception of the dialog.
DECLARATION_EXPORT bool RunNsiSelectDialog(TZRNNSIPython &dialog, const QString &startValue,
                                           const QString &title, const QStringList *parameters, bool choosing,
                                           const QDateTime &date);
