// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/newdecl.h"

#include "declaration/model/dd.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/main/lstgtd.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "declaration/model/usersettings.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/waitcursor.h"
#include "framework/core/windowkind.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

const QDate s_placeholderDate(1901, 1, 1);

// Answers null for a null table and for a field the table lacks. The optional fields below are
// tested for null before use; required ones such as ND and TYP_DCL are dereferenced directly, so
// they must exist.
TField *field(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

// The placeholder of a field default: "*" in a text, 1 January 1901 in a date.
bool holdsPlaceholder(const TField *f)
{
    if (!f)
        return false;
    // A null date does not count as a placeholder, and the time of day is ignored because only the
    // date part is compared.
    if (f->DataType() == ftDate || f->DataType() == ftDateTime)
        return !f->IsNull() && f->AsVariant().toDate() == s_placeholderDate;
    return f->AsString() == u"*";
}

void writeText(TField *f, const QString &text)
{
    SetFieldValueIfChanged(f, text);
}

// A date setting (dd.MM.yyyy or ISO); an empty or unreadable text clears.
void writeDate(TField *f, const QString &text)
{
    if (!f)
        return;
    TDateTime value = 0;
    // Edit state comes before both branches, since clearing changes the row just as writing does.
    EditIfBrowsing(f->DataSet());
    if (!text.trimmed().isEmpty() && TryStrToDateTime(text, &value))
        f->SetAsDateTime(value);
    else
        f->Clear();
}

// The names are Cyrillic and need UTF-8 decoding, unlike the Latin field names given to field().
QString graph54(const char *name)
{
    return ListValue(Graph54Settings(), QString::fromUtf8(name));
}

// Writes all three flags on each call, so a flag left over from an earlier type is reset to false.
// Each needs both the user's choice and the matching direction: transit chosen with a type lacking
// condition 1 still gives isVTT false. The row must already exist and is left unposted for the
// caller.
void setTransportFlags(const TDeclTypeChoice &choice)
{
    TcdsTable *reg = dm->decl_reg;
    const bool import = TypeHasCond(choice.code, 1);
    const bool exportKind = TypeHasCond(choice.code, 2);
    EditIfBrowsing(reg);
    // A row just appended has no ND yet and takes it from the current declaration; an existing key
    // is left alone.
    if (TField *nd = field(reg, "ND"); nd && nd->IsNull())
        nd->SetAsString(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    field(reg, "isPerevozka")->SetAsBoolean(choice.international && import);
    field(reg, "isVTT")->SetAsBoolean(choice.transit && import);
    field(reg, "isOutside")->SetAsBoolean(choice.outside && exportKind);
}

void writeTypeFields(const TDeclTypeChoice &choice)
{
    TcdsTable *decl = dm->Decl;
    TField *typ = field(decl, "TYP_DCL");
    // The comparison keeps a row whose type is already right out of edit state. Null is tested
    // separately, so it counts as different from every code.
    if (typ->IsNull() || typ->AsInteger() != choice.code) {
        EditIfBrowsing(decl);
        typ->SetAsInteger(choice.code);
    }
    writeText(field(decl, "ABBR"), choice.abbreviation);
}

// Box 1 of a declaration that has none comes from its type: "ИМ 40" is the
// direction "ИМ" and the procedure "40".
void fillBox1FromType(TDataSet *decl, const QString &abbreviation)
{
    const QStringList parts = abbreviation.simplified().split(u' ', Qt::SkipEmptyParts);
    const char *const boxes[] = {"G011", "G012"};
    // A one-word abbreviation fills only G011, and words after the second are ignored. A box that
    // already has text keeps it.
    for (int i = 0; i < 2 && i < parts.size(); ++i)
        if (TField *f = decl->FindField(QLatin1String(boxes[i])); f && f->AsString().trimmed().isEmpty()) {
            EditIfBrowsing(decl);
            f->SetAsString(parts.at(i));
        }
}

// Sender and recipient change places when a declaration turns from import
// to export or back.
void swapParties(TDataSet *table)
{
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *from = table->Fields(i);
        if (from->FieldKind() != fkData ||
            !from->FieldName().startsWith(QLatin1String("G02"), Qt::CaseInsensitive))
            continue;
        // The partner's name is G08 plus whatever follows the first three characters, so G021
        // pairs with G081. Only the G02 side is walked: visiting the G08 fields as well would swap
        // each pair back.
        SwapFieldValues(from, table->FindField(QStringLiteral("G08") + from->FieldName().mid(3)));
    }
}

} // namespace

// --- new declaration ----------------------------------------------------------------

bool NewDeclarationOfKind(int kind)
{
    const int flags = kind - wkNewDecl;
    // Import is tested first and wins if both flags are set. With neither, -1 is passed on, as
    // ChangeDeclType does when it asks for a type.
    const int type = (flags & wkNewDeclImportFlag) ? 2 : (flags & wkNewDeclExportFlag) ? 1 : -1;
    return NewDeclaration((flags & wkNewDeclClientFlag) == 0, type, true);
}

// Asks all its questions before touching a table, so each false answer leaves the data as it was.
// After that the steps depend on their order: the declaration row is saved first, then the goods
// and register rows are made for its ND, then defaults, client data and box 1 are filled in, and
// finally the three rows are posted.
bool NewDeclaration(bool clientOptional, int declType, bool fillFromClient)
{
    if (!dm || !CheckDeclNumberRequisites())
        return false;
    // Without the register in the program the client choice below can only be
    // skipped; a kind that requires a client says so there.
    if (DeclListServices().ClientRegisterAvailable && !ClientRegisterAvailable())
        return false;
    const std::optional<TClientRecord> client = ChooseClient(QStringLiteral("Выберите клиента"));
    if (!client && !clientOptional) {
        if (DeclListServices().ChooseClient)
            return false; // the choice was cancelled
        // Without the register (no workplace module) no client can be
        // chosen: the declaration is made without one rather than not at all.
        ShowWarningMsg(
            QStringLiteral("Реестр юридических лиц недоступен: декларация создается без клиента."));
    }
    const std::optional<TDeclTypeChoice> choice = ChooseDeclType(declType);
    if (!choice)
        return false;

    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    TcdsTable *reg = dm->decl_reg;
    if (!decl->Active())
        decl->Open();
    // The data module's rules run only where called: the change lock is on
    // between the steps and off for the numbering handlers.
    dm->PushChangeLock(true);
    // Runs on the normal return and also when a step below throws, so the lock pushed above is
    // always matched by one pop.
    const auto finish = qScopeGuard([&] {
        // Normally goods and reg are posted by now; this drops a row still being inserted after a
        // failure. The declaration is deliberately passed over, as is a register row that is
        // merely being edited.
        for (TcdsTable *t : {goods, reg, decl})
            if (IsEditState(t->State()) && t->State() == dsInsert && t != decl)
                t->Cancel();
        // The lock comes off before the two handlers are called, just as withRules takes it off
        // for its steps. The third character of the name picks the handler: '9' in G092, '4' in
        // G142.
        dm->PopChangeLock();
        // boxes 9 and 14 follow the boxes their names refer to
        for (const char *name : {"G092", "G142"})
            if (TField *f =
                    decl->Active() && !decl->IsEmpty() ? decl->FindField(QLatin1String(name)) : nullptr)
                name[2] == '9' ? dm->DeclG092Change(f) : dm->DeclG142Change(f);
        UpdatePartyPrintTexts(99);
    });
    // Pushes "unlocked" on top of the outer lock for one step. The inner guard pops it even if the
    // step throws, which brings the outer lock back.
    const auto withRules = [](const std::function<void()> &step) {
        dm->PushChangeLock(false);
        const auto restore = qScopeGuard([] { dm->PopChangeLock(); });
        step();
    };
    // With the lock on, the insert handlers are called by hand around Append. Type and
    // abbreviation are written before DeclNewRecord, so that handler already finds them in the
    // row.
    withRules([decl] { dm->DeclBeforeInsert(decl); });
    decl->Append();
    field(decl, "TYP_DCL")->SetAsInteger(choice->code);
    field(decl, "ABBR")->SetAsString(choice->abbreviation);
    withRules([decl] { dm->DeclNewRecord(decl); });
    // Saves the declaration before its goods row is made. ND is read only now, after the handlers
    // have run, and Edit reopens the row for the filling below.
    decl->Post();
    const QString nd = field(decl, "ND")->AsString();
    decl->Edit();

    withRules([goods] { goods->Append(); });
    // The append rules may have set these already, so ND and the item number are filled only when
    // null. The first goods item gets number 1.
    if (field(goods, "ND")->IsNull())
        field(goods, "ND")->SetAsString(nd);
    if (field(goods, "G32")->IsNull())
        field(goods, "G32")->SetAsInteger(1);
    if (reg->IsEmpty())
        reg->Append();
    else
        reg->Edit();
    setTransportFlags(*choice);

    if (fillFromClient) {
        // The defaults must go in first: they leave the placeholders that FillNewDeclFromClient
        // looks for. In the opposite order the client's values would not be written and the
        // placeholders would stay.
        for (TDataSet *t :
             {static_cast<TDataSet *>(decl), static_cast<TDataSet *>(goods), static_cast<TDataSet *>(reg)})
            ApplyFieldDefaults(choice->code, {t}, false, true);
        FillNewDeclFromClient(client ? &*client : nullptr);
        FillG36Defaults();
    }
    // Comes after the defaults, so a default for G011 or G012 wins over the abbreviation. It also
    // runs when fillFromClient is false.
    fillBox1FromType(decl, choice->abbreviation);
    PostIfEditing(goods);
    PostIfEditing(decl);
    PostIfEditing(reg);

    // When the list cannot find the new row and a client filter mode is set, the filter button's
    // handler is called and the search repeated. The second result is ignored, because the
    // declaration exists either way.
    if (TdmList *list = GetListData(); list && !list->LocateDecl(decl)) {
        TfmListGtd *window = TfmListGtd::Instance();
        if (window && DTListParams().Client.Mode != 0) {
            window->btnClientFilterClick(nullptr);
            list->LocateDecl(decl);
        }
    }
    return true;
}

// Fills the current declaration and its register row without posting them; the caller does that.
// The client may be null: its texts then count as empty, so placeholders meant for them are
// emptied.
void FillNewDeclFromClient(const TClientRecord *client)
{
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    CopyAddressList(client);

    // Written only over the placeholder the field defaults left.
    const auto placeholderText = [](TField *f, const QString &text) {
        if (holdsPlaceholder(f))
            writeText(f, text);
    };
    const auto placeholderDate = [](TField *f, const QString &text) {
        if (holdsPlaceholder(f))
            writeDate(f, text);
    };
    // The lambda is called on the spot, so clientValue is the finished "Contract" text and not a
    // function.
    const QString clientValue = [client](const char *name) {
        return client ? client->Value(QLatin1String(name)) : QString();
    }("Contract");
    placeholderText(field(decl, "G541"), graph54("НомерСвидетельства"));
    // Unlike its neighbours, an empty setting here leaves the placeholder in place.
    if (holdsPlaceholder(field(reg, "G5410")) && !CfgBrokerDocType54().isEmpty())
        writeText(field(reg, "G5410"), CfgBrokerDocType54());
    placeholderText(field(reg, "G541DOCNAME"), graph54("БрокерНаимДокумент"));
    placeholderText(field(reg, "G541_INN"), graph54("БрокерИНН54"));
    placeholderText(field(reg, "G541_KPP"), graph54("БрокерКПП54"));
    placeholderDate(field(reg, "G541D"), graph54("ДатаСвидетельства"));
    placeholderText(field(reg, "G5411"), clientValue);
    placeholderText(field(reg, "G5411DOCNAME"),
                    client ? client->Value(QStringLiteral("ContractDOCNAME")) : QString());
    placeholderDate(field(reg, "G5411D"), client ? client->Value(QStringLiteral("DLIC")) : QString());

    // Through the field settings of the type (their fill setting and the "*" default).
    const auto fillFor = [](TField *settings, TField *target, const char *name) {
        // The first field supplies the settings and the second receives the value: G54DOCID_P in
        // the register, for example, is governed by the settings of G541FIO in the declaration. If
        // either is missing, nothing is written.
        if (settings && target)
            FillFieldFromSourceFor(settings, target, graph54(name));
    };
    fillFor(field(decl, "G541FIO"), field(reg, "G54DOCID_P"), "DOCID_P");
    fillFor(field(decl, "G541FIO"), field(reg, "G54DOCIDTYPE_P"), "DOCIDTYPE_P");
    fillFor(field(decl, "G5443"), field(reg, "G54DOCID_D"), "DOCID_D");
    fillFor(field(decl, "G5443"), field(reg, "G54DOCIDTYPE_D"), "DOCIDTYPE_D");
    fillFor(field(decl, "G541"), field(reg, "G54DOCID_B"), "DOCID_B");
    fillFor(field(decl, "G541"), field(reg, "G54DOCIDTYPE_B"), "DOCIDTYPE_B");
    // inDecl tells which table holds the field: true for the declaration, false for its register
    // row. A new entry with the wrong flag is skipped silently when that table has no such field.
    const struct
    {
        bool inDecl;
        const char *field;
        const char *setting;
    } sources[] = {
        {true, "G541FIO", "ДекларантФам"},
        {false, "G5441NM", "ДекларантИмя"},
        {false, "G5441MDNM", "ДекларантОтч"},
        {false, "G54MAILTO", "ДекларантEmail"},
        {true, "G5442", "Рабочийтелефон"},
        {true, "G5443", "НаименованиеДокумента"},
        {true, "G5444", "НомерДокумента"},
        {false, "G54CC_P", "КодСтраныПаспорта"},
        {false, "G54AuthorityID_P", "ИДОргана"},
        {true, "G54DOCKINDCODE_D", "DOCKINDCODE_D"},
        {true, "G5445", "ДатаДокумента"},
        {true, "G5446", "КонецПолномочий"},
        {true, "G5447", "ДекларантДолжность"},
        {true, "G5451", "ДекларантВидДокумента"},
        {true, "G5451NAME", "ДекларантНаименованиеДокумента"},
        {false, "G54521", "ДекларантСерияДокумента"},
        {true, "G5452", "ДекларантНомерДокумента"},
        {false, "G54523", "ДекларантОрганДокумента"},
        {true, "G5453", "ДекларантДатаДокумента"},
        {false, "CERTNUMBER", "ДекларантКвалификНомер"},
        {false, "CERTDATE", "ДекларантКвалификДата"},
    };
    for (const auto &s : sources)
        if (TField *f = field(s.inDecl ? static_cast<TDataSet *>(decl) : reg, s.field))
            FillFieldFromSource(f, graph54(s.setting));
    // A date without its setting is cleared rather than left with the placeholder.
    for (const auto &[inDecl, name, setting] :
         {std::tuple{true, "G5445", "ДатаДокумента"}, std::tuple{true, "G5446", "КонецПолномочий"},
          std::tuple{true, "G5453", "ДекларантДатаДокумента"},
          std::tuple{false, "CERTDATE", "ДекларантКвалификДата"}})
        if (TField *f = field(inDecl ? static_cast<TDataSet *>(decl) : reg, name);
            f && !f->IsNull() && graph54(setting).trimmed().isEmpty()) {
            // The test looks at the setting alone, so with an empty setting any date in the field
            // is cleared, not just the placeholder.
            EditIfBrowsing(f->DataSet());
            f->Clear();
        }

    const int type = GetDeclType();
    // Condition 33 is enough by itself, while condition 24 counts only with CfgReimportCalcDate
    // off. In both cases auto-fill must be on for the type.
    if ((TypeHasCond(type, 33) || (TypeHasCond(type, 24) && !CfgReimportCalcDate())) &&
        IsFieldAutoFill(type, QStringLiteral("ctG5421"))) {
        EditIfBrowsing(decl);
        field(decl, "G5421")->SetAsVariant(dm->Now().date());
    }
    FillBox7Prefix();
    if (type == 215)
        writeText(field(decl, "_47BUN"), QStringLiteral("L"));
}

// Acts only on the "*" placeholder, so a number already in box 7 is kept. Without a configured
// customs post the star is replaced by an empty text.
void FillBox7Prefix()
{
    TField *g07 = field(dm->Decl, "G07");
    if (!g07 || g07->AsString() != u"*")
        return;
    const QString post = ListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост")).trimmed();
    if (post.isEmpty()) {
        writeText(g07, QString());
        return;
    }
    // Short codes are padded on the right with zeros to eight characters: "12345" becomes
    // "12345000". A longer code is not cut.
    writeText(g07, MakeDocNumber(post.leftJustified(8, u'0'), QString(), GetDeclCalcDate()));
}

// --- field settings of a type ----------------------------------------------------------

void SetFieldDefaultText(TField *f, int type, bool forced)
{
    if (!f || !GetFieldSetting(type, f->FieldName(), fsFill, true))
        return;
    // Only the text after the first bar is used: "a|b" gives "b", and a default without a bar is
    // taken whole.
    QString text = GetFieldDefaultRaw(type, f->FieldName(), true);
    if (const qsizetype bar = text.indexOf(u'|'); bar >= 0)
        text = text.mid(bar + 1);
    // "*" is a marker and is not written as a value. An empty default erases the field when
    // forced, and otherwise leaves it as it is.
    if (text == u"*" || (!forced && text.isEmpty()))
        return;
    writeText(f, text);
}

// Empties the current row's data fields that the type neither fills nor shows. The row enters edit
// state only when there is something to clear, and the caller must post it.
void ClearHiddenFields(TDataSet *dataSet, int type)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return;
    // Key fields are exempt, since clearing them would detach the row from its declaration. Names
    // are compared in upper case, and ND is protected even when the table does not list it as a
    // key.
    QSet<QString> keys{QStringLiteral("ND")};
    if (auto *table = qobject_cast<TcdsTable *>(dataSet))
        for (const QString &k : table->KeyFields())
            keys.insert(k.toUpper());
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        if (f->FieldKind() != fkData || f->IsNull() || keys.contains(f->FieldName().toUpper()))
            continue;
        if (GetFieldSetting(type, f->FieldName(), fsFill, true) ||
            GetFieldSetting(type, f->FieldName(), fsVisible, true))
            continue;
        EditIfBrowsing(dataSet);
        f->Clear();
    }
}

// --- change of type ---------------------------------------------------------------------

void ChangeDeclType(const QList<TDeclTypeRef> &declarations)
{
    if (!dm || declarations.isEmpty())
        return;
    if (!AskYesNo(
            QStringLiteral("Внимание! При смене типа декларации ее содержимое не изменяется! Изменить тип "
                           "деклараций?")))
        return;
    const std::optional<TDeclTypeChoice> choice = ChooseDeclType(-1);
    if (!choice)
        return;
    // Answering no still changes the type, the transport flags and the G37 defaults, and still
    // deletes box 44 documents of hidden kinds. Only the party swap, box 1 and the clearing of
    // hidden fields depend on this answer.
    const bool update = AskYesNo(QStringLiteral("Изменить информацию согласно выбранному типу?"));

    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    TcdsTable *reg = dm->decl_reg;
    TdmList *list = ExistingListData();
    TDataSet *listTable = list ? list->List() : nullptr;
    if (listTable)
        listTable->DisableControls();
    dm->PushChangeLock(true);
    // Also runs when a blocked declaration stops the loop: unposted edits are cancelled, the lock
    // is popped and the list's controls are enabled again.
    const auto finish = qScopeGuard([&] {
        for (TcdsTable *t : {goods, reg, decl})
            if (IsEditState(t->State()))
                t->Cancel();
        if (dm->Fields->Active())
            dm->Fields->SetIndexFieldNames(QStringLiteral("Field;Type"));
        dm->PopChangeLock();
        dd->ClearGraphsByDeclType();
        // Controls are enabled only on the very table that was disabled above, after it is
        // positioned on the first declaration changed.
        if (list && list->List() == listTable) {
            list->LocateND(declarations.first().nd);
            listTable->EnableControls();
        }
        if (goods->Active())
            goods->First();
        if (list)
            list->ReloadList();
    });
    TWaitCursor wait;
    const int newType = choice->code;
    const QStringList hiddenKinds = GetHiddenBox44DocKinds(newType);
    for (const TDeclTypeRef &ref : declarations) {
        if (!dm->LocateDecl(ref.nd))
            continue;
        // Declarations handled in earlier passes are already posted, and nothing here undoes them.
        if (dm->IsDeclBlocked())
            throw EZRNError(QStringLiteral("Операция прервана: декларация заблокирована."));
        writeTypeFields(*choice);
        if (reg->IsEmpty())
            reg->Append();
        setTransportFlags(*choice);
        reg->Post();

        if (update) {
            // The old type comes from the caller's reference, because writeTypeFields has already
            // overwritten TYP_DCL. Going from a type with condition 1 to one with condition 2, or
            // back, counts as a flip; an old type of 0 does not.
            const bool flips = ref.type != 0 && ((TypeHasCond(newType, 2) && TypeHasCond(ref.type, 1)) ||
                                                 (TypeHasCond(newType, 1) && TypeHasCond(ref.type, 2)));
            if (flips) {
                swapParties(decl);
                swapParties(reg);
                // The pairs do not follow the suffixes: G15A goes with G17A, but plain G15 goes
                // with G17B.
                SwapFieldValues(field(decl, "G15A"), field(decl, "G17A"));
                SwapFieldValues(field(decl, "G15"), field(decl, "G17B"));
                // The register row was posted before the swap, so the swapped parties need a
                // second post.
                PostIfEditing(reg);
            }
            // Forced, so an empty default erases the old value. That matters for the next step,
            // which fills only empty boxes: an old "ЭК" in G011 would otherwise block the "ИМ" of
            // "ИМ 40".
            for (const char *name : {"G011", "G012", "G0131", "DT"})
                SetFieldDefaultText(field(decl, name), newType, true);
            fillBox1FromType(decl, choice->abbreviation);
            // Comes last, so that values just written to fields the new type hides are removed
            // too.
            ClearHiddenFields(decl, newType);
        }

        goods->BeginBatchPost();
        for (goods->First(); !goods->Eof(); goods->Next()) {
            // Not forced: goods keep their present code when the new type has no default for it.
            SetFieldDefaultText(field(goods, "G37_1"), newType, false);
            SetFieldDefaultText(field(goods, "G37_2"), newType, false);
            if (update)
                ClearHiddenFields(goods, newType);
            PostIfEditing(goods);
        }
        goods->EndBatchPost();
        PostIfEditing(decl);

        if (hiddenKinds.isEmpty())
            continue;
        bool deleted = false;
        TcdsTable *g44 = dm->Decl_G44;
        for (goods->First(); !goods->Eof(); goods->Next())
            for (g44->First(); !g44->Eof();) {
                // Delete already leaves the cursor on the following row, so only the other branch
                // moves on. Calling Next after a deletion would skip a row.
                if (hiddenKinds.contains(g44->FieldByName(QStringLiteral("GR_DOC"))->AsString())) {
                    g44->Delete();
                    deleted = true;
                } else {
                    g44->Next();
                }
            }
        // Each step depends on the one before: the second question comes only after the box 44
        // texts were regenerated successfully. Both are asked separately for each declaration that
        // lost documents.
        if (deleted &&
            AskYesNo(QStringLiteral("Сформировать текст для печати для всех товаров в графе 44")) &&
            RegenerateG44Texts() &&
            AskYesNo(QStringLiteral("Внимание! Требуется перегенерация всех текстов для печати. Продолжаем")))
            GenerateAllOutsideTexts(99);
    }
}
