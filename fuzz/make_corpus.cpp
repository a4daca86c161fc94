// Writes synthetic PST images for the fuzz corpus into the folder given:
// the sample store in each format and block encoding, and in each format a
// store whose attachments' data trees name one block a thousand times each.

#include "tests/support/RepeatedBlockStore.h"
#include "tests/support/SampleStore.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

template <class F>
QByteArray storeImage(quint8 cryptMethod)
{
    TestStore<F> s;
    s.image.setCryptMethod(cryptMethod);
    SampleStore::write(s);
    return s.image.image();
}

template <class F>
QByteArray repeatedBlockImage()
{
    TestStore<F> s;
    s.image.setCryptMethod(1);
    RepeatedBlockStore::write(s, 100, 1000);
    return s.image.image();
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    const char *methods[] = {"none", "permute", "cyclic"};
    for (quint8 m = 0; m < 3; ++m) {
        if (!save(dir.filePath(QStringLiteral("ansi-%1.pst").arg(methods[m])), storeImage<Format2002>(m))
            || !save(dir.filePath(QStringLiteral("unicode-%1.pst").arg(methods[m])), storeImage<Format2003>(m)))
            return 1;
    }
    if (!save(dir.filePath(QStringLiteral("ansi-repeated-blocks.pst")), repeatedBlockImage<Format2002>())
        || !save(dir.filePath(QStringLiteral("unicode-repeated-blocks.pst")), repeatedBlockImage<Format2003>()))
        return 1;
    return 0;
}
