// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtAudioCapture 1.0

// A voice-memo recorder: choose the microphone, name the take, watch the level, record, pause,
// stop; the takes of this session are listed below with their length.
ApplicationWindow {
    id: window
    width: 460
    height: 420
    visible: true
    title: qsTr("QML Recorder")

    AudioRecorder {
        id: recorder
        objectName: "recorder"
        title: titleField.text
        container: formatBox.currentValue.container
        codec: formatBox.currentValue.codec
        onStatusChanged: {
            if (status === AudioRecorder.UnloadedStatus && lastLocation.toString() !== "")
                takes.insert(0, { location: lastLocation.toString(), title: title,
                                  seconds: lastDuration / 1000 })
        }
        onDurationChanged: if (duration > 0) lastDuration = duration
        onActualLocationChanged: lastLocation = actualLocation
        property url lastLocation
        property real lastDuration: 0
    }
    function fileName(url) {
        var path = decodeURIComponent(url.toString())
        return path.substring(path.lastIndexOf("/") + 1)
    }

    AudioLevel { id: level; recorder: recorder; active: window.visible }
    AudioInputModel { id: inputs }
    ListModel { id: takes }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Label { text: qsTr("Input") }
            ComboBox {
                id: inputBox
                Layout.fillWidth: true
                model: inputs
                textRole: "description"
                enabled: recorder.state === AudioRecorder.StoppedState
                currentIndex: inputs.indexOf(recorder.source !== "" ? recorder.source
                                                                    : inputs.defaultName)
                onActivated: recorder.source = inputs.get(index, "name")
            }
            Label { text: qsTr("Format") }
            ComboBox {
                id: formatBox
                Layout.fillWidth: true
                enabled: recorder.state === AudioRecorder.StoppedState
                textRole: "text"
                valueRole: "value"
                model: [
                    { text: qsTr("WAV"), value: { container: "audio/x-wav", codec: "audio/pcm" } },
                    { text: qsTr("FLAC"), value: { container: "audio/x-flac", codec: "audio/x-flac" } },
                    { text: qsTr("Ogg Opus"), value: { container: "audio/ogg", codec: "audio/x-opus" } },
                    { text: qsTr("MP3"), value: { container: "audio/mpeg", codec: "audio/mpeg" } }
                ]
            }
            Label { text: qsTr("Title") }
            TextField {
                id: titleField
                objectName: "title"
                Layout.fillWidth: true
                placeholderText: qsTr("Name this take")
            }
        }

        LevelBars {
            Layout.fillWidth: true
            channels: level.channelCount
            peaks: level.peaks
            rms: level.rms
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                text: recorder.state === AudioRecorder.PausedState ? qsTr("Resume") : qsTr("Record")
                enabled: recorder.available && recorder.state !== AudioRecorder.RecordingState
                onClicked: recorder.record()
            }
            Button {
                text: qsTr("Pause")
                enabled: recorder.state === AudioRecorder.RecordingState
                onClicked: recorder.pause()
            }
            Button {
                text: qsTr("Stop")
                enabled: recorder.state !== AudioRecorder.StoppedState
                onClicked: recorder.stop()
            }
            Item { Layout.fillWidth: true }
            Label {
                font.family: "monospace"
                text: {
                    var s = Math.floor(recorder.duration / 1000)
                    return ("0" + Math.floor(s / 60)).slice(-2) + ":" + ("0" + s % 60).slice(-2)
                }
            }
        }

        Label {
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            color: recorder.error !== AudioRecorder.NoError ? "#c03030" : palette.text
            text: recorder.error !== AudioRecorder.NoError
                  ? recorder.errorString
                  : recorder.state === AudioRecorder.StoppedState
                    ? (recorder.available ? qsTr("Ready") : qsTr("No input device"))
                    : qsTr("Recording to %1").arg(fileName(recorder.actualLocation))
        }

        Label { text: qsTr("Takes"); font.bold: true }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: takes
            delegate: ItemDelegate {
                width: ListView.view.width
                text: (title !== "" ? title + " \u2014 " : "") + window.fileName(location)
                      + "  (" + seconds.toFixed(1) + " s)"
            }
        }
    }
}
