/*
 * Tests the PST start dialog, both alone and inside the preview window, by clicking its buttons
 * and pressing keys. File dialogs are answered from the m_fileAnswers queue through
 * FileDialogs::setHandler. The Find PST dialog is replaced by FakeFindDialog through
 * FindPstDialog::setFactory, so a test can pick a path in it or close it directly. init clears the
 * global selected and previous paths before each test. Tests that build a window use
 * g_pSelectPstDialog and first cut its StartScanning connection to that window, so Start only
 * emits the signal.
 */
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/FindPstDialog.h"
#include "ui/ProgramResources.h"
#include "ui/QMboxPstPreviewWindow.h"
#include "ui/QSelectPst.h"
#include "ui/UiGlobals.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

// Stands in for the Find PST dialog: the test picks a path or closes it.
class FakeFindDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    // Hides before emitting, so anything reacting to SendPathOfSelectedFile already sees the find
    // dialog gone; an empty path is allowed and emptyPathFromFindPstIsIgnored uses one.
    void choose(const QString &path)
    {
        hide();
        emit SendPathOfSelectedFile(path);
    }
    // Sends no path at all; closingFindPst uses this to see whether the start dialog comes back,
    // depending on where Find PST was opened from.
    void closeWithoutChoice()
    {
        hide();
        emit HideFindWindow();
    }
signals:
    void SendPathOfSelectedFile(QString);
    void HideFindWindow();
};

class TestSelectPst : public QObject {
    Q_OBJECT

private:
    QStringList m_fileAnswers; // what the file dialog answers next; "" cancels
    // Every fake the factory has built, oldest first; init only forgets them, and lastFind gives
    // the newest or null when none was built in this test.
    QList<FakeFindDialog *> m_findDialogs;

    FakeFindDialog *lastFind() { return m_findDialogs.isEmpty() ? nullptr : m_findDialogs.last(); }

    // The file dialog answers the next queued path.
    void pickWithFileDialog(QSelectPst &dialog, const QString &path)
    {
        // The answer must be queued before the click, because the handler takes it during the
        // click; queuing an empty string makes the dialog see a cancel.
        m_fileAnswers.append(path);
        QTest::mouseClick(dialog.SelectPSTButton, Qt::LeftButton);
    }

    // The start dialog of a window whose scans are not run: the start signal
    // is all that matters here.
    static QSelectPst &startDialogOf(QMboxPstPreviewWindow &window)
    {
        // Passing nullptr as the slot removes every connection from StartScanning to this window,
        // so Start emits without scanning while a QSignalSpy can still count it.
        QObject::disconnect(g_pSelectPstDialog, &QSelectPst::StartScanning, &window, nullptr);
        return *g_pSelectPstDialog;
    }

    void selectAndStart(QSelectPst &dialog, const QString &path)
    {
        pickWithFileDialog(dialog, path);
        // Start is only enabled once a path is picked, so the pick must come first.
        QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        InitProgramResources();
        // Only OpenFile requests take from the queue; any other kind, or an empty queue, gets an
        // empty string, which the dialog treats as cancelled.
        FileDialogs::setHandler([this](const FileDialogs::Request &request) {
            if (request.kind != FileDialogs::Kind::OpenFile || m_fileAnswers.isEmpty())
                return QString();
            return m_fileAnswers.takeFirst();
        });
        // Each fake is kept so the test can drive the dialog that the code under test asked for;
        // the parent is passed on and checked in closingFindPst.
        FindPstDialog::setFactory([this](QWidget *parent) {
            auto *find = new FakeFindDialog(parent);
            m_findDialogs.append(find);
            return find;
        });
    }

    void cleanupTestCase()
    {
        // Empty callables take the handlers away, since both lambdas capture this and must not
        // outlive the test object.
        FileDialogs::setHandler({});
        FindPstDialog::setFactory({});
    }

    void init()
    {
        // Qt Test runs init before every test function and every data row, so state left by one
        // row never leaks into the next.
        g_strSelectedPstPath.clear();
        g_strPreviousPstPath.clear();
        m_fileAnswers.clear();
        m_findDialogs.clear();
    }

    void startsEmptyAndTakesAPick()
    {
        QSelectPst dialog;
        QVERIFY(dialog.SelectPSTLEdit->text().isEmpty());
        QVERIFY(!dialog.StartButton->isEnabled());
        QVERIFY(dialog.SelectPSTLEdit->isReadOnly());

        pickWithFileDialog(dialog, QStringLiteral("/data/mail/A.pst"));
        QCOMPARE(dialog.SelectPSTLEdit->text(), QStringLiteral("/data/mail/A.pst"));
        QVERIFY(dialog.StartButton->isEnabled());
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/data/mail/A.pst"));
    }

    void cancelKeepsThePick_data()
    {
        QTest::addColumn<bool>("throughFind");
        QTest::newRow("file dialog") << false;
        QTest::newRow("find pst") << true;
    }

    void cancelKeepsThePick()
    {
        QFETCH(bool, throughFind);
        QSelectPst dialog;
        dialog.show();
        if (throughFind) {
            QTest::mouseClick(dialog.SearchButton, Qt::LeftButton);
            lastFind()->choose(QStringLiteral("/a/A.pst"));
        } else {
            pickWithFileDialog(dialog, QStringLiteral("/a/A.pst"));
        }
        // An empty answer is a cancel; the earlier pick, whichever route it took, must still
        // stand.
        pickWithFileDialog(dialog, QString()); // cancelled
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/a/A.pst"));
        QCOMPARE(dialog.SelectPSTLEdit->text(), QStringLiteral("/a/A.pst"));
        QVERIFY(dialog.StartButton->isEnabled());
    }

    // With A scanned, Open File, one or more picks and then Close (or
    // Escape, or the close control) leave A selected.
    void closePutsThePreviousPathBack_data()
    {
        QTest::addColumn<QStringList>("picks"); // "find:" picks through Find PST
        QTest::addColumn<QString>("howClosed");
        QTest::newRow("B by file dialog, Close") << QStringList{"/b/B.pst"} << "button";
        QTest::newRow("B by Find PST, Close") << QStringList{"find:/b/B.pst"} << "button";
        QTest::newRow("B then C, Close") << QStringList{"/b/B.pst", "find:/c/C.pst"} << "button";
        QTest::newRow("B, Escape") << QStringList{"/b/B.pst"} << "escape";
        QTest::newRow("B, close control") << QStringList{"/b/B.pst"} << "window";
    }

    void closePutsThePreviousPathBack()
    {
        QFETCH(QStringList, picks);
        QFETCH(QString, howClosed);
        QMboxPstPreviewWindow window;
        QSelectPst &dialog = startDialogOf(window);
        selectAndStart(dialog, QStringLiteral("/a/A.pst"));

        window.m_pOpenFileMenuAction->trigger();
        QVERIFY(dialog.isVisible());
        for (const QString &pick : picks) {
            if (pick.startsWith(QLatin1String("find:"))) {
                QTest::mouseClick(dialog.SearchButton, Qt::LeftButton);
                QVERIFY(!dialog.isVisible());
                // Drops the five characters of "find:", so "find:/c/C.pst" becomes "/c/C.pst".
                lastFind()->choose(pick.mid(5));
                QVERIFY(dialog.isVisible());
            } else {
                pickWithFileDialog(dialog, pick);
            }
        }
        // Shows the picks really changed the selection, so the restore checked after closing means
        // something.
        QVERIFY(g_strSelectedPstPath != QStringLiteral("/a/A.pst"));

        if (howClosed == QLatin1String("button"))
            QTest::mouseClick(dialog.closeButton, Qt::LeftButton);
        else if (howClosed == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/a/A.pst"));
        // Once the previous path is restored, it is emptied, so a later close has nothing old to
        // bring back.
        QVERIFY(g_strPreviousPstPath.isEmpty());
    }

    // Find File from the window, pick B and Start: B is scanned; a later Open
    // File and Close leave B.
    void findFileThenStartKeepsTheNewFile()
    {
        QMboxPstPreviewWindow window;
        QSelectPst &dialog = startDialogOf(window);
        selectAndStart(dialog, QStringLiteral("/a/A.pst"));

        // The spy is made after A's start, so a count of 1 means only the start for B.
        QSignalSpy starts(&dialog, &QSelectPst::StartScanning);
        window.m_pFindFileMenuAction->trigger();
        QVERIFY(!dialog.isVisible());
        lastFind()->choose(QStringLiteral("/b/B.pst"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.SelectPSTLEdit->text(), QStringLiteral("/b/B.pst"));
        QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/b/B.pst"));

        window.m_pOpenFileMenuAction->trigger();
        QTest::mouseClick(dialog.closeButton, Qt::LeftButton);
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/b/B.pst"));
    }

    void startEmitsOncePerClickAndHides()
    {
        QSelectPst dialog;
        QSignalSpy starts(&dialog, &QSelectPst::StartScanning);
        dialog.show();
        pickWithFileDialog(dialog, QStringLiteral("/a/A.pst"));
        QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
        QCOMPARE(starts.count(), 1);
        QVERIFY(!dialog.isVisible());
        // Shown again with no new pick, the earlier path is still selected, so a second click
        // emits a second time: one signal per click.
        dialog.show();
        QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
        QCOMPARE(starts.count(), 2);
    }

    // Close in Find PST brings the start dialog back only when Find PST was
    // opened from it.
    void closingFindPst_data()
    {
        QTest::addColumn<bool>("fromStartDialog");
        QTest::addColumn<bool>("startDialogBack");
        QTest::newRow("Find PST button") << true << true;
        QTest::newRow("Find File menu") << false << false;
    }

    void closingFindPst()
    {
        QFETCH(bool, fromStartDialog);
        QFETCH(bool, startDialogBack);
        QMboxPstPreviewWindow window;
        QSelectPst &dialog = startDialogOf(window);
        QVERIFY(dialog.isVisible());
        pickWithFileDialog(dialog, QStringLiteral("/a/A.pst"));
        if (fromStartDialog) {
            QTest::mouseClick(dialog.SearchButton, Qt::LeftButton);
        } else {
            // Hidden first so the Find File route begins from a closed start dialog; the fake is
            // still parented to the start dialog, as checked at 430.
            dialog.hide();
            window.m_pFindFileMenuAction->trigger();
        }
        QVERIFY(!dialog.isVisible());
        QVERIFY(lastFind() && lastFind()->parent() == &dialog);
        lastFind()->closeWithoutChoice();
        QCOMPARE(dialog.isVisible(), startDialogBack);
        QCOMPARE(dialog.SelectPSTLEdit->text(), QStringLiteral("/a/A.pst"));
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/a/A.pst"));
    }

    void emptyPathFromFindPstIsIgnored()
    {
        QSelectPst dialog;
        QTest::mouseClick(dialog.SearchButton, Qt::LeftButton);
        // An empty path from Find PST selects nothing, keeps Start disabled and leaves the start
        // dialog hidden.
        lastFind()->choose(QString());
        QVERIFY(g_strSelectedPstPath.isEmpty());
        QVERIFY(!dialog.StartButton->isEnabled());
        QVERIFY(!dialog.isVisible());
    }

    void returnMeansSelectPstAtEachShow_data()
    {
        QTest::addColumn<QString>("before");   // the button the dialog was left through
        QTest::newRow("after Find PST") << "find";
        QTest::newRow("after a scan") << "start";
        QTest::newRow("after Close") << "close";
    }

    // Return picks a file whichever button the dialog was left through.
    void returnMeansSelectPstAtEachShow()
    {
        QFETCH(QString, before);
        QMboxPstPreviewWindow window;
        QSelectPst &dialog = startDialogOf(window);
        // The dialog must be the active window so that the Return key later reaches it.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        pickWithFileDialog(dialog, QStringLiteral("/a/A.pst"));
        if (before == "find") {
            QTest::mouseClick(dialog.SearchButton, Qt::LeftButton);
            lastFind()->closeWithoutChoice();
        } else {
            QTest::mouseClick(before == "start" ? dialog.StartButton : dialog.closeButton, Qt::LeftButton);
            QVERIFY(!dialog.isVisible());
            window.m_pOpenFileMenuAction->trigger();
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The default button is the one Return presses; it must be Select PST whichever button the
        // dialog was last left through.
        QVERIFY(dialog.SelectPSTButton->isDefault());

        m_fileAnswers.append(QStringLiteral("/b/B.pst"));
        QWidget *focus = QApplication::focusWidget();
        // Falls back to the dialog when no widget has focus; the queued B answer is taken by the
        // file dialog that Return opens.
        QTest::keyClick(focus ? focus : &dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(g_strSelectedPstPath, QStringLiteral("/b/B.pst"));
    }

    void openFileClearsThePickEveryTime()
    {
        QMboxPstPreviewWindow window;
        QSelectPst &dialog = startDialogOf(window);
        selectAndStart(dialog, QStringLiteral("/a/A.pst"));
        // Two rounds show that Open File clears the pick every time, not just the first time after
        // a scan.
        for (int round = 0; round < 2; ++round) {
            window.m_pOpenFileMenuAction->trigger();
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.SelectPSTLEdit->text().isEmpty());
            QVERIFY(!dialog.StartButton->isEnabled());
            pickWithFileDialog(dialog, QStringLiteral("/b/B.pst"));
            QVERIFY(dialog.StartButton->isEnabled());
        }
    }
};

QTEST_MAIN(TestSelectPst)
#include "tst_selectpst.moc"
