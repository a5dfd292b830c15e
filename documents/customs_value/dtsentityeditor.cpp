// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsentityeditor.h"

#include "declaration/editors/addresses.h"
#include "declaration/editors/addresslists.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/regexchange.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

// Edits a DTS participant with the declaration's participant form, redirected to the DTS record. A
// subclass constructor sets the title and calls BuildDtsEditor, which lets the base class create
// the controls and then moves them to dm->dsDts under translated field names. The box number of
// the subclass gives the field prefix, and the prefix in turn selects the fields, the addresses
// and the register entry. Pending edits are posted before another dialog or the register works
// with the record, and on closing. RunDtsParticipantEditor chooses the subclass by the panel tag.
TfmDTSEntityEditor::TfmDTSEntityEditor(QWidget *owner, TMDIChildForm *ownerWindow)
    : TfmEntityEditor(owner, ownerWindow)
{}

TfmDTSEntityEditor::~TfmDTSEntityEditor() = default;

// Swaps only the part after the prefix: with prefix D02, "D024C" becomes "D02_INN" and "D0271"
// becomes "D02A_KPP". A tail that is not in the table is kept, and a name without the prefix comes
// back unchanged.
QString TfmDTSEntityEditor::DtsFieldName(const QString &prefix, const QString &declarationField)
{
    if (!declarationField.startsWith(prefix, Qt::CaseInsensitive))
        return declarationField;
    const QString tail = declarationField.mid(prefix.size());
    // the DTS names the registration codes with an underscore
    static const QHash<QString, QString> renamed = {
        {QStringLiteral("0"), QStringLiteral("_OGRN")},
        {QStringLiteral("4C"), QStringLiteral("_INN")},
        {QStringLiteral("7"), QStringLiteral("_KPP")},
        {QStringLiteral("71"), QStringLiteral("A_KPP")},
        {QStringLiteral("AUTHORITYID"), QStringLiteral("AuthorityID")}};
    return prefix + renamed.value(tail.toUpper(), tail);
}

// Called from the subclass constructor because GetGraphNumber and BuildBoxControls are virtual: in
// this class's own constructor the subclass overrides would not be reached yet.
void TfmDTSEntityEditor::BuildDtsEditor()
{
    BuildEditor();
    const QString p = GetFieldPrefix();
    TDataSource *source = dm ? dm->dsDts : nullptr;
    for (QWidget *widget : findChildren<QWidget *>()) {
        // A control without a field name stays unbound; the others still carry the declaration's
        // names, which are translated here exactly once.
        auto *control = dynamic_cast<TDBControl *>(widget);
        if (!control || control->DataField().isEmpty())
            continue;
        control->SetDataSource(source);
        control->SetDataField(DtsFieldName(p, control->DataField()));
    }
    // Detached only after the controls have moved to the DTS source, so the form no longer follows
    // the declaration record through these two sources.
    dsDecl->SetDataSet(nullptr);
    dsDecl_reg->SetDataSet(nullptr);
}

QString TfmDTSEntityEditor::GetFieldPrefix()
{
    // Pads to two digits: box number 2 gives "D02" and 14 gives "D14".
    return QStringLiteral("D%1").arg(GetGraphNumber(), 2, 10, QLatin1Char('0'));
}

bool TfmDTSEntityEditor::GetHelpTopic(QString &topic)
{
    topic = QStringLiteral("DTC1");
    return true;
}

int TfmDTSEntityEditor::GetDocumentType()
{
    // With no open DTS record the form counts as 0, so a settings type is still returned.
    const TField *form = dm && dm->dts && dm->dts->Active() && !dm->dts->IsEmpty()
                             ? dm->dts->FindField(QStringLiteral("Form"))
                             : nullptr;
    return GetDtsKindSettingsType(form ? form->AsString().toInt() : 0);
}

void TfmDTSEntityEditor::PostChanges()
{
    // Posts only a record being edited, so repeated calls do nothing more.
    if (dm && dm->dts && dm->dts->Active() && IsEditState(dm->dts->State()))
        dm->dts->Post();
}

void TfmDTSEntityEditor::AppendToDict(QWidget *, TField *)
{
    // The register call receives just the prefix and the register kind, not the typed values, so
    // pending edits must be in the record first.
    PostChanges();
    AppendDtsParticipantToRegister(GetFieldPrefix(), GetRegisterKind());
}

bool TfmDTSEntityEditor::PrepareEdit(bool allFields)
{
    // The base class prepares the form first, so the hiding below has the last word on what is
    // visible.
    const bool result = TfmEntityEditor::PrepareEdit(allFields);
    // the DTS has no OKPO, OKATO and enterprise type
    for (const char *name : {"ctOKPO", "ctOKATO", "ctFirmType"})
        if (QWidget *control = Control(QLatin1String(name)))
            control->hide();
    // The labels are found by their exact caption; if the base form's wording changes, this list
    // must change with it.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->text() == u"ОКПО" || label->text() == u"ОКАТО" || label->text() == u"Тип пред-я")
            label->hide();
    return result;
}

void TfmDTSEntityEditor::editDtsAddress(const QString &suffix, int printCode)
{
    if (!dm)
        return;
    // The address dialog works on the same record, so pending edits are posted before it opens.
    // The address texts are refreshed only if it reports a change.
    PostChanges();
    if (EditParticipantAddress(this, GetFieldPrefix(), suffix, UseFieldSettings(), {dm->dsDts}))
        BoxEditorServices().UpdateAddressTexts(printCode);
}

void TfmDTSEntityEditor::EditAddress()
{
    editDtsAddress(QString(), GetPrintCode());
}

void TfmDTSEntityEditor::EditAddressA()
{
    editDtsAddress(QStringLiteral("A"), GetPrintCodeA());
}

void TfmDTSEntityEditor::EditExtraAddresses()
{
    if (EditNGRAddressList(this, GetFieldPrefix())) {
        ctExtraAddr->setText(FirstExtraAddressText());
        // Shows the beginning of a long address instead of its end.
        ctExtraAddr->setCursorPosition(0);
    }
}

void TfmDTSEntityEditor::done(int result)
{
    // An exception here keeps the dialog open, because the base call is not reached. The second
    // post catches an edit state left by the base class's closing.
    PostChanges();
    TfmEntityEditor::done(result);
    PostChanges();
}

TfmD01Edit::TfmD01Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmDTSEntityEditor(owner, ownerWindow)
{
    setWindowTitle(QStringLiteral(" 1. Продавец"));
    BuildDtsEditor();
}

int TfmD01Edit::GetRegisterKind()
{
    // The seller's register kind depends on the declaration type; the other two editors use 16
    // throughout.
    return DeclTypeHasCond(2) ? 16 : 32;
}

void TfmD01Edit::BuildBoxControls(QWidget *page)
{
    ExtraGroup = new QGroupBox(QStringLiteral(" Дополнительные сведения "), page);
    ExtraGroup->setObjectName(QStringLiteral("gbExtra"));
    auto *grid = new QGridLayout(ExtraGroup);
    auto *d029 = new TDBCheckBox(ExtraGroup);
    d029->setObjectName(QStringLiteral("ctD029"));
    d029->setText(QStringLiteral("Контрагент"));
    d029->ValueChecked = QStringLiteral("1");
    d029->ValueUnchecked = QStringLiteral("0");
    // No data source is set here, since BuildDtsEditor binds the box with the other controls. With
    // prefix D02 the tail "9" is not renamed, so the field name survives the translation.
    d029->SetDataField(QStringLiteral("D029"));
    grid->addWidget(d029, 0, 0);
    page->layout()->addWidget(ExtraGroup);
}

TfmD02AEdit::TfmD02AEdit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmDTSEntityEditor(owner, ownerWindow)
{
    setWindowTitle(QStringLiteral(" 2(а) Покупатель"));
    BuildDtsEditor();
}

TfmD02BEdit::TfmD02BEdit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmDTSEntityEditor(owner, ownerWindow)
{
    setWindowTitle(QStringLiteral(" 2(б) Декларант"));
    BuildDtsEditor();
}

void RunDtsParticipantEditor(TMDIChildForm &window, int tag)
{
    TGEditClass editor;
    switch (tag) {
    case 1:
        editor = [](QWidget *owner, TMDIChildForm *w) -> TfmGEdit * { return new TfmD01Edit(owner, w); };
        break;
    case 2:
        editor = [](QWidget *owner, TMDIChildForm *w) -> TfmGEdit * { return new TfmD02AEdit(owner, w); };
        break;
    case 3:
        editor = [](QWidget *owner, TMDIChildForm *w) -> TfmGEdit * { return new TfmD02BEdit(owner, w); };
        break;
    default:
        return;
    }
    // The codes 201 to 203 match the GetPrintCode values of the three editors.
    RunGraphEditor(editor, &window, 200 + tag);
}
