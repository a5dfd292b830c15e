// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QScopeGuard>

// The main window over an in-memory declaration data module, with recording
// services in place of the parts of the program that are not built and a
// recording window for every class the dispatcher knows.

#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "framework/core/windowkind.h"
#include "framework/windows/zrn_documentintf.h"
#include "framework/windows/zrn_window.h"
#include "platform/db/field.h"
#include "services/modules/programfolder.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <memory>

// Readable texts in the test output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A document window that tells its class, takes its kind, offers the document
// services it is given and records their calls.
class TFakeDocWindow : public TZRNWindow,
                       public IZRNWindowKind,
                       public IZRNDocumentPrint,
                       public IZRNDocumentOutput,
                       public IZRNDocumentCheck,
                       public IZRNDocumentFind,
                       public IZRNDocumentLock,
                       public IZRNCurrentId
{
public:
    TFakeDocWindow(const QString &className, int parameter)
        : TZRNWindow(nullptr, nullptr), m_className(className), m_parameter(parameter)
    {
        setObjectName(className);
    }

    // The window kind is answered in every case, the five document services after offer() was
    // called for them, and the current id while there is one. This lets a test show the main
    // window a document that lacks a service. Other identifiers go to the base class.
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (iid == IID_IZRNWindowKind)
            *object = static_cast<IZRNWindowKind *>(this);
        else if (iid == IID_IZRNDocumentPrint && offers(iid))
            *object = static_cast<IZRNDocumentPrint *>(this);
        else if (iid == IID_IZRNDocumentOutput && offers(iid))
            *object = static_cast<IZRNDocumentOutput *>(this);
        else if (iid == IID_IZRNDocumentCheck && offers(iid))
            *object = static_cast<IZRNDocumentCheck *>(this);
        else if (iid == IID_IZRNDocumentFind && offers(iid))
            *object = static_cast<IZRNDocumentFind *>(this);
        else if (iid == IID_IZRNDocumentLock && offers(iid))
            *object = static_cast<IZRNDocumentLock *>(this);
        else if (iid == IID_IZRNCurrentId && !m_currentId.isEmpty())
            *object = static_cast<IZRNCurrentId *>(this);
        else
            return TZRNWindow::QueryInterface(iid, object);
        // A pointer handed out carries a reference of its own, which the caller releases. The base
        // class returns directly above, so this counts just the interfaces answered here.
        AddRef();
        return S_OK;
    }
    // Each interface base brings its own AddRef and Release. Overriding them once sends them all
    // to the counter of TZRNWindow, so a reference taken through one interface keeps the whole
    // window.
    ULONG AddRef() override { return TZRNWindow::AddRef(); }
    ULONG Release() override { return TZRNWindow::Release(); }

    int GetWindowKind() override { return m_kind; }
    HRESULT SetWindowKind(int kind) override
    {
        m_kind = kind;
        return S_OK;
    }
    // The five commands differ in the recorded name alone; call() keeps the sender and gives the
    // common answer or raises the error.
    HRESULT Print(QObject *sender) override { return call(QStringLiteral("Print"), sender); }
    HRESULT Output(QObject *sender) override { return call(QStringLiteral("Output"), sender); }
    HRESULT Check(QObject *sender) override { return call(QStringLiteral("Check"), sender); }
    HRESULT Find(QObject *sender) override { return call(QStringLiteral("Find"), sender); }
    HRESULT Lock(QObject *sender) override { return call(QStringLiteral("Lock"), sender); }
    QString GetCurrentId() override { return m_currentId; }

    // Identifiers are kept and compared as text, so offer() and QueryInterface both go through
    // GUIDToString.
    bool offers(REFIID iid) const { return m_offered.contains(GUIDToString(iid)); }
    void offer(REFIID iid) { m_offered.append(GUIDToString(iid)); }

    QString m_className;
    // The number the dispatcher passed when it had the window made.
    int m_parameter = 0;
    // Stays 0 until SetWindowKind is called, so a 0 may also mean that no kind was set.
    int m_kind = 0;
    QStringList m_offered;
    QStringList m_calls;        // "Print", ... in order
    QList<QObject *> m_senders; // beside m_calls
    // Shared by the five commands: a failure set here is what each of them returns.
    HRESULT m_answer = S_OK;
    QString m_throw; // a message to raise instead of answering
    // While this is empty, QueryInterface does not answer for IZRNCurrentId itself.
    QString m_currentId;

private:
    // The call is recorded before the error is raised, so a test can still see that a failing
    // command was reached and from which sender.
    HRESULT call(const QString &name, QObject *sender)
    {
        m_calls.append(name);
        m_senders.append(sender);
        if (!m_throw.isEmpty())
            throw EZRNError(m_throw);
        return m_answer;
    }
};

// The parts of the program around the main window, answering as a test sets
// them and recording what was asked.
class TFakeServices : public TMainServices
{
public:
    // answers by routine name; a routine without one answers 1 (yes, made, found)
    QHash<QString, int> answers;
    // Routine names in the order they were asked, some with their arguments behind a blank. Some
    // state queries, such as ListIsEmpty, leave no entry.
    QStringList calls;
    // The number of the list's current row. It begins as the declaration that SetUp adds, and
    // ListLocateND moves it.
    QString listND = QStringLiteral("10005000/010124/0100001");
    QHash<QString, int> listRows; // ND -> TYP_DCL of the rows the list holds
    // Empty before EditXmlPart is called and also after a call without an adjustment; xmlPart
    // tells the two apart, being -1 until a call stores a part kind.
    std::optional<int> xmlAdjustment;
    int xmlPart = -1;
    int xmlGoods = -1;
    QString fieldsTable = QStringLiteral("FIELDS");

    // Records the name and looks up the answer under the same name. The routines that return bool
    // turn the number into yes or no, so a test refuses one by setting its answer to 0.
    int answer(const QString &name)
    {
        calls.append(name);
        return answers.value(name, 1);
    }

    // Read without recording: however often the main window asks for the list's state, a
    // comparison of the whole of calls is not disturbed.
    bool ListExists() override { return answers.value(QStringLiteral("ListExists"), 1) != 0; }
    // The default is 0 here, against the usual 1, so the list counts as filled unless a test says
    // otherwise. It does not look at listRows.
    bool ListIsEmpty() override { return answers.value(QStringLiteral("ListIsEmpty"), 0) != 0; }
    // An empty list has no current number, whatever listND holds.
    QString ListCurrentND() override { return ListIsEmpty() ? QString() : listND; }
    int ListCurrentDeclType() override { return answers.value(QStringLiteral("ListCurrentDeclType"), 1); }
    bool ListLocateDecl(TDataSet *) override { return answer(QStringLiteral("ListLocateDecl")); }
    // The type is written just when the row is found; otherwise the caller's variable keeps its
    // old value.
    bool ListFindDeclType(const QString &nd, int *type) override
    {
        if (!listRows.contains(nd))
            return false;
        *type = listRows.value(nd);
        return true;
    }
    // The attempt is recorded even when it fails. The current row moves on success alone, so after
    // a failed search listND still names the earlier declaration.
    bool ListLocateND(const QString &nd) override
    {
        calls.append(QStringLiteral("ListLocateND ") + nd);
        if (!listRows.contains(nd))
            return false;
        listND = nd;
        return true;
    }
    // Removes the row that listND names and does nothing when there is none. listND itself is not
    // moved, so a test that goes on afterwards has to locate another row.
    void ListDeleteCurrentRow() override
    {
        calls.append(QStringLiteral("ListDeleteCurrentRow ") + listND);
        listRows.remove(listND);
    }
    void ListSwitchFilterOff() override { answer(QStringLiteral("ListSwitchFilterOff")); }
    void ListReload() override { answer(QStringLiteral("ListReload")); }
    void EnsureListOnCurrentDecl() override { answer(QStringLiteral("EnsureListOnCurrentDecl")); }
    // The arguments are recorded as numbers, yes and no as 1 and 0: a call with true, 2, false
    // becomes "NewDeclaration 1 2 0". The answer is looked up under the bare name, so it is the
    // same for whatever arguments.
    bool NewDeclaration(bool clientOptional, int type, bool fill) override
    {
        calls.append(QStringLiteral("NewDeclaration %1 %2 %3").arg(clientOptional).arg(type).arg(fill));
        return answers.value(QStringLiteral("NewDeclaration"), 1);
    }
    bool CreateDTS() override { return answer(QStringLiteral("CreateDTS")); }
    // Recorded like NewDeclaration: number 3 with moveCosts on and ask off becomes "CreateKDT 3 1
    // 0".
    bool CreateKDT(int number, bool moveCosts, bool ask) override
    {
        calls.append(QStringLiteral("CreateKDT %1 %2 %3").arg(number).arg(moveCosts).arg(ask));
        return answers.value(QStringLiteral("CreateKDT"), 1);
    }
    bool CreatePackingApplication() override { return answer(QStringLiteral("CreatePackingApplication")); }
    bool CreateDealPassport() override { return answer(QStringLiteral("CreateDealPassport")); }
    bool CreateSpecification() override { return answer(QStringLiteral("CreateSpecification")); }
    bool CreateConditionalReleaseApplication() override
    {
        return answer(QStringLiteral("CreateConditionalReleaseApplication"));
    }
    bool CreateLoadingAct() override { return answer(QStringLiteral("CreateLoadingAct")); }
    bool CreateClosingApplication() override { return answer(QStringLiteral("CreateClosingApplication")); }
    bool CreateInspectionAct() override { return answer(QStringLiteral("CreateInspectionAct")); }
    bool PrepareVehicleCard() override { return answer(QStringLiteral("PrepareVehicleCard")); }
    bool PrepareAccompanyingDocument() override
    {
        return answer(QStringLiteral("PrepareAccompanyingDocument"));
    }
    void OfferVehicleEntryDeclaration() override { answer(QStringLiteral("OfferVehicleEntryDeclaration")); }
    bool EnsureOpis() override { return answer(QStringLiteral("EnsureOpis")); }
    bool EnsureRWNakl() override { return answer(QStringLiteral("EnsureRWNakl")); }
    bool EnsureSMGS() override { return answer(QStringLiteral("EnsureSMGS")); }
    bool EnsureTTN() override { return answer(QStringLiteral("EnsureTTN")); }
    bool EnsureTTN2() override { return answer(QStringLiteral("EnsureTTN2")); }
    bool PrepareUFees() override { return answer(QStringLiteral("PrepareUFees")); }
    bool PrepareDeposit() override { return answer(QStringLiteral("PrepareDeposit")); }
    int CreateInvoiceWindow(bool ordinary, bool told) override
    {
        calls.append(QStringLiteral("CreateInvoiceWindow %1 %2").arg(ordinary).arg(told));
        return answers.value(QStringLiteral("CreateInvoiceWindow"), 1);
    }
    // Of the table just its presence is recorded, as 1 or 0. Unless a test sets an answer, the
    // result is 5 and not the usual 1.
    int CreateCMR(bool told, int form, TDataSet *table) override
    {
        calls.append(QStringLiteral("CreateCMR %1 %2 %3").arg(told).arg(form).arg(table != nullptr));
        return answers.value(QStringLiteral("CreateCMR"), 1 + 4);
    }
    // This and GetDTSWindowKind answer with a window kind, so their defaults are kinds too and an
    // answer set by a test must be one.
    int GetDTSMainWindowKind() override
    {
        return answers.value(QStringLiteral("GetDTSMainWindowKind"), wkDts1);
    }
    int GetDTSWindowKind() override { return answers.value(QStringLiteral("GetDTSWindowKind"), wkDts1Dob); }
    bool ShowPriceListDialog() override { return answer(QStringLiteral("ShowPriceListDialog")); }
    // The window is made through the dispatcher by class name, so it is a fake like the others and
    // appears in m_made. This works because SetUp registers both names.
    ComPtr<IZRNWindow> OpenOutsideWindow(bool adjustment) override
    {
        calls.append(QStringLiteral("OpenOutsideWindow %1").arg(adjustment));
        return CreateDocumentWindow(adjustment ? QStringLiteral("TfmOutsideKdt")
                                               : QStringLiteral("TfmOutside"));
    }
    // The part kind, goods item and adjustment are kept for the test to read; the unnamed
    // arguments are dropped. The answer is fixed, so no entry in answers can make it fail.
    bool EditXmlPart(const QString &, int goodsItem, int partKind, std::optional<int> adjustment, int,
                     bool) override
    {
        calls.append(QStringLiteral("EditXmlPart"));
        xmlPart = partKind;
        xmlGoods = goodsItem;
        xmlAdjustment = adjustment;
        return true;
    }
    void EditOutsidePoint(int point) override
    {
        calls.append(QStringLiteral("EditOutsidePoint %1").arg(point));
    }
    void RegenerateXmlPartTexts() override { answer(QStringLiteral("RegenerateXmlPartTexts")); }
    void UpdateAddressTexts(int graph) override
    {
        calls.append(QStringLiteral("UpdateAddressTexts %1").arg(graph));
    }
    void GenerateAllOutsideTexts(int graph, bool) override
    {
        calls.append(QStringLiteral("GenerateAllOutsideTexts %1").arg(graph));
    }
    void UpdatePartyPrintTexts(int graph) override
    {
        calls.append(QStringLiteral("UpdatePartyPrintTexts %1").arg(graph));
    }
    // Names and values are joined separately: names A, B with values 1, 2 end in "A,B=1,2". The
    // three texts are put in by one arg call, so a percent sign inside a name is not taken for a
    // place to fill.
    HRESULT PrintReport(const GUID &type, const QStringList &names, const QStringList &values) override
    {
        calls.append(QStringLiteral("PrintReport %1 %2=%3")
                         .arg(GUIDToString(type), names.join(u','), values.join(u',')));
        return S_OK;
    }
    QString FieldSettingsTableName() override { return fieldsTable; }
    void SetFieldsTable(int table) override { calls.append(QStringLiteral("SetFieldsTable %1").arg(table)); }
    bool RestoreDefaultFieldSettings() override
    {
        return answer(QStringLiteral("RestoreDefaultFieldSettings"));
    }
    // The key is the word rows, a blank and the table name. Without an answer the table counts as
    // empty, so a test names just the tables that should have rows.
    bool DocumentTableHasRows(const QString &table) override
    {
        return answers.value(QStringLiteral("rows ") + table, 0) != 0;
    }
    // Kept apart from DocumentTableHasRows by its own key, so a test can answer differently for
    // the list and for the document table.
    bool ListDeclHasDocument(const QString &table) override
    {
        return answers.value(QStringLiteral("listed ") + table, 0) != 0;
    }
    QString DeclTypeText(int type) override { return QStringLiteral("Импорт - ИМ %1").arg(type); }
    bool BindDeclNumberChecker() override { return answer(QStringLiteral("Bind")); }
    void FreeDeclNumberChecker() override { answer(QStringLiteral("Free")); }
    // Answers are set for one number at a time, with the recorded text as key: "Check 1/2/3" set
    // to 1 makes that number exist. All others answer 0.
    int CheckDeclNumber(const QString &nd) override
    {
        calls.append(QStringLiteral("Check ") + nd);
        return answers.value(QStringLiteral("Check ") + nd, 0);
    }
};

// The main window as the program makes it, over the fakes above.
class MainWindowFixture : public ::testing::Test
{
protected:
    // The order matters: the data module, the services and the window classes have to be in place
    // before the main window is created, which therefore comes near the end.
    void SetUp() override
    {
        m_wp.setEnv("ZRN_STATUSBAR", "0");
        SetModuleProgramFolder(m_wp.path(QStringLiteral("program/")));
        m_dm = std::make_unique<Tdm>();
        // rows are made with their keys given: no numbering from a database
        m_dm->Decl->BeforeInsert = {};
        m_dm->Decl->OnNewRecord = {};
        m_dm->Decl->BeforePost = {};
        for (TcdsTable *table : m_dm->Tables()) {
            table->SetCachedUpdates(true);   // no server behind these tables
            // Switched off just while the data set is created, then on again, so that a table
            // opened by a test treats its linked tables as usual.
            table->OpenLinkedOnOpen = false; // its linked tables are made in memory too
            table->CreateDataSet();
            table->OpenLinkedOnOpen = true;
        }
        m_dm->Decl->SetPacketRecords(-1); // every declaration is in memory: none to fetch
        // The one declaration that tests start from; its number is also the first value of listND
        // in the services.
        addDecl(QStringLiteral("10005000/010124/0100001"), 1);
        auto services = std::make_unique<TFakeServices>();
        // The plain pointer is taken before the move empties the unique_ptr, so that tests can set
        // answers and read calls on the object handed over.
        m_services = services.get();
        SetMainServices(std::move(services));
        // With a fake under each class name the dispatcher knows, a window opened by kind is one
        // that shown() can recognise.
        for (const TWindowClassInfo &info : DocumentWindowClasses())
            registerFake(info.className);
        registerFake(QStringLiteral("TfmOutside"));
        registerFake(QStringLiteral("TfmOutsideKdt"));
        m_main.reset(CreateAppWindow<TfmMain>());
        // no database structures to update in this workplace (the update asks which)
        m_main->Config()->WriteString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                                      QStringLiteral("Нет"));
    }
    // Takes things down against the order of SetUp: the window first, while the services and data
    // it was made over still exist, and the data module after them.
    void TearDown() override
    {
        m_main.reset();
        QCoreApplication::sendPostedEvents(); // windows free themselves by a posted event
        // The registered functions hold a pointer to this fixture. Left behind, they would write
        // to a destroyed m_made when a later test opened a window.
        for (const TWindowClassInfo &info : DocumentWindowClasses())
            UnregisterWindowClass(info.className);
        UnregisterWindowClass(QStringLiteral("TfmOutside"));
        UnregisterWindowClass(QStringLiteral("TfmOutsideKdt"));
        // The services object is given up here, so m_services must not be used from this point on.
        SetMainServices(nullptr);
        m_dm.reset();
        SetModuleProgramFolder(QString());
    }

    void registerFake(const QString &className)
    {
        // The class name is captured by value because the function is called long after
        // registerFake has returned. The fixture is captured by pointer and so must outlive the
        // registration.
        RegisterWindowClass(className, [this, className](int parameter) {
            auto *window = new TFakeDocWindow(className, parameter);
            m_made.append(window);
            return ComPtr<IZRNWindow>(window->AsWindow());
        });
    }

    // Stores the number and type exactly as given, since SetUp has emptied the table's insert and
    // post handlers. The new row is the current one afterwards.
    void addDecl(const QString &nd, int type)
    {
        m_dm->Decl->Append();
        m_dm->Decl->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        m_dm->Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(type);
        m_dm->Decl->Post();
    }
    // Adds goods numbered from 1 to the starting declaration: a count of 3 gives G32 values 1, 2
    // and 3. A second call begins at 1 again, and a count of 0 adds nothing.
    void addGoods(int count)
    {
        m_dm->PushChangeLock(true); // stored as given
        // The lock is taken off when the function is left, also by an exception from a table, so
        // that each push keeps its pop.
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        for (int i = 1; i <= count; ++i) {
            m_dm->Doblist->Append();
            m_dm->Doblist->FieldByName(QStringLiteral("ND"))
                ->SetAsString(QStringLiteral("10005000/010124/0100001"));
            m_dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(i);
            m_dm->Doblist->Post();
        }
    }

    // The window shown in the dock, as the fake it is.
    TFakeDocWindow *shown() const
    {
        // Null means either that no window is shown or that the shown one is not a fake, so tests
        // assert the result before using it.
        IZRNWindow *window = m_main->CurrentWindow();
        return window ? dynamic_cast<TFakeDocWindow *>(window) : nullptr;
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<Tdm> m_dm;
    // Not owned: the object belongs to whoever SetMainServices handed it to, and the pointer is
    // valid from SetUp until TearDown replaces the services.
    TFakeServices *m_services = nullptr;
    std::unique_ptr<TfmMain> m_main;
    // The fakes in the order they were made. The fixture does not own them; an entry turns null
    // once its window has freed itself, so check it before use.
    QList<QPointer<TFakeDocWindow>> m_made;
};
