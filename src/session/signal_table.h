#pragma once

// The table of signals, one entry for each waveform in Waveform's order: what every face of the
// program knows of it without rendering it (engine/waveform.h: the word the command line takes
// and the record writes, what its frequency and level are, its highest level, the settings it
// takes and their ranges), its name in the string table's three languages, and the renderer that
// makes its loop image. The command line reads the plain description alone, since it reads the
// arguments before anything renders.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/growing_image.h"
#include "engine/waveform.h"
#include "session/standard_signal.h"

namespace brumvale {

// How the window's five are made: as a Start in the window makes them (16 bits, at the window's
// amplitude, synthesised at `windowRate`), or as a programme's step plays them (32-bit float at
// 48,000 Hz, at the signal's level).
struct WindowSignalImage {
  bool atLevel = false;
  std::int32_t windowRate = 44100;
};

// One loop image of a signal with `signal`'s settings (those the signal takes). The window's five
// are made as `window` says; the standard signals are 32-bit float stereo at 48,000 Hz; the
// channel test is one round in `signal.layout`.
using SignalRenderer = std::vector<std::uint8_t> (*)(const StandardSignal& signal,
                                                     const WindowSignalImage& window);

// The same image made in order, a stretch at a time, to be heard while the rest is made; byte
// for byte the renderer's. Only the signals whose loops may take minutes of memory have one.
using GrowingRenderer = std::unique_ptr<ImageMaker> (*)(const StandardSignal& signal);

struct SignalEntry {
  const SignalDescription* description;
  int nameId;  // the string table's name of the signal
  SignalRenderer render;
  GrowingRenderer grow = nullptr;

  const SignalDescription& operator*() const { return *description; }
  const SignalDescription* operator->() const { return description; }
};

// Every signal, in Waveform's order.
std::span<const SignalEntry> SignalTable();

// The entry of `waveform`.
const SignalEntry& SignalOf(Waveform waveform);

// The loop image of `signal`: its entry's renderer. A standard signal's samples never pass full
// scale: a loop whose peak would, at a level the command line refuses, is lowered until its peak
// is full scale.
std::vector<std::uint8_t> SignalImage(const StandardSignal& signal,
                                      const WindowSignalImage& window = {});

}  // namespace brumvale
