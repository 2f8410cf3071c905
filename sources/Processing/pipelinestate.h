#pragma once

// What the effect panels need to know of the engine: playing locks on/off
// and Sample, writing a file locks every effect control.
enum class PipelineState : int
{
    Idle = 0, // stopped or paused
    Playing = 1,
    Writing = 2,
};
