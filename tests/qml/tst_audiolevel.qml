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
        compare(inputs.count, recorder.inputs.length)
        for (var i = 0; i < inputs.count; ++i)
            compare(inputs.get(i, "name"), recorder.inputs[i])
        var ramp = inputs.indexOf("ramp")
        verify(ramp >= 0)
        compare(inputs.get(ramp, "kind"), "test")
        compare(inputs.get(inputs.indexOf("ALSA ramp"), "kind"), "alsa")
        verify(inputs.indexOf("Broken") >= 0)
        compare(inputs.indexOf("nothing"), -1)
        compare(inputs.defaultName, recorder.defaultSource)
        var defaults = 0
        for (var row = 0; row < inputs.count; ++row)
            defaults += inputs.get(row, "isDefault") ? 1 : 0
        compare(defaults, 1)
    }

    SignalSpy { id: inserted; target: inputs; signalName: "rowsInserted" }
    SignalSpy { id: removed; target: inputs; signalName: "rowsRemoved" }

    // A PCM that comes and goes is a row inserted and removed; the rows around it stay.
    function test_modelFollowsDevices() {
        var before = inputs.count
        var names = function() {
            var list = []
            for (var i = 0; i < inputs.count; ++i)
                list.push(inputs.get(i, "name"))
            return list
        }
        var old = names()
        inserted.clear()
        removed.clear()
        verify(files.setAlsaPcmAdded(true))
        tryCompare(inputs, "count", before + 1, 5000)
        compare(inserted.count, 1)
        var row = inputs.indexOf("Added later")
        verify(row >= 0)
        compare(inputs.get(row, "kind"), "alsa")
        compare(names().filter(function(name) { return name !== "Added later" }), old)
        verify(files.setAlsaPcmAdded(false))
        tryCompare(inputs, "count", before, 5000)
        compare(removed.count, 1)
        compare(names(), old)
    }
}
