#include "database/reporter.h"

#include <exception>

#include "engine/error.h"

namespace database {

void Reporter::ShowError(const engine::Error& error, const std::string& label) {
    ShowError(error.description(), label);
}

std::string errorMessage(const std::string& description, const std::string& label) {
    // A bare "\n": Qt's message boxes would draw the carriage return of "\r\n" as a visible glyph
    // on some styles, and the two-line layout is what matters.
    return description + "\n" + "Tabwright32:" + label;
}

std::string deletePrompt(const std::string& name) { return "Delete " + name + " ?"; }

std::string currentErrorDescription() {
    try {
        throw;
    } catch (const engine::Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void reportCurrentError(Reporter& reporter, const std::string& label) {
    reporter.ShowError(currentErrorDescription(), label);
}

}  // namespace database
