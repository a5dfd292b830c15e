// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/com/comptr.h"
#include "services/python/pybridge.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;
struct IZRNConfig;

// Selection from a dictionary through the scripts: the scripts register
// dispatcher objects (`_system.register_nsi`); an editor asks them, in
// registration order, for a handler of (table, field, control); the handler
// gets the current record as a dict and answers a dict, written into the
// record, or a gtd.nsi.selector.multitable_result, written into several
// tables. Main thread only.

// A table by name for the multi-table rules (null: none of that name).
using TNsiTableFinder = std::function<TDataSet *(const QString &name)>;

// True when a dispatcher took the request (also when its handler then
// answered None). `field` null: false at once. `declType` -1 writes every
// field of the answer; any other type only those whose automatic filling
// (control name "control:FIELD") the field settings allow. `raiseUpdateFlag`
// raises NsiValuesWriting() while values are written. `extraValues`:
// name=value lines added to the record's dict. A dispatcher that fails is
// skipped (its first failure logged); errors of the handler and of writing
// the values reach the caller, the record's edit cancelled.
EXCHANGE_EXPORT bool SelectFromDictionary(const QString &tableName, const QString &controlName, int declType,
                                          TDataSet *dataSet, TField *field, bool raiseUpdateFlag,
                                          const TNsiTableFinder &tableFinder = {},
                                          const QStringList &extraValues = {});
// The record as a dict: each field under its upper-cased name with its value,
// then each name=value line of `extraValues` as texts.
EXCHANGE_EXPORT TPyObject DataSetToDict(TDataSet *dataSet, const QStringList &extraValues = {});
// Writes the dict into the current record (see SelectFromDictionary) and
// posts it; false when `dict` is no dict.
EXCHANGE_EXPORT bool DictToDataSet(TDataSet *dataSet, const TPyObject &dict, int declType,
                                   bool raiseUpdateFlag, const QString &controlName);
// True while a selection writes its values with the update flag raised:
// the windows skip their own reactions to those changes.
EXCHANGE_EXPORT bool NsiValuesWriting();

// The dispatchers registered so far (tests).
EXCHANGE_EXPORT int NsiDispatcherCount();
// Drops every dispatcher: STOPSERVER does it in the program.
EXCHANGE_EXPORT void ReleaseNsiDispatchers();

// The article catalogue of the scripts (gtd.modules.article).
EXCHANGE_EXPORT bool IsArticleModuleLoaded();
// Loaded, and gtd.modules.article.articlelist imported (kept once imported).
EXCHANGE_EXPORT bool IsArticleListReady();
// The component "ARTICLE" (with the test-mode suffix) of the module list is
// available; false without the list or the component.
EXCHANGE_EXPORT bool IsArticleModuleEnabled();
// gtd.modules.article.articledecl's UpdateInvoiceFromArticle and
// UpdateInvoiceItemFromArticle when the module is enabled and loaded. The
// script gets the values and may answer a tuple (result, the values again,
// changed): those come back in the arguments. Any error answers false.
EXCHANGE_EXPORT bool UpdateInvoiceFromArticle(int &invoiceId);
EXCHANGE_EXPORT bool UpdateInvoiceItemFromArticle(int &invoiceId, int &itemId, QString &text);
// The specification window offers no article commands: false, nothing done.
EXCHANGE_EXPORT bool IsSpecificationArticleEnabled();
EXCHANGE_EXPORT bool LoadSpecificationFromArticles();
EXCHANGE_EXPORT bool UnloadSpecificationToArticles();
// The program's configuration service from the host server; null without one.
EXCHANGE_EXPORT ComPtr<IZRNConfig> GetConfigInterface();

// `_system.register_nsi`.
EXCHANGE_EXPORT void RegisterNsiFunctions();
