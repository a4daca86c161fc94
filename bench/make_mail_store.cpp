// tarnwick-make-mail-store MAILS OUT.pst [ansi] [--attachment-kb KB]
// [--attach FILE] [--encoding none|permute]: writes a synthetic store of
// MAILS mails, a thousand per folder, for the benchmarks: a whole store, with
// the store's own index, allocation maps and tables, that other PST readers
// open as well. Every mail has a subject, a short body, a sender and one
// recipient; with --attachment-kb also one attachment of KB kilobytes of
// incompressible bytes (different for every mail). --attach gives the mail in
// the middle FILE as its one attachment, byte for byte, under FILE's name;
// --encoding none stores the data blocks unencoded (default: permute), so
// an attached file's bytes stand in the store as they are.

#include "bench/MailStoreMaker.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool encoding(const char *name, quint8 &method)
{
    if (std::strcmp(name, "none") != 0 && std::strcmp(name, "permute") != 0)
        return false;
    method = std::strcmp(name, "none") == 0 ? 0 : 1;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    MailStoreOptions options;
    const char *attach = nullptr;
    bool ok = argc >= 3;
    for (int i = 3; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "ansi") == 0)
            options.ansi = true;
        else if (std::strcmp(argv[i], "--attachment-kb") == 0 && i + 1 < argc)
            options.attachmentKb = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--attach") == 0 && i + 1 < argc)
            attach = argv[++i];
        else if (std::strcmp(argv[i], "--encoding") == 0 && i + 1 < argc)
            ok = encoding(argv[++i], options.encoding);
        else
            ok = false;
    }
    options.mails = ok ? std::strtol(argv[1], nullptr, 10) : 0;
    if (!ok || options.mails <= 0 || options.attachmentKb < 0 || options.attachmentKb > 64 * 1024) {
        std::fprintf(stderr, "usage: tarnwick-make-mail-store MAILS OUT.pst [ansi] [--attachment-kb KB] "
                             "[--attach FILE] [--encoding none|permute]\n");
        return 2;
    }
    if (attach) {
        QFile file(QString::fromLocal8Bit(attach));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tarnwick-make-mail-store: cannot read %s\n", attach);
            return 1;
        }
        options.file = file.readAll();
        if (options.file.isNull())
            options.file = QByteArray("");   // an empty file is still attached
        options.fileName = QFileInfo(file).fileName();
    }
    if (!MakeMailStore(QString::fromLocal8Bit(argv[2]), options)) {
        std::fprintf(stderr, "tarnwick-make-mail-store: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
