// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxtemplate.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxobjects.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

namespace {

// Reads and writes report templates as XML, and lays a program template over a user's blank.
// Loading walks the XML with one recursive function that builds the object tree; a failure is
// thrown as TfrxTemplateError and turned in one place into an EZRNError with line and column. The
// tree grows in a temporary report and moves to the caller's only after the whole text has parsed.
// Saving is the mirror recursion, so the two must agree on names. Merging pairs the objects of two
// loaded reports by name.
const QByteArray frxtDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"");

// Raised inside the reader; turned into the message naming the place.
struct TfrxTemplateError
{
    QString text;
};

// Expects the reader on the object's start element and leaves it on the matching end element, so
// the caller's loop goes on with the next sibling. On malformed XML the loops may just end without
// a throw, so LoadReportFromXml has to check hasError() after the outermost call.
void frxtReadObject(QXmlStreamReader &xml, TfrxComponent &object)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        const QString name = a.name().toString();
        bool known = false;
        try {
            known = object.ReadProperty(name, a.value().toString());
        } catch (const EZRNError &e) {
            throw TfrxTemplateError{e.message()};
        }
        if (!known)
            throw TfrxTemplateError{
                QStringLiteral("неизвестное свойство %1 объекта %2").arg(name, object.ClassName())};
    }
    while (xml.readNextStartElement()) {
        const QString cls = xml.name().toString();
        if (auto *report = dynamic_cast<TfrxReport *>(&object)) {
            if (cls == QLatin1String("Script")) {
                report->SetScriptText(xml.readElementText());
                continue;
            }
            if (cls == QLatin1String("Variables")) {
                while (xml.readNextStartElement()) {
                    if (xml.name() != QLatin1String("Variable"))
                        throw TfrxTemplateError{QStringLiteral("неизвестный элемент %1").arg(xml.name())};
                    const QString name = xml.attributes().value(QLatin1String("Name")).toString();
                    if (name.isEmpty())
                        throw TfrxTemplateError{QStringLiteral("переменная без имени")};
                    report->Variables().insert(name,
                                               xml.attributes().value(QLatin1String("Value")).toString());
                    // readNextStartElement() returns false at an end element. Without this skip
                    // the loop would stop at the first variable's end, and a second Variable would
                    // reach the outer loop and be taken for an object.
                    xml.skipCurrentElement();
                }
                continue;
            }
        }
        std::unique_ptr<TfrxComponent> child = CreateFrxComponent(cls);
        // A report can only be the root object, so a nested TfrxReport is refused like an unknown
        // class.
        if (!child || dynamic_cast<TfrxReport *>(child.get()))
            throw TfrxTemplateError{QStringLiteral("неизвестный элемент %1").arg(cls)};
        TfrxComponent *c = object.AddChild(std::move(child));
        frxtReadObject(xml, *c);
    }
}

// Attributes come right after the start tag, because the stream writer accepts none once content
// has been written. Then follow the report's variables and script, and last the children in their
// order.
void frxtWriteObject(QXmlStreamWriter &xml, const TfrxComponent &object)
{
    xml.writeStartElement(object.ClassName());
    TfrxProperties props;
    object.WriteProperties(props);
    for (const auto &[name, value] : props)
        xml.writeAttribute(name, value);
    if (const auto *report = dynamic_cast<const TfrxReport *>(&object)) {
        if (!report->Variables().isEmpty()) {
            xml.writeStartElement(QStringLiteral("Variables"));
            for (auto it = report->Variables().cbegin(); it != report->Variables().cend(); ++it) {
                xml.writeEmptyElement(QStringLiteral("Variable"));
                xml.writeAttribute(QStringLiteral("Name"), it.key());
                xml.writeAttribute(QStringLiteral("Value"), it.value());
            }
            xml.writeEndElement();
        }
        if (!report->ScriptText().isEmpty())
            xml.writeTextElement(QStringLiteral("Script"), report->ScriptText());
    }
    for (int i = 0; i < object.ChildCount(); ++i)
        frxtWriteObject(xml, *object.Child(i));
    xml.writeEndElement();
}

[[noreturn]] void frxtMismatch(const char *pattern, const QString &name)
{
    throw EZRNError(QString::fromUtf8(pattern).arg(name));
}

bool frxtIsMemoLike(const TfrxComponent *c)
{
    return dynamic_cast<const TfrxCustomMemoView *>(c) != nullptr;
}

} // namespace

bool IsXmlTemplate(const QByteArray &bytes)
{
    // The declaration is 36 bytes long, so within the first 64 it may start as late as offset 28;
    // a 3-byte mark before it still fits. The comparison is exact: encoding="UTF-8" or single
    // quotes do not match.
    return bytes.left(64).contains(frxtDeclaration);
}

bool IsXmlTemplate(QIODevice *device)
{
    const qint64 pos = device->pos();
    device->seek(0);
    const QByteArray head = device->read(64);
    device->seek(pos);
    return IsXmlTemplate(head);
}

void LoadReportFromXml(TfrxReport &report, const QByteArray &bytes, const QString &sourceName)
{
    QXmlStreamReader xml(bytes);
    TfrxReport loaded;
    // Always throws. The place is where the reader stands at that moment: for a bad attribute it
    // is the end of the start tag, not the attribute itself.
    auto fail = [&](const QString &text) {
        throw EZRNError(QStringLiteral("Ошибка в шаблоне отчета %1 (строка %2, позиция %3): %4")
                            .arg(sourceName)
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(text));
    };
    try {
        if (!xml.readNextStartElement())
            throw TfrxTemplateError{xml.errorString().isEmpty() ? QStringLiteral("пустой файл")
                                                                : xml.errorString()};
        if (xml.name() != QLatin1String("decldesk-report"))
            throw TfrxTemplateError{
                QStringLiteral("ожидается элемент decldesk-report, найден %1").arg(xml.name())};
        // With FrxTemplateVersion 1 just "1" passes: a missing or non-numeric version fails in
        // toInt(), "0" is below the range and "2" above it.
        bool ok = false;
        const int version = xml.attributes().value(QLatin1String("version")).toInt(&ok);
        if (!ok || version < 1 || version > FrxTemplateVersion)
            throw TfrxTemplateError{QStringLiteral("неподдерживаемая версия шаблона \"%1\"")
                                        .arg(xml.attributes().value(QLatin1String("version")))};
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("TfrxReport"))
            throw TfrxTemplateError{xml.hasError() ? xml.errorString()
                                                   : QStringLiteral("ожидается элемент TfrxReport")};
        frxtReadObject(xml, loaded);
        if (xml.hasError())
            throw TfrxTemplateError{xml.errorString()};
        // The reader stands at the end of TfrxReport. This passes over whatever else the root
        // element holds, and the loop after it reads to the end of the text, so that damage behind
        // the report is still found.
        xml.skipCurrentElement();
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            throw TfrxTemplateError{xml.errorString()};
    } catch (const TfrxTemplateError &e) {
        // A parse error of the reader takes precedence over the engine's own text, which may be
        // only its consequence.
        fail(xml.hasError() ? xml.errorString() : e.text);
    }
    report.Clear();
    report.SetName(loaded.Name());
    report.SetDescription(loaded.Description());
    report.SetDoublePass(loaded.DoublePass());
    report.SetScriptText(loaded.ScriptText());
    report.Variables() = loaded.Variables();
    // TakeChild removes the object from `loaded`, so Child(0) is the next one each time; the order
    // is kept and ownership passes to `report`.
    while (loaded.ChildCount() > 0)
        report.AddChild(loaded.TakeChild(loaded.Child(0)));
}

QByteArray SaveReportToXml(const TfrxReport &report)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Written by hand: the stream writer spells the encoding in capitals, which
    // the template check refuses.
    buffer.write(frxtDeclaration + "?>\n");
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartElement(QStringLiteral("decldesk-report"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(FrxTemplateVersion));
    frxtWriteObject(xml, report);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// A folder or an unreadable file gives the same message as a missing one. The name is set after
// the load, because LoadReportFromXml replaces it with the one stored in the template.
void LoadReportFromFile(TfrxReport &report, const QString &fileName, const QString &documentName)
{
    if (fileName.isEmpty())
        throw EZRNError(
            QStringLiteral("Не удалось загрузить отчет \"%1\". Не задано имя файла.").arg(documentName));
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Файл %1 не найден.").arg(fileName));
    LoadReportFromXml(report, f.readAll(), fileName);
    report.SetName(documentName);
}

void SaveReportToFile(const TfrxReport &report, const QString &fileName)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, f.errorString()));
    // The bytes go to a temporary file that replaces the target in commit(). The result of write()
    // needs no check here, since QSaveFile remembers a failed write and commit() then returns
    // false.
    f.write(SaveReportToXml(report));
    if (!f.commit())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, f.errorString()));
}

bool MergeProgramTemplate(TfrxReport &r, const TfrxReport *program)
{
    if (!program)
        return false;
    const TfrxReport &p = *program;
    // 1. Program bands the program no longer has leave the blank.
    // Collected first: taking a band out frees its objects, which the walk would meet next.
    QList<TfrxComponent *> dropped;
    for (TfrxComponent *c : r.AllObjects()) {
        // The prefix test is case-sensitive. A band named otherwise stays, even if the program
        // template has none of that name.
        if (dynamic_cast<TfrxBand *>(c) && c->Name().startsWith(QLatin1String("zrn")) &&
            !p.FindObject(c->Name()))
            dropped << c;
    }
    // The returned owner is discarded, which deletes the band with everything in it, objects added
    // by the user included.
    for (TfrxComponent *c : dropped)
        c->Parent()->TakeChild(c);
    // 2. The program's logic over the blank's objects of the same name.
    for (TfrxComponent *c : p.AllObjects()) {
        const QString n = c->Name();
        // An unnamed object has no counterpart; without this test an empty name could match some
        // unnamed object of the blank.
        TfrxComponent *same = n.isEmpty() ? nullptr : r.FindObject(n);
        // The tests run by kind, and the first that fits decides. A page, band or bar code missing
        // from the blank is skipped, not created; only memos are, further down.
        if (auto *page = dynamic_cast<TfrxPage *>(c)) {
            if (!same)
                continue;
            auto *rp = dynamic_cast<TfrxReportPage *>(same);
            if (!rp)
                frxtMismatch("Ошибка при загрузке отчета (Объект %1 - несовпадение типов).", n);
            if (auto *pp = dynamic_cast<TfrxReportPage *>(page))
                rp->SetOnBeforePrint(pp->OnBeforePrint());
        } else if (auto *band = dynamic_cast<TfrxBand *>(c)) {
            if (!same)
                continue;
            // Any kind of band will do here. The exact kind is checked below just for data bands
            // and group headers: a program TfrxGroupHeader over a plain band raises, a plain
            // program band over a TfrxGroupHeader does not.
            auto *rb = dynamic_cast<TfrxBand *>(same);
            if (!rb)
                frxtMismatch("Ошибка при загрузке отчета (Объекты %1 - несовпадение типов).", n);
            rb->SetStartNewPage(band->StartNewPage());
            rb->SetAllowSplit(band->AllowSplit());
            rb->SetStretched(band->Stretched());
            rb->SetOnBeforePrint(band->OnBeforePrint());
            if (auto *db = dynamic_cast<TfrxDataBand *>(band)) {
                auto *rdb = dynamic_cast<TfrxDataBand *>(rb);
                if (!rdb)
                    frxtMismatch("Ошибка при загрузке отчета (Объект %1 - несовпадение типов).", n);
                rdb->SetDataSetName(db->DataSetName());
                rdb->SetRowCount(db->RowCount());
                rdb->SetFilter(db->Filter());
                rdb->SetPrintIfDetailEmpty(db->PrintIfDetailEmpty());
            }
            if (auto *gh = dynamic_cast<TfrxGroupHeader *>(band)) {
                auto *rgh = dynamic_cast<TfrxGroupHeader *>(rb);
                if (!rgh)
                    frxtMismatch("Ошибка при загрузке отчета (Объект %1 - несовпадение типов).", n);
                rgh->SetCondition(gh->Condition());
            }
            rb->SetRestrictions(12);
        } else if (auto *bar = dynamic_cast<TfrxBarcode2DView *>(c)) {
            if (!same)
                continue;
            auto *rbar = dynamic_cast<TfrxBarcode2DView *>(same);
            if (!rbar)
                frxtMismatch("Ошибка при загрузке отчета (Объекты %1 - несовпадение типов).", n);
            rbar->SetExpression(bar->Expression());
            rbar->SetDescription(bar->Description());
            rbar->SetRestrictions(24);
        } else if (same) {
            // An object that is neither memo nor rich text gets nothing from the program, and its
            // kind is not compared.
            const bool memo = frxtIsMemoLike(c);
            const bool rich = dynamic_cast<TfrxRichView *>(c) != nullptr;
            if ((memo && !frxtIsMemoLike(same)) || (rich && !dynamic_cast<TfrxRichView *>(same)))
                throw EZRNError(QStringLiteral("Ошибка при загрузке отчета (несовпадение типов)."));
            if (memo) {
                auto *pm = static_cast<TfrxCustomMemoView *>(c);
                auto *rm = static_cast<TfrxCustomMemoView *>(same);
                rm->SetText(pm->Text());
                rm->SetDescription(pm->Description());
                rm->SetHint(pm->Hint());
                rm->SetOnBeforePrint(pm->OnBeforePrint());
                rm->SetOnAfterPrint(pm->OnAfterPrint());
                rm->SetRestrictions(24);
            } else if (rich) {
                static_cast<TfrxRichView *>(same)->SetRichText(static_cast<TfrxRichView *>(c)->RichText());
            }
        } else if (frxtIsMemoLike(c) && c->Parent() && !c->Parent()->Name().isEmpty()) {
            // A memo the blank lacks needs a named parent that the blank has; otherwise it is left
            // out.
            TfrxComponent *parent = r.FindObject(c->Parent()->Name());
            if (!parent)
                continue;
            auto *pm = static_cast<TfrxCustomMemoView *>(c);
            // The new object is a plain TfrxMemoView, whichever memo class the program uses. What
            // is not set here, the font for one, stays as in a new object.
            auto memo = std::make_unique<TfrxMemoView>();
            memo->SetName(n);
            memo->SetDescription(pm->Description());
            memo->SetBounds(pm->Left(), pm->Top(), pm->Width(), pm->Height());
            memo->SetText(pm->Text());
            memo->SetHint(pm->Hint());
            memo->SetOnBeforePrint(pm->OnBeforePrint());
            memo->SetOnAfterPrint(pm->OnAfterPrint());
            memo->SetVisible(pm->Visible());
            memo->SetAlign(pm->Align());
            memo->SetHAlign(pm->HAlign());
            memo->SetVAlign(pm->VAlign());
            memo->SetRestrictions(24);
            parent->AddChild(std::move(memo));
        }
    }
    // 3. The script and the two-pass option are the program's.
    r.SetDoublePass(p.DoublePass());
    // An empty program script clears the blank's too. Variables are not taken over.
    r.SetScriptText(p.ScriptText());
    return true;
}
