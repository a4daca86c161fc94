#pragma once

#include "browse/FolderRecords.h"
#include "engine/FolderTreeBuilder.h"
#include "ui/ScanRowBatch.h"
#include "ui_PreviewMainWindow.h"

#include <QMainWindow>

#include <memory>
#include <optional>

enum class PassKind;

class QAction;
class QCloseEvent;
class QInitialProcessInfo;
class QMenu;
class QMessageSavingThread;
class QProgressInfo;
class QResizeEvent;
class QSelectPst;
class QTextBrowserWindow;
class QToolBar;
class QTreeWidgetItem;
struct PreviewPaneViews;

// The program's one main window: folder tree, item list and preview pane,
// the menus and the tool bar. It owns the worker and the start dialog for
// its whole life and builds the folder tree for the scan's walk.
//
// The window's code is split by concern: the frame (QMboxPstPreviewWindow.cpp),
// the folder tree and its check model (PreviewWindowFolderTree.cpp), the scan
// and save flow with its progress slots (PreviewWindowScanFlow.cpp), the item
// list and the preview (PreviewWindowItemList.cpp), the About box and the
// update check (PreviewWindowAbout.cpp) and the Help-menu links
// (PreviewWindowHelp.cpp).
class QMboxPstPreviewWindow : public QMainWindow, public Ui::PreviewMainWindow, public FolderTreeBuilder {
    Q_OBJECT

public:
    explicit QMboxPstPreviewWindow(QWidget *parent = nullptr);
    ~QMboxPstPreviewWindow() override;

    // The worker that runs the scan and save passes.
    QMessageSavingThread *workerThread() const { return m_pWorkerThread.get(); }

    // Folder tree builders, called with the scan's folder reports as the
    // worker hands their batches on.
    void AddRootFolderItem2003(const FolderReport2003 &report) override;
    void AddFolderItem2003(const FolderReport2003 &report) override;
    void AddLostAndFoundItem2003(const FolderReport2003 &report) override;
    void AddRootFolderItem2002(const FolderReport2002 &report) override;
    void AddFolderItem2002(const FolderReport2002 &report) override;
    void AddLostAndFoundItem2002(const FolderReport2002 &report) override;

    // Display text of a Unicode store's property bytes, into g_strDecodedText.
    void DecodePropertyText(const char *text, qint64 length);
    // Display text of a folder name as the walk's folder list holds it, into
    // g_strDecodedFolderName.
    void DecodeFolderName(const char *name);

    // The head of a folder click: false when the click is to be ignored (a
    // pass runs, no store, no item), else runs the check handling when the
    // click toggled the item's box, and true.
    bool HandleFolderClick(QTreeWidgetItem *item);
    // Check boxes of the folder tree, kept in step with the records.
    void HandleFolderCheck2003(QTreeWidgetItem *item);
    void HandleFolderCheck2002(QTreeWidgetItem *item);
    void SetAllFoldersChecked2003(quint8 state);
    void SetAllFoldersChecked2002(quint8 state);
    void PropagateCheckToChildren2003(QTreeWidgetItem *item, quint8 state);
    void PropagateCheckToChildren2002(QTreeWidgetItem *item, quint8 state);
    void UpdateParentCheckState2003(QTreeWidgetItem *item);
    void UpdateParentCheckState2002(QTreeWidgetItem *item);
    void RefreshCheckMirror2003();
    void RefreshCheckMirror2002();
    // State of the root record for the save start; sets g_bSaveCheckedOnly.
    int GetRootFolderCheckState();

    // The first-run version record.
    void InitVersionRecord();

public slots:
    // Start dialog and File menu.
    void OnOpenFile();
    void OnFindFiles();
    void OpenAboutProduct();

    // A scan or save pass: start, end and the progress sheet's requests.
    void OnStartScanning();
    void OnSavingFiles();
    void OnFinishScaning();
    void OnDisableToSave();
    void OnEnableToOpenFind();

    // Progress of a pass.
    void ShowScanningProgBar();
    void SetInitialSettingsForPrgBarPB2(int maximum, QString caption);
    void SetInitialSettingsForPrgBarPB22002(int maximum, QString caption);
    void SetProgressValueForMailPB2(QString step);
    void SetProgressValueForMailPB22002(QString step);
    void SetInitialSettingsForPrgBar(int maximum);
    void SetInitialSettingsForPrgBar2002(int maximum);
    void SettingsForPrgBarToSave(uint maximum, QString caption);
    void SettingsForPrgBarToSave2002(uint maximum, QString caption);
    void SetCurrentValueForSave(int steps = 1);
    void SetCurrentValueForSave2002(int steps = 1);
    void SetProgressValueForMail(int steps = 1);
    void SetProgressValueForMail2002(int steps = 1);

    // Folder click and item rows.
    void ShowindivisualMailItemsInfo(QTreeWidgetItem *item, int column);
    void OnFolderSelectionChanged();
    void OnAcceptDptrPointer(FolderRecord2003 *record, MailListEntry2003 *entry);
    void OnAcceptCalData(FolderRecord2003 *record, AppointmentListEntry2003 *entry);
    void OnAcceptContData(FolderRecord2003 *record, ContactListEntry2003 *entry);
    void OnParentChangeClearRTree(bool changed);
    void OnAcceptDptrPointer2(FolderRecord2002 *record, MailListEntry2002 *entry);
    void OnAcceptCalData2(FolderRecord2002 *record, AppointmentListEntry2002 *entry);
    void OnAcceptContData2(FolderRecord2002 *record, ContactListEntry2002 *entry);
    void OnParentChangeClearRTree2(bool changed);
    // Around a batch of the reports above: what they change is shown at its end.
    void OnRowBatchBegins();
    void OnRowBatchEnds();

    // Preview.
    void OnMessageSubjectChanged();
    void OnMessageSubjectClicked(QTreeWidgetItem *item, int column);
    void OnIndexChange(int index);

    // Help menu: the link getters and what they open.
    QString GetGenerateTicket();
    QString GetViewSupport();
    QString GetKnowledgebase();
    QString GetEmailSupport();
    void OpenHelp();
    void OnEmailSupport();
    void OnViewSupport();
    void OnGenerateTicket();
    void OnKnowledgeBase();

    // Update check.
    void OnCheckUpdate();
    void NoUpdateAvailable();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildWindow();
    void CreatePreviewPane();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void SetupLayout();
    void ConnectSignals();

public:
    // The frame's widgets and actions, reached by the flows and by tests.
    QTextBrowserWindow *m_pPreviewPane = nullptr;
    QMenu *m_pProductMenu = nullptr;
    QMenu *m_pFileMenu = nullptr;
    QMenu *m_pHelpMenu = nullptr;
    QAction *m_pHelpTopicsAction = nullptr;
    QAction *m_pAboutAction = nullptr;
    QAction *m_pCheckUpdateAction = nullptr;
    QAction *m_pEmailSupportAction = nullptr;
    QAction *m_pViewSupportAction = nullptr;
    QAction *m_pSubmitEnquiryAction = nullptr;
    QAction *m_pKnowledgeBaseAction = nullptr;
    QAction *m_pOpenFileMenuAction = nullptr;
    QAction *m_pSaveFileMenuAction = nullptr;
    QAction *m_pFindFileMenuAction = nullptr;
    QAction *m_pSaveFileToolAction = nullptr;
    QAction *m_pHelpToolAction = nullptr;
    QToolBar *m_pFileToolBar = nullptr;

    // Scan and save flow
    QProgressInfo *m_pProgressSheet = nullptr;
    QInitialProcessInfo *m_pAnalysisDialog = nullptr;

private:
    // What a save start has settled before the pass can run.
    struct SaveRequest {
        QString destination;
        QString timestamp;
        bool checkedOnly = false;
    };
    void StartScanPass();
    void StartSavePass(const SaveRequest &request);
    // A start request: carried out now, or once a stopped pass winding down
    // has ended; the GUI thread never waits for the worker.
    void RequestPass(PassKind kind, const SaveRequest &save);
    // The worker thread has ended its pass (stopped or not).
    void OnWorkerFinished();
    void HideAnalysisDialog();
    void SetOpenAndFindEnabled(bool enabled);
    void SetSaveEnabled(bool enabled);

    std::optional<PassKind> m_pendingPass;
    SaveRequest m_pendingSave;

private:
    // Folder tree and check model

    // The start dialog (also g_pSelectPstDialog) and the worker, made once.
    std::unique_ptr<QSelectPst> m_pSelectPstDialog;
    std::unique_ptr<QMessageSavingThread> m_pWorkerThread;

    // Item list and preview
    // The widgets an item click fills.
    PreviewPaneViews previewPaneViews() const;
    // The rows of a clicked folder's record.
    template <class F>
    void ShowFolderItems(QTreeWidgetItem *folder);
    // A scan row for a record's newest entry, and the folder's count.
    template <class F, class Entry>
    void AcceptScanRow(FolderRecord<F> *record, const Entry *entry);
    // The item of a clicked row, found through the current folder's record.
    template <class F>
    void ShowItemOfRow(QTreeWidgetItem *row);

    // The folder whose rows the item list shows, by the identifiers of its
    // tree item; none before the first folder click lists one.
    struct ListedFolder {
        quint64 nodeId = 0;
        quint64 parentId = 0;
    };
    std::optional<ListedFolder> m_listedFolder;

    // The item list's and folder tree's changes of the batch of scan
    // reports in hand.
    ScanRowBatch m_scanRows;

    // The files made for the shown mail's attachments, in the order of the
    // attachment list's entries after "Attachment List".
    QStringList m_listPreviewAttachmentPaths;
    friend class TestItemListWindow;
};
