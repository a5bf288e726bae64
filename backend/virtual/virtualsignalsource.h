// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

#ifndef VIRTUALSIGNALSOURCE_H
#define VIRTUALSIGNALSOURCE_H

#include "virtualdevicedescription.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <memory>

// The signal a virtual device captures, as a byte stream in the negotiated format. A source
// knows nothing of pacing, volume or blocks: the capture pump asks it for as many bytes as it
// wants and applies the gain itself. Owned by the pump and used by one thread at a time.
class VirtualSignalSource
{
public:
    virtual ~VirtualSignalSource();

    // Up to `max` bytes into `out`. Generated signals always fill `max`; a file source gives
    // what it has now, possibly nothing yet (a FIFO whose writer has not written).
    virtual qint64 read(char *out, qint64 max) = 0;

    // True once no byte will ever come again (end of a file, FIFO writer gone).
    virtual bool atEnd() const { return false; }

    // The source `device` describes, producing `format`. Null with *error set when it cannot
    // be opened (a file that cannot be read).
    static std::unique_ptr<VirtualSignalSource> create(const VirtualDeviceDescription &device,
                                                       const QAudioFormat &format, QString *error);
};

#endif // VIRTUALSIGNALSOURCE_H
