// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TDataSet;
class TField;
class TMDIChildForm;

// What the declaration windows call of other parts of the program: the
// phrase list, the field properties, the calculator, the payment calculation,
// the goods selection, the PDF exports. The phrase routines go to the phrase
// dictionary (DictPhraseList), the calculator and the PDF exports to the
// reference data and the report manager; a routine of a part that installs
// itself (the calculation, the field properties' dialog, the pickers) says
// without it that the part is missing and changes nothing. The program
// replaces the object at start. Main thread.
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
    // A box panel whose tag the box editor routine has no editor for: nothing.
    virtual void OpenBoxEditor(int tag, int docId, const QString &panelName);
    virtual void PrintReport(const QString &reportType, const QString &nd);

    // --- the pickers of the sheets' fields ---
    enum TPickerKind {
        pkCountry,    // key: -, code: 2 letters, name: short name
        pkCode,       // key: classifier number
        pkBoxCode,    // key: the box ("G322", "G330", ...)
        pkCurrency,   // date: the rate date; code: the digital code
        pkOffice,     // customs office; code and name
        pkPython,     // key: classifier number of the script dialog
        pkPreference, // key: the preference kind "1" to "4"
        pkPowerUnit, // "Киловатт", "Лошадиные силы" or "Очистить поле" (empty)
        pkWarehouse, // start: the licence number; code: the licence number, name: its first day (text)
    };
    struct TPick
    {
        TPickerKind kind;
        QString key;
        QString title;
        QString start;
        QDate date;
    };
    // The picker of `pick`; true with the choice, false when cancelled.
    virtual bool PickValue(const TPick &pick, QString &code, QString &name);

    // A line of text asked of the user; false when cancelled.
    virtual bool InputQuery(const QString &caption, const QString &prompt, QString &text);

    // --- the goods windows ---
    // The country picker; true with the 2-letter code of the choice.
    virtual bool SelectCountry(const QString &title, const QDate &date, QString &code);
    // Checks the typed commodity code and fills the goods fields it decides.
    virtual void ApplyCommodityCode(const QString &rateVersion, QWidget *control, int mode);
    // The box 33 licence letters of every goods item of the table, with the
    // box 44 documents taken into account.
    virtual void SetLicenceLettersOfGoods(TDataSet *goods);
    virtual void ExportReportToPDF(const QString &reportType, const QString &nd, const QString &fileName);
    // A command of the goods windows whose part is not built here (registers,
    // repayments, splits, the goods of other declarations), by its caption.
    virtual void OpenGoodsCommand(const QString &caption);

protected:
    static void NotBuiltYet(const QString &what);
};

// The sheet command of the additional sheets' "Информация по автомобилям":
// the containers of box 31 in the supplement editor.
inline constexpr const char *GtdDobContainersCommand = "ДТ - контейнеры (графа 31)";

// "Регистрационные номера объектов интеллектуальной собственности" of the
// sheets: the current goods item posted, then its registrations (IPODT).
DECLARATION_EXPORT void EditDeclIPORegNums();
// F4 on G334 of a goods record: the additional customs information of its
// code in the item's rate version; a choice sets G334 and G33R (answer 8 also
// G312C, in upper case) and posts the record.
DECLARATION_EXPORT void SelectGoodsAddInfo(TField *g334);

// Commands of the sheets that a higher part builds (the payment windows of
// the calculation), installed by it at start under their captions. Running
// one that is not installed says that it is not built.
using TDeclSheetCommand = std::function<void()>;
DECLARATION_EXPORT void SetDeclSheetCommand(const QString &caption, TDeclSheetCommand command);
DECLARATION_EXPORT bool HasDeclSheetCommand(const QString &caption);
DECLARATION_EXPORT void RunDeclSheetCommand(const QString &caption);

// The pickers of the sheets' fields, installed with the pickers: answers
// whether a value was chosen, or nothing for a kind it does not serve (the
// services then say that picker is not built).
using TDeclFieldPicker =
    std::function<std::optional<bool>(const TDeclWindowServices::TPick &pick, QString &code, QString &name)>;
DECLARATION_EXPORT TDeclFieldPicker &DeclFieldPicker();

// The services object the windows call (never null); replacing it returns the previous one.
DECLARATION_EXPORT TDeclWindowServices &DeclWindowServices();
DECLARATION_EXPORT std::unique_ptr<TDeclWindowServices>
SetDeclWindowServices(std::unique_ptr<TDeclWindowServices> services);

// The payment calculation the windows' command runs (installed by the
// calculation; until then the command says it is not built). Returns the previous one.
using TDeclPaymentsRoutine = std::function<bool(bool showLog)>;
DECLARATION_EXPORT TDeclPaymentsRoutine SetDeclPaymentsRoutine(TDeclPaymentsRoutine routine);

// The commodity code application the goods windows run (installed by the
// calculation; until then it says it is not built). Returns the previous one.
using TCommodityCodeRoutine = std::function<void(const QString &rateVersion, QWidget *control, int mode)>;
DECLARATION_EXPORT TCommodityCodeRoutine SetCommodityCodeRoutine(TCommodityCodeRoutine routine);

// The box 33 licence letters the goods list's command sets (installed by the
// calculation; until then it says it is not built). Returns the previous one.
using TLicenceLettersRoutine = std::function<void(TDataSet *goods)>;
DECLARATION_EXPORT TLicenceLettersRoutine SetLicenceLettersRoutine(TLicenceLettersRoutine routine);

// The main sheet's export of a declaration into the contract calculation,
// installed by the calculation; until then the command says it is not built.
using TContractExportRoutine = std::function<void(const QString &nd)>;
DECLARATION_EXPORT TContractExportRoutine SetContractExportRoutine(TContractExportRoutine routine);
DECLARATION_EXPORT void ExportDeclarationToContract(const QString &nd);

// The box editors a click on a sheet's box panel opens (installed by the
// editors): true when the routine had an editor for the panel's tag. Until
// then, or for a tag it has none for, the services' OpenBoxEditor answers.
// Returns the previous one.
using TBoxEditorRoutine = std::function<bool(TMDIChildForm &window, int tag, int docId)>;
DECLARATION_EXPORT TBoxEditorRoutine SetBoxEditorRoutine(TBoxEditorRoutine routine);
DECLARATION_EXPORT bool RunBoxEditorRoutine(TMDIChildForm &window, int tag, int docId);

// The directories behind the sheets' boxes 30 and 54 (installed by the box
// editors). Until then a box-54 choice says the directory is not built and the
// other fields keep the sheets' own pickers.
struct TBoxDirectories
{
    // True when the declaration's field belongs to the declarant directory of box 54.
    std::function<bool(const QString &fieldName)> IsDeclarantField;
    // The directory's person written into Decl and decl_reg; true when one was chosen.
    std::function<bool(int settingsType, const QString &surname)> SelectDeclarant;
    // The sheet's person kept in the directory (appended or updated).
    std::function<bool(const QString &surname)> AppendDeclarant;
    // The goods location directory: whether it serves the field (not the
    // warehouse number), and box 30 of a sheet kind stored in it.
    std::function<bool(TField *field)> IsLocationField;
    std::function<void(int sheetKind)> AddLocation;
};
// Returns the previous directories.
DECLARATION_EXPORT TBoxDirectories SetBoxDirectories(TBoxDirectories directories);
DECLARATION_EXPORT const TBoxDirectories &BoxDirectories();
