// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef PLUGINPATHS_H
#define PLUGINPATHS_H

#include <QString>
#include <QStringList>

// Where qrecord finds its plugins. Everything is found relative to the qrecord binary, so a
// build tree, an install under any prefix and a staged install (DESTDIR) all use their own
// files: in the build tree <build>/bin/qrecord takes <build>/plugins; installed as
// <prefix>/bin/qrecord it takes Qt's plugin directory under the same prefix (Qt's own plugin
// path covers a qrecord installed elsewhere).
//
// The virtual audio backend is installed apart from Qt's plugins, in
// <prefix>/<libdir>/qtaudiocapture/plugins, because in Qt's audio/ directory it would become
// an input device of every Qt application. qrecord adds that directory only when there is no
// audio input device at all.
//
// Functions of the main thread, called after the application object exists.
namespace PluginPaths {

// Adds the directories that exist among the build-tree and install-tree locations, ahead of
// the framework's own. Returns the directories added.
QStringList addOwnPaths();

// The private directory of the bundled virtual backend, if it exists (empty otherwise).
QString virtualBackendPath();

// The audio-system plugin files in every <library path>/audio directory.
QStringList audioPluginFiles();

// Whether any of those plugins offers an input device. Asked of each plugin directly: the
// framework reads its audio plugins once, at its first device query, and would never see a
// directory added after that.
bool anyAudioInput();

// The shared object that holds `address` (for naming the plugin that serves a recording).
QString libraryContaining(const void *address);

// The framework's key for the devices of the bundled virtual backend.
inline QString virtualBackendRealm()
{
    return QStringLiteral("virtualaudio");
}

} // namespace PluginPaths

#endif // PLUGINPATHS_H
