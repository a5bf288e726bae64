// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT
import QtQuick 2.12
import QtTest 1.12
import QtAudioCapture 1.0

// AudioRecorder from QML: a take of the ramp arrives byte for byte, settings reach the file,
// state, status, duration and errors reach QML as the recorder reports them.
TestCase {
    id: test
    name: "AudioRecorder"

    AudioRecorder { id: recorder }
    SignalSpy { id: stateSpy; target: recorder; signalName: "stateChanged" }
    SignalSpy { id: statusSpy; target: recorder; signalName: "statusChanged" }
    SignalSpy { id: durationSpy; target: recorder; signalName: "durationChanged" }
    SignalSpy { id: errorSpy; target: recorder; signalName: "errorChanged" }
    SignalSpy { id: locationSpy; target: recorder; signalName: "actualLocationChanged" }

    function init() {
        for (var spy of [stateSpy, statusSpy, durationSpy, errorSpy, locationSpy])
            spy.clear()
        recorder.source = "ramp"
    }

    function cleanup() {
        recorder.stop()
    }

    // Records until the recorder holds `ms` of audio, then stops.
    function take(ms) {
        recorder.record()
        tryCompare(recorder, "status", AudioRecorder.RecordingStatus, 5000)
        tryVerify(function() { return recorder.duration >= ms }, 10000)
        recorder.stop()
        compare(recorder.state, AudioRecorder.StoppedState)
        compare(recorder.status, AudioRecorder.UnloadedStatus)
    }

    function test_rawTakeIsTheRamp() {
        recorder.container = "audio/x-raw"
        recorder.outputLocation = files.url("take.raw")
        take(300)
        compare(recorder.actualLocation, files.url("take.raw"))
        compare(files.rampOffset(recorder.actualLocation, 0), 0)
        // 48 kHz stereo 16-bit: at least the 300 ms the recorder counted.
        verify(files.size(recorder.actualLocation) >= 300 * 192,
               "size " + files.size(recorder.actualLocation))
        recorder.container = "audio/x-wav"
    }

    function test_signalsReachQml() {
        recorder.outputLocation = files.url("signals.wav")
        // The recorder tells its duration once a second.
        take(1100)
        compare(stateSpy.count, 2)
        verify(statusSpy.count >= 5, "status changes: " + statusSpy.count)
        verify(durationSpy.count > 0)
        compare(errorSpy.count, 0)
        compare(recorder.error, AudioRecorder.NoError)
        compare(files.rampOffset(recorder.actualLocation, 44), 0)
    }

    function test_settingsReachTheFile_data() {
        return [
            { tag: "16 kHz mono", sampleRate: 16000, channelCount: 1 },
            { tag: "44.1 kHz stereo", sampleRate: 44100, channelCount: 2 },
        ]
    }

    function test_settingsReachTheFile(data) {
        var other = recorderComponent.createObject(test)
        other.source = "ramp"
        other.sampleRate = data.sampleRate
        other.channelCount = data.channelCount
        other.outputLocation = files.url("settings-" + data.sampleRate + ".wav")
        other.record()
        tryCompare(other, "status", AudioRecorder.RecordingStatus, 5000)
        tryVerify(function() { return other.duration >= 100 }, 10000)
        other.stop()
        var header = files.wavHeader(other.actualLocation)
        compare(header.sampleRate, data.sampleRate)
        compare(header.channels, data.channelCount)
        other.destroy()
    }

    function test_refusedStartReportsAnError() {
        recorder.source = "Broken"
        recorder.outputLocation = files.url("broken.wav")
        recorder.record()
        tryCompare(errorSpy, "count", 1, 5000)
        compare(recorder.error, AudioRecorder.ResourceError)
        verify(recorder.errorString.length > 0)
        tryCompare(recorder, "state", AudioRecorder.StoppedState)
    }

    function test_pauseKeepsOneFile() {
        recorder.outputLocation = files.url("paused.raw")
        recorder.container = "audio/x-raw"
        recorder.record()
        tryCompare(recorder, "status", AudioRecorder.RecordingStatus, 5000)
        tryVerify(function() { return recorder.duration >= 100 }, 10000)
        recorder.pause()
        tryCompare(recorder, "status", AudioRecorder.PausedStatus, 5000)
        compare(recorder.state, AudioRecorder.PausedState)
        recorder.record()
        tryCompare(recorder, "status", AudioRecorder.RecordingStatus, 5000)
        recorder.stop()
        compare(files.rampOffset(files.url("paused.raw"), 0), 0)
        recorder.container = "audio/x-wav"
    }

    // Tags set from QML reach the file (a WAV file's INFO chunk) and stay for the next take.
    function test_tagsReachTheFile() {
        recorder.metaData = { Title: "Interview \u05e9\u05dc\u05d5\u05dd", Comment: "take one" }
        compare(recorder.title, "Interview \u05e9\u05dc\u05d5\u05dd")
        recorder.outputLocation = files.url("tagged.wav")
        take(200)
        verify(files.holds(recorder.actualLocation, "INAM"))
        verify(files.holds(recorder.actualLocation, "Interview \u05e9\u05dc\u05d5\u05dd"))
        verify(files.holds(recorder.actualLocation, "take one"))
        recorder.title = ""
        recorder.outputLocation = files.url("untagged-title.wav")
        take(200)
        verify(!files.holds(recorder.actualLocation, "INAM"))
        verify(files.holds(recorder.actualLocation, "take one"))
        recorder.metaData = {}
    }

    property Component recorderComponent: Component { AudioRecorder { } }
}
