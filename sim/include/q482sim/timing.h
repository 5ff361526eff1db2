// The unit's side of the timing: what its firmware relies on in the PC's
// pauses and time-outs, in the unit's own numbers. The model judges what it
// receives by them and notes every breach in its transcript ("refused: ...");
// the rows read the numbers here, never from the program's headers, so a
// program whose pauses or time-outs moved is met by the unit as it is.
// (tests/wine/e2e/q482res.py reads this file: one "inline constexpr long
// kName = number;" a line.)
#pragma once

namespace q482sim {

// Its console reads the access codes slowly: a byte of a code that comes
// sooner than this after the byte before is lost, and the code not heard.
inline constexpr long kCodeByteGapMs = 10;
// The loader answers in its own time and relies on the PC reading that long
// for the answer: for its prompt, counted from the entry code's last byte,
// and for the file prompt, from the "P" that starts the erase.
inline constexpr long kPromptReadMs = 10000;
// The configuration shell takes the loader's command only this long after
// its banner, and the loader its image only this long after the command.
inline constexpr long kCommandAfterBannerMs = 1000;
inline constexpr long kImageAfterCommandMs = 1000;
// After the "P" that answers a failed report, the loader is ready for the
// erase's "P" only this much later.
inline constexpr long kEraseAfterRetryMs = 3000;
// A write that the unit's XOFF holds is given up by the PC within this:
// nothing of it may arrive after an XON that comes later.
inline constexpr long kHeldWriteEndsMs = 2000;

}  // namespace q482sim
