/*
 * Drives the Find PST dialog. Look In lists the mounted volumes, each with its mount point as item
 * data, plus folders the user picks. Search starts a fresh QPSTSearchingThread, whose queued
 * finish signal fills the result tree with one row per found path, the row keeping the raw path
 * bytes beside the shown text. Stop, OK and Close coordinate with the thread through
 * g_bSearchRunning and g_bStopSearch. A clicked row's path goes into g_strFoundPstPath, which OK
 * emits before the dialog deletes itself.
 */
#include "search/QSearchPSTFile.h"

#include "search/MountedVolumes.h"
#include "search/SearchGlobals.h"
#include "search/SearchResults.h"
#include "shell/DialogSeams.h"
#include "store/PathBytes.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMovie>
#include <QTreeWidgetItem>

namespace {

// Folders below these are searched from the chosen path itself.
bool IsInHomeFolders(const QString &text)
{
    const QString home = QDir::homePath();
    // The folder that holds home folders, e.g. /home for /home/user; when home sits right below
    // the root, only home itself is the prefix, since "/" would match every path.
    const QString homes = QFileInfo(home).path();
    return text.startsWith(QLatin1String("/root"))
           || text.startsWith(homes == QLatin1String("/") ? home : homes);
}

} // namespace

QSearchPSTFile::QSearchPSTFile(QWidget *parent)
    : QDialog(parent)
{
    // The widgets ConnectSignals uses exist only once setupUi has built them.
    setupUi(this);
    ConnectSignals();
    SetColumnWidths();

    SourceComboBox->clear();
    OKButton->setEnabled(false);
    ClearListButton->setEnabled(false);
    StopButton->setEnabled(false);
    MovieLabel->hide();

    // BuildVolumeList fills the global names and the member mount points in step, and
    // FillVolumeCombo pairs them by index. Only then do the names move to the member, and the
    // global is emptied for the next dialog.
    BuildVolumeList();
    FillVolumeCombo();
    m_listVolumeNames = g_listVolumeNames;
    g_listVolumeNames.clear();
}

QSearchPSTFile::~QSearchPSTFile()
{
    EndSearchQuietly();
}

void QSearchPSTFile::ConnectSignals()
{
    connect(StopButton, &QPushButton::clicked, this, &QSearchPSTFile::OnStopSearching);
    connect(SearchButton, &QPushButton::clicked, this, &QSearchPSTFile::StartFileSearch);
    connect(ClearListButton, &QPushButton::clicked, this, &QSearchPSTFile::OnClearList);
    connect(CloseButton, &QPushButton::clicked, this, &QSearchPSTFile::OnClose);
    connect(SearchInFolderButton, &QPushButton::clicked, this, &QSearchPSTFile::OnSearchInFolder);
    connect(FileTreeWidget, &QTreeWidget::itemClicked, this, &QSearchPSTFile::OnItemSelection);
    connect(OKButton, &QPushButton::clicked, this, &QSearchPSTFile::OnOK);
}

namespace {
// One width for each of the five columns ResultRowTexts gives: path, size, created, last read,
// last modified.
constexpr int kColumnWidths[] = {300, 80, 200, 200, 200};
// A result row's path as find printed it.
constexpr int kPathBytesRole = Qt::UserRole;
} // namespace

void QSearchPSTFile::SetColumnWidths()
{
    FileTreeWidget->setAlternatingRowColors(true);
    // Long paths keep their file name in sight.
    FileTreeWidget->setTextElideMode(Qt::ElideMiddle);
    for (int column = 0; column < 5; ++column)
        FileTreeWidget->setColumnWidth(column, kColumnWidths[column]);
}

void QSearchPSTFile::WidenColumnsToTheirTexts()
{
    // Sizes and times are short; they are shown whole, never cut off.
    for (int column = 1; column < 5; ++column) {
        FileTreeWidget->resizeColumnToContents(column);
        // A column never ends narrower than its starting width: a time column whose text needs 150
        // stays at 200.
        if (FileTreeWidget->columnWidth(column) < kColumnWidths[column])
            FileTreeWidget->setColumnWidth(column, kColumnWidths[column]);
    }
}

void QSearchPSTFile::BuildVolumeList()
{
    for (const MountedVolume &volume : ListMountedVolumes()) {
        g_listVolumeNames.append(volume.name);
        m_listVolumeMountPoints.append(volume.mountPoint);
    }
}

void QSearchPSTFile::FillVolumeCombo()
{
    const QFileIconProvider icons;
    for (qsizetype i = 0; i < g_listVolumeNames.size(); ++i) {
        const QString &mountPoint = m_listVolumeMountPoints.at(i);
        SourceComboBox->addItem(icons.icon(QFileInfo(mountPoint)), g_listVolumeNames.at(i),
                                mountPoint);
    }
    // With no volume listed, -1 leaves nothing chosen.
    SourceComboBox->setCurrentIndex(SourceComboBox->count() > 0 ? 0 : -1);
}

QString QSearchPSTFile::SearchStartFolder() const
{
    // A picked folder below the home folders is searched as it stands. A volume's item data is its
    // mount point. Any other picked folder has no data and gets a slash appended, e.g. /mnt/data
    // becomes /mnt/data/.
    const QString text = SourceComboBox->currentText();
    if (IsInHomeFolders(text))
        return text;
    const QVariant mountPoint = SourceComboBox->currentData();
    if (mountPoint.isValid())
        return mountPoint.toString();
    return text + QLatin1Char('/');
}

void QSearchPSTFile::SetSearchControls(bool searching)
{
    SourceComboBox->setEnabled(!searching);
    SearchInFolderButton->setEnabled(!searching);
    SearchButton->setEnabled(!searching);
    StopButton->setEnabled(searching);
}

void QSearchPSTFile::HideScanMovie()
{
    if (m_pScanMovie)
        m_pScanMovie->stop();
    MovieLabel->hide();
}

void QSearchPSTFile::StartFileSearch()
{
    SetSearchControls(true);

    // A missing animation only leaves the label empty.
    auto movie = std::make_unique<QMovie>(QStringLiteral(":/images/img_Scan.gif"));
    // The label is given the new movie before the unique_ptr drops the previous one, so it never
    // shows a deleted movie.
    MovieLabel->setMovie(movie.get());
    m_pScanMovie = std::move(movie);
    MovieLabel->show();
    m_pScanMovie->start();

    auto *thread = new QPSTSearchingThread;
    m_pSearchThread = thread;
    // Queued, since the thread emits from its own thread and the slot touches widgets.
    connect(thread, &QPSTSearchingThread::FinshScanningProcess, this,
            &QSearchPSTFile::OnFinshScanningProcess, Qt::QueuedConnection);
    // The thread deletes itself once run() returns; the QPointer then reads null.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->m_strSearchFolder = SearchStartFolder();
    // Set before the thread runs, so Close refuses from the first moment on.
    g_bSearchRunning = true;
    thread->StartThread();
}

void QSearchPSTFile::OnFinshScanningProcess()
{
    // The end of an earlier, stopped search must not touch this one.
    if (sender() != m_pSearchThread || !m_pSearchThread)
        return;

    FileTreeWidget->clear();
    OKButton->setEnabled(false);
    HideScanMovie();

    // The output is null when a stop came first, and may be empty when find found nothing or could
    // not start.
    const std::optional<QByteArray> output = m_pSearchThread->TakeOutput();
    if (!output)
        return; // stopped: the controls stay as the stop left them

    for (const QByteArray &path : FoundPstPaths(*output)) {
        auto *row = new QTreeWidgetItem(ResultRowTexts(path));
        // The name column is only for reading; OK sends these bytes.
        row->setData(0, kPathBytesRole, path);
        FileTreeWidget->addTopLevelItem(row);
    }

    WidenColumnsToTheirTexts();
    const bool found = FileTreeWidget->topLevelItemCount() > 0;
    if (!found) {
        MessageBoxes::Request note;
        note.icon = QMessageBox::Information;
        note.title = QStringLiteral("Tarnwick");
        note.text = tr("Search completed. No PST mailbox found.");
        MessageBoxes::show(note);
    }
    // Clear List is offered only when there are rows to clear.
    ClearListButton->setEnabled(found);
    SetSearchControls(false);
}

void QSearchPSTFile::OnStopSearching()
{
    if (!MessageBoxes::confirmAbort(this))
        return;

    OKButton->setEnabled(false);
    ClearListButton->setEnabled(false);
    SetSearchControls(false);
    if (m_pSearchThread)
        m_pSearchThread->StopFind();
    FileTreeWidget->clear();
    // Setting the stop flag lets a thread that has not yet reached RunFind skip find. Clearing the
    // running flag lets Close work at once, without waiting for the thread.
    g_bStopSearch = true;
    g_bSearchRunning = false;
    HideScanMovie();
}

void QSearchPSTFile::EndSearchQuietly()
{
    // Nothing is left to stop when there was no search, when it has finished, or when it was
    // already deleted and the pointer reads null.
    if (!m_pSearchThread || m_pSearchThread->isFinished())
        return;
    m_pSearchThread->StopFind();
    g_bStopSearch = true;
    g_bSearchRunning = false;
}

void QSearchPSTFile::OnSearchInFolder()
{
    const QString folder = FileDialogs::getExistingDirectory(this, tr("Open Directory"),
                                                             QStringLiteral("/"));
    if (folder.isEmpty())
        return;
    const QIcon icon = QFileIconProvider().icon(QFileInfo(folder));
    // An exact, case-sensitive duplicate is removed, so the folder appears once, moved to the end
    // and chosen.
    const int existing = SourceComboBox->findText(folder, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        SourceComboBox->removeItem(existing);
    SourceComboBox->addItem(icon, folder);
    SourceComboBox->setCurrentIndex(SourceComboBox->count() - 1);
}

void QSearchPSTFile::OnItemSelection(QTreeWidgetItem *item, int /*column*/)
{
    if (!item)
        return;
    // The path is taken from the stored bytes, not from the shown text, which PathForDisplay may
    // have changed.
    g_strFoundPstPath = PathFromBytes(item->data(0, kPathBytesRole).toByteArray());
    OKButton->setEnabled(true);
}

void QSearchPSTFile::OnClearList()
{
    FileTreeWidget->clear();
    ClearListButton->setEnabled(false);
    OKButton->setEnabled(false);
}

void QSearchPSTFile::OnOK()
{
    // The rows of an earlier search can be chosen while a new one runs; the
    // dialog is not shown again, so that search has nobody to report to.
    EndSearchQuietly();
    hide();
    emit SendPathOfSelectedFile(g_strFoundPstPath);
    deleteLater();
}

void QSearchPSTFile::OnClose()
{
    // The warning is shown while any search runs, including one started from an earlier dialog.
    if (g_bSearchRunning) {
        MessageBoxes::Request warning;
        warning.parent = this;
        warning.icon = QMessageBox::Warning;
        warning.title = QStringLiteral("Vantrel Mail Converter");
        warning.text = tr("First stop the currently running process.");
        MessageBoxes::show(warning);
        return;
    }
    hide();
    emit HideFindWindow();
    deleteLater();
}

void QSearchPSTFile::reject()
{
    OnClose();
}
