// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/dictgroups.h"

#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/pickers/codenam.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/windows/zrn_locatorintf.h"
#include "platform/db/dataset.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/zrn_stringsadapter.h"

#include <QtCore/QSet>

// The banks register of the reference data: slot 1 picks a bank, slot 3 adds one.
COM_INTERFACE(IZRNBankList, IUnknown, "{C38505B9-9B93-4088-82A0-A31B1E485AD8}");
// Calls go by position in the method table, so the order and signatures here are a binary contract
// with the implementing side. Inserting or moving a method would send calls to the wrong slot.
struct IZRNBankList : IUnknown
{
    // 0 when chosen, with `record` over the bank's row.
    virtual int Select(const QString &okpo, const QString &filial, const QString &bic,
                       IZRNDataRecord **record, const QString &caption) = 0;
    // Keeps the second slot occupied, so that Add stays in the third.
    virtual int Show() = 0;
    virtual int Add(IZRNStrings *values) = 0;

protected:
    // Protected, so nobody can delete through the interface; the reference count decides the
    // lifetime. It is not virtual because a virtual one would add entries to the method table.
    ~IZRNBankList() = default;
};

namespace {

// The gate for both Fill functions: a field is written only if it exists, is stored, is not
// numbered by the database and has automatic filling on for its document type and control.
bool DictGroupsFillable(const TFieldInfo &info)
{
    if (!info.Field || info.Field->FieldKind() != fkData || info.Field->DataType() == ftAutoInc)
        return false;
    return IsFieldAutoFill(info.DocType, info.ControlName);
}

// A key that the group lacks reads as empty text, the same as an empty field.
QString DictGroupsKeyText(const TFieldInfoList &group, const QString &key)
{
    const TField *field = FindFieldByKey(key, group);
    return field ? field->AsString() : QString();
}

// Shows a phrase list and fills the group from the chosen row.
void DictGroupsPickPhrase(const TFieldInfoList &group, const QString &list, const QString &title,
                          const QStringList &columns, const QStringList &titles)
{
    QStringList row;
    // The chosen row comes back as KEY=text lines, which FillFieldsFromValues matches to the
    // group. Any answer other than 1 leaves the fields as they were.
    if (DictPhraseList().Show(title, list, columns, titles, row) == 1)
        FillFieldsFromValues(group, row);
}

void DictGroupsOnceAdmission(const TFieldInfoList &group)
{
    TField *field = FindFieldByKey(QStringLiteral("ADM_FIELD"), group);
    if (!field || !dm_nsi)
        return;
    // CodenamSelectedCode is read only after the answer 1, so a cancelled choice does not write a
    // code left from an earlier one.
    if (SelectFromCodenam(dm_nsi->GetOnceAdmissionTable(), field->AsString(),
                          QStringLiteral("Разовое допущение транспортного средства"), {}, QString(),
                          QStringLiteral("TYPE;CODE"), false, false) == 1)
        UpdateFieldString(field, CodenamSelectedCode);
}

void DictGroupsBankList(const TFieldInfoList &group, int action)
{
    // Without a bank register in the host the action quietly does nothing, though
    // DispatchDictAction still reports it as handled.
    const ComPtr<IZRNBankList> banks = HostService<IZRNBankList>();
    if (!banks)
        return;
    // Action 2 picks from a dictionary and action 1 adds to it, as in DispatchDictAction; other
    // numbers do nothing.
    if (action == 2) {
        ComPtr<IZRNDataRecord> record;
        // The group's present OKPO, FILIAL and BIC go in with the request. Both the answer 0 and a
        // non-null record are needed before any field is filled.
        if (banks->Select(DictGroupsKeyText(group, QStringLiteral("OKPO")),
                          DictGroupsKeyText(group, QStringLiteral("FILIAL")),
                          DictGroupsKeyText(group, QStringLiteral("BIC")), record.put(),
                          QStringLiteral("Справочник банков")) == 0 &&
            record)
            FillFieldsFromRecord(group, record.get());
    } else if (action == 1) {
        QStringList values;
        CollectFieldValues(group, values);
        // The adapter is given the address of the local list. The list is declared first, so it is
        // destroyed after this reference is released.
        const ComPtr<TZRNStringsAdapter> strings = TZRNStringsAdapter::CreateWrapping(&values);
        banks->Add(strings.get());
    }
}

} // namespace

// --- the registry --------------------------------------------------------------------

QString DictGroupName(const QString &group)
{
    // The part from the first underscore on only tells groups of one dictionary apart: "Trans_1"
    // and "TRANS_2" both give "TRANS", and "KL54" stays whole.
    const qsizetype at = group.indexOf(u'_');
    return (at < 0 ? group : group.left(at)).toUpper();
}

void CopyDocFieldRegistry(TFieldInfoList &list, int docType,
                          const std::function<QString(TField *)> &controlName)
{
    list.clear();
    // A registration made again (a later data module registers the same
    // entries) replaces the earlier one, whose field may be gone.
    QSet<QString> seen;
    const auto &registry = DocFieldRegistry();
    // Walking backwards meets the newest registration of each text first; the prepend at the end
    // of the loop restores the registration order.
    for (auto it = registry.crbegin(); it != registry.crend(); ++it) {
        const auto &[text, field] = *it;
        // For "TRANS_1=F1/0" the equals sign is at 7 and the slash at 10, so the group is
        // "TRANS_1", the key is the 2 characters from 8, "F1", and the entry is not secondary.
        const qsizetype eq = text.indexOf(u'=');
        const qsizetype slash = text.lastIndexOf(u'/');
        // A missing slash gives -1, which the second test catches. An entry with a null field is
        // skipped before its text is marked as seen, so it does not hide an earlier registration
        // with a live field.
        if (eq < 0 || slash < eq || !field || seen.contains(text))
            continue;
        seen.insert(text);
        TFieldInfo info;
        info.Field = field;
        info.Key = text.mid(eq + 1, slash - eq - 1);
        info.Secondary = text.mid(slash + 1) == u"1";
        info.DocType = docType;
        info.ControlName = controlName ? controlName(field) : QString();
        list.prepend({text.left(eq), info});
    }
}

// --- look-ups ------------------------------------------------------------------------

int FindFieldInfo(const TField *field, const TFieldInfoList &list)
{
    // Without this test a null field would match an entry whose own field is null.
    if (!field)
        return -1;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].Info.Field == field)
            return i;
    return -1;
}

const TFieldInfo &FieldInfoAt(const TFieldInfoList &list, int i)
{
    // The index must be valid, so a -1 from FindFieldInfo has to be ruled out first. The reference
    // holds only while the list is unchanged.
    return list.at(i).Info;
}

bool AllowsPhraseAppend(const TField *field, const TFieldInfoList &list)
{
    // True in the same cases in which RunFieldDictAction refuses a field: it is not listed, or it
    // is a secondary member of its group.
    const int i = FindFieldInfo(field, list);
    return i < 0 || list[i].Info.Secondary;
}

TField *FindFieldByKey(const QString &key, const TFieldInfoList &group)
{
    // The first match wins, so the order of the group matters if a key occurs twice.
    for (const TFieldInfoItem &item : group)
        if (item.Info.Key.compare(key, Qt::CaseInsensitive) == 0)
            return item.Info.Field;
    return nullptr;
}

// --- the actions ---------------------------------------------------------------------

bool RunFieldDictAction(TField *field, const TFieldInfoList &list, int action)
{
    const int i = FindFieldInfo(field, list);
    if (i < 0 || list[i].Info.Secondary)
        return false;
    TFieldInfoList group;
    // Groups are compared by their full name, so an action on a field of TRANS_1 never touches the
    // fields of TRANS_2. Only afterwards is the name cut down to the dictionary.
    for (const TFieldInfoItem &item : list)
        if (item.Group == list[i].Group)
            group.append(item);
    return DispatchDictAction(DictGroupName(list[i].Group), group, action);
}

// The result tells whether the dictionary is known, not whether anything was chosen or changed. A
// known name with an action it does not support still returns true.
bool DispatchDictAction(const QString &dictionary, const TFieldInfoList &group, int action)
{
    const QString name = dictionary.toUpper();
    if (name == u"TRANS") {
        if (action == 2) {
            DictGroupsPickPhrase(
                group, QStringLiteral("CTG181"), QStringLiteral("Номер транспортного средства"),
                {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4"),
                 QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("F7")},
                {QStringLiteral("Номер тр. средства"), QStringLiteral("Номер прицепа 1"),
                 QStringLiteral("Номер прицепа 2"), QStringLiteral("Вид тр. средства"),
                 QStringLiteral("Код страны регистрации"), QStringLiteral("VIN"),
                 QStringLiteral("Наименование ТС")});
        } else if (action == 1) {
            QStringList values;
            // The values are positional, in the same order as the F1 to F7 columns above. A key
            // missing from the group adds an empty text, so the later values keep their places.
            for (int k = 1; k <= 7; ++k)
                values << DictGroupsKeyText(group, QStringLiteral("F%1").arg(k));
            DictPhraseList().Append(QStringLiteral("CTG181"), values);
        }
        return true;
    }
    static const struct
    {
        const char *name;
        const char *title;
    } kPlaceLists[] = {{"CTG2021", "Название географического пункта"},
                       {"CTG503", "Место предоставления декларации"},
                       {"CTG2023", "Место передачи товара"}};
    for (const auto &list : kPlaceLists) {
        // The names are plain ASCII and compare as Latin-1; the titles are Cyrillic and must be
        // decoded as UTF-8.
        if (name != QLatin1String(list.name))
            continue;
        if (action == 2)
            DictGroupsPickPhrase(group, name, QString::fromUtf8(list.title), {QStringLiteral("F1")},
                                 {QStringLiteral("Название")});
        else if (action == 1)
            DictPhraseList().Append(name, {DictGroupsKeyText(group, QStringLiteral("F1"))});
        return true;
    }
    if (name == u"ONCEADM") {
        if (action == 2)
            DictGroupsOnceAdmission(group);
        // Only picking is offered here; adding is accepted and does nothing.
        return true;
    }
    if (name == u"BANKLIST") {
        DictGroupsBankList(group, action);
        return true;
    }
    // Known, with nothing to do yet.
    return name == u"TAMPLAT" || name == u"USLPOST" || name == u"IZGOT" || name == u"KL54" ||
           name == u"INSURER";
}

void FillFieldsFromValues(const TFieldInfoList &group, const QStringList &values)
{
    for (const TFieldInfoItem &item : group) {
        const TFieldInfo &info = item.Info;
        // The equals sign belongs to the prefix, so the key F1 does not pick up a line "F10=...".
        const QString prefix = info.Key + u'=';
        const auto line = std::find_if(values.begin(), values.end(), [&](const QString &l) {
            return l.startsWith(prefix, Qt::CaseInsensitive);
        });
        // A key without a line leaves its field alone, whereas a line with nothing after the
        // equals sign empties a text field.
        if (line == values.end() || !DictGroupsFillable(info))
            continue;
        const QString text = line->mid(prefix.size());
        if (IsDateTimeField(info.Field)) {
            // Unlike a text field, a date is not cleared by an empty value.
            if (text.isEmpty())
                continue;
            double serial = 0;
            // Dates arrive as day serials, such as "44481", not as formatted dates. A text that is
            // no number stops the filling here; the fields earlier in the group are already
            // written.
            if (!TryStrToFloat(text, &serial))
                throw EZRNError(
                    QStringLiteral("«%1» не является числом (поле %2).").arg(text, info.Field->FieldName()));
            UpdateFieldDateTime(info.Field, serial);
        } else {
            UpdateFieldString(info.Field, text);
        }
    }
}

void FillFieldsFromRecord(const TFieldInfoList &group, IZRNDataRecord *record)
{
    if (!record)
        return;
    for (const TFieldInfoItem &item : group) {
        const TFieldInfo &info = item.Info;
        if (!DictGroupsFillable(info))
            continue;
        ComPtr<IZRNDataField> source;
        // A key that the record does not have leaves the target field unchanged.
        if (record->FindField(info.Key, source.put()) != S_OK || !source)
            continue;
        // Dates pass as numbers from record to field, without a detour through text and its
        // formats.
        if (IsDateTimeField(info.Field)) {
            double value = 0;
            source->GetAsDateTime(&value);
            UpdateFieldDateTime(info.Field, value);
        } else {
            QString text;
            source->GetAsString(&text);
            UpdateFieldString(info.Field, text);
        }
    }
}

void CollectFieldValues(const TFieldInfoList &group, QStringList &list)
{
    // Whatever the caller had in the list is dropped. Fields closed to automatic filling are
    // collected too, since that setting is about writing; only entries with a null field are left
    // out.
    list.clear();
    for (const TFieldInfoItem &item : group)
        if (item.Info.Field)
            list << item.Info.Key + u'=' + item.Info.Field->AsString();
}

// --- the small helpers ---------------------------------------------------------------

void ShowGridWarning(QWidget *control, const QString &text)
{
    // The warning is shown only if the host offers a hint service; otherwise the call has no
    // effect.
    if (const ComPtr<IZRNHintService> hints = HostService<IZRNHintService>())
        hints->ShowHint(control, QStringLiteral("Внимание"), 0, text);
}

int IndexFieldCount(TDataSet *table)
{
    return table ? table->IndexFieldCount() : 0;
}

QString IndexFieldName(TDataSet *table, int i)
{
    // A null table or an index out of range gives an empty name instead of reaching IndexFields.
    const TField *field = table && i >= 0 && i < table->IndexFieldCount() ? table->IndexFields(i) : nullptr;
    return field ? field->FieldName() : QString();
}

TDictPhraseList &DictPhraseList()
{
    // Built on the first call and shared by the whole program. It is returned by reference, so
    // functions assigned to it replace these defaults for every later caller.
    static TDictPhraseList list{
        [](const QString &, const QString &, const QStringList &, const QStringList &, QStringList &) {
            ShowInfoMsg(QStringLiteral("Список фраз пока не входит в программу."));
            // Anything but 1 counts as not chosen, so DictGroupsPickPhrase fills nothing after the
            // message.
            return 0;
        },
        [](const QString &, const QStringList &) {
            ShowInfoMsg(QStringLiteral("Список фраз пока не входит в программу."));
        }};
    return list;
}
