// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT
import QtQuick 2.12
import QtQuick.Layouts 1.12

// One bar per channel, -60 dBFS (empty) to 0 dBFS (full), the RMS darker inside the peak.
ColumnLayout {
    id: bars
    property var peaks: []
    property var rms: []
    property int channels: 1
    spacing: 3

    function fraction(db) {
        return db === undefined || !isFinite(db) ? 0 : Math.max(0, Math.min(1, (db + 60) / 60))
    }

    Repeater {
        model: Math.max(1, bars.channels)
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 10
            radius: 2
            color: "#2b2b2b"
            Rectangle {
                height: parent.height
                radius: 2
                width: parent.width * bars.fraction(bars.peaks[index])
                color: bars.peaks[index] > -1 ? "#e04040" : "#5cb85c"
            }
            Rectangle {
                height: parent.height
                radius: 2
                width: parent.width * bars.fraction(bars.rms[index])
                color: "#3d8b3d"
            }
        }
    }
}
