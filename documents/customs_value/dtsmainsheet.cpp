// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsmainsheet.h"

#include "calc/dts/dtsviewer.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/kl54.h"
#include "declaration/editors/regexchange.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

// ---- TDtsYesNoPair ----

TDtsYesNoPair::TDtsYesNoPair(QObject *owner, TDataSource *source, const QString &field, QCheckBox *yes,
                             QCheckBox *no, bool threeState)
    : QObject(owner), m_link(std::make_unique<TFieldDataLink>()), m_yes(yes), m_no(no),
      m_threeState(threeState)
{
    m_link->SetDataSource(source);
    m_link->SetFieldName(field);
    // The link reports changes of the record or the field here, so the boxes follow edits made
    // elsewhere and not only their own clicks.
    m_link->OnDataChange = [this] { show(); };
    for (QCheckBox *box : {m_yes, m_no}) {
        // The third answer lives in the field as 0 and shows as two unchecked boxes, so neither
        // box needs Qt's partially checked state.
        box->setTristate(false);
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
            if (m_showing)
                return;
            try {
                TfmDTSDocument::CheckEditable();
                Store(ClickedValue(box == m_yes, checked, m_threeState));
            } catch (const std::exception &e) {
                // Qt toggles the box before it emits clicked. When the check or the post throws,
                // the boxes are drawn from the field again so that they don't show an answer that
                // was not stored. The exception ends here because it must not pass through Qt's
                // event loop.
                show();
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        // Only the three-state pair listens for double clicks: they store 0, which in a two-state
        // pair would mean "no".
        if (m_threeState)
            box->installEventFilter(this);
    }
    show();
}

// Defined here because the header only forward-declares TFieldDataLink, and unique_ptr needs the
// complete type to delete it.
TDtsYesNoPair::~TDtsYesNoPair() = default;

// Either box yields the same answer: unchecking "НЕТ" gives 1, as checking "ДА" does. Unchecking
// "ДА" gives 2 in a three-state pair and 0 in a two-state one. A click therefore never returns a
// three-state question to unanswered; that takes the double click.
int TDtsYesNoPair::ClickedValue(bool onYes, bool checked, bool threeState)
{
    const bool yes = onYes ? checked : !checked;
    return yes ? 1 : (threeState ? 2 : 0);
}

QString TDtsYesNoPair::FieldName() const
{
    return m_link->FieldName();
}

void TDtsYesNoPair::SetEnabled(bool on)
{
    if (!m_yes || !m_no)
        return;
    m_yes->setEnabled(on);
    m_no->setEnabled(on);
}

void TDtsYesNoPair::Store(int value)
{
    TField *field = m_link->Field();
    if (!field)
        return;
    TDataSet *table = field->DataSet();
    // Null counts as different from every value, so a "no" stored as 0 in a two-state pair
    // replaces an unanswered null.
    if (field->IsNull() || field->AsInteger() != value) {
        if (!IsEditState(table->State()))
            table->Edit();
        field->SetAsInteger(value);
    }
    // Stands outside the comparison: a record that was already being edited is posted even when
    // this value is unchanged, together with its other pending fields.
    if (IsEditState(table->State()))
        table->Post();
    show();
}

void TDtsYesNoPair::show()
{
    if (!m_yes || !m_no)
        return;
    const TField *field = m_link->Field();
    // Null or blank text becomes -1, which matches neither box, so both stay unchecked. In a
    // two-state pair this keeps an unanswered question apart from a stored 0, which checks "НЕТ".
    const bool known = field && !field->IsNull() && !field->AsString().trimmed().isEmpty();
    const int value = known ? field->AsInteger() : -1;
    m_showing = true;
    m_yes->setChecked(YesChecked(value));
    m_no->setChecked(known && NoChecked(value, m_threeState));
    m_showing = false;
}

bool TDtsYesNoPair::eventFilter(QObject *watched, QEvent *event)
{
    // The first click of a double click has already stored 1 or 2 through the clicked handler;
    // this then overwrites it with 0. Returning true keeps the event from the box, which would
    // otherwise take it as a second press and toggle again on release.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == m_yes || watched == m_no)) {
        try {
            TfmDTSDocument::CheckEditable();
            Store(0);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- TfmDtsMainSheet ----

namespace {

// The box-10 fields that take no phrases.
const QStringList &DtsSheetNoPhraseFields()
{
    static const QStringList fields = {
        QStringLiteral("D10B3"),   QStringLiteral("D5441NM"),  QStringLiteral("D5441MDNM"),
        QStringLiteral("D10B5"),   QStringLiteral("D10B6"),    QStringLiteral("D10B7"),
        QStringLiteral("D10B8"),   QStringLiteral("D10B4"),    QStringLiteral("D10B10"),
        QStringLiteral("D10B111"), QStringLiteral("D10B112"),  QStringLiteral("D10B113"),
        QStringLiteral("D10B12"),  QStringLiteral("D54MAILTO")};
    return fields;
}

} // namespace

TfmDtsMainSheet::TfmDtsMainSheet(QWidget *owner, IUnknown *context) : TfmDTSDocument(owner, context)
{
    // the goods sheets' commands
    for (const char *name : {"btnCalc", "mmiCalc", "btnSplit", "mmiSplit"})
        Item(QLatin1String(name))->SetVisible(false);
}

TfmDtsMainSheet::~TfmDtsMainSheet() = default;

int TfmDtsMainSheet::GetDocumentType()
{
    return GetDtsKindSettingsType(DtsForm());
}

void TfmDtsMainSheet::RefreshView()
{
    TfmDTSDocument::RefreshView();
    // The settings may write defaults into the DTS record and post it, so a read-only viewer skips
    // them.
    if (!IsViewerReadOnly())
        UpdateDtsFieldSettings();
    const int form = DtsForm();
    MainMenuRootItem()->SetCaption(QStringLiteral("ДТС-%1").arg(form));
    if (auto *label = findChild<QLabel *>(QStringLiteral("lblDTSForm")))
        label->setText(QStringLiteral("Форма ДТС-%1").arg(form));
    // Everything is shown again before hiding, because the form may differ from the one at the
    // last refresh. Going from form 1 to form 3, the D02 lines come back and the D09 lines go.
    ShowAllFieldControls();
    // the seller's registration lines belong to the exported goods' forms, the buyer's to the imported
    if (form == 1 || form == 2)
        HideFieldControls({QStringLiteral("D02_OGRN"), QStringLiteral("D02Bottom")});
    else if (form == 3 || form == 4)
        HideFieldControls({QStringLiteral("D09_OGRN"), QStringLiteral("D09bottom")});
}

void TfmDtsMainSheet::ShowAllFieldControls()
{
    // The list holds just what HideFieldControls hid, so a control hidden for another reason is
    // not brought up here.
    for (QWidget *widget : std::as_const(m_hidden))
        if (widget)
            widget->show();
    m_hidden.clear();
}

void TfmDtsMainSheet::HideFieldControls(const QStringList &fields)
{
    // Each field stands for two widgets found by name: D02_OGRN gives ctD02_OGRN and lblD02_OGRN.
    // A missing widget is skipped, and one already hidden is not recorded. isHidden tests the
    // explicit hiding, so this also works before the window is first shown.
    for (const QString &field : fields)
        for (const QString &name : {QStringLiteral("ct") + field, QStringLiteral("lbl") + field})
            if (auto *widget = findChild<QWidget *>(name); widget && !widget->isHidden()) {
                widget->hide();
                m_hidden.append(widget);
            }
}

void TfmDtsMainSheet::BindMemoTwin(const QString &name, const QString &field)
{
    if (auto *memo = findChild<TDBMemo *>(name)) {
        // A memo starts without the focus, hence on the print field; the map keeps the name of the
        // full field for eventFilter to switch to. A sheet that has no memo of this name is left
        // as it is.
        memo->SetDataField(field + QStringLiteral("_PRINT"));
        memo->installEventFilter(this);
        m_memoTwins.insert(memo, field);
    }
}

bool TfmDtsMainSheet::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        m_memoTwins.contains(watched)) {
        auto *memo = static_cast<TDBMemo *>(watched);
        const QString full = m_memoTwins.value(watched);
        if (event->type() == QEvent::FocusIn) {
            memo->SetDataField(full);
        } else {
            // the typed text reaches the full field before the memo shows the print text again
            memo->DataLink()->UpdateDataNow();
            memo->SetDataField(full + QStringLiteral("_PRINT"));
        }
    }
    // The focus event still goes on to the inherited filter and the memo, since only the bound
    // field changes here.
    return TfmDTSDocument::eventFilter(watched, event);
}

void TfmDtsMainSheet::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The inherited call goes first so that the states set below are the final ones.
    TfmDTSDocument::UpdateContextMenu(popup, control, field);
    if (QMenu *copy = MDIContext()->findChild<QMenu *>(QStringLiteral("MDICopyItems")))
        copy->setEnabled(false);
    const bool bound = field != nullptr;
    for (const char *name : {"MDISelDict", "MDIAppDict", "MDISelPhrase", "MDIAppPhrase"})
        if (QAction *action = ContextAction(QLatin1String(name)))
            action->setEnabled(bound);
    // These fields lose only the two phrase commands; on D10B3 the dictionary commands stay
    // enabled.
    if (bound && DtsSheetNoPhraseFields().contains(field->FieldName(), Qt::CaseInsensitive))
        for (const char *name : {"MDISelPhrase", "MDIAppPhrase"})
            if (QAction *action = ContextAction(QLatin1String(name)))
                action->setEnabled(false);
}

void TfmDtsMainSheet::SelectPhrase(QWidget *control, TField *field)
{
    if (field && field->FieldName().compare(u"D0302", Qt::CaseInsensitive) == 0) {
        // Checked before the dialog opens, so the user doesn't pick a phrase that could not be
        // stored.
        CheckEditable();
        QString phrase;
        // A result of 0 leaves the field untouched.
        if (DeclWindowServices().ShowPhrases(QStringLiteral("Фраза"), QStringLiteral("CTG2021"), phrase) != 0)
            SetFieldText(field, phrase);
        return;
    }
    TfmDTSDocument::SelectPhrase(control, field);
}

void TfmDtsMainSheet::AppendToPhrases(QWidget *control, TField *field)
{
    if (field && field->FieldName().compare(u"D0302", Qt::CaseInsensitive) == 0) {
        // Pending input is posted first, so the phrase is taken from the field after the edit is
        // complete.
        PostChanges();
        DeclWindowServices().AddPhrase(QStringLiteral("CTG2021"), field->AsString());
        return;
    }
    TfmDTSDocument::AppendToPhrases(control, field);
}

void TfmDtsMainSheet::AppendToDict(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field) {
        ShowErrorMsg(QStringLiteral("Поле БД не задано"));
        return;
    }
    // The inherited append runs in addition to the branches below, not instead of them; a derived
    // sheet turns it off through the flag.
    if (m_inheritedDictAppend)
        TfmDTSDocument::AppendToDict(control);
    const QString name = field->FieldName();
    // Directory fields are tested before the prefixes and return, so one command never runs both
    // branches.
    if (IsDtsDirectoryField(name)) {
        PostChanges();
        AppendKL54Declarant(DtsRecord()->FieldByName(QStringLiteral("D10B3"))->AsString(), {dm->dts},
                            KL54DtsAuthorityMap(), KL54DtsPersonMap(), nullptr);
        return;
    }
    // The first three letters pick the participant: D09_OGRN gives D09 and goes to the register,
    // while D0302 gives D03 and nothing more happens.
    const QString prefix = name.left(3).toUpper();
    if (prefix == u"D02" || prefix == u"D09" || prefix == u"D14") {
        PostChanges();
        AppendDtsParticipantToRegister(prefix, 0);
    }
}

void TfmDtsMainSheet::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    TfmDTSDocument::FormKeyDown(key, shift);
    // Masking drops other modifiers such as the keypad one, so Shift+PageUp works from either key
    // block, while Ctrl+Shift+PageUp does not match. A key the inherited handler has set to 0 does
    // not match either.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_PageUp && mods == Qt::ShiftModifier) {
        ShowWindowDeferred(this, dwkGoods);
        key = 0;
    }
}

void TfmDtsMainSheet::BeforeHide()
{
    // Edits are posted while the sheet is still showing, before the inherited hiding steps run.
    PostChanges();
    TfmDTSDocument::BeforeHide();
}
