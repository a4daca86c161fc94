#pragma once

#include "search/QPSTSearchingThread.h"
#include "ui_SearchDlg.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QMovie;
class QTreeWidgetItem;

// The Find PST dialog: searches a mounted volume or a chosen folder for PST
// files and hands the path of the clicked result on. Made with new for every
// opening; it deletes itself once OK or Close has hidden it.
class QSearchPSTFile : public QDialog, public Ui::SearchDlg
{
    Q_OBJECT

public:
    explicit QSearchPSTFile(QWidget *parent = nullptr);
    ~QSearchPSTFile() override;

    // The current search; null before the first one and once it has ended.
    QPointer<QPSTSearchingThread> m_pSearchThread;
    // The volume names put into Look In when the dialog was built.
    QStringList m_listVolumeNames;
    std::unique_ptr<QMovie> m_pScanMovie;

signals:
    void SendPathOfSelectedFile(QString strPath);
    void HideFindWindow();

public slots:
    void StartFileSearch();
    void OnClearList();
    void OnOK();
    void OnClose();
    void OnSearchInFolder();
    void OnItemSelection(QTreeWidgetItem *item, int column);
    void OnFinshScanningProcess();
    void OnStopSearching();

protected:
    // Escape and the window's close control act like the Close button, so a
    // running search is never left without its dialog.
    void reject() override;

private:
    void ConnectSignals();
    void SetColumnWidths();
    void WidenColumnsToTheirTexts();
    void BuildVolumeList();
    void FillVolumeCombo();
    QString SearchStartFolder() const;
    void SetSearchControls(bool searching);
    void HideScanMovie();
    void EndSearchQuietly();

    // Beside g_listVolumeNames, the mount point of each listed volume.
    QStringList m_listVolumeMountPoints;
};
