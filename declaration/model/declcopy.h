// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;

// The copy of a declaration into a new number: the main sheet, and, as the
// user chose in the copy dialog, its goods items and the rows of every
// accompanying table and document. The document groups are named by fixed
// identifiers that the copy dialog stores per user. Main thread; works on
// the declaration data module `dm`.

namespace DeclCopyIds {
// the two options above the dialog's list
inline constexpr char AllGoods[] = "{070AAECB-4FD9-4365-B5C0-1BE1F5D30EA9}";
inline constexpr char CopyAsIs[] = "{30A21518-E83A-496D-8EB0-36AF99004333}";
// "Декларация и основные документы"
inline constexpr char MainGroup[] = "{5B777C0E-E32D-4D8C-AAD9-0DB516A96036}";
inline constexpr char Values[] = "{9D67B401-566E-423C-81BC-56BDBF8091A2}";
inline constexpr char Vehicles[] = "{81DD863B-E9FF-4ACC-A571-65564BCCE56C}";
inline constexpr char IdentMeans[] = "{F9F13EAD-9AFB-407E-B8C9-5F2B13BEA1C7}";
inline constexpr char Cars[] = "{2392E1BC-3C8B-4B82-8B90-F026B9217BD6}";
inline constexpr char Containers[] = "{36531AAB-813F-4176-849E-250598A30DC5}";
inline constexpr char Markings[] = "{3284D1AD-1EC9-4D0B-BDCA-B71D4B951A0A}";
inline constexpr char Ipo[] = "{EFF98118-A316-41B3-A136-2F8D7E74AA61}";
inline constexpr char Weights[] = "{8F0412AF-C6AD-43CF-B28C-CCED30D8200C}";
inline constexpr char Box40[] = "{B5CFE6F5-C3CE-41F9-B1EF-3A9CBD9711D0}";
inline constexpr char Box44[] = "{B8A24495-2247-487D-BB31-408A8895D444}";
inline constexpr char Box50[] = "{0ACC6A10-EC92-4150-BB60-C54917E3ACB3}";
inline constexpr char Box52[] = "{F81B8A87-7BE7-4446-B8C5-04E2E199621D}";
inline constexpr char Supplements[] = "{8DF5F7B3-59C6-4A0B-A8AC-6A5660B5E51C}";
inline constexpr char Dts[] = "{4A357D25-ED6B-47E4-9176-D2541E8D255A}";
inline constexpr char Inventory[] = "{FF7B7029-E251-4221-B2EA-4883102E3AB4}";
inline constexpr char XmlDocs[] = "{ED1BF074-74A7-40BB-9908-8B497CAA59B7}";
// "Прочие документы"
inline constexpr char OtherGroup[] = "{CB0C74C9-C9B7-4FEF-B236-20221D13505A}";
inline constexpr char CardTs[] = "{2E729944-CAD1-4295-958F-E2FAE416234B}";
inline constexpr char AlkSpr[] = "{07CFC654-14E4-4E49-8348-F4F7EF77977F}";
inline constexpr char Pasport[] = "{3340F05F-07BA-463E-8E8A-91EA92587D62}";
inline constexpr char Cmr[] = "{0A06AFFB-CDB4-4F8F-9483-A11B3221B3FC}";
inline constexpr char UpMain[] = "{0191745E-D9B3-4F85-B16C-C8BC9B454F32}";
inline constexpr char RwNakl[] = "{3932F582-2D81-4DF3-BC5F-F214A0A86F7E}";
inline constexpr char Spec[] = "{88CBA84B-2689-42EA-A49A-CF1E0F259553}";
inline constexpr char Invoice[] = "{EDEE0365-E32D-4235-926B-55A061374D6B}";
inline constexpr char LoadAct[] = "{D6E0C3B9-EEC8-4630-9A0B-E4A6916063FF}";
inline constexpr char Inspection[] = "{BDFAB80C-1F39-450D-ABBC-16E3CDBCE2C3}";
inline constexpr char Smgs[] = "{FA258DAC-956D-4635-A4D6-9EE4CB213EE3}";
inline constexpr char Ttn[] = "{42E93C09-C127-484F-BB89-F2C54045E1E0}";
inline constexpr char UtilFee[] = "{902C917B-F47F-4815-BD24-B741B987FEA7}";
} // namespace DeclCopyIds

// A copy that failed: the step that failed and why. Nothing of the copy is
// left in the database.
class DECLARATION_EXPORT EDeclCopyError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// What the copy asks of the program around it.
struct TDeclCopyHooks
{
    // Whether the user chose the group or option of that identifier.
    std::function<bool(const QString &id)> IsSelected;
    // A cleaned copy: the client choice "Выберите клиента" and, when one was
    // chosen, the new declaration filled from it. None: no client is asked.
    std::function<void()> ChooseClient;
    // Box 7's placeholder "*" replaced by the customs post's prefix.
    std::function<void()> FillBox7Prefix;
    // The copy's events ("BEFORE_DECLCOPY"); none: not fired.
    std::function<void(const QString &name)> FireEvent;
    // The transit declaration in an older format (1 convert, 2 keep the old
    // format, 0 cancelled); none: the old format is kept.
    std::function<int()> AskTransitFormat;
    // The script calls of that case: the map version, the format check and
    // the conversion; none: version 0, current format, nothing converted.
    std::function<int()> XmlMapVersion;
    std::function<void(const QString &nd)> ConvertTransitToEEC;
    // "Today" of the inventory headers.
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
};

// Copies the declaration current in dm into a new number, in one
// transaction: on any failure nothing of the copy stays, dm stands on the
// source again and EDeclCopyError names the step. The copy becomes current
// in dm. Warning() then holds the final warning, empty when none.
class DECLARATION_EXPORT TDeclCopy
{
public:
    explicit TDeclCopy(TDeclCopyHooks hooks);
    ~TDeclCopy();
    TDeclCopy(const TDeclCopy &) = delete;
    TDeclCopy &operator=(const TDeclCopy &) = delete;

    QString Run();
    QString Warning() const;
    bool Selected(const char *id) const;

private:
    class TImpl;
    std::unique_ptr<TImpl> m;
};

// For every field of the datasets' current records: a copy default of the
// type is written (unless it is "*"; an empty one clears), else a field the
// type clears on copying is cleared. The keys of the tables (and the fields
// named in `keep`) stay.
DECLARATION_EXPORT void ClearUnkeptFields(int type, const QList<TDataSet *> &dataSets,
                                          const QStringList &keep = {});
// Box 7 of dm's current copy (see the copy's rules of box 7).
DECLARATION_EXPORT void UpdateBox7OnCopy(bool asIs, const std::function<void()> &fillBox7Prefix);
// The payment state of a copied goods record, and box 36 of it, for the
// declaration type.
DECLARATION_EXPORT void ResetGoodsPayments(TDataSet *goods, int type);
// The inventory header of dm's current declaration (also the inventory
// window's): appended to dm.opis_h and posted.
DECLARATION_EXPORT void CreateOpisHeader(const QString &nd, const QString &tlist, const QDate &date);
