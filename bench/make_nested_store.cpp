// tarnwick-make-nested-store DEPTH OUT.pst [ansi] [--mails-per-folder N] [--flat]:
// writes a synthetic store whose folders form one chain DEPTH levels deep
// below "Top of Personal Folders" (each folder inside the one before; with
// --flat, DEPTH folders side by side in that one folder instead), with
// N small mails in every folder (1 by default), for the benchmarks of deep
// folder trees. The folder names are "Level 1", "Level 2" ..., so a chain of
// a few hundred levels already makes paths longer than PATH_MAX.

#include "tests/engine/SyntheticStore.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class F>
int make(long depth, long mailsPerFolder, bool flat, const char *out)
{
    SyntheticStore<F> store;
    const QString body = QStringLiteral("Hello Bob,\r\n\r\nthe figures are in the folder.\r\n\r\nRegards,\r\nAnn\r\n");
    quint32 parent = SyntheticStore<F>::kTopNid;
    for (long level = 1; level <= depth; ++level) {
        const quint32 folder = store.addFolder(parent, QStringLiteral("Level %1").arg(level));
        if (!flat)
            parent = folder;
        for (long mail = 1; mail <= mailsPerFolder; ++mail)
            store.addMail(folder, QStringLiteral("Mail %1 of level %2").arg(mail).arg(level), body);
    }
    if (!store.writeTo(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "tarnwick-make-nested-store: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool ansi = false;
    bool flat = false;
    long mailsPerFolder = 1;
    bool ok = argc >= 3;
    for (int i = 3; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "ansi") == 0)
            ansi = true;
        else if (std::strcmp(argv[i], "--flat") == 0)
            flat = true;
        else if (std::strcmp(argv[i], "--mails-per-folder") == 0 && i + 1 < argc)
            mailsPerFolder = std::strtol(argv[++i], nullptr, 10);
        else
            ok = false;
    }
    const long depth = ok ? std::strtol(argv[1], nullptr, 10) : 0;
    if (!ok || depth <= 0 || depth > 1000000 || mailsPerFolder < 0 || mailsPerFolder > 1000) {
        std::fprintf(stderr, "usage: tarnwick-make-nested-store DEPTH OUT.pst [ansi] [--mails-per-folder N] [--flat]\n");
        return 2;
    }
    return ansi ? make<Format2002>(depth, mailsPerFolder, flat, argv[2])
                : make<Format2003>(depth, mailsPerFolder, flat, argv[2]);
}
