#pragma once
// The UI fonts that ship beside the client (assets/fonts/), registered at start so that
// every screen draws in the same family and weights whatever fonts the machine has.
#include <QString>
#include <QStringList>

namespace app_fonts {

// "assets/fonts" beside the executable.
QString shippedDir();

// Registers every font file of `dir` by its path (the files stay on disk and are mapped
// when a glyph is needed, never read into memory here); yields the families they brought,
// in file order. A missing folder or a file the font database refuses is logged and skipped.
QStringList registerFolder(const QString& dir);

// At start: the shipped files of `dir` unless the machine has `family` with a bold face of
// its own already (a Linux machine with Debian's fonts-noto-cjk draws the same faces from its
// copy, and registering twenty faces again would cost some 40 ms of every start). True when
// the shipped files were registered.
bool ensureFamily(const QString& family, const QString& dir);

}  // namespace app_fonts
