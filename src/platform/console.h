// The process's own console streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::console {

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Writes text to the standard-error handle the process inherited (UTF-8 bytes as they are).
// The Windows program opens no console of its own: without a handle nothing is written.
void writeStderr(std::string_view text);

// Asks on the terminal without echo; nullopt at end of input or without a terminal.
std::optional<std::string> readSecret(std::string_view prompt);
// Prints a line on the terminal (the interactive Linux flow).
void writeTerminal(std::string_view text);

}  // namespace zv::console
