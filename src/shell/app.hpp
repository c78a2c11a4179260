#pragma once
namespace kv {
// The program: `korvata [FILE...]` opens the desktop window (or, without a
// display, the loopback mode); `korvata --serve [--port N]` serves a browser.
int run(int argc, char** argv);
}  // namespace kv
