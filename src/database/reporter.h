#pragma once

#include <initializer_list>
#include <string>

namespace engine {
class Error;
}

namespace database {

/// Where routines that can fail send their reports, and how they ask before deleting. The main
/// window implements it with message boxes and its status label; logic that needs no window
/// (table services, site transfer, compaction steps) takes it so that tests can record the reports.
class Reporter {
public:
    virtual ~Reporter() = default;

    /// Reports a failure: the error's description over "Tabwright32:" and the routine's label
    /// (see errorMessage). Puts the mouse pointer back to normal first.
    virtual void ShowError(const std::string& description, const std::string& label) = 0;
    /// Shows a progress text at once, also in the middle of a long operation (pending events run).
    virtual void ShowStatus(const std::string& text) = 0;
    /// Asks "Delete <name> ?" with OK and Cancel; true only for OK.
    virtual bool ConfirmDelete(const std::string& name) = 0;

    /// ShowError with an engine error's description.
    void ShowError(const engine::Error& error, const std::string& label);
};

/// Lines of a message for a box, joined by the one line break every message uses ("\n").
std::string messageLines(std::initializer_list<std::string> lines);

/// The text of an error report: the description on the first line, "Tabwright32:" and the label
/// on the second (nothing between the prefix and the label).
std::string errorMessage(const std::string& description, const std::string& label);

/// The question of a delete confirmation: "Delete " + name + " ?".
std::string deletePrompt(const std::string& name);

/// The description of the exception being handled: an engine::Error's description, any other
/// std::exception's what(), or a fixed text for anything else. Call only inside a catch block.
std::string currentErrorDescription();

/// Reports the exception being handled with a routine's label. Call only inside a catch block;
/// it is the one place where a routine's failure becomes a report:
///
///     try { ...; return true; } catch (...) { reportCurrentError(reporter, "LoadTableList"); return false; }
void reportCurrentError(Reporter& reporter, const std::string& label);

}  // namespace database
