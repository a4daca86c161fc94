#pragma once

#include "store/PstIndexer.h"
#include "store/ScanProgress.h"

#include <QObject>

// The indexer of Unicode stores: runs the scan pass and reports its progress
// through its signals, which the worker relays to the window.
class CExtractAddresses2003 : public QObject, private ScanProgress {
    Q_OBJECT

public:
    explicit CExtractAddresses2003(QObject *parent = nullptr) : QObject(parent) {}

    // Fills data from the file at path; data.firstTopLevel() is not null
    // afterwards when a node tree was found.
    void ScanPstFile(const QString &path, PstScanData2003 &data) { m_indexer.scanPstFile(path, data); }

signals:
    void JumpToThreadClassForShowScanningProgBar();
    void JumpToThreadClass();
    void JumpToThreadClassForPrgBarSetting(int);
    void JumpToThreadClassPB2(QString);
    void JumpToThreadClassForPrgBarSettingPB2(int, QString);

private:
    void showScanProgress() override { emit JumpToThreadClassForShowScanningProgBar(); }
    void activityStep() override { emit JumpToThreadClass(); }
    void setActivityRange(int maximum) override { emit JumpToThreadClassForPrgBarSetting(maximum); }
    void stageStep(const QString &caption) override { emit JumpToThreadClassPB2(caption); }
    void setStageRange(int maximum, const QString &title) override { emit JumpToThreadClassForPrgBarSettingPB2(maximum, title); }

    PstIndexer<Format2003> m_indexer{this};
};
