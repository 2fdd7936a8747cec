// The per-CPU halves of the kernel tables' inits: each overrides the
// entries it has a faster version of. Called only by the tables' own inits,
// after the references are in and only for a level the CPU flags allow.
#pragma once

struct IdctDsp;
struct McDsp;
struct FrameConversionDsp;
struct StartCodeDsp;

void IdctDspInitSse2(IdctDsp* dsp);
void McDspInitSse2(McDsp* dsp);
void FrameConversionDspInitSse2(FrameConversionDsp* dsp);
void StartCodeDspInitSse2(StartCodeDsp* dsp);
void IdctDspInitAvx2(IdctDsp* dsp);
void McDspInitAvx2(McDsp* dsp);
void FrameConversionDspInitAvx2(FrameConversionDsp* dsp);
