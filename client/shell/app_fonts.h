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

}  // namespace app_fonts
