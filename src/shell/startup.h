#pragma once

#include <QString>
#include <QStringList>

// Start-up work on the program folder, in plain functions so that tests run them on a
// temporary folder.
namespace shell {

// The skin engine's file in the program folder: "SkinH.dll" on Windows, "SkinH.so" elsewhere.
QString skinEngineFileName();

// The plain files of a folder, in the order the file system returns them: no folders, no
// hidden files (dot-files on Unix), no system or special files. Nothing for a path that is
// no folder.
QStringList listPlainFiles(const QString& folder);

// Whether a plain file, as listPlainFiles counts them, lies at the path.
bool isPlainFile(const QString& path);

// Makes sure the skin engine and a skin lie in the program folder: writes the engine when it
// is missing, creates the folder "Skin" when nothing has that name, and writes the default
// skin "enjoy.she" when "Skin" holds no plain file. Stops at the first failure and returns a
// message that names it; what was written before stays. Empty on success.
QString unpackSkinFiles(const QString& programFolder);

// The file handed to the skin engine: the first plain file of "Skin", or the folder path
// itself (with its separator) when it holds none.
QString skinFileToAttach(const QString& programFolder);

// Loads the skin engine from the program folder and attaches the skin. Any failure leaves
// the plain look, without a message; returns whether the engine accepted the skin.
bool attachSkin(const QString& programFolder);

// The embedded engine and default skin (":/DLL/114", ":/SKIN/101") and the window icon.
void initResources();

} // namespace shell
