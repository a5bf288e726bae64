// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT
import QtQuick 2.12
import QtTest 1.12
import QtAudioCapture 1.0

// AudioLevel: levels per channel while a take runs, silence once it ends, no probe while
// inactive; AudioInputModel: the recorder's inputs as rows.
TestCase {
    name: "AudioLevel"

    AudioRecorder { id: recorder; source: "ramp"; container: "audio/x-raw" }
    AudioLevel { id: level; recorder: recorder; interval: 20 }
    SignalSpy { id: levelSpy; target: level; signalName: "levelsChanged" }
    AudioInputModel { id: inputs }

    function test_levelsWhileRecording() {
        recorder.outputLocation = files.url("level.raw")
        levelSpy.clear()
        recorder.record()
        tryVerify(function() { return level.channelCount === 2 && level.peaks[0] > -100 }, 5000)
        // The ramp's bytes make samples of every size: loud, not clipped silence.
        verify(level.peaks[0] <= 0 && level.rms[0] <= level.peaks[0],
               "peak " + level.peaks[0] + " rms " + level.rms[0])
        recorder.stop()
        tryVerify(function() { return level.peaks[0] === -Infinity }, 2000)
    }

    function test_inactiveMeterHearsNothing() {
        level.active = false
        tryVerify(function() { return level.channelCount === 0 || level.peaks[0] === -Infinity })
        levelSpy.clear()
        recorder.outputLocation = files.url("quiet.raw")
        recorder.record()
        tryVerify(function() { return recorder.duration >= 200 }, 10000)
        recorder.stop()
        compare(levelSpy.count, 0)
        level.active = true
    }

    function test_modelListsTheInputs() {
        compare(inputs.count, 2)
        compare(inputs.get(0, "name"), "ramp")
        compare(inputs.get(1, "name"), "Broken")
        compare(inputs.indexOf("Broken"), 1)
        compare(inputs.indexOf("nothing"), -1)
        compare(inputs.defaultName, recorder.defaultSource)
        var defaults = 0
        for (var row = 0; row < inputs.count; ++row)
            defaults += inputs.get(row, "isDefault") ? 1 : 0
        compare(defaults, 1)
    }
}
