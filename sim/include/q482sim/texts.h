// The unit's fixed texts, as it sends and listens for them: the one place
// the simulated side writes them (the model, q482sim, and the benchmark's
// bare peer, tests/bench/q482peer.cpp, which includes only this file).
#pragma once

namespace q482sim {

inline constexpr char kFlashEntryCode[] = "\xB5!QUIRK!";  // 8 bytes
inline constexpr char kAccessCode[] = "_PIVOT!";
inline constexpr char kLoaderPrompt[] = "Press P to Proceed, or Q to Quit\n\r";  // LF CR
inline constexpr char kFilePrompt[] = "Send file:";
inline constexpr char kBanner[] = " Guru mode";
inline constexpr char kConfigCommand[] = "ppp -mcu -edload";  // ended by CR
inline constexpr char kSuccessReport[] = "\r\nQ482 upgraded succesfully\r\n";
inline constexpr char kProceedReport[] = "\r\nQ482 upgrade failed, press P to proceed\r\n";
// The phrases of a report that the PC looks for (the unit's own spelling).
inline constexpr char kSuccessPhrase[] = "upgraded succesfully";
inline constexpr char kProceedPhrase[] = "press P to proceed";

}  // namespace q482sim
