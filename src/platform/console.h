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

// Linux: writes the prompt to standard error and reads one line from standard input, with
// the terminal's echo off when it is one (restored on every way out, Ctrl+C included); the
// line break ("\n" or "\r\n") is dropped; nullopt at end of input. Windows: always
// nullopt, since the Windows program asks through its dialogs.
std::optional<std::string> readSecret(std::string_view prompt);
// As readSecret, with what is typed shown (an email, a mailed code, a choice).
std::optional<std::string> readLine(std::string_view prompt);
// Prints text for the interactive Linux flow (on standard error); nothing on Windows.
void writeTerminal(std::string_view text);

}  // namespace zv::console
