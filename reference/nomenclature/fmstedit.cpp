// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/fmstedit.h"

#include "data/intf/zrn_recordintf.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/editst.h"
#include "reference/nomenclature/itemrates.h"
#include "reference/nomenclature/ratevariant.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// Key under which CanClose asks its question through AskYesNoRememberedValue.
const QString s_stEditCloseKey = QStringLiteral("{00C555DD-8249-489E-8EF2-1C4907A20B47}");

// Posts an edited or inserted row; a failing post cancels the row, silently.
void StEditPostOrCancel(IZRNDataRecord *record)
{
    if (record)
        record->SafePost();
}

// A null or inactive record counts as having no rows. IsEmpty is asked first where the record
// offers it, because Eof speaks of the cursor's position; it serves only records without
// IZRNDataRecord3.
bool StEditHasRows(IZRNDataRecord *record)
{
    if (!record || !record->IsActive())
        return false;
    ComPtr<IZRNDataRecord3> r3;
    if (Supports(record, r3))
        return !r3->IsEmpty();
    return !record->Eof();
}

// The record must not be null. With required set, a missing field raises an error naming it;
// otherwise it reads as an empty string, which callers cannot tell from an empty value.
QString StEditText(IZRNDataRecord *record, const QString &name, bool required)
{
    ComPtr<IZRNDataField> field;
    if (required)
        SafeCallCheck(record->FieldByName(name, field.put()),
                      QStringLiteral("Field '%1' not found").arg(name));
    else if (record->FindField(name, field.put()) != S_OK)
        return QString();
    QString text;
    if (field)
        field->GetAsString(&text);
    return text;
}

} // namespace

// Each list holds the fields that make up one rate or sign. RevertToBase passes the lists one by
// one to CopyFieldsFromBase, which skips names the item record lacks, so a list may name fields
// that not every item has.
const QList<QStringList> &StEditRevertFieldSets()
{
    static const QList<QStringList> sets{
        {"EXP", "EXPEDI", "EXPCODE", "EXP2", "EXPEDI2", "EXPSIGN", "EXP3", "EXPEDI3", "EXPSIGN2"},
        // the preference is part of the duty's text: the base rate's, or none
        {"IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMPSIGN", "IMP3", "IMPEDI3", "IMPSIGN2", "IMPPREF"},
        {"AKC", "AKC2", "AKCSIGN", "AKCEDI", "AKCEDI2", "AKC3", "AKCEDI3", "AKCSIGN2", "AKCCODE"},
        {"NDS", "NDSEDI"},
        {"NOPREF"},
        {"LICEXP"},
        {"LICIMP"},
        {"SAFETY"},
        {"IMPDEMP", "IMPDEMP2", "IMPDEMPSIGN", "IMPDEMPEDI", "IMPDEMPEDI2", "STUFF", "STUFF1"},
        {"REG"},
        {"FEES", "FEESEDI"},
        {"MARK"},
        {"ECO"},
        {"PREF92"},
        {"TRACE", "TRACEEDI"},
        {"PENEXP"},
        {"PENIMP"},
    };
    return sets;
}

TfmStEdit::TfmStEdit(QWidget *owner) : TfmShowSt(owner)
{
    setObjectName(QStringLiteral("fmStEdit"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Errors of the record layer are shown here, since an exception must not leave a slot and pass
    // through Qt's event loop. The same holds for the manual edit button below.
    connect(btnRevertToBase, &QAction::triggered, this, [this] {
        try {
            btnRevertToBaseClick();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
    connect(btnManualEdit, &QAction::triggered, this, [this] {
        try {
            btnManualEditClick();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
    Construct();
}

// Version and code come from the base record, so base must be non-null and have both fields; a
// VERSION that is not a number gives 0. SetCode goes last, when the country, flags, records,
// version and name it belongs to are already set.
void TfmStEdit::FillForItem(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                            IZRNDataRecord *baseCountries, const QString &name, const QString &country,
                            int modeFlags)
{
    // Without the reset, notes opened for a previous item would count as seen in CanClose.
    m_notesSeen.fill(false);
    SetCountry(country);
    SetModeFlags(modeFlags);
    SetRecords(item, itemCountries, base, baseCountries);
    SetVersion(StEditText(base, QStringLiteral("VERSION"), true).toInt());
    SetName(name);
    SetCode(StEditText(base, QStringLiteral("CODE"), true));
}

int TfmStEdit::ShowForItem(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                           IZRNDataRecord *baseCountries, const QString &name, const QString &country,
                           int modeFlags)
{
    FillForItem(item, itemCountries, base, baseCountries, name, country, modeFlags);
    return RunReferenceDialog(this);
}

// Replaces whatever the base class left in m_shownTexts with the texts of the item's own records,
// while m_baseTexts stays as the value to compare with. The array is emptied first so that no text
// of an earlier fill survives.
void TfmStEdit::ComputeRateTexts()
{
    TfmShowSt::ComputeRateTexts();
    m_shownTexts = TTnvRateTexts();
    FillRateTextsFromRecords(m_item.get(), m_itemCountries.get(), m_shownTexts, m_country);
}

// Kind 30 lives in the item's country records, not in the item itself. When they have no rows the
// label reads "Нет", and that word, not texts[30], is compared with the base text for the colour.
void TfmStEdit::ShowRateTexts(const TTnvRateTexts &texts)
{
    TfmShowSt::ShowRateTexts(texts);
    QLabel *other = RateLabel(30);
    if (!StEditHasRows(m_itemCountries.get())) {
        other->setText(QStringLiteral("Нет"));
        ColourRateLabel(other, other->text(), m_baseTexts[30], CachedDefaultSignText(30));
        return;
    }
    other->setText(texts[30]);
    ColourRateLabel(other, texts[30], m_baseTexts[30], CachedDefaultSignText(30));
}

void TfmStEdit::UpdateNoteButtons()
{
    TfmShowSt::UpdateNoteButtons();
    btnImpOther->setVisible(m_homeCountry && BaseHasCountryRows());
}

void TfmStEdit::SetupRows()
{
    TfmShowSt::SetupRows();
    btnManualEdit->setVisible(true);
    btnRevertToBase->setVisible(true);
}

// After the base class has opened the notes, lets the user pick a variant of the rate and reads
// the text back from the record. Only the text of this kind is renewed before the window is
// redrawn.
void TfmStEdit::OpenNotes(int kind, int indicator)
{
    TfmShowSt::OpenNotes(kind, indicator);
    // The kind indexes the text arrays below, so one outside 0 to TnvSignCount - 1 stops here.
    if (kind < 0 || kind >= TnvSignCount)
        return;
    const QString home = QStringLiteral("643");
    if (kind == 30) {
        if (!m_itemCountries)
            return;
        ChooseRateVariant(m_version, 30, m_code, m_baseTexts[30], m_itemCountries.get(),
                          m_baseCountries.get(), 0, home);
        m_shownTexts[30] = RateTextFromRecord(30, m_itemCountries.get(), home);
    } else {
        // Only kinds 1 to 3 depend on the chosen country: with m_country "156", kind 2 asks for
        // "156" and kind 4 for "643".
        const QString country = kind >= 1 && kind <= 3 ? m_country : home;
        ChooseRateVariant(m_version, kind, m_code, m_baseTexts[kind], m_item.get(), m_base.get(), indicator,
                          country);
        m_shownTexts[kind] = RateTextFromRecord(kind, m_item.get(), home);
    }
    ShowRateTexts(m_shownTexts);
}

// Compares the texts last computed, so ComputeRateTexts must have run. Groups for the home country
// only are skipped for another country, as are those whose base indicator is "1". A shown "5%"
// against a base "10%" adds the group's word.
QStringList TfmStEdit::MismatchedGroupWords() const
{
    QStringList words;
    for (const TTnvRateGroup &g : TnvRateGroups()) {
        if (g.HomeOnly && !m_homeCountry)
            continue;
        if (StEditText(m_base.get(), g.Indicator, true).trimmed() == QStringLiteral("1"))
            continue;
        if (m_shownTexts[g.Sign] != m_baseTexts[g.Sign])
            words.append(g.Word);
    }
    return words;
}

void TfmStEdit::FormActivate()
{
    if (m_modeFlags & TnvRatesReimportWarning)
        ShowWarningMsg(
            QStringLiteral("Внимание! В режиме реимпорта требуется ввести ставки пошлин, акциза, "
                           "внутреннего акциза и НДС вручную, для чего следует нажать кнопку слева от "
                           "наименования товара!"));
    // With no base row there is nothing to compare with or copy from.
    if (!(m_modeFlags & TnvRatesOfferReplacement) || TnvRecordHasNoRow(m_base.get()))
        return;
    const QStringList words = MismatchedGroupWords();
    if (words.isEmpty())
        return;
    if (!AskYesNoWarning(QStringLiteral("Внимание!\r\nСтавка %1 не соответствует ТН ВЭД!\r\nЗаменить "
                                        "имеющуюся ставку на значение из ТН ВЭД")
                             .arg(words.join(QStringLiteral(", ")))))
        return;
    int copied = 0;
    // Groups are found again by their word, so groups sharing a word are replaced together.
    for (const TTnvRateGroup &g : TnvRateGroups())
        if (words.contains(g.Word))
            copied += CopyListedFieldsFromBase(m_item.get(), m_base.get(), g.Fields);
    if (copied)
        refreshTexts();
}

// Asks at most once: the first visible "Выбрать !!!" button with unseen notes decides. The
// question is whether to go on viewing, so the answer is negated: yes returns false and keeps the
// window open.
bool TfmStEdit::CanClose()
{
    if (!(m_modeFlags & TnvRatesAskBeforeClose))
        return true;
    for (QToolButton *b : findChildren<QToolButton *>()) {
        // isVisibleTo tells whether the button would show with the window, so the check does not
        // depend on the window itself being on screen.
        if (b->text() != QStringLiteral("Выбрать !!!") || !b->isVisibleTo(this))
            continue;
        const int kind = b->property("tag").toInt();
        if (kind < 0 || kind >= TnvSignCount || NotesSeen(kind))
            continue;
        return !AskYesNoRememberedValue(QStringLiteral("Внимание! Не все примечания просмотрены! Есть "
                                                       "примечания по ставкам, которые влияют на расчет. "
                                                       "Продолжить просмотр ставок/признаков?"),
                                        s_stEditCloseKey, QString(), idNo);
    }
    return true;
}

// Returning without calling the base class is what refuses the close; the result is then dropped
// and the dialog goes on.
void TfmStEdit::done(int result)
{
    if (!CanClose())
        return;
    TfmShowSt::done(result);
}

bool TfmStEdit::event(QEvent *event)
{
    // The base class handles the event first and its answer is returned unchanged; the activation
    // work is an addition and does not consume the event.
    const bool handled = TfmShowSt::event(event);
    if (event->type() == QEvent::WindowActivate) {
        try {
            FormActivate();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    }
    return handled;
}

// The order matters: ShowRateTexts draws m_shownTexts, which ComputeRateTexts has just refilled
// from the records.
void TfmStEdit::refreshTexts()
{
    ComputeRateTexts();
    ShowRateTexts(m_shownTexts);
}

void TfmStEdit::btnRevertToBaseClick()
{
    if (!AskYesNo(QStringLiteral("Заменить ставки на базовые?")))
        return;
    RevertToBase();
    refreshTexts();
}

void TfmStEdit::btnManualEditClick()
{
    EditRatesManually(m_item.get(), m_itemCountries.get(), m_base.get(), m_baseCountries.get(), m_country,
                      m_modeFlags & 0x10);
    refreshTexts();
}

// Puts the item into edit mode and leaves it there; posting is the caller's task, as RevertToBase
// does once after all its sets.
void TfmStEdit::CopyFieldsFromBase(const QStringList &fields)
{
    IZRNDataRecord *item = m_item.get();
    SafeCallCheck(item->Edit());
    for (const QString &name : fields) {
        ComPtr<IZRNDataField> target;
        if (item->FindField(name, target.put()) != S_OK || !target)
            continue;
        const QString value = StEditText(m_base.get(), name, false);
        // An empty base value clears the field instead of storing an empty string. A field the
        // base record lacks also reads as empty, so the item's value is cleared then too.
        if (value.isEmpty())
            SafeCallCheck(target->Clear());
        else
            SafeCallCheck(target->SetAsString(value));
    }
}

void TfmStEdit::RevertToBase()
{
    for (const QStringList &set : StEditRevertFieldSets())
        CopyFieldsFromBase(set);
    StEditPostOrCancel(m_item.get());
    CopyOtherCountryRowFromBase();
}

// The item's country rows are deleted before the base is looked at, so a base without rows leaves
// the item with none. Otherwise exactly one row is added, taken from the base record's current
// row.
void TfmStEdit::CopyOtherCountryRowFromBase()
{
    IZRNDataRecord *rows = m_itemCountries.get();
    if (!rows)
        return;
    SafeCallCheck(rows->DeleteAll());
    if (!StEditHasRows(m_baseCountries.get()))
        return;
    SafeCallCheck(rows->Append());
    const auto put = [rows](const char *name, const QString &value) {
        ComPtr<IZRNDataField> f;
        SafeCallCheck(rows->FieldByName(QLatin1String(name), f.put()),
                      QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
        SafeCallCheck(f->SetAsString(value));
    };
    // The new row is tied to the item by its G33 and G32, both of which must exist. Prz gets 30,
    // the kind under which the window shows these rows.
    put("Code", StEditText(m_item.get(), QStringLiteral("G33"), true));
    put("G32", StEditText(m_item.get(), QStringLiteral("G32"), true));
    put("Prz", QStringLiteral("30"));
    // A field missing in the base gives an empty string here, but one missing in the target rows
    // raises an error, unlike in CopyFieldsFromBase.
    for (const char *f : {"CC", "Min", "Max", "TypeMin", "TypeMax", "Sign", "Sign2", "Min2", "TypeMin2"})
        put(f, StEditText(m_baseCountries.get(), QLatin1String(f), false));
    StEditPostOrCancel(rows);
}
