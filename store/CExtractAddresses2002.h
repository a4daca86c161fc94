#pragma once

#include "store/PstIndexer.h"
#include "store/ScanProgress.h"

#include <QObject>

// The indexer of ANSI stores: runs the scan pass and reports its progress
// through its signals, which the worker relays to the window.
class CExtractAddresses2002 : public QObject, private ScanProgress {
    Q_OBJECT

public:
    explicit CExtractAddresses2002(QObject *parent = nullptr) : QObject(parent) {}

    // Fills data from the file at path; data.firstTopLevel() is not null
    // afterwards when a node tree was found.
    void ScanPstFile(const QString &path, PstScanData2002 &data) { m_indexer.scanPstFile(path, data); }

signals:
    void JumpToThreadClassForShowScanningProgBar2002();
    void JumpToThreadClass2002();
    void JumpToThreadClassForPrgBarSetting2002(int);
    void JumpToThreadClassPB22002(QString);
    void JumpToThreadClassForPrgBarSettingPB22002(int, QString);

private:
    void showScanProgress() override { emit JumpToThreadClassForShowScanningProgBar2002(); }
    void activityStep() override { emit JumpToThreadClass2002(); }
    void setActivityRange(int maximum) override { emit JumpToThreadClassForPrgBarSetting2002(maximum); }
    void stageStep(const QString &caption) override { emit JumpToThreadClassPB22002(caption); }
    void setStageRange(int maximum, const QString &title) override { emit JumpToThreadClassForPrgBarSettingPB22002(maximum, title); }

    PstIndexer<Format2002> m_indexer{this};
};
