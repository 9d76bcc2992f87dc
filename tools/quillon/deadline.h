// -m/--max-time: one deadline for the whole command. The library bounds each
// connect and each receive, not a transfer, so the tool enforces it itself:
// every timeout it hands the library is cut to what is left, and the
// functions the library polls (the read callback, the download's progress
// and cancel functions) answer "stop" once it has passed.
#pragma once

#include <cstdint>
#include <string>

namespace quillon_cli::deadline {

// Starts the clock; 0 milliseconds means no deadline.
void Start(std::int64_t milliseconds);
bool Set();
bool Passed();

// timeout (or fallback, the library's default, when timeout is 0) cut to
// what is left of the deadline, at least 1 ms; timeout unchanged without one.
std::int32_t Cut(std::int32_t timeout, std::int32_t fallback);

// "the whole transfer took longer than -m 2.5 s", for a failure line.
std::string Exceeded();

}  // namespace quillon_cli::deadline
