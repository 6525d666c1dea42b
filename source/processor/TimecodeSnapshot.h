#pragma once

/** Everything the display shows, copied out of the processor in one go on the message thread. */
struct TimecodeSnapshot
{
    bool locked = false;     // a frame ended less than the lock window before the processed position
    bool hasSignal = false;  // a frame has been decoded since the reader was last prepared
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    bool dropFrame = false;
    double nominalFps = 0.0;  // 0 when no rate is recognised
    double measuredFps = 0.0;
    double levelDb = -144.0;
    bool reverse = false;
};
