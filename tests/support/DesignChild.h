// SPDX-License-Identifier: GPL-3.0-or-later
// Finds a control of a window by its design name ("Label5", "Timer1"). A name
// that is missing, or that names an object of another kind, throws: the test
// stops there, and its failure says which name it was.
#pragma once

#include <stdexcept>
#include <string>

#include <QObject>
#include <QString>

namespace zrk::test {

template <class T>
T* DesignChild(const QObject& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        throw std::logic_error(window.objectName().toStdString() + " has no " + T::staticMetaObject.className() +
                               " named " + name);
    }
    return child;
}

}  // namespace zrk::test
