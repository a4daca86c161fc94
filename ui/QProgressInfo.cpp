#include "ui/QProgressInfo.h"

#include "browse/FolderRecords.h"
#include "engine/RunState.h"
#include "shell/DialogSeams.h"
#include "ui/SaveDestination.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <algorithm>
#include <limits>

QProgressInfo::QProgressInfo(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // A sheet hangs on its window with no title bar and no buttons of its
    // own; window managers keep a close button on any window with a title
    // bar, so the dialog has no frame. It is not modal (the form's
    // setting): a modal dialog would swallow the window's close requests,
    // which must reach the window's question while a pass runs.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    connect(stopButton, &QPushButton::clicked, this, &QProgressInfo::OnStop);
    stopButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {border-image: url(:/images/img_Stop.png);height: 32px;width: 32px}"
        "QPushButton:pressed { border-image: url(:/images/img_StopPressed.png);height: 32px;width: 32px}"));
    // Only a click stops a pass: the button never takes the keyboard.
    stopButton->setFocusPolicy(Qt::NoFocus);
    stopButton->setAutoDefault(false);
    m_pSaveMovie = std::make_unique<QMovie>(QStringLiteral(":/images/img_Save.gif"));
}

QProgressInfo::~QProgressInfo()
{
    InfoMovi->setMovie(nullptr);
}

namespace {
void ResetBar(QProgressBar *bar, int maximum)
{
    bar->reset();
    bar->setMaximum(maximum);
    bar->setMinimum(0);
    bar->setValue(0);
}

// Whether a bar takes a value, as QProgressBar decides: not outside its
// range, unless minimum and maximum are both 0 (the busy display).
bool BarTakes(int minimum, int maximum, qint64 value)
{
    return (minimum == 0 && maximum == 0) || (value >= minimum && value <= maximum);
}
} // namespace

void QProgressInfo::ShowForScan()
{
    show();
    InfoMovi->hide();
    stopButton->show();
    label_6->show();
    progressBar->reset();
    progressBar2->reset();
    progressBar->show();
    progressBar2->show();
}

void QProgressInfo::SetUpOverallBar(int maximum, const QString &caption)
{
    label_4->setText(caption);
    ResetBar(progressBar2, maximum);
}

void QProgressInfo::StepOverallBar(const QString &step)
{
    label_6->setText(step);
    progressBar2->setValue(progressBar2->value() + 1);
}

void QProgressInfo::SetUpDetailBar(int maximum)
{
    ResetBar(progressBar, maximum);
}

// The steps of one report are worked out first and shown with one new
// value, where each would: a bar paints itself whenever its value changes.
void QProgressInfo::StepRawScanBar(int steps)
{
    int value = progressBar->value();
    int minimum = progressBar->minimum();
    int maximum = progressBar->maximum();
    bool cycled = false;
    for (; steps > 0; --steps) {
        // The step of 4.75 truncates to 4 from any whole value.
        const qint64 next = qint64(value + 4.75);
        if (BarTakes(minimum, maximum, next))
            value = int(next);
        if (value > 199) {
            // Again from 0, of 200.
            cycled = true;
            minimum = 0;
            maximum = 200;
            value = 0;
        }
    }
    if (cycled)
        ResetBar(progressBar, 200);
    progressBar->setValue(value);
}

void QProgressInfo::SetUpWalkBar(uint maximum, const QString &caption, bool showSheet)
{
    if (showSheet)
        show();
    InfoMovi->setMovie(m_pSaveMovie.get());
    InfoMovi->show();
    m_pSaveMovie->start();
    label_4->setText(caption);
    progressBar2->hide();
    label_6->hide();
    ResetBar(progressBar, int(qMin<uint>(maximum, uint(std::numeric_limits<int>::max()))));
}

void QProgressInfo::StepWalkBar(int steps)
{
    if (steps <= 0)
        return;
    const qint64 value = progressBar->value();
    const int minimum = progressBar->minimum();
    const int maximum = progressBar->maximum();
    qint64 next = value + steps;
    if (minimum != 0 || maximum != 0) {
        // Single steps stop at the first one refused: at the maximum.
        if (!BarTakes(minimum, maximum, value + 1))
            return;
        next = qMin<qint64>(next, maximum);
    }
    progressBar->setValue(int(qMin<qint64>(next, std::numeric_limits<int>::max())));
}

QImportWindow *QProgressInfo::ShowImportWindow(const QString &text)
{
    std::erase_if(m_importWindows, [](const auto &window) { return window->isHidden(); });
    // A window of its own would go behind the main window at the user's
    // next click there, and the user would never see that the save ended.
    m_pImportWindow = m_importWindows.emplace_back(std::make_unique<QImportWindow>(hostWindow())).get();
    m_pImportWindow->show();
    m_pImportWindow->SetOutcomeText(text);
    return m_pImportWindow;
}

bool QProgressInfo::HasOpenImportWindow() const
{
    return std::any_of(m_importWindows.begin(), m_importWindows.end(),
                       [](const auto &window) { return window->isVisible(); });
}

void QProgressInfo::OnStop()
{
    if (!MessageBoxes::confirmAbort(this))
        return;
    // The pass may have ended while the question was up; it has reported
    // its own end then, and there is nothing left to stop.
    if (!g_bThreadRunning)
        return;

    g_bAbortProcess = true;
    hide();
    if (g_bScanMode) {
        if (g_pFolderRecords2003 || g_pFolderRecords2002)
            emit DisableToSave();
        MessageBoxes::Request aborted;
        aborted.parent = hostWindow();
        aborted.icon = QMessageBox::Information;
        aborted.title = QStringLiteral("Vantrel");
        aborted.text = tr("Process aborted.");
        MessageBoxes::show(aborted);
        m_pSaveMovie->stop();
        emit EnableToOpenFind();
    } else {
        // The window puts the scan mode back once the stopped save has
        // wound down: the writers read it until then.
        emit EnableToOpenFind();
        ShowImportWindow(StoppedSaveReport(CurrentOutputFolderPath()));
    }
}

void QProgressInfo::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void QProgressInfo::closeEvent(QCloseEvent *event)
{
    event->ignore();
    // Alt+F4 reaches the sheet while it has the focus: the user means the
    // program, so the window answers as for its own close control.
    if (QWidget *window = hostWindow())
        window->close();
}

QWidget *QProgressInfo::hostWindow() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void QProgressInfo::showEvent(QShowEvent *event)
{
    // Where a sheet would hang: centred at the top of the window.
    if (const QWidget *window = hostWindow()) {
        const QRect area = window->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top());
    }
    QDialog::showEvent(event);
}
