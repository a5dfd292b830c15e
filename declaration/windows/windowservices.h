// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QWidget;
class TField;

// What the declaration windows call of other parts of the program: the
// phrase list, the field properties, the calculator, the payment calculation,
// the goods selection. Each routine of this base says that its part is not in
// the program yet and changes nothing; the parts replace the object when they
// are installed. Main thread.
class DECLARATION_EXPORT TDeclWindowServices
{
public:
    virtual ~TDeclWindowServices() = default;

    // The phrase list of `key`: 1 chose `phrase`, 8 insert it at the caret, 0 cancelled.
    virtual int ShowPhrases(const QString &hint, const QString &key, QString &phrase);
    virtual void AddPhrase(const QString &key, const QString &text);
    virtual void EditFieldSettings(int docType, const QString &key, const QString &fieldName,
                                   bool printVariant);
    // The calculator on `value`; true with the result on OK.
    virtual bool ShowCalculator(double &value);
    virtual void CalculateDeclarationPayments(bool showLog);
    // The goods numbers chosen of declaration `nd`; false when cancelled.
    virtual bool SelectGoodsItems(const QString &nd, const QString &current, QStringList &numbers);
    // Opens the editor of a box panel (participants, supplement points, XML parts).
    virtual void OpenBoxEditor(int tag, int docId, const QString &panelName);
    virtual void PrintReport(const QString &reportType, const QString &nd);

protected:
    static void NotBuiltYet(const QString &what);
};

// The services object the windows call (never null); replacing it returns the previous one.
DECLARATION_EXPORT TDeclWindowServices &DeclWindowServices();
DECLARATION_EXPORT std::unique_ptr<TDeclWindowServices>
SetDeclWindowServices(std::unique_ptr<TDeclWindowServices> services);

// The payment calculation the windows' command runs (installed by the
// calculation; until then the command says it is not built). Returns the previous one.
using TDeclPaymentsRoutine = std::function<bool(bool showLog)>;
DECLARATION_EXPORT TDeclPaymentsRoutine SetDeclPaymentsRoutine(TDeclPaymentsRoutine routine);
