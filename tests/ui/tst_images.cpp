/*
 * Loads each picture and animation the windows use from the compiled resources and checks its
 * format and pixel size. It then writes a small picture through the JPEG and TIFF plugins into
 * memory and reads it back.
 */
#include "ui/ProgramResources.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMovie>
#include <QTest>

// The pictures of every window come from the compiled resources; the
// animations need the GIF reader, which Debian's Qt loads at run time.
class TestImages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitProgramResources();
        // The test case goes on only when EnsureImageFormats returns an empty list.
        QVERIFY(EnsureImageFormats().isEmpty());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The small icons are 16 by 16, and the three toolbar pictures 48 by 43; the rest are
        // listed with their own sizes.
        const QSize icon(16, 16);
        for (const char *name : {"img_PstIcon", "img_Folder", "img_InboxFolderIcon", "img_OutboxFolderIcon",
                                 "img_SentFolderIcon", "img_DeletedFolderIcon", "img_DraftFolderIcon",
                                 "img_Calender", "img_AddressBookIcon", "img_Mail", "img_Cal", "img_Cont",
                                 "img_Priority", "img_FileType", "img_Attachment", "img_StartSymbol"})
            QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(QLatin1String(name)) << icon;
        for (const char *name : {"img_openFile", "img_SaveFile", "img_HelpFile"})
            QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(QLatin1String(name)) << QSize(48, 43);
        QTest::newRow("img_Stop") << ":/images/img_Stop.png" << QSize(32, 32);
        QTest::newRow("img_StopPressed") << ":/images/img_StopPressed.png" << QSize(48, 48);
        QTest::newRow("img_logo_progressbar") << ":/images/img_logo_progressbar.png" << QSize(48, 48);
        QTest::newRow("img_About") << ":/images/img_About.png" << QSize(128, 128);
        QTest::newRow("img_AboutDlg") << ":/images/img_AboutDlg.png" << QSize(164, 293);
        QTest::newRow("img_SoftwareUpdate") << ":/images/img_SoftwareUpdate.png" << QSize(493, 368);
        QTest::newRow("img_Start") << ":/images/img_Start.png" << QSize(204, 204);
    }

    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QImageReader reader(name);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        // On failure the reader's own error text is printed.
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
    }

    void animationsPlay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("save") << ":/images/img_Save.gif" << QSize(16, 16);
        QTest::newRow("scan") << ":/images/img_Scan.gif" << QSize(32, 32);
    }

    void animationsPlay()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QMovie movie(name);
        QVERIFY(movie.isValid());
        QCOMPARE(movie.format(), QByteArray("gif"));
        // More than one frame is needed for the picture to move at all.
        QVERIFY(movie.frameCount() > 1);
        QVERIFY(movie.jumpToFrame(0));
        const QImage first = movie.currentImage();
        QCOMPARE(first.size(), size);
        QVERIFY(movie.jumpToNextFrame());
        // The second frame must differ from the first, which shows the reader decodes separate
        // frames rather than repeating one.
        QVERIFY(movie.currentImage() != first);
    }

    // JPEG and TIFF pictures decode as well.
    void otherFormatsDecode_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("jpeg");
        QTest::newRow("tiff") << QByteArray("tiff");
    }

    void otherFormatsDecode()
    {
        QFETCH(QByteArray, format);
        // A single flat colour keeps the check independent of how each format compresses detail.
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        QVERIFY2(writer.write(picture), qPrintable(writer.errorString()));
        // Reopening read-only starts reading from the beginning of the bytes just written.
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        const QImage read = reader.read();
        QCOMPARE(read.size(), picture.size());
        // JPEG is lossy, so the blue channel may stray from 220 by less than 8.
        QVERIFY(qAbs(QColor(read.pixel(5, 5)).blue() - 220) < 8);
    }
};

QTEST_MAIN(TestImages)
#include "tst_images.moc"
