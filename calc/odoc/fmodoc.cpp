// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/odoc/fmodoc.h"

#include "calc/odoc/odoc.h"
#include "calc/odoc/odocdecl.h"
#include "data/client/cdstable.h"
#include "data/drivers/zrn_strings.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "declaration/editors/frase.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/modules/appserver.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDate>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {

// An empty string stands for a missing table, a closed one, an absent field and a null value
// alike, so callers can pass the result straight on but cannot tell these cases apart.
QString FmODocText(TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The date comes from G542 of the declaration and goes to the currency and country pickers.
// Without an open declaration or a value it is a null QDate, which the callers pass on unchecked.
QDate FmODocDeclDate()
{
    const TField *f = dm && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("G542")) : nullptr;
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

// Writes a picked value into a field, its record put into edit first.
void FmODocWrite(TField *field, const QString &value)
{
    // A record already in dsEdit or dsInsert is left in that state, so changes pending in it are
    // kept. Nothing is posted here: the picked value stays pending until the record is posted
    // elsewhere.
    TDataSet *table = field->DataSet();
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    field->SetAsString(value);
}

// Rows loaded from Excel join the current document.
class TODocXLSCustomize final : public TZRNXLSCustomize
{
public:
    // The declaration's ND and the document's ID are taken once, before the import starts, so
    // every row it brings in gets the same owner even if the ODoc cursor moves meanwhile.
    TODocXLSCustomize(const QString &nd, int id) : m_nd(nd), m_id(id) {}
    HRESULT PostRecord(IZRNDataRecord *record) override
    {
        // A field the record does not have is skipped without an error, and PostRecord still
        // answers S_OK.
        const auto set = [record](const char *name, const QString &text) {
            ComPtr<IZRNDataField> f;
            if (record->FindField(QLatin1String(name), f.put()) == S_OK && f)
                f->SetAsString(text);
        };
        set("ND", m_nd);
        set("MainID", QString::number(m_id));
        return S_OK;
    }

private:
    QString m_nd;
    int m_id;
};

} // namespace

// Builds the whole window in one pass: data sources, header controls, goods grid, then toolbar.
// The document type decides which header fields and grid columns exist, so it must be final here;
// nothing later rebuilds them.
TfmODOC::TfmODOC(QWidget *owner, IUnknown *context, int docType, const QString &docName)
    : TMDIChildForm(owner, context), m_docType(docType), m_docName(docName)
{
    setObjectName(QStringLiteral("fmODOC"));
    setWindowTitle(m_docName);
    m_docSource = new TDataSource(this);
    m_docSource->setObjectName(QStringLiteral("DataSource1"));
    m_linesSource = new TDataSource(this);
    m_linesSource->setObjectName(QStringLiteral("DataSource2"));
    // Without the data module both sources simply stay unattached and the controls are still
    // created, which is why the handlers below test dm again before touching a table.
    if (dm) {
        m_docSource->SetDataSet(dm->ODoc);
        m_linesSource->SetDataSet(dm->ODoc_d);
    }
    QSplitter *splitter = AddClientSplitter(ClientArea());
    auto *header = new QWidget(splitter);
    auto *form = new QFormLayout(header);
    // The control's name is "ct" plus the field name in upper case, so "Num" becomes "ctNUM" and
    // "G02" becomes "ctG02". SelectODocValue and SelectODocPhrase recognise header controls by
    // these names, so a change here must be matched there.
    const auto edit = [this, header, form](const char *name, const QString &caption,
                                           TDBFieldControlKind kind) {
        QWidget *control = CreateDBFieldControl(header, m_docSource, QLatin1String(name), kind);
        if (kind == dfcDate)
            control->setMaximumWidth(120);
        control->setObjectName(QStringLiteral("ct") + QString::fromLatin1(name).toUpper());
        form->addRow(caption, control);
    };
    edit("Num", QStringLiteral("Номер"), dfcLine);
    edit("Dat", QStringLiteral("Дата"), dfcDate);
    edit("G02", QStringLiteral("Отправитель"), dfcMemo);
    edit("G08", QStringLiteral("Получатель"), dfcMemo);
    edit("G444", QStringLiteral("Контракт"), dfcLine);
    edit("KodVal", QStringLiteral("Валюта"), dfcLine);
    edit("G15A", QStringLiteral("Страна отправления"), dfcLine);
    if (m_docType == 4) {
        edit("G09", QStringLiteral("Декларант"), dfcMemo);
        edit("G18", QStringLiteral("Транспорт"), dfcMemo);
        edit("G442", QStringLiteral("Транспортные документы"), dfcMemo);
        edit("G30", QStringLiteral("Местонахождение товаров"), dfcLine);
        edit("G14", QStringLiteral("Заявитель"), dfcMemo);
        edit("Sign1", QStringLiteral("Регистрационный номер заявления"), dfcLine);
        edit("Sign2", QStringLiteral("Номер разрешения"), dfcLine);
        edit("G15", QStringLiteral("Страна отправления (наименование)"), dfcLine);
        edit("G449", QStringLiteral("Обязательство подачи ДТ до"), dfcLine);
        edit("Proch", QStringLiteral("Отметки таможенного органа"), dfcMemo);
    }
    // SelectODocValue looks for CTG221 in the header and accepts KODVAL only from a goods row.
    // Under its first name, ctKODVAL, this control would match no branch and fall through to the
    // base class's picker.
    if (TDBEdit *currency = findChild<TDBEdit *>(QStringLiteral("ctKODVAL")))
        currency->setObjectName(QStringLiteral("ctG221")); // the document's currency picks as box 22 does

    m_grid = new TZRNGrid(splitter);
    // Extra space on resizing goes to the grid, while the header keeps its size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_linesSource);
    m_grid->ClearColumns();
    // Spelling out std::pair on the first entry of each list fixes the element type; the bare
    // braces after it could not be deduced on their own.
    if (m_docType == 4) // the conditional release's goods as its blank lists them
        for (const auto &[field, title] : {std::pair{"G32", "Номер товара"},
                                           {"G33", "Код ТН ВЭД"},
                                           {"G312", "Наименование"},
                                           {"G32int", "Складской внутренний номер"},
                                           {"G311", "Всего"},
                                           {"G311one", "Внутри одного места"},
                                           {"G35", "Брутто, кг"},
                                           {"G38", "Нетто, кг"},
                                           {"G315A", "Кол. в доп.ед."},
                                           {"G315", "Доп.ед."},
                                           {"G42", "Стоимость"},
                                           {"KodVal", "Валюта"},
                                           {"G40", "Предшествующий документ"}})
            m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 80);
    else
        for (const auto &[field, title] : {std::pair{"G32", "N"},
                                           {"G33", "Код ТН ВЭД"},
                                           {"G312", "Наименование"},
                                           {"G34", "Страна"},
                                           {"G311", "Мест"},
                                           {"G35", "Брутто"},
                                           {"G38", "Нетто"},
                                           {"G315A", "Кол. в доп.ед."},
                                           {"G41A", "Доп.ед."},
                                           {"G42", "Цена"},
                                           {"KodVal", "Валюта"},
                                           {"G45", "Тамож. ст-ть"}})
            m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 80);
    // The grid itself is passed as the control, so its name matches none of the header names and
    // the choice of picker rests on the selected field.
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { SelectDictValue(m_grid, m_grid->SelectedField()); }); });
    // A null field means that more than a single field's value has changed, and only then is the
    // grid repainted. The load handlers call this same function by hand with a null field after
    // copying rows.
    m_linesSource->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            linesChanged();
    };

    TTBCustomItem *bar = ToolbarItems();
    // without a picture of its own the button shows its hint
    TTBCustomItem *deleteItem = addItem(bar, QStringLiteral("TBItem2"), QStringLiteral("Удалить документ"),
                                        [this] { DeleteDocumentClick(); });
    deleteItem->SetHint(QStringLiteral("Удалить документ"));
    addItem(bar, QStringLiteral("tbSplitCosts"), QStringLiteral("Раскидать расходы"),
            [this] { SplitCostsClick(); });

    // the two menus of the documents of the declaration: the button runs the
    // declaration's item, the others name the document's type by their tag
    struct TFmODocKin
    {
        const char *name;
        const char *caption;
        int tag;
    };
    // Builds one drop-down menu whose button and first entry both run fromDecl, while the other
    // entries pass their document type to byTag. For example, "Из инвойса" has tag 2 and ends in
    // LoadFromDocumentClick(2).
    const auto submenu = [this, bar](const char *name, const QString &caption, const TFmODocKin &declaration,
                                     std::initializer_list<TFmODocKin> kin,
                                     const std::function<void()> &fromDecl,
                                     const std::function<void(int)> &byTag) {
        auto *menu = new TTBSubmenuItem(bar, caption);
        menu->setObjectName(QLatin1String(name));
        menu->SetDropdownCombo(true);
        menu->OnClick = [this, fromDecl](QObject *) { guarded(fromDecl); };
        bar->Add(menu);
        // The menu is entered in m_items by hand because it does not go through addItem; the "Из
        // Excel" entry below finds its parent by this name.
        m_items.insert(menu->objectName(), menu);
        addItem(menu, QLatin1String(declaration.name), QString::fromUtf8(declaration.caption), fromDecl);
        // The tag is copied into each handler, since the kin list lives only as long as the call
        // that builds the menu. An entry with tag 3 is still created and can be found through
        // Item(); it is just hidden.
        for (const TFmODocKin &k : kin)
            addItem(
                menu, QLatin1String(k.name), QString::fromUtf8(k.caption),
                [byTag, tag = k.tag] { byTag(tag); },
                k.tag)
                ->SetVisible(k.tag != 3); // the load act is not offered
        return menu;
    };
    submenu(
        "TBSubmenuItem1", QStringLiteral("Загрузить"), {"TBItem8", "Из ДТ", 0},
        {{"TBItem6", "Из спецификации", 1},
         {"TBItem7", "Из инвойса", 2},
         {"TBItem4", "Из акта загрузки", 3},
         {"TBItem5", "Из заявления на условный выпуск", 4}},
        [this] { LoadFromDeclarationClick(); }, [this](int type) { LoadFromDocumentClick(type); });
    // The first submenu call must have run already, because the parent is looked up by name and an
    // unknown name gives a null pointer.
    addItem(Item(QStringLiteral("TBSubmenuItem1")), QStringLiteral("TBItem3"), QStringLiteral("Из Excel"),
            [this] { LoadFromExcelClick(); })
        ->SetShortCut(0x4000 | 'L'); // Ctrl+L
    TTBCustomItem *unload = submenu(
        "TBSubmenuItem2", QStringLiteral("Выгрузить"), {"TBItem9", "В ДТ", 0},
        {{"TBItem10", "В спецификацию", 1},
         {"TBItem11", "В инвойс", 2},
         {"TBItem12", "В акт загрузки", 3},
         {"TBItem13", "В заявление на условный выпуск", 4}},
        [this] { UnloadToDeclarationClick(); }, [this](int type) { UnloadToDocumentClick(type); });
    addItem(unload, QStringLiteral("TBItem14"), QStringLiteral("В Excel"), [this] { UnloadToExcelClick(); });
    // This window has no print or output action of its own. A subclass's constructor body runs
    // after this one, so an OnPrint it sets there, as TfmPreGTD does, stays in force.
    OnPrint = {};
    OnOutput = {};
}

TfmODOC::~TfmODOC()
{
    // The source is a child of the window and is destroyed only in the QObject base destructor,
    // after this class's members are gone. The handler captures this and uses m_grid, so it is
    // removed while both are still valid.
    m_linesSource->OnDataChange = {};
}

// Creates an item, hangs it under the parent and registers it by name for Item(). Names must be
// unique in the window, because a second item with the same name would replace the first in
// m_items. An empty click leaves the item without a handler.
TTBCustomItem *TfmODOC::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                                const std::function<void()> &click, int tag)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    item->setProperty("tag", tag);
    if (click)
        item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

// Clicks, double-clicks and printing pass through here, so RunShowingErrors wraps the work before
// control returns to the event code. New handlers should be connected the same way.
void TfmODOC::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// Puts the shared ODoc cursor on this window's row, found by the declaration's ND together with
// the type; the application window looks for its ND with type 4. The result of Locate is not
// checked, so a missing row raises nothing here.
void TfmODOC::locateDocument()
{
    if (!dm || !dm->ODoc->Active())
        return;
    dm->ODoc->Locate(QStringLiteral("ND;Type"), QVariantList{FmODocText(dm->Decl, "ND"), m_docType});
}

// Only repaints what the grid shows; the rows are not read again.
void TfmODOC::linesChanged()
{
    if (m_grid)
        m_grid->viewport()->update();
}

// The base class's update runs first, and the document is located afterwards, so the window ends
// on its own row whatever that update did to the cursor.
void TfmODOC::PostDeferredUpdate()
{
    TMDIChildForm::PostDeferredUpdate();
    locateDocument();
}

// Deletes the row ODoc stands on, so the cursor must already be on this window's document. The
// window closes after the deletion because it has nothing left to show; a refused question changes
// nothing.
void TfmODOC::DeleteDocumentClick()
{
    if (!dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить документ \"%1\"?").arg(m_docName)))
        return;
    dm->ODoc->Delete();
    close();
}

// Copies from the chosen type into this window's type: picking the invoice (2) in the application
// window (4) calls LoadFromLinkedDocument(2, 4). The cursor is put back whether or not anything
// was copied, but the grid is told to repaint only after a real copy.
void TfmODOC::LoadFromDocumentClick(int type)
{
    const bool copied = LoadFromLinkedDocument(type, m_docType);
    locateDocument();
    if (copied && m_linesSource->OnDataChange)
        m_linesSource->OnDataChange(m_linesSource, nullptr);
}

// The same copy with the arguments swapped, so (4, 2) for the example of loading. This window's
// rows are only the source, hence the cursor is restored but no repaint is asked for.
void TfmODOC::UnloadToDocumentClick(int type)
{
    LoadFromLinkedDocument(m_docType, type);
    locateDocument();
}

// A true answer means that the document was filled, and only then is the grid notified.
void TfmODOC::LoadFromDeclarationClick()
{
    if (LoadODocFromDeclaration() && m_linesSource->OnDataChange)
        m_linesSource->OnDataChange(m_linesSource, nullptr);
}

void TfmODOC::UnloadToDeclarationClick()
{
    UnloadODocToDeclaration();
}

// Does nothing without a current document, since the loaded rows need its ID as their MainID.
void TfmODOC::LoadFromExcelClick()
{
    if (!dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return;
    TcdsTable *lines = dm->ODoc_d;
    // A goods row still being edited is posted first, so the import does not start on top of a
    // half-entered record.
    if (lines->State() == dsEdit || lines->State() == dsInsert)
        lines->Post();
    const ComPtr<IZRNXLSCustomize> customize = MakeCom<TODocXLSCustomize>(
        FmODocText(dm->Decl, "ND"), dm->ODoc->FieldByName(QStringLiteral("ID"))->AsInteger());
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(lines, false);
    const int answer = GoodsLoadFromExcel(m_excelKind, record.get(), customize.get(), 0);
    // After answers 2 and 7 the rows are left as they are; any other answer makes the table read
    // them again.
    if (answer != 2 && answer != 7)
        lines->Refresh();
}

void TfmODOC::UnloadToExcelClick()
{
    if (!dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return;
    // Posting the row being edited first puts its latest values into the exported table.
    if (dm->ODoc_d->State() == dsEdit || dm->ODoc_d->State() == dsInsert)
        dm->ODoc_d->Post();
    const QString number = FmODocText(dm->ODoc, "Num");
    const QString title =
        number.isEmpty() ? QStringLiteral("Экспорт инвойса") : QStringLiteral("Инвойс № ") + number;
    // The routine is an empty std::function until one is installed, and calling an empty one
    // throws std::bad_function_call, so it is tested first and the user gets a message instead.
    if (!ODocExcelExportRoutine()) {
        ShowNotBuiltYet(QStringLiteral("Выгрузка в Excel"));
        return;
    }
    ODocExcelExportRoutine()(dm->ODoc_d, m_grid, title);
}

// Returns a reference to a single slot for the whole process, so the installer assigns through it
// and every window sees the result. As a local static it is created on first use and does not
// depend on the initialisation order of other files.
TODocExcelExport &ODocExcelExportRoutine()
{
    static TODocExcelExport s_routine;
    return s_routine;
}

void TfmODOC::SplitCostsClick()
{
    // The goods rows are read again only when the spread reports success, so after a false answer
    // the table is left alone.
    if (SplitODocCosts() && dm)
        dm->ODoc_d->Refresh();
}

// Tries the pickers in turn, matching header controls by name and goods rows by field. True means
// that the request was handled here, even if the user cancelled or the register is absent; false
// lets the caller try the base class. Returning false on a cancel would therefore open a second
// picker.
bool SelectODocValue(QWidget *control, TField *field, bool specification)
{
    const QString name = control ? control->objectName().toUpper() : QString();
    if (!dm)
        return false;
    TcdsTable *doc = dm->ODoc;
    // A goods row is recognised by the table its field belongs to, not by the control, so it works
    // for any grid bound to ODoc_d.
    const bool isLine = field && field->DataSet() == dm->ODoc_d;
    const QString fieldName = field ? field->FieldName().toUpper() : QString();
    if (name == u"CTG221" || (isLine && fieldName == u"KODVAL")) {
        const std::optional<QString> chosen = SelectCurrency(FmODocDeclDate());
        // A cancelled choice writes nothing and does not put the record into edit. Otherwise a row
        // gets the currency in its own field, and the header gets it in KodVal of ODoc.
        if (chosen)
            FmODocWrite(isLine ? field : doc->FieldByName(QStringLiteral("KodVal")), *chosen);
        return true;
    }
    if (!specification &&
        ((isLine && fieldName == u"G34") || (!isLine && (name == u"CTG15A" || fieldName == u"G15A")))) {
        // A goods row takes the country in G34 and the header in G15A. The current value is passed
        // to the picker, and OksmtSelectedAbc2 is read only after it answered true.
        TField *target = isLine ? field : doc->FieldByName(QStringLiteral("G15A"));
        if (SelectCountry(target->AsString(), QStringLiteral("Выбор cтраны происхождения"),
                          QDateToDateTime(FmODocDeclDate())))
            FmODocWrite(target, OksmtSelectedAbc2);
        return true;
    }
    // The sender needs condition 2 and the buyer condition 1. When the condition does not hold,
    // the control falls past this block and is left to the caller.
    if ((name == u"CTG02" && IsDeclTypeCond2()) || (name == u"CTG08" && IsDeclTypeCond1())) {
        const bool sender = name == u"CTG02";
        ComPtr<IZRNParticipantRegister> participants;
        Server_QueryInterface(IID_IZRNParticipantRegister, participants.putVoid());
        if (!participants) {
            ShowNotBuiltYet(QStringLiteral("Справочник участников"));
            return true;
        }
        const auto params = MakeCom<TZRNStringList>();
        // The INN comes from the declaration, not from this document: G024C for the sender, G084C
        // for the buyer.
        params->SetValue(QStringLiteral("INN"), FmODocText(dm->Decl, sender ? "G024C" : "G084C"));
        const auto record = MakeCom<TZRNStringList>();
        const QString title = !sender         ? QStringLiteral("Выбор получателя")
                              : specification ? QStringLiteral("Выбор отправителя")
                                              : QStringLiteral("Выбор клиента");
        // Mode 0 is used only for the sender outside a specification; the specification's sender
        // and the buyer in either case use 16. Any answer but S_OK leaves the field untouched.
        if (participants->ChooseParticipant(sender && !specification ? 0 : 16, title, params.get(),
                                            record.get()) != S_OK)
            return true;
        // Empty parts are left out before joining, so a participant without an address gives one
        // line with no trailing break.
        QStringList lines;
        for (const char *part : {"ZAYV", "ADRESS"})
            if (const QString text = record->GetValue(QLatin1String(part)); !text.isEmpty())
                lines << text;
        FmODocWrite(doc->FieldByName(sender ? QStringLiteral("G02") : QStringLiteral("G08")),
                    lines.join(QStringLiteral("\r\n")));
        return true;
    }
    if (isLine && fieldName == u"G33") {
        QString code = field->AsString(), description;
        if (!SelectTnvedCodeAndName(code, description))
            return true; // a code not in the nomenclature leaves the row as it is
        FmODocWrite(field, code);
        // The name is filled in only when the row has none, so a description typed by hand
        // survives a change of code. Writing the code has already put the row into edit, so both
        // values belong to the same pending change.
        TField *g312 = dm->ODoc_d->FieldByName(QStringLiteral("G312"));
        if (g312->AsString().isEmpty() && !description.isEmpty())
            FmODocWrite(g312, description);
        return true;
    }
    return false;
}

// Serves the same two controls under the same conditions as the participant picker in
// SelectODocValue, and follows the same rule for its answer: true also when the dictionary is
// unavailable or the choice is cancelled.
bool SelectODocPhrase(QWidget *control)
{
    const QString name = control ? control->objectName().toUpper() : QString();
    if (!dm || !((name == u"CTG02" && IsDeclTypeCond2()) || (name == u"CTG08" && IsDeclTypeCond1())))
        return false;
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    const auto columns =
        MakeCom<TZRNStringList>(QStringList{QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес")});
    const auto record = MakeCom<TZRNStringList>();
    if (!phrases || phrases->ShowPhrases(QStringLiteral("CTG02"), QStringLiteral("Отправитель/получатель"),
                                         columns.get(), record.get()) != S_OK)
        return true;
    // F1, the name, becomes the first line of the field and F2, the address, the second.
    FmODocWrite(dm->ODoc->FieldByName(name == u"CTG02" ? QStringLiteral("G02") : QStringLiteral("G08")),
                record->GetValue(QStringLiteral("F1")) + QStringLiteral("\r\n") +
                    record->GetValue(QStringLiteral("F2")));
    return true;
}

// The document's own pickers go first and the base class gets only what they decline. Passing
// false for specification keeps the country pickers available here.
void TfmODOC::SelectDictValue(QWidget *control, TField *field)
{
    if (!SelectODocValue(control, field, false))
        TMDIChildForm::SelectDictValue(control, field);
}

void TfmODOC::SelectPhrase(QWidget *control, TField *field)
{
    if (!SelectODocPhrase(control))
        TMDIChildForm::SelectPhrase(control, field);
}

// The base constructor has already built the type 4 fields, columns and toolbar when this body
// runs; the body only renames the window, adds its main menu and sets printing.
TfmPreGTD::TfmPreGTD(QWidget *owner, IUnknown *context)
    : TfmODOC(owner, context, 4, QStringLiteral("Завление на условный выпуск"))
{
    setObjectName(QStringLiteral("fmpreGTD"));
    // LoadFromExcelClick reads this kind at each import, so it replaces the default "Excel" for
    // both the toolbar and the menu entries.
    SetExcelKind(QStringLiteral("Invoice"));
    SetGridLayoutsEnabled(true); // the goods grid's layout is kept between windows
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Заявление"));
    const auto menuItem = [this, menu](const char *name, const QString &caption, int shortCut, bool visible,
                                       const std::function<void()> &click) {
        auto *item = new TTBItem(menu, caption);
        item->setObjectName(QLatin1String(name));
        item->SetShortCut(shortCut);
        item->SetVisible(visible);
        item->OnClick = [this, click](QObject *) { guarded(click); };
        menu->Add(item);
        m_items.insert(item->objectName(), item);
    };
    menuItem("miLoadExcel", QStringLiteral("Загрузить из Excel"), 0x4000 | 'L', true,
             [this] { LoadFromExcelClick(); });
    // This entry runs the same import and is invisible; it is there to carry a second key, 0x78
    // (F9), beside Ctrl+L.
    menuItem("miLoadExcelF9", QStringLiteral("Еще один ShortCut из Excel"), 0x78, false,
             [this] { LoadFromExcelClick(); });
    Item(QStringLiteral("TBItem3"))->SetHint(QStringLiteral("Загрузить из Excel"));
    // Replaces the empty handler left by the base constructor. A header still being edited is
    // posted before the report is asked for, and the report receives only the declaration's ND, so
    // it is not handed the unsaved values.
    OnPrint = [this](QObject *) {
        guarded([] {
            if (dm && dm->ODoc->Active() && !dm->ODoc->IsEmpty()) {
                if (dm->ODoc->State() == dsEdit || dm->ODoc->State() == dsInsert)
                    dm->ODoc->Post();
                DeclWindowServices().PrintReport(QStringLiteral("{5D804653-7967-48AC-9E2B-0029BAE409A8}"),
                                                 FmODocText(dm->Decl, "ND"));
            }
        });
    };
    // Called last, once the menu, items and handlers exist. The TfmODOC constructor does not call
    // it, so this is left to the subclass.
    AfterConstruction();
}

void InstallODocWindows()
{
    // Each request makes a new window without owner or context and ignores the number passed in.
    // The returned pointer takes its own reference before the local one is released, so the window
    // outlives this function.
    RegisterWindowClass(QStringLiteral("TfmpreGTD"), [](int) {
        ComPtr<TfmPreGTD> window(new TfmPreGTD(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
