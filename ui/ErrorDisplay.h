#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace velmar {

// The full-stop rule of the error display: a "." is appended when the text
// is not empty and its last character's code is greater than that of ".".
QString WithFullStop(const QString& message);

// The application title for an executable name: its folder and everything
// from its first "." dropped, every letter after the first in lower case.
QString ApplicationTitle(const QString& executableName);
// This process's title, from the name Qt takes from the executable (the
// program sets none).
QString ApplicationTitle();

// The top-level error display: the message with the full-stop rule in the
// error box. Errors that were already shown where they arose show nothing.
void ShowError(std::exception_ptr error) noexcept;

// Runs an event handler so that no exception leaves it: an error ends the
// handler and is shown by the error display, and the program goes on.
void CallHandler(const std::function<void()>& handler) noexcept;

}  // namespace velmar
