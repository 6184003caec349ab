#pragma once

#include <QString>

namespace toolkit {

// The folder of the running executable, without a trailing separator. Tests point it at a
// temporary folder so that nothing touches the build tree.
QString programFolder();
void setProgramFolderForTesting(const QString& folder); // empty: back to the real one

} // namespace toolkit
