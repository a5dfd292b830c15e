// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange, archive and declaration-structure modules as the scripts
// reach them in the running program: imported by a script, their tables in
// the host's table list, their events, functions and windows.
#include "pymodules/zrndeclarch/declarch.h"
#include "pymodules/zrnxmlarch/xmlarch_data.h"
#include "pymodules/zrnxmlsoap/pyscriptform.h"
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"
#include "pymodules/zrnxmlsoap/zrnxmlsoap.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/util/zrn_version.h"

#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

// Records the modules' subscriptions to the scripts' events (and hands them
// on to the scripts' own subscribe_event, where there is one).
const char *const eventsRecorder = R"(
import gtd.events as _events
_subscribed = []
_previous = getattr(_events, 'subscribe_event', None)
def _record(name, callback):
    _subscribed.append((name, callback))
    if _previous:
        _previous(name, callback)
_events.subscribe_event = _record
def fire(name, data=None):
    return [cb(name, data) for n, cb in _subscribed if n == 'closetables']
)";

// Evaluates one expression in the namespace that RunScriptTextOrThrow writes to, so names set by
// an earlier script (s, r, f, h) can be read here. Statements such as import or assignment have to
// go through RunScriptTextOrThrow instead. A Python error leaves as a C++ exception and fails the
// test.
QVariant eval(const QString &text)
{
    return EvalScriptTextOrThrow(text);
}

// Gives the Python exception's type name, for example "TypeError" for s.test(1). When nothing is
// raised the result is a null QString, which equals none of the expected names, so a call that
// wrongly succeeds still fails the comparison.
QString raisedType(const QString &call)
{
    try {
        // The call runs as a statement, so its return value is dropped and only the exception
        // matters.
        RunScriptTextOrThrow(call);
    } catch (const EPythonError &e) {
        return e.type();
    }
    return QString();
}

// Fixture for tests whose body has to execute while the program is up. What stands after run() in
// a test sees the state left once the program has stopped.
class PyExchangeProgram : public ProgramRunTest
{
protected:
    // Starts the program, installs the event recorder and then calls body with the main window. An
    // ASSERT_ macro inside body returns from that lambda only: the rest of the body is skipped,
    // but the statements after run() in the test still execute.
    void run(const std::function<void(TfmMain *)> &body)
    {
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
            // Has to come before body: the modules subscribe when a script imports them, and a
            // subscription made before subscribe_event is replaced would be absent from
            // _subscribed.
            RunScriptTextOrThrow(QString::fromUtf8(eventsRecorder));
            body(main);
        });
    }
};

// Checks the registration from three sides: the host's table list, the database manager and the
// module's own data object. After the stop it checks that the links to the host are gone.
TEST_F(PyExchangeProgram, TheExchangeTablesAreRegisteredUnderVeloxInTheirOrder)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import zrnxmlsoap as s"));
        const ComPtr<ITableList> list = HostService<ITableList>();
        ASSERT_TRUE(list);
        const QStringList order = {"eds_envelope",     "eds",          "eds_ids",
                                   "eds_docs",         "eds_relay",    "eds_relay_address",
                                   "eds_relay_dtinfo", "eds_profiles", "eds_incoming",
                                   "eds_outgoing",     "compid",       "eds_queue"};
        // Starting at -1 makes the first table need an index of 0 or more. After that each index
        // must exceed the one before: with a table found at 5, the next may be at 6 or at 9, so
        // other tables may stand in between, but a swapped pair fails.
        int previous = -1;
        for (const QString &name : order) {
            const int at = list->FindTable(QStringLiteral("Велокс"), name);
            EXPECT_GT(at, previous) << name.toStdString();
            previous = at;
        }
        // the database has them, and the scripts open them by name
        const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
        for (const QString &name : order)
            EXPECT_TRUE(manager->TableExists(QStringLiteral("Велокс"), name)) << name.toStdString();
        // A borrowed pointer; the module's instance keeps ownership. The data object outlives the
        // run, which is why it can still be read after the program has stopped.
        xmlsoap_data::Tdm *data = TZrnXmlSoap::Instance().Data.get();
        // The lines below dereference data, so a null has to end the body here.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->EDS->objectName(), QStringLiteral("EDS"));
        EXPECT_EQ(data->eds_profiles->Fullname, QStringLiteral("Профили ЭД"));
        EXPECT_TRUE(data->eds_profiles->ForceCheck);
        // the functions, their docstrings and the settings section
        EXPECT_EQ(eval(QStringLiteral(
                      "[getattr(s, n).__doc__ or '' for n in ('get_current', 'test', 'version', 'about')]")),
                  QVariant(QVariantList{QString(), QString(), QString(), QString()}));
        EXPECT_EQ(eval(QStringLiteral("s.test()")), QVariant(true));
        // The script's version string must equal the one read from the module file, so the two
        // cannot drift apart.
        EXPECT_EQ(eval(QStringLiteral("s.version()")).toString(),
                  GetModuleFileVersion(QStringLiteral("zrnxmlsoap")));
        EXPECT_TRUE(TZrnXmlSoap::Instance().SettingRegistered);
        // test takes no arguments, and an extra one is refused as Python refuses it, with a
        // TypeError.
        EXPECT_EQ(raisedType(QStringLiteral("s.test(1)")), QStringLiteral("TypeError"));
    });
    // the program's stop dropped the server and the alias's database
    EXPECT_EQ(TZrnXmlSoap::Instance().Host.HostServer(), nullptr);
    // The data object itself survives the stop; only its connection's database pointer is cleared.
    EXPECT_EQ(TZrnXmlSoap::Instance().Data->velox_conn->Database(), nullptr);
}

// Drives closing by two routes: the scripts' closetables event through the recorded callbacks, and
// STOPPROCESSING fired on the host server. One table per module stands for the rest.
TEST_F(PyExchangeProgram, TablesCloseOnClosetablesAndStopProcessingOnly)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import zrnxmlsoap as s\nimport zrnxmlarch as a"));
        xmlsoap_data::Tdm *soap = TZrnXmlSoap::Instance().Data.get();
        xmlarch_data::Tdm *arch = TZrnXmlArch::Instance().Data.get();
        ASSERT_TRUE(soap && arch);
        // One subscription from each of the two imported modules, and none to any other event
        // name. The lists of two answers below rest on this count.
        EXPECT_EQ(eval(QStringLiteral("[n for n, cb in _subscribed]")),
                  QVariant(QVariantList{QStringLiteral("closetables"), QStringLiteral("closetables")}));
        // Used again after the closing, to show that a closed table and its dropped connection
        // come back with a plain Open.
        const auto openAll = [&] {
            soap->eds_profiles->Open();
            arch->xmlarch_list->Open();
        };
        // The tables must be open first, otherwise the later checks that they are inactive would
        // pass without anything having closed them.
        openAll();
        // another event through the same subscription: nothing closes, the answer is True
        RunScriptTextOrThrow(QStringLiteral("r = [cb('opentables', None) for n, cb in _subscribed]"));
        EXPECT_EQ(eval(QStringLiteral("r")), QVariant(QVariantList{true, true}));
        EXPECT_TRUE(soap->eds_profiles->Active());
        EXPECT_TRUE(arch->xmlarch_list->Active());
        // fire calls both recorded callbacks directly and collects their answers, so the list
        // holds one True per module.
        EXPECT_EQ(eval(QStringLiteral("fire('closetables')")), QVariant(QVariantList{true, true}));
        EXPECT_FALSE(soap->eds_profiles->Active());
        EXPECT_FALSE(arch->xmlarch_list->Active());
        EXPECT_FALSE(arch->velox_conn->Connected()) << "the archive module disconnects its alias";
        // the tables reopen (and reconnect) when next used
        openAll();
        EXPECT_TRUE(arch->xmlarch_list->Active());
        const ComPtr<IZRNServer> server = HostService<IZRNServer>();
        // This event goes through the host server and not through the recorder, so it tests a
        // separate path to the same closing.
        server->FireEvent(QStringLiteral("STOPPROCESSING"));
        EXPECT_FALSE(soap->eds_profiles->Active());
        EXPECT_FALSE(arch->xmlarch_list->Active());
        // The tables are closed at this point, so an active table after this event could only have
        // been opened by it.
        server->FireEvent(QStringLiteral("STARTPROCESSING"));
        EXPECT_FALSE(soap->eds_profiles->Active()) << "STARTPROCESSING opens nothing";
        // the archive tables sit in the host's list under "Велокс"
        const ComPtr<ITableList> list = HostService<ITableList>();
        for (const char *name : {"xmlarch_list", "xmlarch_messages", "xmlarch_decl"})
            EXPECT_GE(list->FindTable(QStringLiteral("Велокс"), QLatin1String(name)), 0) << name;
        EXPECT_EQ(
            eval(QStringLiteral("[n for n in dir(a) if not n.startswith('_') and n != 'NativeObject']")),
            QVariant(QVariantList{}));
    });
}

// No script imports the archive module here; the message sent to the main window is what brings it
// in, and its tables with it.
TEST_F(PyExchangeProgram, TheArchiveMessageOfTheMainWindowRegistersTheArchiveTables)
{
    run([&](TfmMain *main) {
        // The event can live on the stack because sendEvent delivers it before returning and does
        // not take ownership. postEvent would need one allocated on the heap.
        QEvent archive(TfmMain::MessageEvent(TfmMain::MessageXmlArchive));
        QCoreApplication::sendEvent(main, &archive);
        EXPECT_TRUE(IsPyModuleLoaded(QStringLiteral("zrnxmlarch")));
        EXPECT_GE(
            HostService<ITableList>()->FindTable(QStringLiteral("Велокс"), QStringLiteral("xmlarch_decl")),
            0);
    });
}

// Follows a secret through protection and back, then checks that the profile table's password
// columns are wide enough for the protected form.
TEST_F(PyExchangeProgram, SecretsAreKeptProtectedForTheExchangeProfiles)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import zrnxmlsoap, _system\n"
                                            "p = _system.protect_secret('пароль POP3')\n"));
        const QString stored = eval(QStringLiteral("p")).toString();
        // The value is Cyrillic with a Latin tail; finding the Cyrillic word in the result would
        // mean that the text was stored readable.
        EXPECT_FALSE(stored.contains(QStringLiteral("пароль")));
        // Works as a pair with the Size check below: the protected text is at most 255 characters
        // and the columns take at least 255, so it is not cut. A cut value could not be turned
        // back.
        EXPECT_LE(stored.size(), 255) << "fits the password columns";
        EXPECT_EQ(eval(QStringLiteral("_system.unprotect_secret(p)")),
                  QVariant(QStringLiteral("пароль POP3")));
        // Plain text given to unprotect_secret is an error and is not handed back unchanged, so a
        // value that was never protected is noticed.
        EXPECT_EQ(raisedType(QStringLiteral("_system.unprotect_secret('пароль POP3')")),
                  QStringLiteral("RuntimeError"));
        // the columns hold the protected form and stay out of the grids
        xmlsoap_data::Tdm *data = TZrnXmlSoap::Instance().Data.get();
        for (const char *name : {"POP_PASSWD", "SMTP_PASSWD", "MPS_PASSWD"}) {
            TField *f = data->eds_profiles->FindField(QLatin1String(name));
            // Stops at a missing column, because the next two checks dereference the field.
            ASSERT_NE(f, nullptr) << name;
            EXPECT_FALSE(f->Visible()) << name;
            EXPECT_GE(f->Size(), 255) << name;
        }
    });
}

// Builds the forms from their resources, then uses a few of them to check defaults, event
// delivery, the close question and the errors for unknown resources.
TEST_F(PyExchangeProgram, TheExchangeFormsBuildFromTheirResourcesWithTheirControls)
{
    run([&](TfmMain *) {
        // Handler records calls instead of defining methods. __getattr__ runs only for names not
        // found normally: one starting with a capital, LB, Button, d or c yields a function that
        // appends (name, arguments) to calls, and another raises AttributeError. FormCloseQuery
        // answers True unless keep_open is set; the other recorded calls answer None.
        RunScriptTextOrThrow(QStringLiteral(R"(
import zrnxmlsoap, _system
class Handler:
    def __init__(self, keep_open=False):
        self.calls, self.keep_open = [], keep_open
    def __getattr__(self, name):
        if not name[:1].isupper() and not name.startswith(('LB', 'Button')) and name[:1] != 'd' and name[:1] != 'c':
            raise AttributeError(name)
        def record(*args):
            self.calls.append((name,) + args)
            return not self.keep_open if name == 'FormCloseQuery' else None
        return record
def make(cls, h=None):
    return _system.create_form('zrnxmlsoap', cls, h or Handler())
)"));
        // One expected form. An empty caption means that the form must have no caption, not that
        // the check is skipped. The controls are a required subset, so a form may hold more than
        // are listed.
        struct TFormCase
        {
            const char *formClass;
            const char *caption;
            QStringList controls;
        };
        const QList<TFormCase> cases = {
            {"TfmSOAPConfig",
             "",
             {"header_ParticipantID", "person_PersonName", "person_PersonPost", "header_CustomsCode",
              "customs_common", "header_CustomsCode_Processing", "customs_pererabotka",
              "header_CustomsCode_UD", "customs_UD", "archive_CustomsCode"}},
            {"TfmConfigProfile",
             "Настройки профиля",
             {"pop_user", "pop_passwd", "smtp_from", "smtp_to", "smtp_user", "smtp_passwd", "Button1",
              "ISSUER_CN", "ISSUER_O", "SUBJECT_CN", "SUBJECT_O", "NotBefore", "NotBeforeLabel", "NotAfter",
              "NotAfterLabel", "header_CustomsCode_UD"}},
            {"TfmConfigIncoming",
             "",
             {"pop_server", "pop_port", "process_ignore_config", "pop_auto_check", "pop_auto_interval",
              "pop_sound", "smtp_server", "smtp_port"}},
            {"TfmConfigOutgoing", "", {"smtp_server", "smtp_port"}},
            {"TfmConfigSocks",
             "",
             {"socks_use", "socks_type", "socks_address", "socks_port", "socks_user", "socks_pass", "ssl_use",
              "timeout_use", "timeout_value"}},
            {"TfmConfigCrypto", "", {"crypto_dsig_use", "crypto_dsig_verify", "crypto_dsig_compat"}},
            {"TfmPIConfig",
             "Настройка предварительного информаирования",
             {"header_CustomsCode_PI", "PI_XMLversion"}},
            {"TfmPyConfig", "Настройки", {}},
            {"TfmSOAPProfiles",
             "Профили настройки",
             {"LBProfiles", "CreateButton", "EditButton", "deleteButton", "currentButton", "SaveAsButton",
              "Button1"}},
            {"TfmSOAPMessages", "Обмен", {"Memo1", "DockPanel"}},
            {"TfmMessageList",
             "Список сообщений",
             {"CustomsCode", "CustomsName", "StatusLabel", "InnerNumber", "ProcessID", "OuterNumber",
              "UDLabel", "CustomsCodeUD", "CustomsNameUD", "RegIDLabel", "RegIDEdit", "Tree"}},
            {"TfmPyDocument", "", {}},
        };
        for (const TFormCase &f : cases) {
            // Rebinding f drops the script's reference to the previous form, but only after the
            // new one has been made.
            RunScriptTextOrThrow(QStringLiteral("f = make('%1')").arg(QLatin1String(f.formClass)));
            EXPECT_EQ(eval(QStringLiteral("f.caption()")).toString(), QString::fromUtf8(f.caption))
                << f.formClass;
            const QStringList names = eval(QStringLiteral("f.controls()")).toStringList();
            // The form class is added to the message because the same control name, such as
            // smtp_server, occurs in several forms.
            for (const QString &name : f.controls)
                EXPECT_TRUE(names.contains(name)) << f.formClass << " " << name.toStdString();
        }
        // the drop-down lists' items and defaults, the masked passwords
        RunScriptTextOrThrow(QStringLiteral("f = make('TfmConfigSocks')\nf.show()"));
        // The values before any input: socks_type stands at 1 and not at the first item, ssl_use
        // at 0, and socks_use is off.
        EXPECT_EQ(eval(QStringLiteral("(f.get('socks_type'), f.get('ssl_use'), f.get('socks_use'))")),
                  QVariant(QVariantList{1, 0, false}));
        QWidget *socks = nullptr;
        // The loop over the cases also made a TfmConfigSocks but never showed it, so the
        // visibility test is what picks out the form shown just above.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfmConfigSocks") && w->isVisible())
                socks = w;
        // From here on the pointer is dereferenced, so a window that was not found has to end the
        // body.
        ASSERT_NE(socks, nullptr);
        auto *type = socks->findChild<QComboBox *>(QStringLiteral("socks_type"));
        ASSERT_NE(type, nullptr);
        // Items count from 0, so this is the third entry in the list.
        EXPECT_EQ(type->itemText(2), QStringLiteral("HTTP SOCKS"));
        EXPECT_EQ(socks->findChild<QLineEdit *>(QStringLiteral("socks_pass"))->echoMode(),
                  QLineEdit::Password);
        // Python evaluates a tuple from left to right, so get runs after set and must see the new
        // text; the True is what set returned.
        EXPECT_EQ(eval(QStringLiteral("(f.set('socks_address', 'proxy.local'), f.get('socks_address'))")),
                  QVariant(QVariantList{true, QStringLiteral("proxy.local")}));
        RunScriptTextOrThrow(QStringLiteral("f.close()\ndel f"));
        // named events reach the handler's methods of those names
        RunScriptTextOrThrow(QStringLiteral("h = Handler()\nf = make('TfmConfigProfile', h)\nf.show()"));
        // click() runs the connected handler before it returns, so h.calls can be read straight
        // afterwards without running the event loop.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfmConfigProfile") && w->isVisible())
                w->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        // The comparison is with the whole list: the click gave one call, with the control's name
        // as its argument, and building and showing this form reached no other recorded method.
        EXPECT_EQ(
            eval(QStringLiteral("h.calls")),
            QVariant(QVariantList{QVariantList{QStringLiteral("Button1Click"), QStringLiteral("Button1")}}));
        // The second form is never shown. Making it calls FormCreate, and dropping the last
        // reference with del calls FormDestroy, so a form's life in the scripts follows its Python
        // reference.
        RunScriptTextOrThrow(QStringLiteral("f.close()\nh = Handler()\nf = make('TfmPyConfig', h)\ndel f"));
        // Only the method names are compared; c[0] leaves the arguments out.
        EXPECT_EQ(eval(QStringLiteral("[c[0] for c in h.calls]")),
                  QVariant(QVariantList{QStringLiteral("FormCreate"), QStringLiteral("FormDestroy")}));
        // the close question of the messages window: False keeps it open
        RunScriptTextOrThrow(QStringLiteral(
            "h = Handler(keep_open=True)\nf = make('TfmSOAPMessages', h)\nf.show()\nf.close()"));
        QWidget *messages = nullptr;
        // Visibility is left out of this search, since whether the window is still visible is the
        // question asked below.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfmSOAPMessages"))
                messages = w;
        ASSERT_NE(messages, nullptr);
        EXPECT_TRUE(messages->isVisible());
        // The question is passed on with the form's name as its argument. Without this check, a
        // close that did nothing at all would look the same as a refused one.
        EXPECT_TRUE(eval(QStringLiteral("('FormCloseQuery', 'TfmSOAPMessages') in h.calls")).toBool());
        // With keep_open off FormCloseQuery answers True, so this close goes through and the
        // window does not stay behind.
        RunScriptTextOrThrow(QStringLiteral("h.keep_open = False\nf.close()\ndel f"));
        // no other resources than the module's forms
        for (const QString &bad :
             {QStringLiteral("make('TfmNone')"), QStringLiteral("_system.create_form('..', 'dform')")})
            EXPECT_EQ(raisedType(bad), QStringLiteral("RuntimeError")) << bad.toStdString();
        // the windows' pictures
        for (const char *name : {"PNG_BALL_BLUE", "PNG_BALL_GREEN", "PNG_BALL_GREEN_SMALL", "PNG_BALL_MAG",
                                 "PNG_BALL_RED", "PNG_BALL_YELLOW", "PNG_BLOCK", "BMP_CONFIG", "PNG_VELOX"})
            EXPECT_FALSE(QPixmap(QStringLiteral(":/png/%1.png").arg(QLatin1String(name))).isNull()) << name;
    });
}

// The window holds the script until it is closed, so a timer has to read its contents and dismiss
// it from inside the event loop.
TEST_F(PyExchangeProgram, TheAboutWindowShowsTheVersionFromItsFifthCharacter)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import zrnxmlsoap as s"));
        // Fetched before the window opens, to be compared afterwards with what the label showed.
        const QString version = eval(QStringLiteral("s.version()")).toString();
        QString shown;
        QString title;
        bool picture = false;
        // Queued before about() is called, because that call returns only once the window has
        // closed. The zero timeout fires when the window's event loop starts, and the variables
        // captured by reference are still alive then.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *about = qobject_cast<TfmSOAPAbout *>(w); about && about->isVisible()) {
                    // The labels are copied before Escape is sent, as the window may not be used
                    // once it has been dismissed.
                    shown = about->version_label->text();
                    title = about->windowTitle();
                    picture = !about->picture->pixmap().isNull();
                    QTest::keyClick(about, Qt::Key_Escape);
                }
        });
        // None from the script arrives as an invalid QVariant. After this line the three captured
        // values are set; had the timer found no window they would still be empty and false, and
        // the checks below would fail.
        EXPECT_EQ(eval(QStringLiteral("s.about()")), QVariant());
        EXPECT_EQ(title, QStringLiteral("О системе ВЕЛОКС"));
        EXPECT_EQ(shown, QStringLiteral("Версия: ") + version.mid(4));
        EXPECT_TRUE(picture);
    });
}

// Passes a Python object to init_db_struct and checks the addtable and addfield calls it receives,
// for known databases, an unknown one and an object that raises.
TEST_F(PyExchangeProgram, TheDeclarationStructureReachesTheScriptsObject)
{
    run([&](TfmMain *) {
        // Struct files a field under the table added last, so it relies on addtable coming before
        // the fields of that table. An entry is (name, second argument, sorted keyword names, pk,
        // fldsize); a call without pk or fldsize would raise KeyError here.
        RunScriptTextOrThrow(QStringLiteral(R"(
import zrnxmlsoap, zrndeclarch as d
class Struct:
    def __init__(self, fail=False):
        self.tables, self.fields, self.fail = [], {}, fail
    def addtable(self, name, fullname):
        self.tables.append((name, fullname))
        self.fields[name] = []
    def addfield(self, name, none, **kw):
        if self.fail:
            raise ValueError('поле ' + name)
        self.fields[self.tables[-1][0]].append((name, none, sorted(kw), kw['pk'], kw['fldsize']))
velox = Struct()
r = d.init_db_struct(velox, 'Велокс')
)"));
        EXPECT_EQ(eval(QStringLiteral("r")), QVariant(true));
        // t[0] is the table's name and t[1] its full name, as addtable stored them.
        const QStringList tables = eval(QStringLiteral("[t[0] for t in velox.tables]")).toStringList();
        EXPECT_TRUE(tables.contains(QStringLiteral("eds_envelope"))) << "its key field is a lower-case nd";
        EXPECT_TRUE(tables.contains(QStringLiteral("eds")));
        EXPECT_FALSE(tables.contains(QStringLiteral("compid"))) << "a table without ND is not reported";
        EXPECT_EQ(
            eval(QStringLiteral("velox.fields['eds_envelope'][:3]")),
            QVariant(QVariantList{
                QVariantList{QStringLiteral("uid"), QVariant(),
                             QVariantList{"dispname", "fldsize", "pdoxtype", "pk", "required"}, true, 36},
                QVariantList{QStringLiteral("nd"), QVariant(),
                             QVariantList{"dispname", "fldsize", "pdoxtype", "pk", "required"}, true, 50},
                QVariantList{QStringLiteral("profile_id"), QVariant(),
                             QVariantList{"dispname", "fldsize", "pdoxtype", "pk", "required"}, false, 36}}));
        // EnvTime is in a secondary index only
        EXPECT_EQ(eval(QStringLiteral("[f[3] for f in velox.fields['eds'] if f[0] in ('ND', 'EnvTime')]")),
                  QVariant(QVariantList{true, false}));
        // index finds the position of 'eds' in the list of names, and [1] then takes the full name
        // at that position.
        EXPECT_EQ(eval(QStringLiteral("velox.tables[[t[0] for t in velox.tables].index('eds')][1]")),
                  QVariant(QStringLiteral("Архив сообщений ЭД")));
        // the declaration tables of "Данные"
        RunScriptTextOrThrow(QStringLiteral("decl = Struct()\nr = d.init_db_struct(decl, 'Данные')"));
        EXPECT_EQ(eval(QStringLiteral("r")), QVariant(true));
        // Only a lower bound, so adding declaration tables does not break the test; it also keeps
        // the check below from passing on an empty set.
        EXPECT_GT(eval(QStringLiteral("len(decl.tables)")).toInt(), 10);
        EXPECT_EQ(
            eval(QStringLiteral("all(any(f[0].upper() == 'ND' for f in fs) for fs in decl.fields.values())")),
            QVariant(true));
        // a database without tables calls nothing
        RunScriptTextOrThrow(QStringLiteral("none = Struct()\nr = d.init_db_struct(none, 'Нет такой')"));
        // An unknown database name still answers True, so the return value alone does not tell a
        // caller that any table was reported.
        EXPECT_EQ(eval(QStringLiteral("(r, none.tables)")), QVariant(QVariantList{true, QVariantList{}}));
        // addfield raising ends the walk at once and reaches the caller
        RunScriptTextOrThrow(QStringLiteral("bad = Struct(fail=True)"));
        EXPECT_EQ(raisedType(QStringLiteral("d.init_db_struct(bad, 'Велокс')")),
                  QStringLiteral("ValueError"));
        // One table and no more: addtable ran for the first table, its first addfield raised, and
        // no second table was begun.
        EXPECT_EQ(eval(QStringLiteral("len(bad.tables)")), QVariant(1));
        // Both arguments are required; leaving out the database name raises before any table is
        // walked.
        EXPECT_EQ(raisedType(QStringLiteral("d.init_db_struct(velox)")), QStringLiteral("TypeError"));
        // The text is compared exactly, unlike the zrnxmlsoap functions, whose docstrings are
        // expected to be empty.
        EXPECT_EQ(eval(QStringLiteral("d.init_db_struct.__doc__")),
                  QVariant(QStringLiteral("init_db_struct(db_struct) -> Bool")));
    });
    // after STOPSERVER the module is unbound: False, nothing called
    EXPECT_FALSE(WalkDeclarationTables(
        QStringLiteral("Велокс"), [](const QString &, const QString &) { ADD_FAILURE(); },
        [](const TDeclArchField &) { ADD_FAILURE(); }));
}

} // namespace
