// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/sheetpickers.h"

#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44pref.h"
#include "declaration/pickers/smallpickers.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/workflowdlgs.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/db/dbtypes.h"
#include "reference/classifiers/ktam.h"
#include "reference/classifiers/nsiintf.h"
#include "reference/classifiers/nsipython.h"
#include "reference/currency/fmvaluta.h"

#include <QtWidgets/QDialog>

namespace {

// Maps each kind of dictionary choice to its picker and brings the different ways they answer to
// one result. True means that code and name were both set, false that nothing was chosen and both
// are untouched, and nullopt that the kind has no case here or its selection service is not
// available. InstallSheetPickers hands this function to the declaration windows. An invalid date
// is passed on as 0 to the pickers that take a TDateTime.
TDateTime SheetPickersDate(const QDate &date)
{
    return date.isValid() ? QDateToDateTime(date) : 0;
}

} // namespace

std::optional<bool> PickSheetValue(const TDeclWindowServices::TPick &pick, QString &code, QString &name)
{
    using S = TDeclWindowServices;
    switch (pick.kind) {
    case S::pkCountry:
        if (!SelectCountry(pick.start, pick.title, SheetPickersDate(pick.date)))
            return false;
        // The picker leaves its choice in shared variables, valid for this call only after it
        // returned true; they are copied at once.
        code = OksmtSelectedAbc2;
        name = OksmtSelectedName;
        return true;
    case S::pkCode:
    case S::pkPython: {
        // the selection service opens the classifier's own window or script dialog
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        if (!selector)
            return std::nullopt;
        // Locals take the answer, so a selector that does not return S_OK cannot change the
        // caller's code or name.
        QString chosenCode, chosenName;
        // The key is a classifier number held as text; toInt gives 0 when it is not a number.
        if (selector->Select(pick.key.toInt(), pick.start, &chosenCode, &chosenName, pick.title) != S_OK)
            return false;
        code = chosenCode;
        name = chosenName;
        return true;
    }
    case S::pkCurrency: {
        QString chosen;
        if (!SelectValutaCode(pick.start, chosen, SheetPickersDate(pick.date)))
            return false;
        code = chosen;
        // This picker gives a code only; clearing keeps an earlier value's name from staying
        // beside the new code.
        name.clear();
        return true;
    }
    case S::pkOffice:
        // A valid date with a null QTime becomes midnight of that day; without a date a null
        // QDateTime is passed.
        if (!SelectKtam(pick.title, pick.start, nullptr,
                        pick.date.isValid() ? QDateTime(pick.date, QTime()) : QDateTime()))
            return false;
        code = LastKtamCode;
        name = LastKtamName;
        return true;
    case S::pkPreference:
        if (SelectPrefCode(pick.key, pick.start, pick.title, true) != QDialog::Accepted)
            return false;
        code = PrefSelectedCode;
        name.clear();
        return true;
    case S::pkPowerUnit: {
        const QString unit = AskPowerUnit(pick.start);
        // The dialog returns just a text, so getting the starting value back counts as no choice:
        // start "A" and answer "A" give false, answer "B" gives true.
        if (unit == pick.start)
            return false;
        code = unit;
        name = unit;
        return true;
    }
    case S::pkWarehouse:
        // key: the customs office code the warehouses are filtered by, with the licence
        if (!SelectSklad(pick.key, pick.start, nullptr, true, SheetPickersDate(pick.date)))
            return false;
        code = SkladSelectedNlic;
        // The name returned is the start date as text, such as 05.03.2020, or empty when the date
        // is 0.
        name = SkladDateBegin == 0 ? QString() : DateTimeToQDate(SkladDateBegin).toString(u"dd.MM.yyyy");
        return true;
    case S::pkBoxCode: {
        // the codes of the box's group (G322, G330, ...) of the classifier service
        const ComPtr<IZRNNGRSelector> selector = HostService<IZRNNGRSelector>();
        if (!selector)
            return std::nullopt;
        QString chosenCode, chosenName;
        const HRESULT answer =
            selector->SelectNGRCode(pick.key, pick.start, &chosenCode, &chosenName, pick.title);
        // Only a failure code shows the message. S_FALSE is a success code, so it passes this test
        // and returns false silently below.
        if (FAILED(answer))
            ShowErrorMsg(QStringLiteral("Справочник кодов графы %1 недоступен.").arg(pick.key));
        if (answer != S_OK)
            return false;
        code = chosenCode;
        name = chosenName;
        return true;
    }
    }
    return std::nullopt;
}

void InstallSheetPickers()
{
    DeclFieldPicker() = PickSheetValue;
}
