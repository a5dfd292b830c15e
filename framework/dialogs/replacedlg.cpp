// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/replacedlg.h"

#include "framework/controls/btchkbox.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <utility>
#include <vector>

namespace {

// The last texts and choice, kept between calls.
QString s_lastFind;
QString s_lastReplace;
// Set whenever the dialog is confirmed and read by ReplaceInDataset right after it. A confirmed
// deletion sets it to false, because that dialog has no field panel.
bool s_currentField = false;

QComboBox *replaceCombo(QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    // Qt must not add typed texts by itself; the history changes only in toTopOfHistory, after OK.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(320);
    return combo;
}

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    // The limit counts from the top, so the lowest entries drop out once a new text makes the list
    // too long.
    for (int i = 0; i < combo->count() && i < TfmReplace::MaxHistory; ++i)
        items.append(combo->itemText(i));
    return items;
}

// Puts the current text first without making a duplicate. A new text is inserted; a known one
// changes places with the first entry, so with a, b, c and the text c the list becomes c, b, a.
void toTopOfHistory(QComboBox *combo)
{
    // Copied before the list changes, because inserting or renaming items can rewrite the edit
    // line.
    const QString text = combo->currentText();
    const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0)
        combo->insertItem(0, text);
    else if (at > 0) {
        const QString first = combo->itemText(0);
        combo->setItemText(0, text);
        combo->setItemText(at, first);
    }
    combo->setCurrentIndex(0);
}

// Empty, or a date/time value other than zero.
bool replaceTimeText(const QString &text)
{
    if (text.isEmpty())
        return true;
    TDateTime value = 0;
    // A text that parses to the zero value is refused as well, not only one that fails to parse.
    return TryStrToDateTime(text, &value) && value != 0;
}

bool isStringField(const TField *field)
{
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
        return true;
    default:
        return false;
    }
}

// Decides which fields a search may touch. Text fields qualify unless they are named ND in any
// case, numeric fields always do, and date fields only when timeFlag says that the texts are empty
// or dates. All other types are passed over.
bool isEligibleField(const TField *field, bool timeFlag)
{
    if (isStringField(field))
        return field->FieldName().compare(QStringLiteral("ND"), Qt::CaseInsensitive) != 0;
    if (field->IsNumeric())
        return true;
    const TFieldType t = field->DataType();
    return timeFlag && (t == ftDate || t == ftDateTime || t == ftTimeStamp);
}

// An empty search text looks for empty fields, null or not. Otherwise it is a case-sensitive
// search within the field's text, also for numbers: "12" matches 3124.
bool fieldMatches(const TField *field, const QString &find)
{
    if (find.isEmpty())
        return field->IsNull() || field->AsString().isEmpty();
    return !field->IsNull() && field->AsString().contains(find, Qt::CaseSensitive);
}

// As the data layer's UpdateFieldString: edit first, an empty text clears.
void replaceFieldText(TField *field, const QString &text)
{
    // Leaves the record alone when the text is already there, so no needless edit starts. The
    // exception is an empty text on a field that is not null: it looks the same but still has to
    // be cleared to null.
    if (field->AsString() == text && !(text.isEmpty() && !field->IsNull()))
        return;
    TDataSet *ds = field->DataSet();
    // The first changed field of a record opens the edit, and the others join it, so the caller
    // can post once.
    if (!IsEditState(ds->State()))
        ds->Edit();
    if (text.isEmpty())
        field->Clear();
    else
        field->SetAsString(text);
}

// Enables the dataset's controls again however the walk ends.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TDataSet *ds) : m_ds(ds) { m_ds->DisableControls(); }
    // Runs on an exception too; otherwise the controls would stay switched off after a failed edit
    // or delete.
    ~TControlsDisabled() { m_ds->EnableControls(); }
    // A copy would enable the controls a second time for a single disable.
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    TDataSet *m_ds;
};

} // namespace

TfmReplace::TfmReplace(int mode, bool withField, QWidget *parent) : TDForm(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("fmReplace"));
    setWindowTitle(mode == DeleteMode ? QStringLiteral("Поиск информации и удаление запией")
                                      : QStringLiteral("Поиск и замена информации"));

    auto *findGroup = new QGroupBox(QStringLiteral("Найти"), this);
    findGroup->setObjectName(QStringLiteral("gbFind"));
    m_findEdit = replaceCombo(findGroup, QStringLiteral("FindEdit"));
    (new QVBoxLayout(findGroup))->addWidget(m_findEdit);

    m_replaceGroup = new QGroupBox(QStringLiteral("Заменить на"), this);
    m_replaceGroup->setObjectName(QStringLiteral("gbReplace"));
    m_replaceEdit = replaceCombo(m_replaceGroup, QStringLiteral("ReplaceEdit"));
    (new QVBoxLayout(m_replaceGroup))->addWidget(m_replaceEdit);

    m_fieldPanel = new QWidget(this);
    m_fieldPanel->setObjectName(QStringLiteral("pnField"));
    m_cbField = new TBitCheckBox(m_fieldPanel);
    m_cbField->setObjectName(QStringLiteral("cbField"));
    m_cbField->SetCaption(QStringLiteral("в текущем поле"));
    m_cbField->setMinimumSize(160, 17);
    auto *fieldRow = new QHBoxLayout(m_fieldPanel);
    fieldRow->setContentsMargins(8, 0, 0, 0);
    fieldRow->addWidget(m_cbField);
    fieldRow->addStretch();

    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // The histories are put in order before accept sets the result, since SaveState writes the
    // lists of the combos as soon as the result is Accepted.
    connect(ok, &QPushButton::clicked, this, [this] {
        OkClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *root = new QVBoxLayout(this);
    root->addWidget(findGroup);
    root->addWidget(m_replaceGroup);
    root->addWidget(m_fieldPanel);
    root->addLayout(buttons);
    // Ties the window to the layout's size hint, which does not count hidden widgets; the user
    // cannot resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // The window shrinks by what it does not show.
    m_replaceGroup->setVisible(mode != DeleteMode);
    m_fieldPanel->setVisible(withField);
}

bool TfmReplace::FieldPanelShown() const
{
    // isVisible would be false once the dialog has closed, and ShowReplaceDialog asks after exec.
    // isVisibleTo tells whether the panel would show if the dialog did.
    return m_fieldPanel->isVisibleTo(this);
}

// Each mode has its own section, so searches for replacing and for deleting keep separate
// histories.
QString TfmReplace::GetSectionName() const
{
    switch (m_mode) {
    case ReplaceMode:
        return QStringLiteral("ReplaceDLG");
    case DeleteMode:
        return QStringLiteral("DeleteDLG");
    default:
        return TDForm::GetSectionName();
    }
}

void TfmReplace::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    // The list is kept beside the combo, because SaveState needs the stored version again after a
    // cancel.
    ReadData3Strings(section, m_findEdit->objectName(), m_storedFind);
    m_findEdit->clear();
    // Filling an emptied combo makes its first entry current and puts it in the edit line, so a
    // text to be offered must be set after loading.
    m_findEdit->addItems(m_storedFind);
    if (m_mode == ReplaceMode) {
        ReadData3Strings(section, m_replaceEdit->objectName(), m_storedReplace);
        m_replaceEdit->clear();
        m_replaceEdit->addItems(m_storedReplace);
    }
}

void TfmReplace::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    // The state's section is written anew: a cancelled dialog puts back the
    // histories as they were stored.
    const bool ok = result() == QDialog::Accepted;
    TData3Ini ini;
    ini.WriteStrings(section, m_findEdit->objectName(), MaxHistory,
                     ok ? comboItems(m_findEdit) : m_storedFind);
    if (m_mode == ReplaceMode)
        ini.WriteStrings(section, m_replaceEdit->objectName(), MaxHistory,
                         ok ? comboItems(m_replaceEdit) : m_storedReplace);
}

void TfmReplace::OkClick()
{
    toTopOfHistory(m_findEdit);
    if (m_mode == ReplaceMode)
        toTopOfHistory(m_replaceEdit);
}

bool ReplaceInCurrentField()
{
    return s_currentField;
}

// Runs the dialog and hands out the texts. They are written only when the answer is true. The last
// texts and the field choice are remembered after each OK, even if the texts are then refused as
// unusable.
bool ShowReplaceDialog(int mode, QString &findText, QString &replaceText, TField *currentField)
{
    TfmReplace dialog(mode, currentField != nullptr);
    dialog.Construct();
    // Set after Construct, so that the last text wins over anything put in the edit line while the
    // form was being built.
    dialog.FindEdit()->setCurrentText(s_lastFind);
    if (mode == TfmReplace::ReplaceMode)
        dialog.ReplaceEdit()->setCurrentText(s_lastReplace);
    // Ticked whenever there is a current field; the earlier choice is not brought back.
    dialog.FieldCheck()->SetChecked(currentField != nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString find = dialog.FindEdit()->currentText();
    const QString replace = mode == TfmReplace::ReplaceMode ? dialog.ReplaceEdit()->currentText() : QString();
    s_lastFind = find;
    if (mode == TfmReplace::ReplaceMode)
        s_lastReplace = replace;
    s_currentField = dialog.FieldPanelShown() && dialog.FieldCheck()->Checked();
    // Equal texts would change nothing. In DeleteMode replace is empty, so this also refuses an
    // empty search, which would otherwise delete each record with an empty field. An empty search
    // for replacing is accepted only with a current field.
    if (find == replace || (find.isEmpty() && !currentField))
        return false;
    findText = find;
    replaceText = replace;
    return true;
}

// Works in two passes: the first notes a bookmark and the matching fields of each record, the
// second edits them. Editing during the walk could move a record in a sorted or filtered dataset,
// and the walk might then skip it or meet it twice.
bool ReplaceInDataset(TDataSet *dataSet, TField *currentField, bool silent)
{
    if (!dataSet)
        throw EZRNError(QStringLiteral("Не задан набор данных."));
    QString find, replace;
    if (!ShowReplaceDialog(TfmReplace::ReplaceMode, find, replace, currentField))
        return false;
    const bool onlyCurrent = currentField && s_currentField;
    // Both texts must be empty or dates. If a date is sought and the new text is "abc", date
    // fields stay out, since they could not hold it.
    const bool timeFlag = replaceTimeText(find) && replaceTimeText(replace);

    int count = 0;
    {
        // The inner block ends before the message below, so the controls work again while the user
        // reads it.
        TControlsDisabled disabled(dataSet);
        std::vector<std::pair<TBookmark, QList<TField *>>> found;
        dataSet->First();
        while (!dataSet->Eof()) {
            QList<TField *> fields;
            for (int i = 0; i < dataSet->FieldCount(); ++i) {
                TField *field = dataSet->Fields(i);
                if (!field->Visible() || (onlyCurrent && field != currentField))
                    continue;
                if (!isEligibleField(field, timeFlag) || !fieldMatches(field, find))
                    continue;
                // With an empty search the new text becomes the whole content, so it must fit: a
                // field of size 3 is passed over for "abcd". Size 0 is taken as having no limit.
                if (isStringField(field) && find.isEmpty() && field->Size() > 0 &&
                    replace.size() > field->Size())
                    continue; // too short for the new text
                fields.append(field);
            }
            // The bookmark must be taken before Next, while the cursor is still on the matching
            // record.
            if (!fields.isEmpty())
                found.emplace_back(dataSet->GetBookmark(), fields);
            dataSet->Next();
        }
        for (const auto &[bookmark, fields] : found) {
            dataSet->GotoBookmark(bookmark);
            for (TField *field : fields) {
                QString text = replace;
                // Only with both texts present is a part exchanged: "ab1ab" with "ab" to "x" gives
                // "x1x". With an empty new text the whole field is cleared, not just the matching
                // part; with an empty search the new text fills the field.
                if (!find.isEmpty() && !replace.isEmpty())
                    text = field->AsString().replace(find, replace, Qt::CaseSensitive);
                replaceFieldText(field, text);
                // Counts fields, not places within them: "ab1ab" adds one.
                ++count;
            }
            // One post for all fields of the record, and none if no edit was opened.
            if (IsEditState(dataSet->State()))
                dataSet->Post();
        }
    }
    if (!silent) {
        if (count > 0)
            ShowInfoMsgFmt(QStringLiteral("Операция завершена. Сделано %d замен(а)."), {count});
        else
            ShowInfoMsg(QStringLiteral("Операция завершена. Не сделано ни одной замены."));
    }
    return count > 0;
}

bool DeleteInDataset(TDataSet *dataSet, bool silent)
{
    if (!dataSet)
        throw EZRNError(QStringLiteral("Не задан набор данных."));
    QString find, replace;
    // No field is passed, so the dialog shows no field panel and refuses an empty search text.
    if (!ShowReplaceDialog(TfmReplace::DeleteMode, find, replace, nullptr))
        return false;
    const bool timeFlag = replaceTimeText(find);
    int count = 0;
    {
        TControlsDisabled disabled(dataSet);
        dataSet->First();
        while (!dataSet->Eof()) {
            bool matched = false;
            // Stops at the first matching field, as one match is enough to delete the record.
            // Unlike ReplaceInDataset, it does not test whether a field is visible.
            for (int i = 0; i < dataSet->FieldCount() && !matched; ++i) {
                const TField *field = dataSet->Fields(i);
                matched = isEligibleField(field, timeFlag) && fieldMatches(field, find);
            }
            // The cursor advances only when nothing was deleted. The loop relies on Delete to
            // bring up the following record; a Next after it would leave that record unchecked.
            if (matched) {
                dataSet->Delete();
                ++count;
            } else
                dataSet->Next();
        }
    }
    if (!silent) {
        if (count > 0)
            ShowInfoMsgFmt(QStringLiteral("Операция завершена. Удалено %d записей."), {count});
        else
            ShowInfoMsg(QStringLiteral("Операция завершена. Не удалено ни одной записи."));
    }
    return count > 0;
}
