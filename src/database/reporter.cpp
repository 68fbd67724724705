#include "database/reporter.h"

#include <exception>

#include "engine/error.h"

namespace database {

void Reporter::ShowError(const engine::Error& error, const std::string& label) {
    ShowError(error.description(), label);
}

std::string messageLines(std::initializer_list<std::string> lines) {
    // A bare "\n": Qt's message boxes draw the carriage return of "\r\n" as a visible glyph on
    // some styles, and the lines are what matters.
    std::string text;
    bool first = true;
    for (const std::string& line : lines) {
        if (!first) text += "\n";
        text += line;
        first = false;
    }
    return text;
}

std::string errorMessage(const std::string& description, const std::string& label) {
    return messageLines({description, "Tabwright32:" + label});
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
