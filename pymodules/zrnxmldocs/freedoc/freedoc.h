// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"
#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"
#include "pymodules/zrnxmldocs/pybasexmledit.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"
#include "services/mainwindow/zrn_topcontrol.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

class QToolButton;
class TfmFreeDoc;
class TFreeDocActions;
class TFreeDocEditing;
class TFreeDocUndo;
class TFreeDocDrag;
class TWorkbookGrid;
struct TWorkbookSheetInfo;

// An import converter of Office files: its name, masks ("*.doc;*.rtf"), whether it can run.
struct TFdOfficeConverter
{
    QString Name;
    QString Masks;
    bool Available = false;
};

// The free-form document window: one rich-text editor whose first item is
// the head block (name, number, date, issuer), whose last item is the sign
// block (signature rows), and whose items between are the body. It keeps the
// document as FreeDoc XML (freedocxml.h) and binds the fields to the nodes of
// the controller's tree (fd_base_tree), so typing goes straight to the model.
// The controller is the document object of TfmBaseXMLEdit; its calls here:
// docformevent, set_formevent(object), del_formevent, version, remake_xml(text,
// info_stru=True), set_base_xml(text), fd_base_tree (read), edit_node_change(node),
// datachange(node), get_node_xsd_required(node); of the editor object
// set_xml(text); of gtd.xmlmap.xpath get_xpath_info(node). Main thread.

// The script access object handed to the controller: load_xmlfile,
// save_xmlfile, get_xml_str on its window; None from each once the window is gone.
class FREEDOC_EXPORT TPyFreeDocEvent : public QObject
{
    Q_OBJECT

public:
    explicit TPyFreeDocEvent(TfmFreeDoc *window) : m_window(window) {}
    TfmFreeDoc *Window() const { return m_window; }

    Q_INVOKABLE QVariant load_xmlfile(const QString &fileName);
    Q_INVOKABLE QVariant save_xmlfile(const QString &fileName);
    Q_INVOKABLE QVariant get_xml_str();

private:
    QPointer<TfmFreeDoc> m_window;
};
// The object for the window, wrapped for the scripts (they own it).
FREEDOC_EXPORT QVariant NewFreeDocEvent(TfmFreeDoc *window);

// The import settings of the window, as stored under "Настройки\Модули".
struct FREEDOC_EXPORT TFreeDocSettings
{
    bool ExcelAsk = true;
    int ExcelImportMode = 1;
    int ExcelSheets = 1;
    bool ExcelCells = true;
    int ExcelRow = 0;
    bool ExcelCellFormats = true;
    bool ExcelPasCnv = false;
    bool WordAsk = true;
    int WordImportMode = 1;
    int WordTables = 0;  // 0 tables stay tables, else the separator code
    int WordBullet = 42; // "*"
    int WordBulletIndent = 0;
    int WordLevelIndent = 32;
    int WordTextIndent = 32;
    int WordLineBreaks = 0;
    bool WordTitles = true;
    bool SimplePaste = false;
    bool PictureInfo = false;
    bool FileLabels = false;
    bool NewConverter = false;
};

class FREEDOC_EXPORT TfmFreeDoc : public TfmBaseXMLEdit, public IXMLNodeFinder, public TFreeDocHost
{
    Q_OBJECT

public:
    TfmFreeDoc(QWidget *owner, bool newFlag, const TPyObject &documentObject, const TPyObject &ownerObject);
    ~TfmFreeDoc() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmBaseXMLEdit::AddRef(); }
    ULONG Release() override { return TfmBaseXMLEdit::Release(); }

    // ---- overrides ----
    void InitEditor() override;
    void DocumentLoaded(const QString &text, bool newFlag) override;
    void GetDocumentText(QString *text) override;
    void ApplyReadOnly(bool readOnly) override;
    void CreateItemManagers(IUnknown *context) override;
    void FreeItemManagers() override;
    void BeforeHide() override;
    // The editor and the fields keep Tab, Enter and Ctrl+C.
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    // IXMLNodeFinder: the field of the node's head or sign element.
    bool FindNode(const QVariant &node) override;
    bool FocusNode(const TPyObject &node);

    // ---- TFreeDocHost ----
    int FormatVersion() const override { return m_formatVersion; }
    int &TableCounter() override { return m_tableCounter; }
    int &LabelCounter() override { return m_labelCounter; }
    TRVStyle *Style() override { return m_editor->Style(); }
    TNvPanel *BuildHeadBlockAt(TRVInserter &at) override;
    TNvPanel *BuildSignBlock(int rowCount) override { return BuildSignBlock(rowCount, TPyObject()); }
    TNvPanel *AddSignRow(TNvPanel *signBlock) override { return AddSignRow(signBlock, TPyObject()); }
    void SettleDocument() override;

    // ---- the document ----
    void SetDocumentXML(const QString &text, bool deferred);
    // False for a read-only document and an empty file; a file that cannot be read raises.
    bool LoadFromFile(const QString &fileName, QString *text);
    bool SaveToFile(const QString &fileName);
    void GetXMLString(QString *text) { GetDocumentText(text); }
    // mode 0 the whole document, 1 the base (head, empty body, sign).
    QDomDocument BuildXMLDocument(int mode);
    QString BuildXMLText(int mode);
    // mode 2 replaces the document, 1 the body, 0 appends to the body. Text
    // that is not XML or a number attribute that is not a number raise
    // EZRNError before anything changes.
    bool LoadXML(const QString &text, int mode, bool withLabels);
    void ClearDocument(bool all);
    void NewDocument(bool withoutSign);
    void LoadImportSettings();
    void SaveImportSettings();
    void ShowBusyCover();
    void HideBusyCover();
    void SetStatusText(const QString &text);
    // which: 0 the head, 1 the sign, 2 both; -1 for what is not there.
    void FindHeadAndSign(int which, int *head, int *sign);
    void ChangeScale(int m, int d);

    // ---- imports of Office files (fdimport.cpp) ----
    // mode 0 the window's settings, 1 before an Excel import, 2 before a Word
    // one; notFirst for the later files of one drop. True on OK.
    bool EditImportParams(int mode, bool notFirst);
    // "< Файл[n] name >", "< Файл[batch:n] name >" from batch 1 on, "<---->" without a name.
    static QString FormatFileLabel(const QString &name, int number, int batch);
    void AddFileLabel(const QString &text, TRVInserter &at);
    bool InsertFileLabelAtTop(TRichViewEdit *buffer, const QString &text);
    // By "ФД.Excel_ЛистыКниги"; grid null: the sheet could not be read.
    bool ConfirmSheetImport(const TWorkbookSheetInfo &sheet, const TWorkbookGrid *grid);
    // fileType 6 an .xlsx, else an .xls; batch: texts into `message`, no busy cover.
    bool ImportExcelFile(const QString &fileName, QString *message, bool batch, int fileNumber,
                         bool withLabel, int fileType, int mode);
    // The files (one a line) through the controller's cnv_msofiles_to_xml.
    bool ImportFilesByScript(const QString &fileList, bool group, int fileKind, int mode);
    // The import converters: 0 Word 97-2003 and RTF through LibreOffice (when
    // installed), 1 Word 2007 and later (the program's reader).
    static QList<TFdOfficeConverter> OfficeConverters();
    // kind 0 Word 97-2003 (LibreOffice when found), 1 Word 2007 and later, 2 Windows Write (none): -1 none.
    static int FindOfficeConverter(int kind);
    // converter 1 the .docx reader, any other the file through LibreOffice's .docx; the reason in `error`.
    bool ImportTextFile(const QString &fileName, int converter, const QString &displayName, int fileNumber,
                        bool withLabel, bool batch, int mode, QString *error = nullptr);
    // An import or a label edit changed the body: the save is asked for again, the controller told.
    void NoteImported();
    // Files dropped on the editor, imported in list order (the later ones appended); 1 when any was.
    int rveRichViewEditDropFiles(const QStringList &files);
    int ImportBatch() const { return m_importBatch; }
    void SetImportBatch(int batch) { m_importBatch = batch; }

    // ---- head and sign blocks ----
    // The head block at the top of the editor.
    TNvPanel *BuildHeadBlock();
    TNvPanel *BuildSignBlock(int rowCount, const TPyObject &firstNode);
    TNvPanel *AddSignRow(TNvPanel *signBlock, const TPyObject &node);
    TPyObject FindFieldNode(TNvPanel *panel, const QString &name, int index);
    void RebindNodes(int which);
    bool SendBaseXML();
    TPyObject AppendSignRowNode(bool useFirst);
    void DeleteSignRowNodes(TNvPanel *row);
    void NotifyNodeEdited(QWidget *control);
    void panDocHeadResize(TNvPanel *panel);
    void panDocSignRowResize(TNvPanel *row);
    void nvEditEnter(TNvCustomEdit *field);
    void nvEditExit(TNvCustomEdit *field);
    void nvEditChange(TNvCustomEdit *field);
    // True when the key is consumed.
    bool nvEditKeyDown(TNvCustomEdit *field, int key, Qt::KeyboardModifiers shift);

    // ---- state ----
    TRichViewEdit *Editor() const { return m_editor; }
    TRichViewEdit *RVE1() const { return m_rve1; }
    TRichViewEdit *RVE2() const { return m_rve2; }
    TNvPanel *HeadPanel();
    TNvPanel *SignPanel();
    QList<TNvPanel *> SignRows();
    const TFreeDocSettings &Settings() const { return m_settings; }
    TFreeDocSettings &Settings() { return m_settings; }
    bool SettingsLoaded() const { return m_settingsLoaded; }
    QString DocumentID() const { return m_documentId; }
    QString RefDocumentID() const { return m_refDocumentId; }
    QString PendingXML() const { return m_pendingXml; }
    int LoadingDepth() const { return m_loadingDepth; }
    // A long edit or an import: the change handlers wait until it ends.
    void BeginLoading() { ++m_loadingDepth; }
    void EndLoading() { --m_loadingDepth; }
    int SignRowCounter() const { return m_signRowCounter; }
    bool IsReadOnly() const { return m_readOnlyDoc; }
    const QVariant &FormEvent() const { return m_formEvent; }
    TTopControl *BusyCover() const { return m_busyCover; }
    // -1 until the window learns about file labels, then 0 none, 1 some.
    int HasLabels() const { return m_hasLabels; }
    void SetHasLabels(int state) { m_hasLabels = state; }
    // ---- editing: actions and menus, the body's rules, the one undo history, dragging field text ----
    TFreeDocActions *Actions() const { return m_actions; }
    TFreeDocEditing *Editing() const { return m_editingRules; }
    TFreeDocUndo *Undo() const { return m_undo; }
    TFreeDocDrag *Drag() const { return m_drag; }
    void UpdateUI();
    // The body changed (an edit or a command, outside loads): the save is asked
    // for again, and the controller of a shown window hears once per save that
    // its DocumentBody node changed (the body's edits reach no field's node).
    void BodyChanged();
    // The sign block's buttons: adding and removing signatures.
    std::function<void(TfmFreeDoc *)> OnSignRowAppend;
    std::function<void(TfmFreeDoc *, TNvPanel *row)> OnSignRowDelete;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TNvCustomEdit *makeField(TNvPanel *panel, bool date, const QString &name, int width);
    QLabel *makeLabel(TNvPanel *panel, const QString &name, const QString &caption, int textStyle);
    TNvPanel *makeBlockPanel(const QString &name);
    void bindField(TNvCustomEdit *field, const TPyObject &node);
    void focusHead();
    bool hasController() const { return !DocumentObject().isNull() && !DocumentObject().isNone(); }
    TPyObject baseTree() const;
    void enterEditorAt(int item, bool atEnd);

    void beginEdit();
    void endEdit();

    TRichViewEdit *m_editor;
    QTextCursor m_editCursor; // the long edit of a load: one layout at its end
    bool m_editing = false;
    TRichViewEdit *m_rve1;
    TRichViewEdit *m_rve2;
    int m_formatVersion = 0;
    int m_loadingDepth = 0;
    int m_tableCounter = 0;
    int m_signRowCounter = 0;
    int m_labelCounter = 0;
    QString m_pendingXml;
    QString m_documentId;
    QString m_refDocumentId;
    bool m_settingsLoaded = false;
    QVariant m_formEvent;
    TFreeDocSettings m_settings;
    ComPtr<IZRNConfig> m_config;
    ComPtr<IUnknown> m_host;
    bool m_readOnlyDoc = false;
    bool m_bodyReported = false; // datachange of DocumentBody sent since the last save
    TTopControl *m_busyCover = nullptr;
    int m_importBatch = 0;
    int m_hasLabels = -1;
    TFreeDocUndo *m_undo = nullptr;
    TFreeDocEditing *m_editingRules = nullptr;
    TFreeDocActions *m_actions = nullptr;
    TFreeDocDrag *m_drag = nullptr;
};

// Installs the free-form editor as the XML documents module's editor type 3.
FREEDOC_EXPORT void InstallFreeDocEditor();
