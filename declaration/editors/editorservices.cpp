// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/editorservices.h"

#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/listservices.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "framework/windows/zrn_locatorintf.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <utility>

// Implements the services that the box editors call for picks, address texts, corrections, check
// hints and the box 50 text. One TBoxEditorServices object sits in a process-wide slot:
// BoxEditorServices reads it and SetBoxEditorServices swaps it. The default methods here forward
// to the window services, hooks and model functions, or warn that the register is unavailable.
// TRegisterRecord carries register data as an ordered list of names and values, matched without
// regard to case.
bool TRegisterRecord::Has(const QString &name) const
{
    for (const auto &[key, value] : Values)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// An absent name gives an invalid QVariant. A stored invalid value looks the same, so use Has to
// tell them apart.
QVariant TRegisterRecord::Value(const QString &name) const
{
    for (const auto &[key, value] : Values)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QVariant();
}

void TRegisterRecord::Set(const QString &name, const QVariant &value)
{
    for (auto &[key, stored] : Values)
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // Only the value is replaced: the entry keeps its position and the spelling of its
            // first Set. Setting "Name" and then "NAME" leaves one entry, called "Name".
            stored = value;
            return;
        }
    Values.append({name, value});
}

namespace {
std::unique_ptr<TBoxEditorServices> &BoxEditorServicesSlot()
{
    // Built on first use, so it does not depend on the initialization order of other statics. The
    // slot starts filled and SetBoxEditorServices never stores null, which lets BoxEditorServices
    // dereference it unchecked.
    static std::unique_ptr<TBoxEditorServices> slot = std::make_unique<TBoxEditorServices>();
    return slot;
}
} // namespace

TBoxEditorServices &BoxEditorServices()
{
    return *BoxEditorServicesSlot();
}

// Hands the previous object to the caller, who may put it back later. If the caller drops it,
// references obtained earlier from BoxEditorServices dangle.
std::unique_ptr<TBoxEditorServices> SetBoxEditorServices(std::unique_ptr<TBoxEditorServices> services)
{
    // Passing null brings back the default services.
    if (!services)
        services = std::make_unique<TBoxEditorServices>();
    return std::exchange(BoxEditorServicesSlot(), std::move(services));
}

bool TBoxEditorServices::RegisterAvailable()
{
    return false;
}

bool TBoxEditorServices::SelectParticipant(const QString &, const QString &, int, const QString &,
                                           TRegisterRecord &)
{
    ShowWarningMsg(QStringLiteral("Реестр участников ВЭД недоступен."));
    return false;
}

QList<TRegisterRecord> TBoxEditorServices::RegisterAddresses(const QString &)
{
    return {};
}

bool TBoxEditorServices::AppendParticipant(const QStringList &, int, const QList<TRegisterRecord> &)
{
    ShowWarningMsg(QStringLiteral("Реестр участников ВЭД недоступен."));
    return false;
}

bool TBoxEditorServices::SelectCode(int classifier, const QString &start, QString &code, QString &name)
{
    TDeclWindowServices::TPick pick{TDeclWindowServices::pkCode, QString::number(classifier), QString(),
                                    start, QDate()};
    return DeclWindowServices().PickValue(pick, code, name);
}

bool TBoxEditorServices::SelectCountry(const QString &title, const QString &start, const QDate &date,
                                       QString &code, QString &name)
{
    // An invalid date is passed on as 0.
    const TDateTime filter = date.isValid() ? QDateToDateTime(date) : 0;
    // The leading :: is needed to reach the picker function; without it the name would resolve to
    // this class's own member.
    if (!::SelectCountry(start, title, filter))
        return false;
    // The picker leaves its choice in globals, so they are read straight after success, before
    // another pick can overwrite them. On cancel code and name stay as they were.
    code = OksmtSelectedAbc2;
    name = OksmtSelectedName;
    return true;
}

bool TBoxEditorServices::SelectCurrency(const QString &start, const QDate &date, QString &code)
{
    QString name;
    TDeclWindowServices::TPick pick{TDeclWindowServices::pkCurrency, QString(), QString(), start, date};
    return DeclWindowServices().PickValue(pick, code, name);
}

bool TBoxEditorServices::SelectG44DocCode(const QString &title, const QString &start, QString &code)
{
    if (!::SelectG44DocCode(title, start, false, QString()))
        return false;
    code = Docg44SelectedKod;
    return true;
}

// Returns the slot by reference so that a handler can be assigned to it. SelectFromDictionary
// warns and returns false while it is empty.
TBoxAddressDictionary &BoxAddressDictionary()
{
    static TBoxAddressDictionary dictionary;
    return dictionary;
}

bool TBoxEditorServices::SelectFromDictionary(const QString &dictName, const QString &controlName,
                                              int declType, TField *countryField)
{
    if (!BoxAddressDictionary()) {
        ShowWarningMsg(
            QStringLiteral("Выбор адреса из справочника недоступен: скрипты программы не загружены."));
        return false;
    }
    return BoxAddressDictionary()(dictName, controlName, declType, countryField);
}

namespace {

// The box and suffix of an address text code: 2, 8, 9, 14 and their
// adjustment codes 152, 154, 156, 158 (the head organisation: 20, 80, 90, 140
// and 153, 155, 157, 159).
bool EditorServicesAddressBox(int code, int &box, bool &head, bool &kdt)
{
    // Each row holds the box, its head organisation code and its adjustment code; the head's
    // adjustment code is the last one plus 1. So 20 gives box 2 with head set, and 155 matches 154
    // + 1, giving box 8 with both head and kdt set.
    static const int codes[][3] = {{2, 20, 152}, {8, 80, 154}, {9, 90, 156}, {14, 140, 158}};
    for (const auto &row : codes) {
        if (code == row[0] || code == row[2]) {
            box = row[0];
            head = false;
            kdt = code == row[2];
            return true;
        }
        if (code == row[1] || code == row[2] + 1) {
            box = row[0];
            head = true;
            kdt = code == row[2] + 1;
            return true;
        }
    }
    return false;
}

// Uses dm without a check; UpdateAddressTexts tests it before calling.
void EditorServicesComposeBoxAddress(int box, bool head, bool kdt)
{
    // Pads to two digits: box 2 gives "G02", box 14 gives "G14".
    const QString prefix = QStringLiteral("G%1").arg(box, 2, 10, QLatin1Char('0'));
    const QString suffix = head ? QStringLiteral("A") : QString();
    const QList<TDataSet *> tables =
        kdt ? QList<TDataSet *>{dm->kdt, dm->kdt_reg} : QList<TDataSet *>{dm->Decl, dm->decl_reg};
    // The first open, non-empty table that has the field wins, so the main table goes before its
    // companion. A part found in neither is null and is left out of the text.
    auto field = [&tables](const QString &name) -> TField * {
        for (TDataSet *table : tables)
            if (table && table->Active() && !table->IsEmpty())
                if (TField *f = table->FindField(name))
                    return f;
        return nullptr;
    };
    // For box 2 this is "G023", or "G023A" for the head organisation.
    TField *target = field(prefix + QStringLiteral("3") + suffix);
    if (!target)
        return;
    auto part = [&](TAddressPart p) { return field(AddressBoxField(p, prefix, suffix)); };
    const int type = kdt ? GetKdtSettingsType() : GetDeclType();
    UpdateFieldString(target, ComposeAddressText(type, part(apPostalCode), part(apRegion), part(apDistrict),
                                                 part(apTown), part(apCity), part(apStreetHouse),
                                                 part(apHouse), part(apRoom)));
}

} // namespace

void TBoxEditorServices::UpdateAddressTexts(int code)
{
    // An installed text builder takes over completely, and the state checks below are then not
    // made here.
    if (AddressTextsInstalled()) {
        RunAddressTexts(code);
        return;
    }
    // Until the print texts are in the program, the address text of the box
    // is composed from its structured address.
    if (!dm || !dm->Decl || !dm->Decl->Active() || dm->Decl->IsEmpty() || dm->IsDeclBlocked())
        return;
    // 99 stands for all the declaration's own codes. The adjustment codes 152 to 159 are not among
    // them and have to be requested one by one.
    if (code == 99) {
        for (int each : {2, 20, 8, 80, 9, 90, 14, 140})
            UpdateAddressTexts(each);
        return;
    }
    int box = 0;
    bool head = false, kdt = false;
    // A code that is not in the table changes nothing.
    if (EditorServicesAddressBox(code, box, head, kdt))
        EditorServicesComposeBoxAddress(box, head, kdt);
}

void TBoxEditorServices::UpdatePartyPrintTexts(int code, bool force)
{
    RunPartyPrintTexts(code, force);
}

void TBoxEditorServices::RegisterKdtCorrection(const QString &nd, int npp, const QString &newDigest,
                                               const QString &firstDigest, const QString &name)
{
    if (newDigest == firstDigest)
        return;
    // the mark of the adjustment's main sheet (goods item 0), withdrawn when
    // the content comes back to its first digest
    if (const TUpdateCorrection &inTable = UpdateCorrectionInTableHook())
        inTable(nd, npp, 0, newDigest, firstDigest, name);
    else
        UpdateCorrection(nd, npp, 0, newDigest, firstDigest, name);
}

bool TBoxEditorServices::PendingCheckField(QString &field)
{
    field.clear();
    return false; // the host's locator keeps no pending field for the editors
}

QString TBoxEditorServices::PendingCheckMessage(int &iconKind)
{
    // Reset first, so that without a locator service the caller gets 0 together with the empty
    // text.
    iconKind = 0;
    if (const ComPtr<IControlMessage> locator = HostService<IControlMessage>()) {
        QString text;
        if (locator->GetControlMessage(&text, &iconKind) == S_OK)
            return text;
    }
    return QString();
}

void TBoxEditorServices::ShowCheckBalloon(QWidget *control, const QString &text, int iconKind)
{
    // Without a hint service nothing is shown. The icon kind is narrowed to one byte, so it has to
    // lie within 0 to 255.
    if (const ComPtr<IZRNHintService> hints = HostService<IZRNHintService>())
        hints->ShowHint(control, QStringLiteral("Контроль:"), quint8(iconKind), text);
}

namespace {
TG50PrintTextHook &EditorServicesG50Hook()
{
    static TG50PrintTextHook hook;
    return hook;
}
} // namespace

// Returns the previous hook so that the caller can restore it. Setting an empty hook brings back
// the fallback text in BuildG50PrintText.
TG50PrintTextHook SetG50PrintTextHook(TG50PrintTextHook hook)
{
    return std::exchange(EditorServicesG50Hook(), std::move(hook));
}

QString BuildG50PrintText(const QString &nd)
{
    if (const TG50PrintTextHook &hook = EditorServicesG50Hook())
        return hook(nd);
    // Keeps the notice to one log entry per run, however often the text is built.
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogError(
            QStringLiteral("Текст печати графы 50 пока не входит в программу: в графу идут наименования и "
                           "адреса перевозчиков."),
            0);
    }
    TDataSet *carriers = dm ? dm->DECL_G50 : nullptr;
    if (!carriers || !carriers->Active())
        return QString();
    QStringList lines;
    // The loop moves the shared carriers table, so the current row is remembered and restored
    // afterwards. An empty table has no row to mark, hence the same IsEmpty test before
    // GotoBookmark.
    const TBookmark position = carriers->IsEmpty() ? TBookmark() : carriers->GetBookmark();
    for (carriers->First(); !carriers->Eof(); carriers->Next()) {
        // The table may hold carriers of other declarations; only the rows of nd count.
        if (carriers->FieldByName(QStringLiteral("ND"))->AsString() != nd)
            continue;
        QStringList parts;
        // Blank or missing parts leave no stray comma: a name with an address gives "name,
        // address", a name alone gives "name", and a row with neither gives no line.
        for (const char *name : {"NAME", "ADDR"})
            if (const TField *field = carriers->FindField(QLatin1String(name)))
                if (const QString text = field->AsString().trimmed(); !text.isEmpty())
                    parts << text;
        if (!parts.isEmpty())
            lines << parts.join(QStringLiteral(", "));
    }
    if (!carriers->IsEmpty())
        carriers->GotoBookmark(position);
    // One carrier per line, with CR LF between lines; no matching carrier gives the empty text.
    return lines.join(QStringLiteral("\r\n"));
}
