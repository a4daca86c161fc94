// What the main window shows for every sample store and two made ones,
// against digests taken before the window's scan path was reworked for
// speed: the rows of each folder as the scan leaves them before it moves
// on (with the folder texts and the current folder at that moment), the
// folder tree at the end of the scan, the rows of a click on each folder,
// and the progress bars after the scan and after a save. Everything is
// taken as drawn: texts, icons (their premultiplied pixels), the font a
// cell is drawn in and its size.
//
// TARNWICK_WRITE_DIGESTS=1 writes the digests file anew instead of comparing.

#include "ScanFlowHarness.h"

#include "tests/engine/SyntheticStore.h"
#include "tests/support/DigestFile.h"
#include "tests/support/TestPaths.h"
#include "ui/ProgramIcons.h"
#include "ui/StartUp.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFontInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString kDigestsFile = QStringLiteral("tests/ui/window-digests.txt");

const QSize kRowIconSize(22, 22);

QImage RowIconImage(const QIcon &icon)
{
    return icon.pixmap(kRowIconSize).toImage();
}

// Icons by the pixels the window draws: the pixmap's own premultiplied
// image, which every CPU makes alike (iconPixelsAreExact). Not converted
// back to straight alpha: Qt's SIMD routine for that divides through the
// CPU's approximate reciprocal, whose last bit differs between CPU models.
// The same picture from another QIcon reads the same.
QByteArray IconText(const QVariant &value)
{
    const QIcon icon = value.value<QIcon>();
    if (icon.isNull())
        return "-";
    const QImage image = RowIconImage(icon);
    return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Md5)
        .toHex()
        .left(12);
}

// The font a cell is drawn in: its own, else the view's.
QByteArray FontText(const QTreeWidget *view, const QModelIndex &index)
{
    const QVariant own = index.data(Qt::FontRole);
    const QFontInfo info(own.isValid() ? own.value<QFont>() : view->font());
    return info.family().toUtf8() + ' ' + QByteArray::number(info.pixelSize()) + ' '
        + QByteArray::number(info.weight()) + (info.italic() ? " italic" : "");
}

QByteArray SizeText(const QVariant &value)
{
    if (!value.isValid())
        return "-";
    const QSize size = value.toSize();
    return QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
}

// One line per row of a tree (pre-order, with its depth): every column's
// text; the icon, font and size of the shown columns; the check box of
// column 0 and whether the row is open.
QByteArray RowsText(QTreeWidget *view, int shownColumns)
{
    QByteArray text;
    const QAbstractItemModel *model = view->model();
    const auto rows = [&](const QModelIndex &parent, int depth, const auto &self) -> void {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex first = model->index(row, 0, parent);
            text += QByteArray::number(depth);
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex cell = model->index(row, column, parent);
                text += '|' + cell.data(Qt::DisplayRole).toString().toUtf8();
                if (column < shownColumns)
                    text += " [" + IconText(cell.data(Qt::DecorationRole)) + ' ' + FontText(view, cell) + ' '
                        + SizeText(cell.data(Qt::SizeHintRole)) + ']';
            }
            const QVariant check = first.data(Qt::CheckStateRole);
            text += " check " + (check.isValid() ? QByteArray::number(check.toInt()) : "-");
            text += view->isExpanded(first) ? " open\n" : "\n";
            self(first, depth + 1, self);
        }
    };
    rows(QModelIndex(), 0, rows);
    return text;
}

QByteArray CurrentText(const QTreeWidget *tree)
{
    const QTreeWidgetItem *current = tree->currentItem();
    return "current " + (current ? current->text(0).toUtf8() : QByteArray("-")) + '\n';
}

QByteArray BarsText(const QProgressInfo *sheet)
{
    if (!sheet)
        return "no sheet\n";
    QByteArray text;
    for (const QProgressBar *bar : {sheet->progressBar, sheet->progressBar2})
        text += "bar " + QByteArray::number(bar->value()) + '/' + QByteArray::number(bar->maximum())
            + (bar->isVisibleTo(sheet) ? " shown\n" : " hidden\n");
    for (const QLabel *label : {sheet->label_4, sheet->label_6})
        text += "label " + label->text().toUtf8() + (label->isVisibleTo(sheet) ? " shown\n" : " hidden\n");
    text += sheet->InfoMovi->isVisibleTo(sheet) ? "animation shown\n" : "animation hidden\n";
    return text;
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Stores with more rows than one report of the walk carries, in nested
// folders, with appointments (one without a subject) and contacts.
template <class F>
bool WriteMadeStore(const QString &path)
{
    SyntheticStore<F> store;
    const quint32 inbox = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Inbox"));
    const quint32 archive = store.addFolder(inbox, QStringLiteral("Archive (old)"));
    const quint32 deeper = store.addFolder(archive, QStringLiteral("2019"));
    for (int i = 0; i < 700; ++i)
        store.addMail(i % 3 == 0 ? inbox : i % 3 == 1 ? archive : deeper, QStringLiteral("Mail %1").arg(i),
                      QStringLiteral("Body %1").arg(i));
    const quint32 calendar = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Calendar"), "IPF.Appointment");
    store.addAppointment(calendar, QStringLiteral("Review"), 132327576000000000ull, 132327612000000000ull);
    store.addAppointment(calendar, QString(), 132327576000000000ull, 132327612000000000ull);
    const quint32 contacts = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Contacts"), "IPF.Contact");
    store.addContact(contacts, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("ann@example.org"));
    store.addContact(contacts, QStringLiteral("Bo"), QString(), QString());
    const quint32 sent = store.addFolder(SyntheticStore<F>::kTopNid, QStringLiteral("Sent Items"));
    for (int i = 0; i < 300; ++i)
        store.addMail(sent, QStringLiteral("Sent %1").arg(i), QStringLiteral("Body"));
    return store.writeTo(path);
}

// "store what digest" lines of one store.
QStringList DigestLines(const QString &name, const QString &path)
{
    ScanFlowHarness h;
    h.window->show();
    QTreeWidget *list = h.window->m_pCenterTreeWidget;
    QTreeWidget *tree = h.window->m_pLeftTreeWidget;

    // The rows of a folder as they stand when the scan moves on, and at
    // its end, with the folder texts of that moment.
    QByteArray scanRows;
    const auto takeScanRows = [&] {
        if (list->topLevelItemCount() == 0)
            return;
        scanRows += CurrentText(tree) + RowsText(tree, 1) + "rows\n" + RowsText(list, 4) + "--\n";
    };
    QObject::connect(list->model(), &QAbstractItemModel::modelAboutToBeReset, list, takeScanRows);
    QObject::connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved, list,
                     [&](const QModelIndex &parent, int first, int last) {
                         if (!parent.isValid() && first == 0 && last == list->topLevelItemCount() - 1)
                             takeScanRows();
                     });

    QByteArray scanBars;
    QByteArray endTree;
    MessageBoxes::setHandler([&](const MessageBoxes::Request &request) {
        if (request.text == QStringLiteral("File scan completed successfully.")) {
            takeScanRows();
            scanBars = BarsText(h.window->m_pProgressSheet);
        }
        h.boxes.append(request);
        return QMessageBox::Ok;
    });

    g_strSelectedPstPath = path;
    if (!h.scan())
        return {name + " scan failed"};
    QObject::disconnect(list->model(), nullptr, list, nullptr);
    endTree = CurrentText(tree) + RowsText(tree, 1);

    QByteArray clickRows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        h.window->ShowindivisualMailItemsInfo(*it, 0);
        clickRows += (*it)->text(0).toUtf8() + '\n' + RowsText(list, 4) + "--\n";
    }

    QByteArray saveBars = "no save\n";
    QTemporaryDir destination;
    if (h.checkAll()) {
        h.clock = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        h.directoryAnswers = {destination.path()};
        h.window->OnSavingFiles();
        if (!h.waitForPassEnd())
            return {name + " save failed"};
        saveBars = BarsText(h.window->m_pProgressSheet);
    }

    if (qEnvironmentVariableIsSet("TARNWICK_SHOW_WINDOW_TEXTS"))
        qInfo().noquote() << name << "\n" << scanRows << scanBars << endTree << clickRows << saveBars;
    return {name + " scan-rows " + Sha256(scanRows), name + " scan-bars " + Sha256(scanBars),
            name + " tree " + Sha256(endTree), name + " folder-rows " + Sha256(clickRows),
            name + " save-bars " + Sha256(saveBars)};
}

} // namespace

class TestWindowDigests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        QLocale::setDefault(QLocale::c());
        QStandardPaths::setTestModeEnabled(true);
        // Images, the interface font and its size, as the program has them.
        PrepareApplication();
    }

    // Every program picture small enough for a row.
    void iconPixelsAreExact_data()
    {
        QTest::addColumn<QString>("path");
        QStringList paths;
        for (QDirIterator it(QStringLiteral(":/images"), {QStringLiteral("*.png")}); it.hasNext();)
            paths << it.next();
        paths.sort();
        for (const QString &path : paths) {
            const QSize size = QImageReader(path).size();
            if (size.width() <= kRowIconSize.width() && size.height() <= kRowIconSize.height())
                QTest::newRow(qPrintable(path)) << path;
        }
    }

    // What a row's icon holds is its PNG's straight pixels, unscaled,
    // premultiplied by integer arithmetic: pixel by pixel with qPremultiply
    // here, by Qt's SIMD routines in the pixmap, which compute the same on
    // every CPU. Should a Qt make them otherwise (scaled, or rounded through
    // floats), this fails by the picture's name rather than as a changed
    // digest.
    void iconPixelsAreExact()
    {
        QFETCH(QString, path);
        QImageReader reader(path);
        QImage expected = reader.read();
        QVERIFY2(!expected.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(expected.format(), QImage::Format_ARGB32);
        for (int y = 0; y < expected.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(expected.scanLine(y));
            for (int x = 0; x < expected.width(); ++x)
                line[x] = qPremultiply(line[x]);
        }
        QVERIFY(expected.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied));
        QCOMPARE(RowIconImage(ProgramIcon(path)), expected);
    }

    void sameWindowAsBefore()
    {
        QTemporaryDir made;
        QVERIFY(made.isValid());
        const QString unicode = made.filePath(QStringLiteral("made-unicode.pst"));
        const QString ansi = made.filePath(QStringLiteral("made-ansi.pst"));
        QVERIFY(WriteMadeStore<Format2003>(unicode));
        QVERIFY(WriteMadeStore<Format2002>(ansi));

        QStringList lines = DigestLines(QStringLiteral("made-unicode.pst"), unicode);
        lines << DigestLines(QStringLiteral("made-ansi.pst"), ansi);
        for (const QString &path : TestPaths::allFixtures())
            lines << DigestLines(QFileInfo(path).fileName(), path);

        // TARNWICK_SHOW_WINDOW_TEXTS=1 prints what the digests are taken of.
        CompareWithDigestFile(lines, kDigestsFile);
    }
};

QTEST_MAIN(TestWindowDigests)
#include "tst_windowdigests.moc"
