#pragma once

// The Start command: checks the limit text and refills the prime list by the
// trial-division search. It knows the window only through the prime list and
// the toolkit services, so tests call it without a window.

#include <QString>

#include <cstdint>

namespace primora {

class PrimeList;
class ToolkitServices;

inline constexpr char UnsuitableNumberPrompt[] = "The number you type is unsuitable.";
inline constexpr char UnsuitableNumberTitle[] = "Error";
inline constexpr char MemoryRanOutTitle[] = "Out of memory";

// "Finished!", CR LF, "PC could find <count> of prime number."
QString CompletionText(std::int64_t count);

// On a rejected limit shows the warning box and changes nothing; otherwise
// empties `list`, fills it with the primes up to the limit, and shows the
// completion box with the list's count. Runs the whole search before it
// returns, showing the busy pointer meanwhile and letting the window system
// in every so often (ToolkitServices::AnswerWindowSystem).
//
// When memory runs out the search stops at the first prime that the list
// cannot take, or where the list leaves the window too little memory to
// answer the window system with: the list keeps the primes before that, and
// instead of the completion box a warning box says how far the list goes.
void RunStart(const QString& limitText, PrimeList& list, ToolkitServices& services);

} // namespace primora
