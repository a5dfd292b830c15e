// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "exchange/xmlload/xmlload.h"
#include "framework/forms/udform.h"
#include "services/python/pybridge.h"

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QToolButton;

// The choice of XML files: a folder, and in it the XML files with the
// declaration number and the documents each holds (read by
// gtd.xmlmap.xmlprops). Load mode (several files for the declaration load)
// or view mode (one file).
class EXCHANGE_EXPORT TfmXMLSelect : public TDForm
{
    Q_OBJECT
public:
    TfmXMLSelect(bool loadMode, bool multiple, QWidget *parent = nullptr);
    ~TfmXMLSelect() override;

    // Lists the folder's XML files (nothing when it does not exist).
    // typed: the folder is being typed in the combo box; its text and the
    // history stay as the user has them
    void ListFolder(const QString &folder, bool typed = false);
    void SetHistory(const QString &lines);
    const QString &Folder() const { return m_folder; }

    QLabel *Label1() const { return m_label; }
    QComboBox *ComboBox1() const { return m_combo; }
    QToolButton *BitBtn1() const { return m_browse; }
    QTreeWidget *JvListView1() const { return m_list; }
    QAction *ExitA() const { return m_exitA; }
    QAction *ExitOK() const { return m_exitOK; }
    QAction *ExitAll() const { return m_exitAll; }
    QPushButton *ButtonOK() const { return m_okButton; }
    QPushButton *ButtonAll() const { return m_allButton; }
    void EnBtn();

    // The chosen files for a result (1 the selected rows, 8 every row).
    bool TakeResult(int result, QList<TXmlFileEntry> &files,
                    const std::function<void(const QString &path)> &fileCallback);

    // How the dialog is shown (tests answer it): the dialog's result, 1
    // "Выбрать"/"Загрузить", 8 "Загрузить все", 0 cancelled.
    using TRunner = std::function<int(TfmXMLSelect &dialog)>;
    static TRunner SetRunner(TRunner runner);
    int Run();

private:
    void AddFile(const QString &name);
    void BrowseClick();

    bool m_multiple;
    TPyObject m_props;
    QString m_folder;
    QLabel *m_label;
    QComboBox *m_combo;
    QToolButton *m_browse;
    QTreeWidget *m_list;
    QAction *m_exitA;
    QAction *m_exitOK;
    QAction *m_exitAll;
    QPushButton *m_cancelButton;
    QPushButton *m_okButton;
    QPushButton *m_allButton;
    int m_result = 0;
};

// Shows the dialog; true when files were chosen. `history`: the lines of the
// folder box. `folder` gets the chosen folder with a trailing separator.
EXCHANGE_EXPORT bool SelectXMLFilesToLoad(const QString &startFolder, const QString &history, QString &folder,
                                          bool loadMode,
                                          const std::function<void(const QString &)> &fileCallback,
                                          bool multiple, QList<TXmlFileEntry> &files);
// The full path of the one file chosen to view; empty when none.
EXCHANGE_EXPORT QString SelectXmlFile(const QString &startFolder, const QString &history,
                                      const std::function<void(const QString &)> &fileCallback = {});
// `_system.xml_selectfile`.
EXCHANGE_EXPORT void RegisterXmlSelectFunction();
