#pragma once

// A window's controls by the names the form gives them, for tests and benchmarks that drive a
// real window.
#include <QAnyStringView>
#include <QObject>
#include <QString>

namespace testsupport {

// The control of this type and name in the window. A missing one ends the run at once, naming
// the control and the window, where a null pointer would crash later without saying which.
template <typename T> T* control(const QObject& window, QAnyStringView name)
{
    T* found = window.findChild<T*>(name.toString());
    if (!found)
        qFatal("no %s named %s in %s", T::staticMetaObject.className(), qPrintable(name.toString()),
               window.metaObject()->className());
    return found;
}

} // namespace testsupport
