// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/cardtsimport.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/usersettings.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/goodsitems.h"
#include "documents/vehicles/cardts.h"
#include "documents/vehicles/tsdocument.h"
#include "documents/vehicles/tsreference.h"
#include "exchange/excel/excelimport.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/clientdataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace {

// Looks the card table up afresh on each call and gives null while there is no dd. ImportSetCard
// tests for that null; code that uses the table directly needs a loaded declaration.
TcdsTable *ImportCards()
{
    return dd ? dd->CardTs : nullptr;
}

// A missing record, an unknown field and a null value all read as an empty string, so callers test
// for emptiness alone.
QString ImportRecordText(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    QString value;
    if (record && record->FindField(name, field.put()) == S_OK && field && !field->IsNull())
        field->GetAsString(&value);
    return value;
}

// Does nothing when the record or the field is missing, so an optional field needs no check at the
// call.
void ImportSetRecordText(IZRNDataRecord *record, const QString &name, const QString &text)
{
    ComPtr<IZRNDataField> field;
    if (record && record->FindField(name, field.put()) == S_OK && field)
        field->SetAsString(text);
}

// Writes to the current record of the card table itself, past the importer's record. SetFieldValue
// uses it when one cell also fills a second field.
void ImportSetCard(const char *name, const QVariant &value)
{
    TcdsTable *cards = ImportCards();
    if (TField *f = cards ? cards->FindField(QLatin1String(name)) : nullptr)
        f->SetAsVariant(value);
}

// Text shorter than two characters is taken as a ready code, so "3" stays "3". Longer text is
// compared by its first six letters in upper case: "дизельный" becomes "ДИЗЕЛЬ" and gives "2".
// Anything unmatched gives "5".
QString ImportEngineType(const QString &text)
{
    if (text.size() < 2)
        return text;
    const QString head = text.left(6).toUpper();
    if (head == u"БЕНЗИН")
        return QStringLiteral("1");
    if (head == u"ДИЗЕЛЬ")
        return QStringLiteral("2");
    if (head == u"КОНВЕР")
        return QStringLiteral("3");
    if (head == u"ЭЛЕКТР")
        return QStringLiteral("4");
    return QStringLiteral("5");
}

// Counts by a query of its own instead of a search in the goods list, because PostRecord must not
// move that list while a card is being inserted.
bool ImportGoodsExists(const QString &nd, int g32)
{
    TcdsTable *goods = dm->Doblist;
    const TSchemaSqlNames names(goods);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(goods);
    q->ConvertQuotes = false;
    q->SetSQLText(names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :G32"),
                             {QStringLiteral("ND"), QStringLiteral("G32")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    q->Open();
    return q->Fields(0)->AsInteger() > 0;
}

// Without a configuration service the answer is empty, the same as for a value that is not set.
QString ImportConfig(const QString &section, const QString &ident)
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    return config ? config->ReadString(section, ident, QString()) : QString();
}

// Section "Excel" holds the last file and "Excel\Last" its folder, both under CARD_TS; a setting
// not yet written reads as empty.
QString ImportUserText(const char *section)
{
    QVariant value;
    ReadUserSettingVar(QStringLiteral("S"), QLatin1String(section), QStringLiteral("CARD_TS"), value,
                       QString());
    return value.toString();
}

} // namespace

// Finds the menu by its caption with the "&" accelerator marks removed, first among Qt menus, then
// among toolbar items. The first match gets the colour command and ends the search. S_OK is
// returned even when neither is found, so the import goes on without the command.
HRESULT TXLSCardTsCustomize::AddMenuItems(QObject *menu)
{
    if (!menu)
        return S_OK;
    // the module's "Справочники": a menu of its window or an item of its menu tree
    for (QMenu *m : menu->findChildren<QMenu *>())
        if (m->title().remove(u'&') == u"Справочники") {
            m->menuAction()->setEnabled(true);
            m_colorsAction = m->addAction(QStringLiteral("Цвета завода-изготовителя"));
            m_colorsAction->setObjectName(QStringLiteral("miManufacturerColors"));
            m_colorsAction->setEnabled(true);
            // The error is shown here because an exception must not leave a slot called by Qt.
            // With the action as context object, the connection ends when the action is deleted.
            QObject::connect(m_colorsAction, &QAction::triggered, m_colorsAction, [this] {
                try {
                    EditManufacturerColors();
                } catch (const std::exception &e) {
                    ShowErrorMsg(QString::fromUtf8(e.what()));
                }
            });
            return S_OK;
        }
    for (TTBCustomItem *item : menu->findChildren<TTBCustomItem *>())
        if (item->Caption().remove(u'&') == u"Справочники") {
            item->SetEnabled(true);
            auto *colors = new TTBItem(item, QStringLiteral("Цвета завода-изготовителя"));
            colors->setObjectName(QStringLiteral("miManufacturerColors"));
            colors->OnClick = [this](QObject *) {
                try {
                    EditManufacturerColors();
                } catch (const std::exception &e) {
                    ShowErrorMsg(QString::fromUtf8(e.what()));
                }
            };
            item->Add(colors);
            return S_OK;
        }
    return S_OK;
}

// The old colour table is dropped before the new profile is asked, so a profile without IZGZVET
// leaves m_colors null. Three-character colours are then stored unconverted and the colour editor
// returns at once.
HRESULT TXLSCardTsCustomize::SetProfile(IZRNXLSProfile *profile)
{
    m_profile = ComPtr<IZRNXLSProfile>(profile);
    m_colors = {};
    if (profile) {
        ComPtr<IZRNDataRecord> colors;
        if (profile->GetTable(QStringLiteral("IZGZVET"), colors.put()) == S_OK && colors) {
            if (!colors->IsActive())
                colors->Open();
            m_colors = colors;
        }
    }
    return S_OK;
}

// The result tells the importer whether the value was dealt with here: E_NOTIMPL comes back for a
// field without a conversion and, G32 apart, for empty text. Some branches also write a
// neighbouring field of the card.
HRESULT TXLSCardTsCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    if (!field)
        return E_NOTIMPL;
    const QString name = field->GetFieldName();
    if (name == u"G32") {
        // only the goods number of the row: the card's rules that move a
        // card between goods items stay out of it
        dm->PushChangeLock(true);
        // The guard pops the lock even if the write throws; each push needs its pop or the lock
        // stays on for the rest of the session.
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        field->SetAsString(text.trimmed());
        return S_OK;
    }
    // This test stands after G32 on purpose of order: an empty goods number is still written, and
    // PostRecord reads it as item 1.
    if (text.isEmpty())
        return E_NOTIMPL;
    // Keeps the part before the first slash, so "21/седан" gives "21"; text without a slash is
    // stored whole.
    if (name == u"KUZOVTYPE")
        return field->SetAsString(text.section(u'/', 0, 0));
    // Three characters with a digit at both ends, such as "276", go through the numeric code
    // conversion. Two characters are stored as they stand, without a change of case. Other text is
    // looked up as a country name, and an unknown name leaves the field as it was while still
    // counting as handled.
    if (name == u"STRIZG" || name == u"STRVYVOZ" || name == u"IZGSTR") {
        const QString t = text.trimmed();
        if (t.size() == 3 && t.front().isDigit() && t.back().isDigit())
            return field->SetAsString(CountryCodeToAbc2(t));
        if (t.size() == 2)
            return field->SetAsString(t);
        const TRefValue country = FindCountryByName(t.toUpper());
        if (country.found())
            field->SetAsString(country.text("ABC2"));
        return S_OK;
    }
    // The first blank parts model from number: "ABC 12345" puts "ABC" in MODDVIG and "12345" here,
    // while "M 54 123" gives "M" and "54 123". Without a blank, MODDVIG is not touched.
    if (name == u"NUMDVIG") {
        const QString t = text.trimmed();
        const qsizetype blank = t.indexOf(u' ');
        if (blank < 0)
            return field->SetAsString(t);
        ImportSetCard("MODDVIG", t.left(blank));
        return field->SetAsString(t.mid(blank + 1));
    }
    if (name == u"ZVET") {
        // Three characters are taken as the manufacturer's own code, matched exactly against CODE
        // and replaced by CODE2. A code absent from the table is kept as typed.
        if (text.size() == 3) {
            QString code = text;
            if (m_colors)
                for (m_colors->First(); !m_colors->Eof(); m_colors->Next())
                    if (ImportRecordText(m_colors.get(), QStringLiteral("CODE")) == text) {
                        code = ImportRecordText(m_colors.get(), QStringLiteral("CODE2"));
                        break;
                    }
            return field->SetAsString(code);
        }
        // Longer or shorter text is looked up as a colour name; unlike an unknown country, an
        // unknown colour clears the field.
        const TRefValue colour = RefLookup(QStringLiteral("Zvet"), QStringLiteral("NAME"), text.toUpper());
        return field->SetAsString(colour.found() ? colour.text("CODE") : QString());
    }
    if (name == u"TIPDV")
        return field->SetAsString(ImportEngineType(text));
    if (name == u"NAMETIPTS") {
        // the card's rules fill the type's code from its name
        dm->PushChangeLock(false);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        return field->SetAsString(text);
    }
    // One cell decides both flags: text containing "КЛИМ" but not "КОНД" sets CLCONT to true and
    // AC to false.
    if (name == u"AC" || name == u"CLCONT") {
        const QString t = text.trimmed().toUpper();
        ImportSetCard("AC", t.contains(QStringLiteral("КОНД")));
        ImportSetCard("CLCONT", t.contains(QStringLiteral("КЛИМ")));
        return S_OK;
    }
    return E_NOTIMPL;
}

// Completes a row before it is stored: settles its goods number, numbers the card, fills defaults
// and the make's code, and notes the commodity code. Changes to the goods list are only collected
// in m_madeGoods and m_codes; FinishImport carries them out.
HRESULT TXLSCardTsCustomize::PostRecord(IZRNDataRecord *record)
{
    // the goods list stays where it is while a card is being inserted: a
    // move of it would post the card half filled
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    int g32 = 0;
    if (m_g32Mapped) {
        const QString text = ImportRecordText(record, QStringLiteral("G32")).trimmed();
        // With a goods column, an empty cell means item 1. Text that is not a number converts to 0
        // and is refused like a number the declaration lacks.
        g32 = text.isEmpty() ? 1 : text.toInt();
        if (g32 <= 0 || !ImportGoodsExists(nd, g32))
            throw EZRNError(QStringLiteral("Товар с заданным номером отсутствует в ДТ"));
    } else {
        // Without a goods column each row takes the next goods item. With two items in the
        // declaration, the third row gets number 3, which is noted in m_madeGoods for FinishImport
        // to create.
        g32 = m_g32 + 1;
        if (!m_madeGoods.contains(g32) && !ImportGoodsExists(nd, g32))
            m_madeGoods << g32;
    }
    m_g32 = g32;
    // Cards are numbered through the whole import, not within a goods item: rows for items 1, 1, 2
    // get NPP 1, 2, 3.
    ++m_cards;
    {
        // The inner block ends the lock before the fields below are written, so it covers just the
        // three numbering fields.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        ImportSetCard("ND", nd);
        ImportSetCard("G32", g32);
        ImportSetCard("NPP", m_cards);
    }
    if (ImportRecordText(record, QStringLiteral("P_TS")).isEmpty())
        ImportSetRecordText(record, QStringLiteral("P_TS"), QStringLiteral("А"));
    const QString mark = ImportRecordText(record, QStringLiteral("NAMEMRKCAR")).toUpper();
    // The make is looked up in upper case; an unknown one leaves KODMRK as the row set it.
    if (!mark.isEmpty())
        if (const TRefValue car = RefLookup(QStringLiteral("mCars"), QStringLiteral("NAMEMRKCAR"), mark);
            car.found())
            ImportSetRecordText(record, QStringLiteral("KODMRK"), car.text("KODMRK"));
    QString code;
    // The code is kept with its goods number, since writing it now would mean moving the goods
    // list to that item.
    if (FindTsCode(code))
        m_codes << qMakePair(g32, code);
    return S_OK;
}

// The order matters: the last card is posted before the goods list moves, missing items are
// appended next, and the codes come last because they may belong to items just made.
HRESULT TXLSCardTsCustomize::FinishImport(IZRNDataRecord *, int)
{
    TcdsTable *goods = dm->Doblist;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    PostIfEditing(ImportCards());
    // the rows go on past the last goods item: new last items up to the highest number named
    for (const int g32 : std::as_const(m_madeGoods))
        while (!ImportGoodsExists(nd, g32)) {
            const int before = goods->RecordCount();
            GoodsItemRoutines().AppendEmptyGoodsItem(nd, 0);
            PostIfEditing(goods);
            // If the append added no record, the number would never appear and the loop would not
            // end.
            if (goods->RecordCount() == before)
                break;
        }
    m_madeGoods.clear();
    for (const auto &[g32, code] : std::as_const(m_codes))
        if (goods->Locate(QStringLiteral("G32"), g32))
            SetGoodsCodeQuiet(code, true);
    m_codes.clear();
    return S_OK;
}

// Deletes all cards of the declaration with one statement, whatever the table currently shows. The
// goods items stay. The refresh is needed because the table does not see a deletion made by a
// separate query.
HRESULT TXLSCardTsCustomize::ClearTarget(IZRNDataRecord *)
{
    TcdsTable *cards = ImportCards();
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
    q->ConvertQuotes = false;
    q->SetSQLText(names.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    q->ExecSQL();
    cards->Refresh();
    return S_OK;
}

// Whether G32 is among the mapped columns is settled once, and PostRecord numbers every row by it.
// The running numbers need no reset here, as ImportCardsFromExcel makes a new object for each
// import.
HRESULT TXLSCardTsCustomize::PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                           int mode)
{
    TZRNXLSCustomize::PrepareImport(record, fields, rowCount, mode);
    m_g32Mapped = fields.contains(QStringLiteral("G32"), Qt::CaseInsensitive);
    return S_OK;
}

// The user edits a copy in memory, which then replaces the profile's rows as a whole. Without a
// colour table there is nothing to edit.
void TXLSCardTsCustomize::EditManufacturerColors()
{
    if (!m_colors)
        return;
    TClientDataSet table;
    table.FieldDefs().Add(QStringLiteral("NAME"), ftString, 100);
    table.FieldDefs().Add(QStringLiteral("CODE"), ftString, 30);
    table.FieldDefs().Add(QStringLiteral("CODE2"), ftString, 30);
    table.CreateDataSet();
    table.FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Наименование цвета"));
    table.FieldByName(QStringLiteral("CODE"))->SetDisplayLabel(QStringLiteral("Код"));
    table.FieldByName(QStringLiteral("CODE2"))->SetDisplayLabel(QStringLiteral("Код НСИ"));
    // The same list drives the copying in both directions; a column missing from it would be lost
    // when the profile's table is refilled.
    const QStringList names{QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("CODE2")};
    for (m_colors->First(); !m_colors->Eof(); m_colors->Next()) {
        table.Append();
        for (const QString &n : names)
            table.FieldByName(n)->SetAsString(ImportRecordText(m_colors.get(), n));
        table.Post();
    }
    // Armed only after the copy is complete: if copying throws, the profile's rows are not
    // deleted. Being declared after the table, it also runs before the table is destroyed.
    const auto refill = qScopeGuard([&] {
        // whatever the editor answered, the profile takes the table back
        m_colors->DeleteAll();
        for (table.First(); !table.Eof(); table.Next()) {
            m_colors->Append();
            for (const QString &n : names)
                ImportSetRecordText(m_colors.get(), n, table.FieldByName(n)->AsString());
            m_colors->Post();
        }
    });
    ShowKlassEditDialog(QStringLiteral("Редактирование справочника цветов"), &table,
                        [&table](TDBGridEh *grid) {
                            // Just the CODE2 column has a classifier behind it; the other columns
                            // are typed by hand.
                            TField *field = grid ? grid->SelectedField() : nullptr;
                            if (!field || field->FieldName() != u"CODE2")
                                return;
                            QString code;
                            if (PickVehicleClassifier(5015, field->AsString(), code)) {
                                // A value can be set only while the record is being edited or
                                // inserted, so a record merely shown is first put into edit.
                                if (table.State() == dsBrowse)
                                    table.Edit();
                                field->SetAsString(code);
                            }
                        });
}

// Runs the import module over all cards of the declaration, then offers to fill the declaration
// from them. The window may be null; the goods cards are then shown again at the end instead of
// restoring a window's mode.
void ImportCardsFromExcel(TfmCardTs *window)
{
    const ComPtr<IZRNXLSImport> service = HostService<IZRNXLSImport>();
    if (!service)
        ExcelImportMissing();
    TcdsTable *cards = ImportCards();
    PostIfEditing(cards);
    // Remembered now because the guard below has to return the window to this mode after the
    // import.
    const bool table = window && window->TableMode();
    cards->DisableControls();
    ShowAllDeclCards();
    QString file;
    // The last file is offered only when the setting says "Да"; otherwise the last folder goes
    // into the same string as the starting place.
    if (ImportConfig(QStringLiteral("Настройки\\Прочие"), QStringLiteral("LOAD_LAST_FILE")) == u"Да")
        file = ImportUserText("Excel");
    const QString lastFolder = ImportUserText("Excel\\Last");
    if (file.isEmpty() && !lastFolder.isEmpty())
        file = lastFolder;
    if (window)
        window->SetImporting(true);
    // Runs when the function ends, also after an exception, so the filling of the declaration
    // below still happens with the controls off and the window marked as importing.
    const auto restore = qScopeGuard([window, cards, table] {
        if (window)
            window->SetImporting(false);
        // An exception leaving a scope guard would end the program, and it would also skip the
        // enabling of the controls.
        try {
            if (window)
                window->SetTableMode(table);
            else
                ShowGoodsCards();
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
        cards->EnableControls();
        if (window)
            window->RefreshAfterChange();
    });
    const auto customize = MakeCom<TXLSCardTsCustomize>();
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(cards, false).As<IZRNDataRecord>();
    QString profile = QStringLiteral("CARD_TS");
    const int result =
        service->Import(QStringLiteral("CARD_TS"), &file, &profile, record.get(), customize.get(), 0);
    // Results 2 and 7 skip the question, but the file and folder are still remembered below.
    if (result != 2 && result != 7 &&
        AskYesNo(QStringLiteral("Загрузка данных успешно завершена. Загрузить данные в дополнения к ДТ"))) {
        if (window)
            window->FillDeclaration();
        else
            dd->FillDeclFromCards(QStringLiteral("-1"));
    }
    // Taken from the string after the call, since Import received its address. For
    // "D:/in/cards.xls" the folder stored is "D:/in".
    if (!file.isEmpty()) {
        WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("Excel"), QStringLiteral("CARD_TS"), file);
        WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("Excel\\Last"), QStringLiteral("CARD_TS"),
                            QFileInfo(file).absolutePath());
    }
}
